/*
 * Turns two kinds of data, module instance states and automation slot bindings, into ValueTrees
 * for the host state and puts them back into a graph. Both writers walk the graph depth first and
 * key their records by the module's UUID as text. Both restore functions first clear what the
 * modules hold, then look up each record's module by that UUID and skip records that don't fit.
 * The automation tree also carries the host parameters' values, which storedHostValues hands back
 * separately from the bindings.
 */
#include "plugin/HostStateChildren.h"

#include "engine/NestedGraphs.h"
#include "plugin/HostParameters.h"
#include "plugin/SessionState.h"
#include "processors/control/ControlSourceInterfaces.h"

#include <cmath>
#include <optional>

namespace Quorvane::Nimbrel::Plugin
{

namespace TreeIds = SessionTreeIds;
using Loomwork::NodeProcessor;
using Processors::IHostAutomationSource;

namespace
{
    constexpr int instanceStateVersion = 1;
    constexpr int hostAutomationVersion = 2;
    constexpr int slotCount = 64;

    namespace ChildIds
    {
        // These names are the saved format: if one that a restore reads were renamed, the records
        // in states already saved would no longer be found.
        const juce::Identifier processor { "processor" };
        const juce::Identifier nodeId { "nodeId" };
        const juce::Identifier nodeName { "nodeName" };
        const juce::Identifier nodeType { "nodeType" };
        const juce::Identifier values { "values" };
        const juce::Identifier bindings { "bindings" };
        const juce::Identifier binding { "binding" };
        const juce::Identifier slotIndex { "slotIndex" };
    } // namespace ChildIds

    // The properties of a host parameter's entry in the parameters' state tree.
    const juce::Identifier parameterId { "id" };
    const juce::Identifier parameterValue { "value" };

    juce::String idText (const Loomwork::Uuid& id)
    {
        return juce::String (uuids::to_string (id));
    }

    // Gives nullopt for text that is not a UUID; findModule turns that into a null module, so the
    // record is skipped.
    std::optional<Loomwork::Uuid> parseId (const juce::var& text)
    {
        return uuids::uuid::from_string (text.toString().toStdString());
    }

    // The first tree, depth first, whose "id" is `id`.
    juce::ValueTree findParameterState (const juce::ValueTree& tree, const juce::String& id)
    {
        // A ValueTree is a shared handle, so the result is the node inside the given tree, and
        // writing to it changes that tree.
        if (tree.getProperty (parameterId).toString() == id)
            return tree;

        for (const auto& child : tree)
            if (auto found = findParameterState (child, id); found.isValid())
                return found;

        return {};
    }

    void writeBindingEntry (juce::ValueTree& values, juce::ValueTree& bindings, const NodeProcessor& module,
                            const IHostAutomationSource& source)
    {
        const auto slot = source.getAutomationSlot();
        if (! slot.has_value())
            return;

        // Replaces the copied host value with the module's own: slot 4 with a fallback of 0.25
        // sets the value of "auto_005" to 0.25. Without a matching entry just this step is
        // skipped, and the binding is still recorded.
        if (auto state = findParameterState (values, automationSlotParameterId (*slot)); state.isValid())
            state.setProperty (parameterValue, static_cast<double> (source.getNormalisedFallback()), nullptr);

        juce::ValueTree binding (ChildIds::binding);
        binding.setProperty (ChildIds::nodeId, idText (module.id), nullptr);
        binding.setProperty (ChildIds::nodeName, juce::String (module.name), nullptr);
        binding.setProperty (ChildIds::nodeType, juce::String (module.typeName()), nullptr);
        binding.setProperty (ChildIds::slotIndex, *slot, nullptr);
        bindings.appendChild (binding, nullptr);
    }

