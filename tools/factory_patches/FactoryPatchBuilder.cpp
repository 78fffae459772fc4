/*
 * Turns parsed patch sources into the text of patch documents. A build composes a graph state as
 * JSON, loads it into a live graph and compares what arrived with what the source wrote. The front
 * panel and the variants are then made against that live graph, and the graph state is written
 * back from it, so the final text holds what the loader accepted rather than what was composed.
 * Failures travel as a problem string, where empty means success, and the first failing stage ends
 * the build. Submodules are found by their source's stem and composed by recursion.
 */
#include "FactoryPatchBuilder.h"

#include "documents/FrontPanelModel.h"
#include "documents/GraphStateJsonReader.h"
#include "documents/GraphStateJsonWriter.h"
#include "documents/PatchDocument.h"
#include "documents/VariableGroupNames.h"
#include "documents/VariantCapture.h"
#include "engine/Graph.h"
#include "engine/NodeNames.h"
#include "engine/ParameterSets.h"
#include "processors/ProcessorRegistry.h"

#include <algorithm>
#include <cmath>
#include <map>

namespace Quorvane::Nimbrel::FactoryPatches
{

namespace
{
    using Loomwork::NodeProcessor;
    using Loomwork::Parameter;
    using Loomwork::ParameterType;

    // The patch itself is composed at depth 0 and an insert is refused at depth 4, so submodules
    // nest four levels deep at most. This also ends the recursion when submodules insert each
    // other in a circle.
    constexpr int maximumInsertDepth = 4;
    constexpr const char* factoryAuthor = "Quorvane Audio";

    // Where the editor shows modules: one column per step from the host inputs.
    constexpr float columnWidth = 210.0f;
    constexpr float rowHeight = 110.0f;
    constexpr float firstColumnX = 10.0f;
    constexpr float firstRowY = 100.0f;

    // Front-panel controls fill rows of knobs on their page.
    constexpr float controlSize = 140.0f;
    constexpr float controlGap = 24.0f;
    constexpr float panelMargin = 30.0f;

    // A module that stands for one channel of the host's audio, added to each patch that is not a
    // submodule.
    struct HostPort
    {
        const char* name;
        const char* type;
        int channel;
    };

    // layoutColumns spells these names too. A port added here alone would fall into column 1, the
    // default of composeGraphState.
    constexpr HostPort hostPorts[] { { "AIn1", "AudioInNodeProcessor", 1 }, { "AIn2", "AudioInNodeProcessor", 2 },
                                     { "AOut1", "AudioOutNodeProcessor", 1 }, { "AOut2", "AudioOutNodeProcessor", 2 } };

    // "osc.out" gives "osc"; an endpoint without a dot comes back whole, because substr then runs
    // to the end.
    std::string moduleOfEndpoint (const std::string& endpoint)
    {
        return endpoint.substr (0, endpoint.find ('.'));
    }

    bool looksNumeric (const juce::String& text)
    {
        // A test of the characters, not a parse. The last condition asks for a digit, so that a
        // word such as "e" is not taken for a number and can still match a choice label.
        return text.isNotEmpty() && text.containsOnly ("0123456789.-+eE") && text.containsAnyOf ("0123456789");
    }

    // A setting's parameter on a live module: "key", or "group.entry.key" for a variable-group entry.
    Parameter* findSettingParameter (NodeProcessor& module, const std::string& path)
    {
        const auto firstDot = path.find ('.');
        if (firstDot == std::string::npos)
            return module.findParameter (path);

        const auto secondDot = path.find ('.', firstDot + 1);
        if (secondDot == std::string::npos)
            return nullptr;

        const auto groupName = path.substr (0, firstDot);
        const auto group = module.variableGroups.find (groupName);
        if (group == module.variableGroups.end())
            return nullptr;

        // The member is named as in patch files and cable endpoints ("delays.as1.delay").
        const auto index = group->second.parseInstanceIndex (std::string_view (path).substr (firstDot + 1, secondDot - firstDot - 1));
        // The cast turns a negative index into a huge one, so this single comparison refuses both
        // ends of the range.
        if (! index.has_value() || static_cast<std::size_t> (*index) >= group->second.entries.size())
            return nullptr;

        const auto& entry = group->second.entries[static_cast<std::size_t> (*index)];
        // Two steps lead to the parameter: the template whose written name matches gives the
        // member's key, and the entry maps that key to the one the module uses. Members that are
        // not parameters are passed over.
        for (const auto& member : group->second.templates)
            if (member.isParameter != 0 && Serialization::variableGroupMemberName (member) == path.substr (secondDot + 1))
                if (const auto key = entry.parameterKeys.find (member.key); key != entry.parameterKeys.end())
                    return module.findParameter (key->second);
        return nullptr;
    }

