/*
 * Describes module types as plain text by making a real module of the type and reading back what
 * it holds, so the text follows the modules themselves and not a table kept beside them. One
 * module is made in a throwaway graph, initialised, and then its parameters, variable groups and
 * pins are written in turn to one string stream. The listing of all types repeats this for each
 * registry entry with a factory, and nothing is kept between calls.
 */
#include "ModuleReference.h"

#include "documents/PinEndpointTokens.h"
#include "engine/Graph.h"
#include "engine/NodeNames.h"
#include "processors/ProcessorRegistry.h"

#include <algorithm>
#include <sstream>

namespace Quorvane::Nimbrel::FactoryPatches
{

namespace
{
    const char* parameterTypeWord (Loomwork::ParameterType type)
    {
        switch (type)
        {
            case Loomwork::ParameterType::floatValue: return "float";
            case Loomwork::ParameterType::integerValue: return "int";
            case Loomwork::ParameterType::toggleValue: return "toggle";
            case Loomwork::ParameterType::textValue: return "text";
            case Loomwork::ParameterType::choiceValue: return "choice";
        }
        return "?";
    }

    // The number after "=" is the value the fresh module holds, which is what makes it the
    // default. A float line may read "gain (float) 0 .. 2 = 1 [dB] hidden".
    void describeParameter (std::ostringstream& out, const std::string& key, const Loomwork::Parameter& parameter)
    {
        out << "    " << key << " (" << parameterTypeWord (parameter.type) << ")";

        switch (parameter.type)
        {
            case Loomwork::ParameterType::floatValue:
                out << " " << parameter.minimum.load() << " .. " << parameter.maximum.load() << " = " << parameter.value.load();
                break;
            case Loomwork::ParameterType::integerValue:
                out << " " << parameter.intMinimum << " .. " << parameter.intMaximum << " = " << parameter.intValue.load();
                break;
            case Loomwork::ParameterType::toggleValue:
                out << " = " << (parameter.boolValue.load() ? "true" : "false");
                break;
            case Loomwork::ParameterType::textValue:
                out << " = \"" << parameter.textValue << "\"";
                break;
            // A choice keeps its selected value in intValue, to be matched with an option's value
            // and not its position: "= 1 { 0:Off 1:On }".
            case Loomwork::ParameterType::choiceValue:
                out << " = " << parameter.intValue.load() << " {";
                for (const auto& option : parameter.options)
                    out << " " << option.value << ":" << option.label;
                out << " }";
                break;
        }

        if (! parameter.unit.empty())
            out << " [" << parameter.unit << "]";
        if (! parameter.visible)
            out << " hidden";
        if (! parameter.groupName.empty())
            out << " group " << parameter.groupName;
        out << "\n";
    }

    void describePins (std::ostringstream& out, const Loomwork::NodeProcessor& module, bool inputSide)
    {
        const auto& pins = inputSide ? module.inputs : module.outputs;
        std::vector<const Loomwork::Graph::Pin*> ordered;
        for (const auto& [id, pin] : pins)
            ordered.push_back (&pin);
        // Ordered by kind and then index, so the listing does not depend on how the container
        // orders its ids.
        std::sort (ordered.begin(), ordered.end(), [] (const auto* a, const auto* b)
                   { return std::tie (a->kind, a->index) < std::tie (b->kind, b->index); });

        // Indexed by the pin kind's number, so the words must stay in the enum's order; a kind
        // past the end prints "?".
        static constexpr const char* kindWords[] { "audio", "midi", "param", "mod" };

        for (const auto* pin : ordered)
        {
            const auto kindIndex = static_cast<std::size_t> (pin->kind);
            out << "    " << (inputSide ? "in  " : "out ") << Serialization::pinEndpointToken (module, inputSide, pin->id)
                << " (" << (kindIndex < std::size (kindWords) ? kindWords[kindIndex] : "?") << ")\n";
        }
    }
} // namespace

std::string describeModuleType (std::string_view typeName)
{
    // Declared before the module, which is made with a pointer to it, so that it is destroyed
    // after this handle.
    Loomwork::Graph graph;
    auto module = Processors::createProcessor (typeName, &graph);
    if (module == nullptr)
        return std::string (typeName) + ": not available\n";

    // Must come before the parameters are read: the defaults shown are those of a newly
    // initialised node.
    Loomwork::initialiseNewNode (*module);
    graph.addNode (module);

    std::ostringstream out;
    out << typeName << " \"" << module->displayName() << "\"\n";

    for (const auto& key : module->parameterOrder)
        if (const auto* parameter = module->findParameter (key))
            describeParameter (out, key, *parameter);

    for (const auto& groupName : module->variableGroupOrder)
        out << "    variable group " << groupName << " (" << module->variableGroupCount (groupName) << " entries)\n";

    describePins (out, *module, true);
    describePins (out, *module, false);
    return out.str();
}

std::string describeEveryModuleType()
{
    std::string text;
    // Entries without a factory are skipped here, so they add no "not available" line.
    for (const auto& entry : Processors::processorRegistry)
        if (entry.factory != nullptr)
            text += describeModuleType (entry.typeName);
    return text;
}

} // namespace Quorvane::Nimbrel::FactoryPatches
