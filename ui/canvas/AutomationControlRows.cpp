/*
 * Builds the list of a graph's host automation controls and carries out the bulk edits on them. A
 * recursive walk copies each graph's modules under that graph's lock, releases it, and then makes
 * a row for each automation source and descends into inner graphs; the finished list is sorted by
 * label. The bulk edits work on module handles collected from the rows, and they ask each module
 * again for its slot instead of using the one stored in the row, which may be out of date by then.
 */
#include "ui/canvas/AutomationControlRows.h"

#include "engine/NestedGraphs.h"
#include "processors/control/MidiBindingTypes.h"

#include <algorithm>
#include <array>
#include <system_error>
#include <unordered_set>

#include <fmt/format.h>

namespace Quorvane::Nimbrel::UI
{

namespace
{
    // The graph's modules through `copy` (the graph's own mutex when empty); false when the lock
    // failed, which the copy reports as a system error.
    bool copyAutomationModulesOf (Loomwork::Graph& graph, std::vector<std::shared_ptr<Loomwork::NodeProcessor>>& modules,
                                  const AutomationModuleCopy& copy)
    {
        try
        {
            if (copy)
                copy (graph, modules);
            else
                copyAutomationGraphModules (graph, modules);
        }
        catch (const std::system_error&)
        {
            // A copy that threw halfway may have left some modules behind; the caller must not see
            // a partial graph.
            modules.clear();
            return false;
        }

        return true;
    }

    // Only a failed lock gives false. A graph nested too deep or already entered adds no rows but
    // still counts as complete.
    bool appendAutomationRowsAt (Loomwork::Graph& graph,
                                 std::string_view prefix,
                                 std::vector<AutomationControlRow>& rows,
                                 int depth,
                                 std::unordered_set<const Loomwork::Graph*>& entered,
                                 const AutomationModuleCopy& copy)
    {
        // The outermost graph has depth 0, so depths up to and including the maximum are listed.
        // The depth is tested first, so a graph met too deep is not marked as entered and can
        // still be listed through a shallower path.
        if (depth > Loomwork::maximumSubmoduleNesting || ! entered.insert (&graph).second)
            return true;

        // These shared handles keep the modules alive once the graph's lock is released.
        std::vector<std::shared_ptr<Loomwork::NodeProcessor>> modules;

        if (! copyAutomationModulesOf (graph, modules, copy))
            return false;

        // Lower-cased names once each, then a stable order by them.
        std::vector<std::pair<std::string, std::shared_ptr<Loomwork::NodeProcessor>>> named;
        named.reserve (modules.size());

        // std::move is only a cast here: the pointer is taken when the pair is constructed, after
        // the name has been read.
        for (auto& module : modules)
            named.emplace_back (automationSearchLower (module->name), std::move (module));

        std::stable_sort (named.begin(), named.end(), [] (const auto& a, const auto& b) { return a.first < b.first; });

        bool complete = true;

        for (auto& [lowerName, module] : named)
        {
            const auto nodePath = automationNodePath (prefix, module->name);

            if (auto* source = dynamic_cast<Processors::IHostAutomationSource*> (module.get()))
            {
                auto texts = automationControlTexts (nodePath, module->name, module->shortName(), module->typeName());
                AutomationControlRow row;
                // The row's handle also keeps its two raw pointers valid, as they point into the
                // same module.
                row.node = module;
                row.source = source;
                row.processor = dynamic_cast<Processors::HostAutomationSourceProcessor*> (module.get());
                row.label = std::move (texts.label);
                row.detail = std::move (texts.detail);
                row.searchKey = std::move (texts.searchKey);
                row.slot = boundedAutomationSlot (source->getAutomationSlot());
                rows.push_back (std::move (row));
            }

            // A module can have a row of its own and an inner graph as well. The call stands left
            // of && so that it still runs after an earlier failure: one graph that cannot be
            // locked does not hide its siblings.
            if (auto* inner = Loomwork::innerGraphOf (*module))
                complete = appendAutomationRowsAt (*inner, nodePath, rows, depth + 1, entered, copy) && complete;
        }

        return complete;
    }