    // The key under which the module keeps `parameter` ("inputs[2].gain" for "inputs.in2.gain").
    std::string parameterKeyOf (const NodeProcessor& module, const Parameter* parameter)
    {
        // Compares addresses, so the parameter must be the one this module holds, not a copy. No
        // match gives an empty key.
        for (const auto& [key, candidate] : module.parameters)
            if (&candidate == parameter)
                return key;
        return {};
    }

    // The stored form of a written value for `parameter`, or void (with a problem) when it does not fit.
    juce::var settingValue (const Parameter* parameter, const SourceSetting& setting, std::string& problem)
    {
        const bool isChoice = parameter != nullptr && parameter->type == ParameterType::choiceValue;
        const bool isText = parameter != nullptr && parameter->type == ParameterType::textValue;
        // Quoted text stays text even if it looks like a number. A choice goes on regardless,
        // because its quoted label must still be turned into the option's value.
        if ((setting.quoted || isText) && ! isChoice)
            return setting.text;
        if (setting.text == "true" || setting.text == "false")
            return setting.text == "true";
        // This comes before the labels, so a number written for a choice means the option's value.
        // A float or an unknown parameter gets a double, the other kinds a whole number.
        if (looksNumeric (setting.text))
            return parameter != nullptr && parameter->type != ParameterType::floatValue ? juce::var (setting.text.getIntValue())
                                                                                        : juce::var (setting.text.getDoubleValue());

        if (isChoice)
            for (const auto& option : parameter->options)
                if (juce::String (option.label).equalsIgnoreCase (setting.text))
                    return option.value;

        // The caller adds the source and line. Since success does not clear the string, callers
        // have to pass it in empty and judge by it rather than by the returned value.
        problem = "\"" + setting.text.toStdString() + "\" is no value of " + setting.path;
        return {};
    }

    // A module of `type` made aside, to look up its parameters before the graph exists.
    class ProbeModules
    {
    public:
        // Makes one probe per type and hands it out again for later modules of that type. Groups
        // grown for one module therefore stay grown for the next, which does not matter as probes
        // serve for looking up parameters, not for their values.
        NodeProcessor* probe (const std::string& type)
        {
            if (const auto found = made.find (type); found != made.end())
                return found->second.get();

            auto module = Processors::createProcessor (type, &graph);
            if (module != nullptr)
                Loomwork::initialiseNewNode (*module);
            // A null for an unknown type is stored as well, so asking again gives null without
            // another attempt.
            return (made[type] = std::move (module)).get();
        }

    private:
        // Declared before the map so that it is destroyed after the modules, which were created
        // with its address.
        Loomwork::Graph graph;
        std::map<std::string, std::shared_ptr<NodeProcessor>> made;
    };

    // Grows the group that a "group.entry.key" setting names so the entry exists on the probe,
    // so that choice labels of group entries resolve too.
    Parameter* probeSettingParameter (NodeProcessor* module, const std::string& path)
    {
        if (module == nullptr)
            return nullptr;

        if (const auto firstDot = path.find ('.'); firstDot != std::string::npos)
        {
            const auto secondDot = path.find ('.', firstDot + 1);
            const auto groupName = path.substr (0, firstDot);
            // Grows and never shrinks: a setting for index 2 on a group of one entry resizes it to
            // 3, and a later setting for index 0 leaves it at 3.
            if (const auto group = module->variableGroups.find (groupName); group != module->variableGroups.end()
                                                                            && secondDot != std::string::npos)
                if (const auto index = group->second.parseInstanceIndex (
                        std::string_view (path).substr (firstDot + 1, secondDot - firstDot - 1));
                    index.has_value() && module->variableGroupCount (groupName) <= *index)
                    module->resizePinGroup (groupName, *index + 1);
        }

        // If the group could not grow far enough this gives null, and settingValue then goes by
        // the look of the text alone.
        return findSettingParameter (*module, path);
    }

