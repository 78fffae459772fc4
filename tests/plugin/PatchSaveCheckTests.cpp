// Refusing to save a patch that would not load back as it is: the message for each fault, which
// fault wins when there are several, and the scope path of a fault inside nested submodules.

#include "NestedPatchFixtures.h"

#include "ui/editor/PatchSaveCheck.h"

#include <functional>

namespace
{

using namespace nimbrel::test;
namespace editor = Quorvane::Nimbrel::Plugin;

// Returns the first match in the map's own order, so look a module up before adding a second one
// of the same name. A module of another type makes the reference cast throw instead of yielding
// null.
lw::NodeProcessor& moduleNamed (lw::Graph& graph, const std::string& name)
{
    for (const auto& [id, node] : graph.nodes)
        if (node->name == name)
            return dynamic_cast<lw::NodeProcessor&> (*node);
    throw std::logic_error ("no module " + name);
}

// Goes down one level, and calls can be nested: innerOf (innerOf (g, "Sub"), "InnerSub") reaches
// the second level. The graph belongs to the submodule, so the reference lasts only as long as
// that module.
lw::Graph& innerOf (lw::Graph& graph, const std::string& name)
{
    return dynamic_cast<np::SubmoduleProcessor&> (moduleNamed (graph, name)).innerGraph();
}

// A cable from GainA's output to a pin that AOut1 does not have, put straight into the maps as an
// older edit could have left it.
lw::Uuid addCableToMissingPin (lw::Graph& graph)
{
    const auto source = lw::resolvePinByName (moduleNamed (graph, "GainA").shared_from_this(), false, "out");
    // The last field, the target pin, gets a fresh uuid, so it matches no pin of AOut1.
    lw::Graph::Edge edge { graph.generateUuid(), moduleNamed (graph, "GainA").id, *source, moduleNamed (graph, "AOut1").id, graph.generateUuid() };
    // The cable goes into both the map and the order list. In the map alone it would also break
    // the connection order, which is a different fault with its own message.
    graph.edges[edge.id] = edge;
    graph.edgeOrder.push_back (edge.id);
    return edge.toPin;
}

// The name is the sanitised one, not the one typed: "Inner Gain" is reported as "InnerGain".
juce::String duplicateMessage (const char* scope, const char* name)
{
    return juce::String ("The patch was not saved because it is corrupt: graph scope \"") + scope + "\" contains more than one module named \"" + name
         + "\".\n\nPortable patch cables use module names, so this would create ambiguous or self-connected edges. Rename or remove the duplicate "
           "module, then save again. If only one copy is visible, the graph contains a hidden duplicate left by an older edit.";
}

struct PatchSaveCheck : ::testing::Test
{
    lw::Graph graph;

    PatchSaveCheck() { buildNestedPatch (graph); }

