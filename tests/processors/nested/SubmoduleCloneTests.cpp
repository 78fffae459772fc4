// Copying a submodule copies everything inside it, at every depth, under new identities.

#include "engine/NodeNames.h"
#include "NestedTestModules.h"
#include "processors/nested/ClonedPinMatching.h"
#include "processors/nested/SubmoduleProcessor.h"

#include <gtest/gtest.h>

#include <set>

namespace
{

using nimbrel::test::addNestedTestModule;
namespace lw = Quorvane::Loomwork;
namespace np = Quorvane::Nimbrel::Processors;
namespace ser = Quorvane::Nimbrel::Serialization;

// Sets the value and then dispatches it as a user edit, so the module is told of the change as
// well. The module needs a parameter called "gain".
void setCloneTestGain (lw::NodeProcessor& module, float decibels)
{
    auto* parameter = module.findParameter ("gain");
    parameter->setFloatValue (decibels);
    module.dispatchParameterChange (parameter, lw::ChangeOrigin::userEdit);
}

// Finds both pins by name, the source among the outputs (false) and the target among the inputs
// (true). A failed ASSERT leaves only this helper, so the calling test carries on with the cable
// missing.
void cableCloneTestModules (lw::Graph& graph, const std::shared_ptr<lw::NodeProcessor>& from, const std::string& output,
                            const std::shared_ptr<lw::NodeProcessor>& to, const std::string& input)
{
    const auto source = lw::resolvePinByName (from, false, output);
    const auto target = lw::resolvePinByName (to, true, input);
    ASSERT_TRUE (source.has_value() && target.has_value()) << from->name << " -> " << to->name;
    ASSERT_TRUE (graph.connect (*source, *target).has_value());
}

// A module whose copy declares one audio input fewer than it has: the cable at the input left
// without a partner cannot be copied.
class ShrinkingCloneModule : public lw::NodeProcessor
{
public:
    ShrinkingCloneModule (lw::Graph* owner, int inputsToDeclare) : NodeProcessor (owner), inputCount (inputsToDeclare) {}

    std::string displayName() const override { return "Shrinking"; }
    std::string typeName() const override { return "ShrinkingCloneModule"; }

    std::shared_ptr<lw::NodeProcessor> clone() const override
    {
        // Each copy declares one input fewer than its source: a module with 2 inputs gives a copy
        // with 1. The copy names the same owner graph but is not added to it here.
        auto copy = std::make_shared<ShrinkingCloneModule> (ownerGraph, inputCount - 1);
        lw::initialiseNewNode (*copy);
        return copy;
    }

    void createPins() override
    {
        // Pins depend on inputCount alone, so the constructor has to have stored it before this
        // runs. The inputs are named by the base class; the test below reaches them as "in1" and
        // "in2".
        for (int i = 0; i < inputCount; ++i)
            addBuiltinInputPin (lw::PinKind::audio);
        addBuiltinOutputPin (lw::PinKind::audio);
    }

private:
    int inputCount;
};

// The cables of a graph as "from.pin -> to.pin" texts, in the graph's cable order.
std::vector<std::string> cableTextsInOrder (const lw::Graph& graph)
{
    // Texts are built from names because identities differ between a source and its copy, and
    // edgeOrder is walked so that a change in cable order shows up as well.
    std::vector<std::string> texts;
    for (const auto& edgeId : graph.edgeOrder)
    {
        const auto& edge = graph.edges.at (edgeId);
        texts.push_back (graph.nodes.at (edge.fromNode)->name + "." + graph.pins.at (edge.fromPin).name + " -> "
                         + graph.nodes.at (edge.toNode)->name + "." + graph.pins.at (edge.toPin).name);
    }
    return texts;
}

std::vector<std::string> nodeNamesInOrder (const lw::Graph& graph)
{
    // Follows nodeOrder, so comparing two results checks the order of the modules and not just
    // which ones are there.
    std::vector<std::string> names;
    for (const auto& nodeId : graph.nodeOrder)
        names.push_back (graph.nodes.at (nodeId)->name);
    return names;
}

// Every node, pin and cable identity of a graph and of the graphs inside it.
void collectIdentities (const lw::Graph& graph, std::set<lw::Uuid>& ids)
{
    // A module's pins are taken from both of its sides, and a module with a nested graph is
    // entered in turn. Pins of the submodule that owns the starting graph are not reached, since
    // they belong to a module outside it.
    for (const auto& [id, node] : graph.nodes)
    {
        ids.insert (id);
        for (const auto* side : { &node->inputs, &node->outputs })
            for (const auto& [pinId, pin] : *side)
                ids.insert (pinId);
        if (auto* nested = dynamic_cast<lw::NodeProcessor&> (*node).nestedGraph())
            collectIdentities (*nested, ids);
    }
    for (const auto& [id, edge] : graph.edges)
        ids.insert (id);
}

// Looks through one level only, so "DG" has to be sought in Deep and not in Sub. It returns a
// reference and therefore throws when no module has the name.
lw::NodeProcessor& innerModule (np::SubmoduleProcessor& submodule, const std::string& name)
{
    for (const auto& [id, node] : submodule.innerGraph().nodes)
        if (node->name == name)
            return dynamic_cast<lw::NodeProcessor&> (*node);
    throw std::runtime_error ("no inner module " + name);
}

// Builds a fresh submodule with a second one inside it for each test, with settings, gains and an
// editor record that a copy can be checked against.
struct SubmoduleCloneFixture : ::testing::Test
{
    lw::Graph outer;
    std::shared_ptr<np::SubmoduleProcessor> source;