    juce::var makeDescriptor (const std::string& name, float x, float y)
    {
        // The raw objects here are owned once a juce::var wraps them, as it counts references; the
        // caller's var keeps the whole tree alive.
        auto* descriptor = new juce::DynamicObject();
        descriptor->setProperty ("type", "descriptor");
        descriptor->setProperty ("node", juce::String (name));
        descriptor->setProperty ("nd-kind", 1);
        descriptor->setProperty ("nd-selected", false);
        descriptor->setProperty ("nd-cNodeBackgroundCurrent", -787014880);
        descriptor->setProperty ("nd-position-x", x);
        descriptor->setProperty ("nd-position-y", y);
        descriptor->setProperty ("nd-translation-x", x);
        descriptor->setProperty ("nd-translation-y", y);

        auto* data = new juce::DynamicObject();
        data->setProperty ("type", "nd-node-data");
        data->setProperty ("expanded", false);
        data->setProperty ("expandedWidth", 160);
        data->setProperty ("expandedHeight", 142);
        descriptor->setProperty ("children", juce::Array<juce::var> { juce::var (data) });
        return juce::var (descriptor);
    }

    // Columns by the longest cable path from a module without inputs (cables that close a loop
    // are ignored); host outputs go to the last column.
    std::map<std::string, int> layoutColumns (const FactoryPatchSource& source)
    {
        std::map<std::string, int> column;
        for (const auto& module : source.modules)
            column[module.name] = 1;
        if (! source.isSubmodule)
            column["AIn1"] = column["AIn2"] = 0;

        // A pass may carry a column forward by just one cable when the cables are listed
        // backwards, hence as many passes as modules. With B to C listed before A to B, the first
        // pass gives B = 2 and C = 2, the second C = 3.
        for (std::size_t pass = 0; pass < source.modules.size(); ++pass)
            for (const auto& cable : source.cables)
            {
                const auto from = moduleOfEndpoint (cable.from);
                const auto to = moduleOfEndpoint (cable.to);
                // The cap keeps a loop from pushing its modules ever further right. For two
                // modules with cables A to B and B to A the cap is 3: B goes to 2, A to 3, and
                // then nothing moves. Cables to the host outputs are passed over, since those have
                // no column yet.
                if (column.contains (from) && column.contains (to) && column[to] <= column[from]
                    && column[from] + 1 <= static_cast<int> (source.modules.size()) + 1)
                    column[to] = column[from] + 1;
            }

        int last = 0;
        for (const auto& [name, index] : column)
            last = std::max (last, index);
        // Set after the passes so that the outputs lie right of all modules; with no modules at
        // all they get column 1.
        if (! source.isSubmodule)
            column["AOut1"] = column["AOut2"] = last + 1;
        return column;
    }

    juce::String formatIssue (const Serialization::GraphLoadIssue& issue)
    {
        return juce::String (issue.scope + ": " + issue.module + " " + issue.sourceEndpoint + " " + issue.targetEndpoint + ": "
                             + issue.message);
    }

    bool sameValue (const juce::var& stored, const juce::var& wanted)
    {
        if (stored.isDouble() || wanted.isDouble())
        {
            const auto a = static_cast<double> (stored);
            const auto b = static_cast<double> (wanted);
            // Parameters take floats, so 0.1 comes back slightly off. The tolerance is 0.0001 for
            // wanted values up to 1 in size and grows with them beyond that: 1000 allows 0.1.
            return std::abs (a - b) <= 1.0e-4 * std::max (1.0, std::abs (b));
        }
        return stored == wanted;
    }

    bool setLiveValue (Parameter& parameter, const juce::var& value)
    {
        switch (parameter.type)
        {
            case ParameterType::floatValue: parameter.setFloatValue (static_cast<float> (static_cast<double> (value))); break;
            case ParameterType::integerValue: parameter.setIntValue (static_cast<int> (value)); break;
            case ParameterType::choiceValue: parameter.setChoiceValue (static_cast<int> (value)); break;
            case ParameterType::toggleValue: parameter.setBoolValue (static_cast<bool> (value)); break;
            // Text is left as it was, and the result says so.
            case ParameterType::textValue: return false;
        }
        return true;
    }

