// The per-instance module state and the host-automation block of the host state: written from
// the live graph, read back by module identity, and carried from one processor to another.

#include "PluginTestSupport.h"

#include "plugin/HostStateChildren.h"
#include "processors/control/AutomationProcessor.h"
#include "processors/control/MidiBindingTypes.h"
#include "processors/nested/SubmoduleProcessor.h"
#include "engine/NestedGraphs.h"

#include <functional>
#include <limits>

namespace nimbrel::test
{
namespace
{

namespace proc = Quorvane::Nimbrel::Processors;
using proc::AutomationProcessor;

// Exercises the state helpers on a hand-built graph first, then the whole path through two
// processors. The graph tests write a tree or build one by hand, change or spoil it, hand it to a
// restore function and read the modules back. Records find their module by its id text, so a
// module inside a submodule is reached from the same flat list as one in the root graph. The last
// test saves one processor and restores the block into another, which joins module state, slots
// and host parameters.
constexpr auto controllerBinding = static_cast<std::int32_t> (proc::MidiBindingType::controller);

// The index is one-based and 0 means no slot: index 1 gives slot 0 and index 3 gives slot 2. The
// range of -40 to 0 makes the default value of -10 come out as (-10 + 40) / 40 = 0.75 of the
// host's 0 to 1 scale.
std::shared_ptr<AutomationProcessor> addAutomation (lw::Graph& graph, const char* name, int automationIndex)
{
    auto module = std::make_shared<AutomationProcessor> (&graph);
    lw::initialiseNewNode (*module);
    module->name = name;
    setModuleFloat (*module, "min", -40.0f);
    setModuleFloat (*module, "max", 0.0f);
    setModuleFloat (*module, "value", -10.0f);
    setModuleInt (*module, "automationIndex", automationIndex);
    graph.addNode (module);
    return module;
}

// Gives the same text form that the records hold in nodeId, so a record can be looked up by
// comparing properties.
juce::String idText (const lw::NodeProcessor& module)
{
    return uuids::to_string (module.id);
}

// Root: "A" on slot 0 bound to CC 20, "C" without a slot, a gain; inside submodule "Sub": "B" on
// slot 2 bound to CC 21.
class GraphWithSources : public ::testing::Test
{
protected:
    // The graph mixes modules that must appear in the saved trees with ones that must not: C has
    // neither slot nor binding, and the gain is no automation source. B sits one level down and
    // gets -30, so its stored value of 0.25 can't be confused with A's 0.75.
    GraphWithSources()
    {
        a = addAutomation (graph, "A", 1);
        c = addAutomation (graph, "C", 0);
        addRegistered (graph, "GainProcessor");
        submodule = std::dynamic_pointer_cast<proc::SubmoduleProcessor> (addRegistered (graph, "SubmoduleProcessor"));
        b = addAutomation (submodule->innerGraph(), "B", 3);
        setModuleFloat (*b, "value", -30.0f);

        a->setMidiBinding (controllerBinding, 0, 20, lw::ChangeOrigin::userEdit);
        b->setMidiBinding (controllerBinding, 1, 21, lw::ChangeOrigin::userEdit);
    }

    // The numbers for slots 0 and 2 (0.1 and 0.2) differ from what A and B yield, so a test can
    // tell whether the writer replaced them. Slot 1 (auto_002) has no source, and plugin_mix is
    // not a slot at all.
    static juce::ValueTree hostValues()
    {
        juce::ValueTree values ("HostAutomation");
        for (const auto& [id, value] : { std::pair { "plugin_mix", 0.5 }, std::pair { "auto_001", 0.1 },
                                         std::pair { "auto_002", 0.3 }, std::pair { "auto_003", 0.2 } })
            values.appendChild (juce::ValueTree ("PARAM").setProperty ("id", id, nullptr).setProperty ("value", value, nullptr), nullptr);
        return values;
    }