    // Sub: In -> G -> Deep -> Out, where Deep: In -> DG -> Out.
    SubmoduleCloneFixture()
    {
        source = std::dynamic_pointer_cast<np::SubmoduleProcessor> (addNestedTestModule (outer, "SubmoduleProcessor", "Sub"));
        source->submoduleName = "Echo";
        source->muted = true;
        source->rateSettings.modulationResolutionDivider = 16;

        auto& inner = source->innerGraph();
        auto in = addNestedTestModule (inner, "SubmoduleAudioInputProcessor", "In");
        auto gain = addNestedTestModule (inner, "GainProcessor", "G");
        auto deep = std::dynamic_pointer_cast<np::SubmoduleProcessor> (addNestedTestModule (inner, "SubmoduleProcessor", "Deep"));
        auto out = addNestedTestModule (inner, "SubmoduleAudioOutputProcessor", "Out");

        auto& deepInner = deep->innerGraph();
        auto deepIn = addNestedTestModule (deepInner, "SubmoduleAudioInputProcessor", "In");
        auto deepGain = addNestedTestModule (deepInner, "GainProcessor", "DG");
        auto deepOut = addNestedTestModule (deepInner, "SubmoduleAudioOutputProcessor", "Out");
        // Deep is filled before it is cabled into Sub: its outer pins "audioIn:In" and
        // "audioOut:Out" go by the names of the input and output modules inside it.
        cableCloneTestModules (deepInner, deepIn, "out", deepGain, "in");
        cableCloneTestModules (deepInner, deepGain, "out", deepOut, "in");

        cableCloneTestModules (inner, in, "out", gain, "in");
        cableCloneTestModules (inner, gain, "out", deep, "audioIn:In");
        cableCloneTestModules (inner, deep, "audioOut:Out", out, "in");

        // Two different gains, so a value that ended up on the wrong level would be noticed.
        setCloneTestGain (*gain, -3.0f);
        setCloneTestGain (*deepGain, -6.0f);

        // Only G gets an editor record. The record is filed under the module's id and also points
        // at the module, so a copy has to renew both. The map takes over ownership.
        auto record = std::make_unique<ser::NodeDescriptor>();
        record->processor = gain;
        record->positionX = 12.0f;
        record->nodeData.setProperty ("expanded", true, nullptr);
        source->innerDescriptors[gain->id] = std::move (record);
    }
};

TEST_F (SubmoduleCloneFixture, TheCopyIsDeepWithNewIdentitiesAndTheSameNamesValuesAndOrder)
{
    auto copy = std::dynamic_pointer_cast<np::SubmoduleProcessor> (source->clone());
    ASSERT_NE (copy, nullptr);
    EXPECT_NE (copy->id, source->id);
    EXPECT_EQ (copy->name, "Sub");
    EXPECT_EQ (copy->submoduleName, "Echo");
    EXPECT_TRUE (copy->muted);
    EXPECT_EQ (copy->rateSettings.modulationResolutionDivider, 16);
    // Events of the inner graph must be flowing again once the copy is handed out.
    EXPECT_FALSE (copy->innerEventsSuspended());

    std::set<lw::Uuid> sourceIds, copyIds;
    collectIdentities (source->innerGraph(), sourceIds);
    collectIdentities (copy->innerGraph(), copyIds);
    // collectIdentities starts inside the submodule, so the pins on the copy's own outside are
    // added by hand.
    for (const auto* side : { &copy->inputs, &copy->outputs })
        for (const auto& [pinId, pin] : *side)
            copyIds.insert (pinId);
    for (const auto& id : copyIds)
        EXPECT_FALSE (sourceIds.contains (id)) << "an identity was carried over into the copy";

    EXPECT_EQ (nodeNamesInOrder (copy->innerGraph()), nodeNamesInOrder (source->innerGraph()));
    EXPECT_EQ (cableTextsInOrder (copy->innerGraph()), cableTextsInOrder (source->innerGraph()));

    auto& sourceDeep = dynamic_cast<np::SubmoduleProcessor&> (innerModule (*source, "Deep"));
    auto& copyDeep = dynamic_cast<np::SubmoduleProcessor&> (innerModule (*copy, "Deep"));
    EXPECT_NE (&copyDeep, &sourceDeep);
    // The nested copy must belong to the copied graph; an owner pointer still aimed at the
    // source's graph would tie the two together.
    EXPECT_EQ (copyDeep.ownerGraph, &copy->innerGraph());
    EXPECT_EQ (cableTextsInOrder (copyDeep.innerGraph()), cableTextsInOrder (sourceDeep.innerGraph()));
    EXPECT_EQ (innerModule (copyDeep, "DG").findParameter ("gain")->value, -6.0f);

    // The copies are independent: a value changed in one stays out of the other.
    setCloneTestGain (innerModule (*copy, "G"), 1.0f);
    EXPECT_EQ (innerModule (*source, "G").findParameter ("gain")->value, -3.0f);

    std::vector<std::string> sourcePins, copyPins;
    for (const auto& [id, pin] : source->inputs) sourcePins.push_back (pin.name);
    for (const auto& [id, pin] : copy->inputs) copyPins.push_back (pin.name);
    EXPECT_EQ (copyPins, sourcePins);
}

TEST_F (SubmoduleCloneFixture, EditorRecordsFollowTheCopiedModulesAndStandAlone)
{
    auto copy = std::dynamic_pointer_cast<np::SubmoduleProcessor> (source->clone());
    auto& copiedGain = innerModule (*copy, "G");
    ASSERT_EQ (copy->innerDescriptors.size(), 1u);
    // The key must be the id of the copied G, as the source's id means nothing in the copy.
    ASSERT_TRUE (copy->innerDescriptors.contains (copiedGain.id));

    auto& record = *copy->innerDescriptors.at (copiedGain.id);
    EXPECT_EQ (record.processor.get(), &copiedGain);
    EXPECT_EQ (record.positionX, 12.0f);

    // Copies of a juce::ValueTree share their data, so a record copied member by member would let
    // this change reach the source. "expanded" staying true there shows that the data was
    // duplicated.
    record.nodeData.setProperty ("expanded", false, nullptr);
    EXPECT_TRUE (static_cast<bool> (source->innerDescriptors.begin()->second->nodeData["expanded"]));
}

TEST_F (SubmoduleCloneFixture, CopyingTellsTheOuterGraphNothing)
{
    struct Counter : lw::Graph::Listener
    {
        void onGraphChanged (const lw::GraphEvent&) override { ++events; }
        int events = 0;
    } counter;

    // Added after the fixture has built everything, so only events raised by the copying count. It
    // is removed before the local counter goes out of scope, as the graph outlives it.
    outer.addListener (&counter);
    auto copy = source->clone();
    outer.removeListener (&counter);
    EXPECT_EQ (counter.events, 0);
}

TEST (SubmoduleClone, ACableAtAPinWithoutAPartnerInTheCopyIsLeftOut)
{
    lw::Graph outer;
    auto submodule = std::dynamic_pointer_cast<np::SubmoduleProcessor> (addNestedTestModule (outer, "SubmoduleProcessor", "Sub"));
    auto& inner = submodule->innerGraph();
    auto in = addNestedTestModule (inner, "SubmoduleAudioInputProcessor", "In");
    // Two inputs here mean one in the copy, so the cable to "in1" finds its partner and the cable
    // to "in2" does not.
    auto shrinking = std::make_shared<ShrinkingCloneModule> (&inner, 2);
    lw::initialiseNewNode (*shrinking);
    inner.addNode (shrinking);
    cableCloneTestModules (inner, in, "out", shrinking, "in1");
    cableCloneTestModules (inner, in, "out", shrinking, "in2");

    auto copy = std::dynamic_pointer_cast<np::SubmoduleProcessor> (submodule->clone());
    // Cloning still succeeds with the one cable that can be made, and the index check below shows
    // that it ends at the first input.
    ASSERT_EQ (copy->innerGraph().edges.size(), 1u);
    const auto& edge = copy->innerGraph().edges.begin()->second;
    EXPECT_EQ (copy->innerGraph().pins.at (edge.toPin).index, 0u);
}

TEST (ClonedPinMatching, PairsBySameNameThenSameIndexThenSameKind)
{
    using lw::PinDirection;
    using lw::PinKind;
    // Builds an entry of a pin map, keyed by the pin's id. The id must be a single digit: it
    // completes the 36 characters of a UUID, and a longer text would not parse.
    const auto pin = [] (int id, std::uint32_t index, PinKind kind, std::string name)
    {
        lw::Graph::Pin made;
        made.id = lw::Uuid::from_string ("00000000-0000-4000-8000-00000000000" + std::to_string (id)).value();
        made.index = index;
        made.direction = PinDirection::input;
        made.kind = kind;
        made.name = std::move (name);
        return std::pair { made.id, made };
    };

    // Source: a(0, audio), b(1, audio), m(2, modulation), x(3, audio).
    const std::unordered_map<lw::Uuid, lw::Graph::Pin> source { pin (1, 0, PinKind::audio, "a"), pin (2, 1, PinKind::audio, "b"),
                                                                pin (3, 2, PinKind::modulation, "m"), pin (4, 3, PinKind::audio, "x") };
    // Copy: a renamed at index 0, b kept, m moved to index 5, no fourth audio pin.
    const std::unordered_map<lw::Uuid, lw::Graph::Pin> copy { pin (5, 0, PinKind::audio, "renamed"), pin (6, 1, PinKind::audio, "b"),
                                                              pin (7, 5, PinKind::modulation, "m") };

    std::unordered_map<lw::Uuid, lw::Uuid> pairs;
    // Fills pairs from source id to copy id. "b" keeps its name and takes the copy's "b"; "a" has
    // no namesake and takes "renamed", the audio pin at index 0. By then both audio pins of the
    // copy are taken, so "x" stays unpaired: a copied pin serves one source pin at most.
    np::matchClonedPins (source, copy, pairs);

    const auto idOf = [&] (const auto& side, const std::string& name)
    {
        // Searches by name, since the ids are known only inside the maps. A name that is not there
        // gives a default Uuid, which none of the pins made above carries.
        for (const auto& [id, entry] : side)
            if (entry.name == name)
                return id;
        return lw::Uuid {};
    };
    EXPECT_EQ (pairs.at (idOf (source, "a")), idOf (copy, "renamed")) << "same index and kind";
    EXPECT_EQ (pairs.at (idOf (source, "b")), idOf (copy, "b")) << "same name";
    EXPECT_EQ (pairs.at (idOf (source, "m")), idOf (copy, "m")) << "same kind only";
    EXPECT_FALSE (pairs.contains (idOf (source, "x"))) << "no audio pin left for it";
}

} // namespace