    // Checks the fixture's own graph. If the patch passes, the expectation fails but the test goes
    // on with whatever message was set.
    juce::String refusal()
    {
        juce::String message;
        EXPECT_FALSE (editor::validatePatchForSave (&graph, "Patch", message));
        return message;
    }
};

TEST_F (PatchSaveCheck, AWellFormedNestedPatchPasses)
{
    juce::String message;
    EXPECT_TRUE (editor::validatePatchForSave (&graph, "Patch", message));
    EXPECT_TRUE (message.isEmpty());

    EXPECT_FALSE (editor::validatePatchForSave (nullptr, "Patch", message));
    EXPECT_EQ (message, "The patch graph is missing.");
}

TEST_F (PatchSaveCheck, EachFaultIsRefusedWithItsMessage)
{
    struct Case
    {
        const char* name;
        // Applied to a newly built nested patch, to which it adds a single fault.
        std::function<void (lw::Graph&)> spoil;
        std::function<juce::String()> expected;
    };

    // "Gain.A\t" loses its dot and tab and so equals the existing GainA, while " . " has nothing
    // left. Overwriting the last order entry with the first keeps the length right, so comparing
    // sizes would miss it: one module is listed twice and another not at all.
    const Case cases[] = {
        { "names equal once sanitised", [] (lw::Graph& g) { addNamed (g, "GainProcessor", "Gain.A\t"); },
          [] { return duplicateMessage ("Patch", "GainA"); } },
        { "no valid name", [] (lw::Graph& g) { addNamed (g, "GainProcessor", "x")->name = " . "; },
          [] { return juce::String ("The patch was not saved because graph scope \"Patch\" contains a module with no valid name.\n\nGive the module a name, then save again."); } },
        { "duplicate one level down", [] (lw::Graph& g) { addNamed (innerOf (g, "Sub"), "GainProcessor", "Inner Gain"); },
          [] { return duplicateMessage ("Patch / Sub", "InnerGain"); } },
        { "duplicate two levels down", [] (lw::Graph& g) { addNamed (innerOf (innerOf (g, "Sub"), "InnerSub"), "GainProcessor", "DeepGain"); },
          [] { return duplicateMessage ("Patch / Sub / InnerSub", "DeepGain"); } },
        { "module listed twice", [] (lw::Graph& g) { g.nodeOrder.back() = g.nodeOrder.front(); },
          [] { return juce::String ("The patch was not saved because graph scope \"Patch\" has an invalid module-order sequence."); } },
        { "cable missing from its order", [] (lw::Graph& g) { g.edgeOrder.pop_back(); },
          [] { return juce::String ("The patch was not saved because graph scope \"Patch\" has an invalid connection-order sequence."); } },
    };

    for (const auto& c : cases)
    {
        // A new graph for each case, since a fault left from an earlier case could be reported in
        // place of the one under test.
        lw::Graph spoilt;
        buildNestedPatch (spoilt);
        c.spoil (spoilt);
        juce::String message;
        EXPECT_FALSE (editor::validatePatchForSave (&spoilt, "Patch", message)) << c.name;
        EXPECT_EQ (message, c.expected()) << c.name;
    }
}

TEST_F (PatchSaveCheck, ACableNamesTheEndThatCannotBeSaved)
{
    const auto missingPin = addCableToMissingPin (graph);
    EXPECT_EQ (refusal(), "The patch was not saved because a cable cannot be serialized safely in graph scope \"Patch\".\n\nGainA.out -> AOut1.<missing pin "
                              + juce::String (uuids::to_string (missingPin)) + ">\n\nThe live graph was left unchanged.");

    // A second graph is needed because the fixture's one already holds the cable with the missing
    // pin.
    lw::Graph other;
    buildNestedPatch (other);
    // A reference into the map, so the cable itself is changed. Its id stays the same and is used
    // in the expected message.
    auto& edge = other.edges.at (other.edgeOrder.front());
    edge.toNode = other.generateUuid();
    juce::String message;
    EXPECT_FALSE (editor::validatePatchForSave (&other, "Patch", message));
    EXPECT_EQ (message, "The patch was not saved because graph scope \"Patch\" contains cable " + juce::String (uuids::to_string (edge.id))
                            + " whose source or target module is missing.");
}

// Modules are checked before cables, and a whole scope before the scopes inside it.
TEST_F (PatchSaveCheck, ModulesComeBeforeCablesAndOuterScopesBeforeNestedOnes)
{
    // Two faults at once: a bad cable in the outer scope and, once the trailing space is dropped,
    // a second InnerGain inside Sub. The outer cable is the one reported.
    addCableToMissingPin (graph);
    addNamed (innerOf (graph, "Sub"), "GainProcessor", "InnerGain ");
    EXPECT_TRUE (refusal().contains ("cannot be serialized safely in graph scope \"Patch\""));

    // The third fault comes last so that the check above could still see the cable win. Now the
    // duplicate module in the same scope is reported before it.
    addNamed (graph, "GainProcessor", "GainA");
    EXPECT_EQ (refusal(), duplicateMessage ("Patch", "GainA"));
}

} // namespace