    // An unknown id gives an invalid tree and a void property, which reads as 0, so expected
    // values should differ from 0.
    static double storedValue (const juce::ValueTree& values, const char* id)
    {
        return values.getChildWithProperty ("id", id).getProperty ("value");
    }

    // Declared first and so destroyed last: A and C were constructed with this graph's address.
    lw::Graph graph;
    std::shared_ptr<AutomationProcessor> a, b, c;
    std::shared_ptr<proc::SubmoduleProcessor> submodule;
};

TEST_F (GraphWithSources, InstanceStateIsAFlatListThatFindsModulesInsideSubmodules)
{
    const auto tree = plugin::writeInstanceStateTree (graph);
    EXPECT_TRUE (tree.hasType ("processorInstanceState"));
    EXPECT_EQ (static_cast<int> (tree.getProperty ("version")), 1);
    ASSERT_EQ (tree.getNumChildren(), 2) << "only the modules that have instance state";

    for (const auto& module : { a, b })
    {
        // The lookup searches direct children, so finding B here proves that its record is not
        // nested under the submodule.
        const auto record = tree.getChildWithProperty ("nodeId", idText (*module));
        ASSERT_TRUE (record.isValid()) << module->name;
        EXPECT_EQ (record.getProperty ("nodeType").toString(), "AutomationProcessor");
        EXPECT_EQ (record.getNumChildren(), 1);
    }

    // A and B are cleared so that their bindings can come back only from the tree. C goes the
    // other way: it gets a binding the tree knows nothing of, so that its reset can be seen.
    a->resetInstanceState();
    b->resetInstanceState();
    c->setMidiBinding (controllerBinding, 0, 99, lw::ChangeOrigin::userEdit);
    plugin::restoreInstanceStates (graph, tree);

    EXPECT_EQ (a->getMidiController(), 20);
    EXPECT_EQ (b->getMidiController(), 21);
    EXPECT_EQ (b->getMidiChannel(), 1);
    EXPECT_EQ (c->getMidiBindingType(), 0) << "a module the list does not name is reset";
}

TEST_F (GraphWithSources, InstanceStateRecordsThatDoNotFitAreSkipped)
{
    const auto saved = plugin::writeInstanceStateTree (graph).getChildWithProperty ("nodeId", idText (*a));

    // Each case damages a copy of A's good record in one way; the restore must then treat A as if
    // it had no record.
    struct Case { const char* name; std::function<void (juce::ValueTree&)> spoil; };
    const Case cases[] {
        { "another module type", [] (juce::ValueTree& r) { r.setProperty ("nodeType", "GainProcessor", nullptr); } },
        { "no children", [] (juce::ValueTree& r) { r.removeAllChildren (nullptr); } },
        { "no identity", [] (juce::ValueTree& r) { r.removeProperty ("nodeId", nullptr); } },
        { "identity that is not one", [] (juce::ValueTree& r) { r.setProperty ("nodeId", "not-a-uuid", nullptr); } },
        { "unknown identity", [] (juce::ValueTree& r) { r.setProperty ("nodeId", "00000000-0000-4000-8000-000000000000", nullptr); } },
    };

    for (const auto& [name, spoil] : cases)
    {
        SCOPED_TRACE (name);
        // A ValueTree is a shared handle, so without a copy the damage of one case would carry
        // over into the next.
        auto record = saved.createCopy();
        spoil (record);
        juce::ValueTree tree ("processorInstanceState");
        tree.appendChild (record, nullptr);

        // A is bound again before each restore; otherwise a type of 0 could be left over from the
        // case before and would prove nothing.
        a->setMidiBinding (controllerBinding, 0, 20, lw::ChangeOrigin::userEdit);
        plugin::restoreInstanceStates (graph, tree);
        EXPECT_EQ (a->getMidiBindingType(), 0) << "the module keeps its reset state";
    }

    // A record without a type is still applied.
    auto untyped = saved.createCopy();
    // A is still reset from the last case, so controller 20 can come only from this record. A
    // wrong type is refused, a missing one is not.
    untyped.removeProperty ("nodeType", nullptr);
    juce::ValueTree tree ("processorInstanceState");
    tree.appendChild (untyped, nullptr);
    plugin::restoreInstanceStates (graph, tree);
    EXPECT_EQ (a->getMidiController(), 20);
}

TEST_F (GraphWithSources, AutomationBlockStoresEachBoundSlotFromItsSource)
{
    const auto tree = plugin::writeHostAutomationTree (graph, hostValues());
    EXPECT_TRUE (tree.hasType ("hostAutomation"));
    EXPECT_EQ (static_cast<int> (tree.getProperty ("version")), 2);
    ASSERT_EQ (tree.getNumChildren(), 2);
    EXPECT_TRUE (tree.getChild (0).hasType ("values"));
    EXPECT_TRUE (tree.getChild (1).hasType ("bindings"));

    // The values child is a wrapper: the host's own parameter tree is its first child.
    const auto values = tree.getChild (0).getChild (0);
    EXPECT_DOUBLE_EQ (storedValue (values, "auto_001"), 0.75) << "-10 dB over -40..0 dB";
    EXPECT_DOUBLE_EQ (storedValue (values, "auto_003"), 0.25) << "-30 dB over -40..0 dB";
    EXPECT_DOUBLE_EQ (storedValue (values, "auto_002"), 0.3) << "an unbound slot keeps the host's value";
    EXPECT_DOUBLE_EQ (storedValue (values, "plugin_mix"), 0.5);

    const auto bindings = tree.getChild (1);
    ASSERT_EQ (bindings.getNumChildren(), 2) << "C holds no slot";
    const auto ofA = bindings.getChildWithProperty ("nodeId", idText (*a));
    EXPECT_EQ (ofA.getType().toString(), "binding");
    EXPECT_EQ (static_cast<int> (ofA.getProperty ("slotIndex")), 0);
    EXPECT_EQ (ofA.getProperty ("nodeName").toString(), "A");
    EXPECT_EQ (ofA.getProperty ("nodeType").toString(), "AutomationProcessor");
    // Property positions are checked as well as names, so writing the properties in another order
    // fails here.
    EXPECT_EQ (ofA.getPropertyName (0).toString(), "nodeId");
    EXPECT_EQ (ofA.getPropertyName (3).toString(), "slotIndex");
    EXPECT_EQ (static_cast<int> (bindings.getChildWithProperty ("nodeId", idText (*b)).getProperty ("slotIndex")), 2);
}

TEST_F (GraphWithSources, RestoringBindingsClearsEverySlotThenHandsBackTheValidOnes)
{
    // The odd tree type is deliberate: a binding is recognised by its place in the list and its
    // properties, not by its type name.
    const auto binding = [] (const juce::String& nodeId, const juce::var& slot)
    {
        return juce::ValueTree ("anything").setProperty ("nodeId", nodeId, nullptr).setProperty ("slotIndex", slot, nullptr);
    };

    juce::ValueTree bindings ("bindings");
    // C gains a slot it did not have, while A and B held slots 0 and 2 from the fixture. Their
    // records are unusable, so finding them without a slot shows that the old ones were cleared
    // first.
    bindings.appendChild (binding (idText (*c), 5), nullptr);
    bindings.appendChild (binding (idText (*a), 64), nullptr);
    bindings.appendChild (binding (idText (*b), -1), nullptr);
    bindings.appendChild (binding ("not-a-uuid", 7), nullptr);
    // A record without slotIndex must not be read as slot 0, which is what a void property
    // converts to.
    bindings.appendChild (juce::ValueTree ("binding").setProperty ("nodeId", idText (*a), nullptr), nullptr);
    juce::ValueTree tree ("hostAutomation");
    tree.appendChild (juce::ValueTree ("values"), nullptr);
    tree.appendChild (bindings, nullptr);

    plugin::restoreAutomationSlots (graph, tree);
    EXPECT_EQ (c->getAutomationSlot(), std::optional<std::int32_t> (5));
    EXPECT_EQ (a->getAutomationSlot(), std::nullopt) << "slot 64 does not exist";
    EXPECT_EQ (b->getAutomationSlot(), std::nullopt) << "slot -1 does not exist";
    EXPECT_FALSE (plugin::storedHostValues (tree).isValid()) << "an empty values child holds no state";

    // An invalid tree differs from a block with no usable bindings: it clears nothing.
    plugin::restoreAutomationSlots (graph, {});
    EXPECT_EQ (c->getAutomationSlot(), std::optional<std::int32_t> (5)) << "no block: the slots stay as they are";
}

TEST_F (GraphWithSources, StoredHostValuesDropNumbersThatAreNotFinite)
{
    auto values = hostValues();
    // One bad number must cost just that value; auto_002 beside it has to survive.
    values.getChildWithProperty ("id", "plugin_mix").setProperty ("value", std::numeric_limits<double>::quiet_NaN(), nullptr);
    juce::ValueTree tree ("hostAutomation");
    // Rebuilds the nesting that writeHostAutomationTree produces, with the parameter tree one
    // level below values.
    juce::ValueTree valuesChild ("values");
    valuesChild.appendChild (values, nullptr);
    tree.appendChild (valuesChild, nullptr);

    const auto stored = plugin::storedHostValues (tree);
    EXPECT_FALSE (stored.getChildWithProperty ("id", "plugin_mix").hasProperty ("value"));
    EXPECT_DOUBLE_EQ (storedValue (stored, "auto_002"), 0.3);
}

//==============================================================================
class HostStateBetweenProcessors : public ProcessorTest
{
protected:
    // Returns the normalised value from 0 to 1. The id must name an existing parameter, since
    // getParameter gives null for an unknown one.
    static float hostValue (plugin::AudioPluginAudioProcessor& processor, const char* id)
    {
        return processor.getHostAutomationState().getParameter (id)->getValue();
    }