    // Checks on the loaded graph that every setting arrived as written (nothing unknown, nothing
    // clamped).
    std::string checkSettingsArrived (Loomwork::Graph& graph, const FactoryPatchSource& source)
    {
        for (const auto& module : source.modules)
        {
            auto live = Loomwork::findProcessorByName (graph, module.name);
            if (live == nullptr)
                return source.stem + ":" + std::to_string (module.line) + ": module " + module.name + " was not loaded";

            for (const auto& setting : module.settings)
            {
                auto* parameter = findSettingParameter (*live, setting.path);
                std::string problem;
                // Resolved afresh against the live parameter, where composing had only a probe to
                // go by.
                const auto wanted = settingValue (parameter, setting, problem);

                // Tested before the problem, because a missing parameter can also make
                // settingValue fail, and the missing name is the cause to report.
                if (parameter == nullptr)
                    return source.stem + ":" + std::to_string (module.line) + ": " + module.type + " has no parameter " + setting.path;
                if (! problem.empty())
                    return source.stem + ":" + std::to_string (module.line) + ": " + problem;

                const auto stored = Serialization::storedParameterValue (*parameter);
                // A clamped value shows up here: 12 written to a parameter that ends at 10 is
                // stored as 10, and the build stops.
                if (! sameValue (stored, wanted))
                    return source.stem + ":" + std::to_string (module.line) + ": " + module.name + "." + setting.path + " = "
                         + setting.text.toStdString() + " was stored as " + stored.toString().toStdString();
            }
        }

        return {};
    }

    // Tries each variant value on the live graph to learn its stored form, then puts the old value
    // back. The same graph is written into the patch afterwards, so a value left behind would
    // become part of the patch itself.
    std::string makeVariants (Loomwork::Graph& graph, const FactoryPatchSource& source, Serialization::VariantSet& set)
    {
        for (const auto& variant : source.variants)
        {
            Serialization::PatchVariant made;
            made.name = variant.name;
            made.description = variant.description;

            for (const auto& [moduleName, setting] : variant.values)
            {
                auto live = Loomwork::findProcessorByName (graph, moduleName);
                auto* parameter = live != nullptr ? findSettingParameter (*live, setting.path) : nullptr;
                const auto where = source.stem + ":" + std::to_string (variant.line) + ": ";
                if (parameter == nullptr)
                    return where + "variant value " + moduleName + "." + setting.path + " names no parameter";

                std::string problem;
                const auto wanted = settingValue (parameter, setting, problem);
                if (! problem.empty())
                    return where + problem;

                // The stored form is what the parameter keeps of the value (clamped, rounded).
                const auto before = Serialization::storedParameterValue (*parameter);
                setLiveValue (*parameter, wanted);
                const auto stored = Serialization::storedParameterValue (*parameter);
                // Restored before the check, so that the refusal below also leaves the graph as it
                // was loaded.
                setLiveValue (*parameter, before);
                if (! sameValue (stored, wanted))
                    return where + "variant value " + moduleName + "." + setting.path + " is out of range";

                const juce::String nodeName (moduleName);
                // Values of the same module are gathered under one entry, even when other modules'
                // values come between them in the source.
                auto entry = std::find_if (made.scope.modules.begin(), made.scope.modules.end(),
                                           [&nodeName] (const auto& m) { return m.nodeName == nodeName; });
                if (entry == made.scope.modules.end())
                {
                    made.scope.modules.emplace_back();
                    // Taken after the append, which may move the elements and invalidate earlier
                    // iterators.
                    entry = std::prev (made.scope.modules.end());
                    entry->nodeName = nodeName;
                }
                // Filed under the module's own key, "inputs[2].gain", and not the path as written,
                // "inputs.in2.gain".
                entry->values[parameterKeyOf (*live, parameter)] = stored;
            }

            // The new variant joins the set only after this, so its name is tested against the
            // earlier ones and not against itself.
            if (const auto problem = Serialization::variantNameProblem (set, made.name); problem.isNotEmpty())
                return source.stem + ":" + std::to_string (variant.line) + ": " + problem.toStdString();
            set.variants.push_back (std::move (made));
        }

        return {};
    }