    // Gives null both for a null handle and for a module that is no automation source, so callers
    // need one test.
    Processors::IHostAutomationSource* automationSourceOf (const std::shared_ptr<Loomwork::NodeProcessor>& node)
    {
        return dynamic_cast<Processors::IHostAutomationSource*> (node.get());
    }
} // namespace

//==============================================================================
std::string automationSlotName (int slot)
{
    return fmt::format ("Auto {:03d}", slot + 1);
}

std::string automationSearchLower (std::string_view text)
{
    std::string lower (text);

    for (auto& c : lower)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char> (c - 'A' + 'a');

    return lower;
}

// "Synth / Filter" and "Cutoff" give "Synth / Filter / Cutoff"; an empty prefix adds no separator.
std::string automationNodePath (std::string_view prefix, std::string_view nodeName)
{
    if (prefix.empty())
        return std::string (nodeName);

    std::string path (prefix);
    path += " / ";
    path += nodeName;
    return path;
}

AutomationControlTexts automationControlTexts (std::string_view nodePath,
                                               std::string_view nodeName,
                                               std::string_view shortName,
                                               std::string_view typeName)
{
    AutomationControlTexts texts;

    if (shortName.empty() || shortName == nodeName)
        texts.label = std::string (nodePath);
    else
        texts.label = std::string (shortName) + "  -  " + std::string (nodePath);

    texts.detail = std::string (nodePath) + "  [" + std::string (typeName) + "]";
    // Path "Synth / Knob", type "Macro" and short name "Cut" give "synth / knob  [macro] macro
    // cut".
    texts.searchKey = automationSearchLower (texts.detail + " " + std::string (typeName)) + " "
                      + automationSearchLower (shortName);
    return texts;
}

std::optional<int> boundedAutomationSlot (std::optional<std::int32_t> slot) noexcept
{
    // Slot -1 gives none and 70 gives 63. Auto-assignment uses the result as an array index, so it
    // must stay within 0..63.
    if (! slot || *slot < 0)
        return std::nullopt;

    return std::min (static_cast<int> (*slot), automationSlotCount - 1);
}

bool automationRowPrecedes (const AutomationControlRow& a, const AutomationControlRow& b)
{
    const auto lowerA = automationSearchLower (a.label);
    const auto lowerB = automationSearchLower (b.label);

    // Labels that differ only in case, such as "Pad" and "pad", tie here and are ordered by
    // detail.
    if (lowerA != lowerB)
        return lowerA < lowerB;

    return a.detail < b.detail;
}

void copyAutomationGraphModules (Loomwork::Graph& graph, std::vector<std::shared_ptr<Loomwork::NodeProcessor>>& modules)
{
    const std::lock_guard lock (graph.mutex);
    modules.reserve (graph.nodes.size());

    // Nodes that are not NodeProcessors fail the cast and are left out.
    for (const auto& [id, node] : graph.nodes)
        if (auto module = std::dynamic_pointer_cast<Loomwork::NodeProcessor> (node))
            modules.push_back (std::move (module));
}

bool appendAutomationControlRows (Loomwork::Graph& graph, std::string_view prefix, std::vector<AutomationControlRow>& rows,
                                  const AutomationModuleCopy& copy)
{
    std::unordered_set<const Loomwork::Graph*> entered;
    return appendAutomationRowsAt (graph, prefix, rows, 0, entered, copy);
}

bool buildAutomationControlRows (Loomwork::Graph* graph, std::vector<AutomationControlRow>& rows, const AutomationModuleCopy& copy)
{
    // Cleared before the null test, so that a null graph leaves an empty list and not the previous
    // one.
    rows.clear();

    if (graph == nullptr)
        return true;

    const bool complete = appendAutomationControlRows (*graph, {}, rows, copy);
    // Replaces the walk's order, mixing nested rows with outer ones by label; full ties keep the
    // walk's order. An incomplete list is sorted too.
    std::stable_sort (rows.begin(), rows.end(), automationRowPrecedes);
    return complete;
}

std::vector<std::shared_ptr<Loomwork::NodeProcessor>> collectAutomationControlNodes (const std::vector<AutomationControlRow>& rows)
{
    std::vector<std::shared_ptr<Loomwork::NodeProcessor>> nodes;
    nodes.reserve (rows.size());

    for (const auto& row : rows)
        if (row.node != nullptr)
            nodes.push_back (row.node);

    return nodes;
}

// With slots none, 1, none, 70, none, the free controls get 0, 2 and 3 and the result is 3; the 70
// stays as it is but blocks slot 63.
int autoAssignAutomationSlots (const std::vector<std::shared_ptr<Loomwork::NodeProcessor>>& nodes)
{
    std::array<bool, automationSlotCount> used {};

    // Every taken slot is marked before any is given out, as a control later in the list may
    // already hold a low one.
    for (const auto& node : nodes)
        if (auto* source = automationSourceOf (node))
            if (const auto slot = boundedAutomationSlot (source->getAutomationSlot()))
                used[static_cast<std::size_t> (*slot)] = true;

    int next = 0;
    int assigned = 0;

    for (const auto& node : nodes)
    {
        auto* source = automationSourceOf (node);

        // Any slot a source reports, even one out of range, is an assignment to keep.
        if (source == nullptr || source->getAutomationSlot().has_value())
            continue;

        // The search never goes back, since every slot below next is taken by then.
        while (next < automationSlotCount && used[static_cast<std::size_t> (next)])
            ++next;

        if (next >= automationSlotCount)
            break;

        source->setAutomationSlot (next);
        used[static_cast<std::size_t> (next)] = true;
        ++next;
        ++assigned;
    }

    return assigned;
}

void clearAutomationAssignments (const std::vector<std::shared_ptr<Loomwork::NodeProcessor>>& nodes)
{
    for (const auto& node : nodes)
        if (auto* source = automationSourceOf (node))
            source->setAutomationSlot (std::nullopt);
}

void postAutomationSlot (const MessageThreadPoster& post, const std::shared_ptr<Loomwork::NodeProcessor>& node,
                         std::optional<std::int32_t> slot)
{
    // The slot is captured by value because the call may run after this function has returned.
    postToModuleWhileAlive<Processors::IHostAutomationSource> (post, node, [slot] (Processors::IHostAutomationSource& source)
    {
        source.setAutomationSlot (slot);
    });
}

void clearAutomationMidiBindings (const std::vector<std::shared_ptr<Loomwork::NodeProcessor>>& nodes)
{
    for (const auto& node : nodes)
        if (auto* processor = dynamic_cast<Processors::HostAutomationSourceProcessor*> (node.get()))
            processor->setMidiBinding (static_cast<std::int32_t> (Processors::MidiBindingType::off),
                                       std::clamp (processor->getMidiChannel(), 0, 16),
                                       std::clamp (processor->getMidiController(), 0, 127),
                                       Loomwork::ChangeOrigin::userEdit);
}

} // namespace Quorvane::Nimbrel::UI
