/*
 * Checks how a submodule turns the port modules of its inner graph into pins on its own outside. A
 * port added to or removed from the inner graph sets off the chain under test: inner names are
 * cleaned and made unique, the submodule's pins are renumbered, the owner graph's pins and cables
 * follow, and its listeners are told once. Writing a module's name starts nothing by itself, so
 * the tests follow it with a rebuild or a pinsChanged notice. Other tests cover which inner events
 * climb to the root graph, and what a submodule does without an owner.
 */
#include "engine/NodeNames.h"
#include "NestedTestModules.h"
#include "processors/nested/SubmoduleProcessor.h"

#include <gtest/gtest.h>

#include <map>

namespace
{

using nimbrel::test::addNestedTestModule;
namespace lw = Quorvane::Loomwork;
namespace np = Quorvane::Nimbrel::Processors;

// The returned port may not carry the name asked for: inside a submodule's graph, adding it also
// cleans the name and makes it unique, so "Audio In" comes back as "AudioIn".
template <typename Port>
std::shared_ptr<Port> addPort (lw::Graph& graph, const std::string& name)
{
    auto port = std::make_shared<Port> (&graph);
    lw::initialiseNewNode (*port);
    port->name = name;
    // Adding comes last because a submodule builds its outside pin as soon as a port joins its
    // inner graph, and that pin takes its name from the port. A name set after this line would not
    // reach the pin until the next rebuild.
    graph.addNode (port);
    return port;
}

// The type to build is the template argument, while the strings and the side are what that type
// must report; the type name is repeated in the failure messages because six types share these
// checks.
template <typename Port>
void expectPortShape (const char* typeName, const char* displayName, bool pinOnOutputSide, lw::PinKind kind)
{
    lw::Graph graph;
    auto port = addPort<Port> (graph, "P");
    EXPECT_EQ (port->typeName(), typeName);
    EXPECT_EQ (port->displayName(), displayName);
    EXPECT_FALSE (port->isDeletable());
    // The sides look swapped because they are seen from within the inner graph: an input port
    // brings a signal in from outside, so there it acts as a source and its one pin is an output
    // named "out". An output port takes "in" the same way.
    EXPECT_EQ (np::isInputPort (port->portKind()), pinOnOutputSide);

    const auto& pins = pinOnOutputSide ? port->outputs : port->inputs;
    const auto& otherSide = pinOnOutputSide ? port->inputs : port->outputs;
    // This has to stop the check rather than just record a failure, since the lines below
    // dereference pins.begin(), which is not allowed on an empty map.
    ASSERT_EQ (pins.size(), 1u) << typeName;
    EXPECT_TRUE (otherSide.empty()) << typeName;
    EXPECT_EQ (pins.begin()->second.kind, kind) << typeName;
    EXPECT_EQ (pins.begin()->second.name, pinOnOutputSide ? "out" : "in") << typeName;

    // The cast also checks that the clone keeps the concrete port type. Name and kind carry over,
    // but the id must be new, because ports are found and removed by id.
    auto copy = std::dynamic_pointer_cast<Port> (port->clone());
    ASSERT_NE (copy, nullptr);
    EXPECT_NE (copy->id, port->id);
    EXPECT_EQ (copy->name, port->name);
    EXPECT_EQ (copy->portKind(), port->portKind());
}

TEST (SubmodulePorts, EachKindHasOnePinOnItsSide)
{
    expectPortShape<np::SubmoduleAudioInputProcessor> ("SubmoduleAudioInputProcessor", "Audio In", true, lw::PinKind::audio);
    expectPortShape<np::SubmoduleAudioOutputProcessor> ("SubmoduleAudioOutputProcessor", "Audio Out", false, lw::PinKind::audio);
    expectPortShape<np::SubmoduleModulationInputProcessor> ("SubmoduleModulationInputProcessor", "Mod In", true, lw::PinKind::modulation);
    expectPortShape<np::SubmoduleModulationOutputProcessor> ("SubmoduleModulationOutputProcessor", "Mod Out", false, lw::PinKind::modulation);
    expectPortShape<np::SubmoduleParameterInputProcessor> ("SubmoduleParameterInputProcessor", "Param In", true, lw::PinKind::parameter);
    expectPortShape<np::SubmoduleParameterOutputProcessor> ("SubmoduleParameterOutputProcessor", "Param Out", false, lw::PinKind::parameter);
}

struct SubmoduleFixture : ::testing::Test
{
    // Has to stay above the submodule: members are built in the order they are declared, and the
    // submodule's constructor is handed a pointer to this graph.
    lw::Graph outer;
    std::shared_ptr<np::SubmoduleProcessor> submodule = std::make_shared<np::SubmoduleProcessor> (&outer);