    // Lays the controls out on their pages in source order, left to right and then down. The pages
    // are added first, because each control's page is looked up among them; "main" is accepted
    // without being listed.
    std::string makeFrontPanel (Loomwork::Graph& graph, const FactoryPatchSource& source, Serialization::FrontPanelState& panel)
    {
        panel.canvas.width = source.canvasWidth;
        panel.canvas.height = source.canvasHeight;

        std::int32_t pageOrder = 1;
        for (const auto& page : source.pages)
        {
            Serialization::FrontPanelPage made;
            made.id = page.id;
            made.title = page.title;
            made.order = pageOrder++;
            made.advanced = page.advanced;
            panel.pages.push_back (made);
        }

        // n knobs need n - 1 gaps, so one gap is added before dividing by the pitch of 164. A
        // canvas 1000 wide gives (1000 - 60 + 24) / 164 = 5.87, so 5 per row. The minimum of 1
        // also keeps the divisions by perRow below valid.
        const auto perRow = std::max (1, static_cast<int> ((source.canvasWidth - 2.0f * panelMargin + controlGap) / (controlSize + controlGap)));
        std::map<std::string, int> placedOnPage;
        std::int32_t order = 0;

        for (const auto& control : source.controls)
        {
            const auto where = source.stem + ":" + std::to_string (control.line) + ": ";
            auto live = Loomwork::findProcessorByName (graph, control.module);
            const auto* parameter = live != nullptr ? findSettingParameter (*live, control.key) : nullptr;
            if (parameter == nullptr || ! parameter->visible)
                return where + "control " + control.module + "." + control.key + " names no visible parameter";
            if (control.page != "main" && Serialization::findFrontPanelPage (panel, control.page) == nullptr)
                return where + "control on unknown page " + control.page;

            // Slots count from 0 on each page separately, while order runs on across all pages.
            const auto slot = placedOnPage[control.page]++;
            Serialization::FrontPanelItem item;
            item.id = Serialization::makeFrontPanelItemId (control.module, control.key);
            item.pageId = control.page;
            item.targetNodeName = control.module;
            item.parameterKey = parameterKeyOf (*live, parameter);
            item.labelOverride = control.label;
            item.order = order++;
            // With 5 per row, slot 7 is column 2 of row 1: x = 30 + 2 * 164 = 358 and y = 30 + 164
            // = 194.
            item.x = panelMargin + static_cast<float> (slot % perRow) * (controlSize + controlGap);
            item.y = panelMargin + static_cast<float> (slot / perRow) * (controlSize + controlGap);
            item.w = controlSize;
            item.h = controlSize;
            item.manualPosition = true;

            // A control in row 3 ends at 30 + 3 * 164 + 140 = 662, so a canvas 640 high refuses
            // it.
            if (item.y + item.h > source.canvasHeight)
                return where + "the page " + control.page + " has no room for another control";
            panel.items.push_back (item);
        }

        Serialization::sanitiseFrontPanelState (panel);
        return {};
    }
} // namespace

//==============================================================================
juce::String stablePatchUuid (const std::string& fileName)
{
    // Two 64-bit FNV-1a hashes with different offsets: stable across builds and platforms.
    auto hash = [&fileName] (std::uint64_t offset)
    {
        // The cast to unsigned gives the same hash whether or not the platform's char is signed.
        for (const auto c : fileName)
            offset = (offset ^ static_cast<std::uint8_t> (c)) * 0x100000001b3ull;
        return offset;
    };

    // toHexString drops leading zeros, so each half is padded to 16 digits and the whole is 32
    // long. The identity hangs on the file name alone: editing a patch keeps it, renaming the file
    // changes it.
    return juce::String::toHexString (static_cast<juce::int64> (hash (0xcbf29ce484222325ull))).paddedLeft ('0', 16)
         + juce::String::toHexString (static_cast<juce::int64> (hash (0x84222325cbf29ce4ull))).paddedLeft ('0', 16);
}

FactoryPatchBuilder::FactoryPatchBuilder (std::vector<FactoryPatchSource> sources, juce::var list)
    : allSources (std::move (sources)), factoryList (std::move (list))
{
}

std::vector<SourceParseResult> FactoryPatchBuilder::readSourceFolder (const juce::File& folder)
{
    std::vector<SourceParseResult> results;
    auto files = folder.findChildFiles (juce::File::findFiles, false, "*.txt");
    // Sorted so that the order of the results does not depend on the file system.
    files.sort();

    for (const auto& file : files)
        results.push_back (parseFactoryPatchSource (file.getFileNameWithoutExtension().toStdString(), file.loadFileAsString()));
    return results;
}

// The pointer leads into the builder's own list, so it must not outlive the builder. The first
// source with the stem wins; none gives null.
const FactoryPatchSource* FactoryPatchBuilder::findSource (const std::string& stem) const
{
    for (const auto& source : allSources)
        if (source.stem == stem)
            return &source;
    return nullptr;
}

// Empty when the list is not an array or has no row for the file; build goes on with the empty id.
juce::String FactoryPatchBuilder::patchIdOf (const FactoryPatchSource& source) const
{
    if (const auto* rows = factoryList.getArray())
        for (const auto& row : *rows)
            if (row["resourceName"].toString().trim() == juce::String (source.fileName()))
                return row["patchId"].toString().trim();
    return {};
}

// Builds the JSON of one graph and calls itself for each inserted submodule. The problem must be
// empty on entry, as a leftover one would be read as the failure of the first setting.
juce::var FactoryPatchBuilder::composeGraphState (const FactoryPatchSource& source, std::string& problem, int depth) const
{
    ProbeModules probes;
    juce::Array<juce::var> nodes, edges, descriptors;
    const auto columns = layoutColumns (source);
    std::map<int, int> rowsUsed;

    auto place = [&] (const std::string& name)
    {
        const auto column = columns.contains (name) ? columns.at (name) : 1;
        const auto row = rowsUsed[column]++;
        // Each column fills downwards in the order modules are placed. Column 2, row 1 lies at x =
        // 10 + 2 * 210 = 430 and y = 100 + 110 = 210.
        descriptors.add (makeDescriptor (name, firstColumnX + columnWidth * static_cast<float> (column),
                                         firstRowY + rowHeight * static_cast<float> (row)));
    };

    if (! source.isSubmodule)
    {
        for (const auto& port : hostPorts)
        {
            auto* node = new juce::DynamicObject();
            node->setProperty ("type", port.type);
            node->setProperty ("name", port.name);
            node->setProperty ("muted", false);
            auto* params = new juce::DynamicObject();
            params->setProperty ("channel", port.channel);
            node->setProperty ("params", juce::var (params));
            nodes.add (juce::var (node));
            place (port.name);
        }
    }

    for (const auto& module : source.modules)
    {
        const auto where = source.stem + ":" + std::to_string (module.line) + ": ";
        auto* probe = probes.probe (module.type);
        if (probe == nullptr)
        {
            problem = where + "no module type " + module.type;
            return {};
        }

        auto* node = new juce::DynamicObject();
        // Wrapped at once, so that the early returns below release the object.
        juce::var nodeVar (node);
        node->setProperty ("type", juce::String (module.type));
        node->setProperty ("name", juce::String (module.name));
        node->setProperty ("muted", false);
        auto* params = new juce::DynamicObject();
        node->setProperty ("params", juce::var (params));

        for (const auto& setting : module.settings)
        {
            // A parameter missing on the probe is no failure by itself here; checkSettingsArrived
            // reports it once the graph is loaded.
            const auto value = settingValue (probeSettingParameter (probe, setting.path), setting, problem);
            if (! problem.empty())
            {
                problem = where + problem;
                return {};
            }

            const auto firstDot = setting.path.find ('.');
            if (firstDot == std::string::npos)
            {
                params->setProperty (juce::Identifier (setting.path), value);
                continue;
            }

            // "group.entry.key" -> {"group": {"entry": {"key": value}}}
            const auto secondDot = setting.path.find ('.', firstDot + 1);
            const juce::Identifier groupKey (setting.path.substr (0, firstDot));
            const juce::Identifier entryKey (setting.path.substr (firstDot + 1, secondDot - firstDot - 1));
            // The group and entry objects are made on first use, so further settings of the same
            // entry join the existing one instead of replacing it.
            if (! node->hasProperty (groupKey))
                node->setProperty (groupKey, juce::var (new juce::DynamicObject()));
            auto* group = node->getProperty (groupKey).getDynamicObject();
            if (! group->hasProperty (entryKey))
                group->setProperty (entryKey, juce::var (new juce::DynamicObject()));
            group->getProperty (entryKey).getDynamicObject()->setProperty (juce::Identifier (setting.path.substr (secondDot + 1)), value);
        }

        if (! module.insertedSource.empty())
        {
            const auto* inner = findSource (module.insertedSource);
            if (inner == nullptr || ! inner->isSubmodule || depth >= maximumInsertDepth)
            {
                problem = where + "no submodule source " + module.insertedSource;
                return {};
            }

            auto* state = new juce::DynamicObject();
            state->setProperty ("submoduleName", inner->title);
            node->setProperty ("stateProps", juce::var (state));
            // The inner call names its own source and line in the problem, so it is passed up
            // without another prefix.
            node->setProperty ("subgraph", composeGraphState (*inner, problem, depth + 1));
            if (! problem.empty())
                return {};
        }

        nodes.add (nodeVar);
        place (module.name);
    }

    for (const auto& cable : source.cables)
    {
        // Endpoints are copied unchecked; the load in build shows whether they name real pins.
        auto* edge = new juce::DynamicObject();
        edge->setProperty ("from", juce::String (cable.from));
        edge->setProperty ("to", juce::String (cable.to));
        edges.add (juce::var (edge));
    }

    auto* root = new juce::DynamicObject();
    root->setProperty ("type", "GraphState");
    root->setProperty ("async", false);
    root->setProperty ("version", 1);
    root->setProperty ("settings", Serialization::writeGraphSettings ({}));
    root->setProperty ("nodes", nodes);
    root->setProperty ("edges", edges);
    root->setProperty ("descriptors", descriptors);
    return juce::var (root);
}

BuiltFactoryPatch FactoryPatchBuilder::build (const FactoryPatchSource& source) const
{
    BuiltFactoryPatch built;
    built.fileName = source.fileName();

    // Success is judged by the problem string, which a failure at any depth fills.
    const auto composed = composeGraphState (source, built.problem, 0);
    if (! built.problem.empty())
        return built;

    Loomwork::Graph graph;
    Serialization::NodeDescriptorMap descriptors;
    Serialization::GraphRateSettings settings;
    const auto report = Serialization::restoreGraphFromJson (Serialization::patchJsonText (composed), &graph, descriptors, settings,
                                                             Serialization::GraphLoadSource::sourceFactoryPreset,
                                                             source.title.toStdString(), "Patch");

    // Renames count as failures because settings, controls and variants all find their modules by
    // the name in the source.
    if (! report.published || ! report.issues.empty() || ! report.renamedModules.empty())
    {
        built.problem = source.stem + ": the graph does not load cleanly:";
        for (const auto& issue : report.issues)
            built.problem += "\n  " + formatIssue (issue).toStdString();
        for (const auto& rename : report.renamedModules)
            built.problem += "\n  module " + rename.savedName + " was renamed " + rename.newName;
        return built;
    }

    // A second net for losses the loader did not list as issues.
    if (report.connectionsRestored != report.connectionsDeclared || report.modulesRestored != report.modulesDeclared)
    {
        built.problem = source.stem + ": " + std::to_string (report.connectionsDeclared - report.connectionsRestored)
                      + " cables and " + std::to_string (report.modulesDeclared - report.modulesRestored) + " modules were not restored";
        return built;
    }

    // The condition assigns first and then tests, so a failed check is already in the result when
    // it returns.
    if (built.problem = checkSettingsArrived (graph, source); ! built.problem.empty())
        return built;

    Serialization::PatchDocument document;
    document.metadata.patchId = source.isSubmodule ? juce::String() : patchIdOf (source);
    document.metadata.patchUuid = stablePatchUuid (source.fileName());
    document.metadata.title = source.title;
    document.metadata.author = factoryAuthor;
    document.metadata.description = source.description;
    document.metadata.category = source.category;
    document.metadata.tags = source.tags;
    Serialization::normalisePatchMetadata (document.metadata);

    if (built.problem = makeFrontPanel (graph, source, document.frontPanel); ! built.problem.empty())
        return built;
    // Has to come before the graph is written, while its module names and values are still as
    // loaded.
    if (built.problem = makeVariants (graph, source, document.variants); ! built.problem.empty())
        return built;

    document.graphViewSize = { 1400, 900 };
    // Written from the live graph, not from the composed JSON, so the file has the form the graph
    // writer gives it.
    const auto graphState = Serialization::writeGraphState (&graph, descriptors, settings);
    const auto written = Serialization::writePatchDocumentText (document, Serialization::patchJsonText (graphState));
    if (! written.isUsable())
    {
        built.problem = source.stem + ": " + written.problem.toStdString();
        return built;
    }

    // The text is set on this path alone, after all checks have passed.
    built.text = written.text;
    return built;
}

} // namespace Quorvane::Nimbrel::FactoryPatches