    std::shared_ptr<NodeProcessor> findModule (Loomwork::Graph& graph, const juce::var& idText)
    {
        const auto id = parseId (idText);
        return id.has_value() ? Loomwork::findModuleById (graph, *id) : nullptr;
    }
} // namespace

//==============================================================================
juce::ValueTree writeInstanceStateTree (Loomwork::Graph& graph)
{
    juce::ValueTree tree (TreeIds::processorInstanceState);
    tree.setProperty (TreeIds::version, instanceStateVersion, nullptr);

    Loomwork::visitModulesDepthFirst (graph, [&tree] (const std::shared_ptr<NodeProcessor>& module)
    {
        // An invalid tree means there is nothing to save, so the module gets no record and a
        // restore leaves it at its reset state.
        if (auto state = module->getInstanceState(); state.isValid())
        {
            juce::ValueTree record (ChildIds::processor);
            record.setProperty (ChildIds::nodeId, idText (module->id), nullptr);
            record.setProperty (ChildIds::nodeType, juce::String (module->typeName()), nullptr);
            record.appendChild (state, nullptr);
            tree.appendChild (record, nullptr);
        }
        return true;
    });

    return tree;
}

void restoreInstanceStates (Loomwork::Graph& graph, const juce::ValueTree& tree)
{
    // The reset covers the whole graph before any record is read, because a module without a
    // record would otherwise keep the state it had before the restore.
    Loomwork::visitModulesDepthFirst (graph, [] (const std::shared_ptr<NodeProcessor>& module)
    {
        module->resetInstanceState();
        return true;
    });

    if (! tree.isValid())
        return;

    for (const auto& record : tree)
    {
        // A record without a child has no state to hand over. The node type is not required here;
        // it is compared below only when present.
        if (! record.hasType (ChildIds::processor) || ! record.hasProperty (ChildIds::nodeId) || record.getNumChildren() == 0)
            continue;

        const auto module = findModule (graph, record.getProperty (ChildIds::nodeId));
        if (module == nullptr)
            continue;

        // A module that took the identity of another type must not read that type's state.
        if (record.hasProperty (ChildIds::nodeType) && record.getProperty (ChildIds::nodeType).toString() != juce::String (module->typeName()))
            continue;

        module->setInstanceState (record.getChild (0));
    }
}

//==============================================================================
juce::ValueTree writeHostAutomationTree (Loomwork::Graph& graph, juce::ValueTree hostValues)
{
    juce::ValueTree tree (TreeIds::hostAutomation);
    tree.setProperty (TreeIds::version, hostAutomationVersion, nullptr);

    juce::ValueTree bindings (ChildIds::bindings);
    Loomwork::visitModulesDepthFirst (graph, [&] (const std::shared_ptr<NodeProcessor>& module)
    {
        // If two sources report the same slot, both bindings are written and the source visited
        // later decides the stored value.
        if (const auto* source = dynamic_cast<const IHostAutomationSource*> (module.get()))
            writeBindingEntry (hostValues, bindings, *module, *source);
        return true;
    });

    juce::ValueTree values (ChildIds::values);
    // Appending makes hostValues a child of this tree, so a caller passing the live state instead
    // of a copy would have it altered and moved.
    if (hostValues.isValid())
        values.appendChild (hostValues, nullptr);

    tree.appendChild (values, nullptr);
    tree.appendChild (bindings, nullptr);
    return tree;
}

juce::ValueTree storedHostValues (const juce::ValueTree& hostAutomation)
{
    // An invalid tree, or one without this child, gives an invalid result with no children, so the
    // one check below covers those cases too.
    const auto values = hostAutomation.getChildWithName (ChildIds::values);
    if (values.getNumChildren() == 0)
        return {};

    // A value that is not a finite number would reach the mix and the slots as is: such a
    // parameter takes its default instead.
    auto stored = values.getChild (0).createCopy();
    // Each loop variable is a handle into the copy, so removing a property changes `stored` and
    // leaves `hostAutomation` as it was.
    for (auto parameter : stored)
        if (parameter.hasProperty (parameterValue) && ! std::isfinite (static_cast<double> (parameter.getProperty (parameterValue))))
            parameter.removeProperty (parameterValue, nullptr);

    return stored;
}

void restoreAutomationSlots (Loomwork::Graph& graph, const juce::ValueTree& hostAutomation)
{
    // Without a saved tree the current bindings stay, unlike restoreInstanceStates, which resets
    // the modules even then.
    if (! hostAutomation.isValid())
        return;

    // Slots are all taken back before any is handed out: if slot 3 moves from one module to
    // another, giving it out first would have both holding it. A valid tree without bindings
    // therefore leaves the sources unbound.
    Loomwork::visitModulesDepthFirst (graph, [] (const std::shared_ptr<NodeProcessor>& module)
    {
        if (auto* source = dynamic_cast<IHostAutomationSource*> (module.get()))
            source->restoreAutomationSlot (std::nullopt);
        return true;
    });

    for (const auto& binding : hostAutomation.getChildWithName (ChildIds::bindings))
    {
        if (! binding.hasProperty (ChildIds::nodeId) || ! binding.hasProperty (ChildIds::slotIndex))
            continue;

        // An index of -1 or 64 is skipped, and the source it names stays without a slot.
        const int slot = binding.getProperty (ChildIds::slotIndex);
        if (slot < 0 || slot >= slotCount)
            continue;

        // The cast gives null both for a module that was not found and for one that is no
        // automation source, so a single test handles both.
        const auto module = findModule (graph, binding.getProperty (ChildIds::nodeId));
        if (auto* source = dynamic_cast<IHostAutomationSource*> (module.get()))
            source->restoreAutomationSlot (slot);
    }
}

} // namespace Quorvane::Nimbrel::Plugin