    SubmoduleFixture()
    {
        lw::initialiseNewNode (*submodule);
        outer.addNode (submodule);
    }

    lw::Graph& inner() { return submodule->innerGraph(); }

    // The names (or, with `labels`, the labels) of one side's pins, by index.
    std::vector<std::string> pinNames (bool inputSide, bool labels = false) const
    {
        const auto& pins = inputSide ? submodule->inputs : submodule->outputs;
        // Sized to the number of pins so that the indexes are checked as well. With three pins, an
        // index of 3 makes at() throw, and two pins sharing an index leave an empty string in the
        // slot nobody filled.
        std::vector<std::string> names (pins.size());
        for (const auto& [id, pin] : pins)
            names.at (pin.index) = labels ? pin.displayName : pin.name;
        return names;
    }

    std::vector<std::string> pinLabels (bool inputSide) const { return pinNames (inputSide, true); }

    // Gives the id of the outside pin bound to an inner port, or a default Uuid when the port has
    // no binding. Passing a module that isn't a port throws std::bad_cast from the reference cast.
    lw::Uuid externalPin (const lw::NodeProcessor& port) const
    {
        const auto* binding = submodule->findBoundaryPort (port.id, dynamic_cast<const np::SubmodulePortProcessor&> (port).portKind());
        return binding != nullptr ? binding->externalPinId : lw::Uuid {};
    }
};

// Kind sorts before name, and the order of adding doesn't matter: "Right" is added first but lands
// at index 1 behind "Left", and "Depth" follows both because modulation comes after audio.
TEST_F (SubmoduleFixture, ExternalPinsAreNamedAndOrderedByPortKindAndName)
{
    EXPECT_TRUE (submodule->boundaryPorts().empty());

    addPort<np::SubmoduleAudioInputProcessor> (inner(), "Right");
    addPort<np::SubmoduleModulationInputProcessor> (inner(), "Depth");
    addPort<np::SubmoduleAudioInputProcessor> (inner(), "Left");
    addPort<np::SubmoduleAudioOutputProcessor> (inner(), "Main");
    submodule->rebuildSubmodulePins (false);

    EXPECT_EQ (pinNames (true), (std::vector<std::string> { "audioIn:Left", "audioIn:Right", "modIn:Depth" }));
    EXPECT_EQ (pinLabels (true), (std::vector<std::string> { "Left", "Right", "Depth" }));
    EXPECT_EQ (pinNames (false), (std::vector<std::string> { "audioOut:Main" }));
    EXPECT_EQ (pinLabels (false), (std::vector<std::string> { "Main" }));
    // Bindings cover both sides together: three inputs and one output.
    EXPECT_EQ (submodule->boundaryPorts().size(), 4u);
    EXPECT_EQ (submodule->ports().size(), 4u);
}

TEST_F (SubmoduleFixture, RenamedPortKeepsItsPinAndRemovedPortLosesIt)
{
    auto right = addPort<np::SubmoduleAudioInputProcessor> (inner(), "Right");
    auto left = addPort<np::SubmoduleAudioInputProcessor> (inner(), "Left");
    submodule->rebuildSubmodulePins (false);
    // The binding is looked up by the port's id and kind, not its name, which is why the pin can
    // survive the rename below even though it moves from index 1 to index 0.
    const auto rightPin = submodule->findBoundaryPort (right->id, np::SubmodulePortKind::audioInput)->externalPinId;

    int notices = 0;
    // Installed after the first rebuild, so the count starts with the rename.
    submodule->pinsChangedCallback = [&notices] { ++notices; };

    right->name = "A";
    submodule->rebuildSubmodulePins (true);
    EXPECT_EQ (pinNames (true), (std::vector<std::string> { "audioIn:A", "audioIn:Left" }));
    EXPECT_EQ (submodule->findBoundaryPort (right->id, np::SubmodulePortKind::audioInput)->externalPinId, rightPin);
    EXPECT_EQ (notices, 1);

    submodule->rebuildSubmodulePins (true);
    EXPECT_EQ (notices, 1) << "nothing changed, nothing told";

    // Read before the removal, since the binding disappears together with the port.
    const auto leftPin = submodule->findBoundaryPort (left->id, np::SubmodulePortKind::audioInput)->externalPinId;
    ASSERT_TRUE (outer.pins.contains (leftPin));
    inner().removeNode (left->id);
    submodule->rebuildSubmodulePins (true);
    EXPECT_EQ (pinNames (true), (std::vector<std::string> { "audioIn:A" }));
    EXPECT_EQ (submodule->boundaryPorts().size(), 1u);
    EXPECT_FALSE (outer.pins.contains (leftPin)) << "gone from the owner graph too";
    // One notice for the rename and one for the removal. Removing the port already rebuilds the
    // pins, so the explicit rebuild after it finds nothing left to change and adds no third.
    EXPECT_EQ (notices, 2);
}

TEST_F (SubmoduleFixture, InnerGraphFollowsTheOwnerContext)
{
    // Pointers are compared here: the inner graph uses the owner's very context, not an equal one.
    // Detaching switches it to the context it holds itself, and attaching again switches it back.
    EXPECT_EQ (inner().context, outer.context);

    submodule->setOwnerGraph (nullptr);
    EXPECT_EQ (inner().context, &inner().ownContext);
    EXPECT_FALSE (inner().submitAudioThreadCommand ({}, [] (lw::NodeProcessor&) {})) << "no owner: dropped";

    submodule->setOwnerGraph (&outer);
    EXPECT_EQ (inner().context, outer.context);
}

// Counts what a graph tells its listeners, by event kind, and the modules named by parameter changes.
struct SubmoduleEventLog : lw::Graph::Listener
{
    // Listens for exactly as long as it lives. The graph is held by reference and used again in
    // the destructor, so it must outlive the log; declaring the log after the graph ensures that.
    explicit SubmoduleEventLog (lw::Graph& graphToWatch) : graph (graphToWatch) { graph.addListener (this); }
    ~SubmoduleEventLog() override { graph.removeListener (this); }