    static juce::MemoryBlock save (plugin::AudioPluginAudioProcessor& processor)
    {
        juce::MemoryBlock block;
        processor.getStateInformation (block);
        return block;
    }
};

TEST_F (HostStateBetweenProcessors, HostParametersSlotsAndModuleStateComeBack)
{
    plugin::AudioPluginAudioProcessor source;
    const auto modules = buildAutomatedGainGraph (source.getGraph());
    // Channel 2 and controller 33 are distinct numbers, so a mix-up of the two fields would show.
    modules.automation->setMidiBinding (controllerBinding, 2, 33, lw::ChangeOrigin::userEdit);
    source.getHostAutomationState().getParameter ("plugin_mix")->setValueNotifyingHost (0.5f);
    const auto block = save (source);

    plugin::AudioPluginAudioProcessor target;
    target.setStateInformation (block.getData(), static_cast<int> (block.getSize()));

    EXPECT_FLOAT_EQ (hostValue (target, "plugin_mix"), 0.5f);
    EXPECT_FLOAT_EQ (hostValue (target, "auto_001"), 0.75f) << "the bound slot carries its source's value";

    // The search uses the id from the source graph, so it succeeds only if the restore keeps
    // module identities.
    auto restored = lw::findModuleById (target.getGraph(), modules.automation->id);
    auto* automation = dynamic_cast<AutomationProcessor*> (restored.get());
    ASSERT_NE (automation, nullptr);
    EXPECT_EQ (automation->getAutomationSlot(), std::optional<std::int32_t> (0));
    EXPECT_EQ (automation->getMidiBindingType(), controllerBinding);
    EXPECT_EQ (automation->getMidiChannel(), 2);
    EXPECT_EQ (automation->getMidiController(), 33);
}

} // namespace
} // namespace nimbrel::test