    void onGraphChanged (const lw::GraphEvent& event) override { ++counts[event.kind]; }
    void onGraphParameterChanged (lw::NodeProcessor& node, const lw::Parameter&, const std::string& key) override
    {
        changedParameters.push_back (node.name + "." + key);
    }

    // Looks before it reads so that asking about a kind never adds an entry. Tests rely on counts
    // holding only kinds that really arrived when they check that it is empty or has one element.
    int count (lw::GraphEventKind kind) const { return counts.contains (kind) ? counts.at (kind) : 0; }

    lw::Graph& graph;
    std::map<lw::GraphEventKind, int> counts;
    std::vector<std::string> changedParameters;
};

TEST_F (SubmoduleFixture, InnerNamesAreCleanedAndMadeUniqueBeforeTheyNamePins)
{
    // No rebuild is called in this test: adding a port is enough to clean its name and build its
    // pin.
    auto spaced = addPort<np::SubmoduleAudioInputProcessor> (inner(), "Audio In");
    EXPECT_EQ (spaced->name, "AudioIn");
    EXPECT_EQ (pinNames (true), (std::vector<std::string> { "audioIn:AudioIn" }));
    EXPECT_EQ (pinLabels (true), (std::vector<std::string> { "AudioIn" }));

    // Two taps of one name: the one whose identity sorts first takes the number.
    auto first = addPort<np::SubmoduleAudioOutputProcessor> (inner(), "Tap");
    auto second = addPort<np::SubmoduleAudioOutputProcessor> (inner(), "Tap");
    // Which of the two ids sorts first isn't known beforehand, so the roles are assigned by the
    // rule itself and not by the order of adding.
    const auto& renamed = first->id < second->id ? first : second;
    const auto& kept = first->id < second->id ? second : first;
    EXPECT_EQ (renamed->name, "Tap1");
    EXPECT_EQ (kept->name, "Tap");
    EXPECT_EQ (pinNames (false), (std::vector<std::string> { "audioOut:Tap", "audioOut:Tap1" }));

    int relayouts = 0;
    kept->appearanceChangedCallback = [&relayouts] { ++relayouts; };
    renamed->appearanceChangedCallback = [&relayouts] { ++relayouts; };
    // Brings the clash back by hand. The write alone goes unnoticed; the notice on the next line
    // makes the inner graph sort out its names, and one new name is enough to do that.
    kept->name = "Tap1";
    inner().notifyGraphChanged (lw::GraphEvent { lw::GraphEventKind::pinsChanged });
    EXPECT_EQ (relayouts, 1) << "only the module whose name changed lays itself out again";
    EXPECT_NE (first->name, second->name);
}

// Cables outside a submodule hang on its pins' identities: renaming, adding and removing ports
// keeps every pin that stays, with its cables, and renumbers a side without gaps.
TEST_F (SubmoduleFixture, PortEditsKeepTheIdentitiesAndCablesOfUntouchedPins)
{
    auto left = addPort<np::SubmoduleAudioInputProcessor> (inner(), "Left");
    auto right = addPort<np::SubmoduleAudioInputProcessor> (inner(), "Right");
    auto depth = addPort<np::SubmoduleModulationInputProcessor> (inner(), "Depth");
    auto main = addPort<np::SubmoduleAudioOutputProcessor> (inner(), "Main");

    auto source = addNestedTestModule (outer, "GainProcessor", "Source");
    // Both cables start from this single output, so each audio input has one cable of its own and
    // a lost or misrouted cable can be told apart.
    const auto sourceOut = outer.pins.at (lw::resolvePinByName (source, false, "out").value());
    ASSERT_TRUE (outer.connect (sourceOut.id, externalPin (*left)).has_value());
    ASSERT_TRUE (outer.connect (sourceOut.id, externalPin (*right)).has_value());
    ASSERT_EQ (outer.edges.size(), 2u);

    const auto rightPin = externalPin (*right);
    const auto depthPin = externalPin (*depth);
    const auto mainPin = externalPin (*main);
    // Created after the ports and cables are in place, so that only the edits below are counted.
    SubmoduleEventLog log (outer);

    right->name = "A";
    inner().notifyGraphChanged (lw::GraphEvent { lw::GraphEventKind::pinsChanged });
    EXPECT_EQ (pinNames (true), (std::vector<std::string> { "audioIn:A", "audioIn:Left", "modIn:Depth" }));
    EXPECT_EQ (externalPin (*right), rightPin);
    // "Right" was at index 1 behind "Left"; as "A" it sorts first. The index moves while the id,
    // which the cable refers to, stays.
    EXPECT_EQ (submodule->inputs.at (rightPin).index, 0u);
    EXPECT_EQ (outer.pins.at (rightPin).name, "audioIn:A") << "the owner graph's copy follows";
    EXPECT_EQ (outer.edges.size(), 2u);
    EXPECT_EQ (log.count (lw::GraphEventKind::pinsChanged), 1);

    // "B" sorts between "A" and "Left", pushing "Left" to index 2 and "Depth" to index 3.
    addPort<np::SubmoduleAudioInputProcessor> (inner(), "B");
    EXPECT_EQ (pinNames (true), (std::vector<std::string> { "audioIn:A", "audioIn:B", "audioIn:Left", "modIn:Depth" }));
    EXPECT_EQ (externalPin (*right), rightPin);
    EXPECT_EQ (externalPin (*depth), depthPin);
    EXPECT_EQ (externalPin (*main), mainPin);

    const auto leftPin = externalPin (*left);
    inner().removeNode (left->id);
    EXPECT_FALSE (submodule->inputs.contains (leftPin));
    EXPECT_FALSE (outer.pins.contains (leftPin));
    ASSERT_EQ (outer.edges.size(), 1u) << "the removed port's cable goes with its pin";
    EXPECT_EQ (outer.edges.begin()->second.toPin, rightPin);
    EXPECT_EQ (pinNames (true), (std::vector<std::string> { "audioIn:A", "audioIn:B", "modIn:Depth" }));
    // "Depth" closes the gap, going from index 3 back to 2, and the owner graph's copy of the pin
    // must be renumbered too.
    EXPECT_EQ (submodule->inputs.at (depthPin).index, 2u);
    EXPECT_EQ (outer.pins.at (depthPin).index, 2u);
}

TEST_F (SubmoduleFixture, InnerCablesAreSilentOutsideAndModulesOnlySpeakWhenPinsChange)
{
    auto in = addPort<np::SubmoduleAudioInputProcessor> (inner(), "In");
    // Starts after "In" was added, so the pin change that caused isn't in the counts.
    SubmoduleEventLog log (outer);

    auto gain = addNestedTestModule (inner(), "GainProcessor", "Gain");
    const auto cable = inner().connect (lw::resolvePinByName (in, false, "out").value(),
                                        lw::resolvePinByName (gain, true, "in").value());
    ASSERT_TRUE (cable.has_value());
    inner().removeEdge (cable->id);
    inner().removeNode (gain->id);
    EXPECT_TRUE (log.counts.empty()) << "no inner cable or pin-less module reaches the outer graph";

    addPort<np::SubmoduleAudioOutputProcessor> (inner(), "Out");
    EXPECT_EQ (log.count (lw::GraphEventKind::pinsChanged), 1);
    // A new port reaches the outer graph as a pin change and nothing else; the inner module being
    // added isn't reported as an event of its own.
    EXPECT_EQ (log.counts.size(), 1u);

    int pinNotices = 0, relayouts = 0;
    submodule->pinsChangedCallback = [&pinNotices] { ++pinNotices; };
    submodule->appearanceChangedCallback = [&relayouts] { ++relayouts; };
    submodule->rebuildSubmodulePins (true);
    EXPECT_EQ (pinNotices + relayouts, 0) << "a rebuild that changes nothing tells no one";
    EXPECT_EQ (log.count (lw::GraphEventKind::pinsChanged), 1);

    // Removing a port tells all three parties once: both callbacks and the outer graph's
    // listeners, whose total of two includes the earlier "Out".
    inner().removeNode (in->id);
    EXPECT_EQ (pinNotices, 1);
    EXPECT_EQ (relayouts, 1);
    EXPECT_EQ (log.count (lw::GraphEventKind::pinsChanged), 2);
}

TEST (SubmoduleEvents, ChangesTwoLevelsDownReachTheRootNamingTheInnerModule)
{
    lw::Graph root;
    // Builds root, "Outer", "Inner" and "Deep" inside one another, so a change in the deepest
    // graph has to be passed on by two submodules before the log sees it.
    auto outerSub = std::dynamic_pointer_cast<np::SubmoduleProcessor> (addNestedTestModule (root, "SubmoduleProcessor", "Outer"));
    auto innerSub = std::dynamic_pointer_cast<np::SubmoduleProcessor> (
        addNestedTestModule (outerSub->innerGraph(), "SubmoduleProcessor", "Inner"));
    auto gain = addNestedTestModule (innerSub->innerGraph(), "GainProcessor", "Deep");
    SubmoduleEventLog log (root);

    auto* parameter = gain->findParameter ("gain");
    ASSERT_NE (parameter, nullptr);
    gain->dispatchParameterChange (parameter, lw::ChangeOrigin::userEdit);
    // The module named is the one whose parameter changed, not either of the submodules that
    // passed the change on.
    EXPECT_EQ (log.changedParameters, (std::vector<std::string> { "Deep.gain" }));

    for (const auto kind : { lw::GraphEventKind::structuralParameterChanged, lw::GraphEventKind::parameterChanged,
                             lw::GraphEventKind::bindingsChanged })
        innerSub->innerGraph().notifyGraphChanged (lw::GraphEvent { kind });
    // A node state change is the kind that must stay inside, unlike the three sent above.
    innerSub->innerGraph().notifyGraphChanged (lw::GraphEvent { lw::GraphEventKind::nodeStateChanged });

    EXPECT_EQ (log.count (lw::GraphEventKind::structuralParameterChanged), 1);
    // The log was already listening during the dispatch above, so a count of one shows that the
    // dispatched change arrived only through onGraphParameterChanged and not as an event too.
    EXPECT_EQ (log.count (lw::GraphEventKind::parameterChanged), 1);
    EXPECT_EQ (log.count (lw::GraphEventKind::bindingsChanged), 1);
    EXPECT_EQ (log.count (lw::GraphEventKind::nodeStateChanged), 0);
}

TEST (SubmoduleEvents, ASubmoduleWithoutAGraphUsesItsOwnContextAndDropsCommands)
{
    np::SubmoduleProcessor loose (nullptr);
    EXPECT_EQ (loose.innerGraph().context, &loose.innerGraph().ownContext);
    auto gain = addNestedTestModule (loose.innerGraph(), "GainProcessor", "G");
    // The id belongs to a module that is in the graph, so the refusal comes from the missing owner
    // and not from an unknown target. The count below shows that the refused command isn't kept
    // for later.
    EXPECT_FALSE (loose.innerGraph().submitAudioThreadCommand (gain->id, [] (lw::NodeProcessor&) {}));
    EXPECT_EQ (loose.innerGraph().queuedAudioThreadCommandCount(), 0u);

    juce::ValueTree state ("custom");
    state.setProperty ("submoduleName", "", nullptr);
    loose.loadCustomState (state);
    EXPECT_EQ (loose.submoduleName, "");
    EXPECT_EQ (loose.shortName(), "Submodule");
    // A state without the property puts the name back to its default instead of leaving what the
    // previous load set.
    loose.loadCustomState (juce::ValueTree ("custom"));
    EXPECT_EQ (loose.submoduleName, "Submodule");
}

} // namespace
