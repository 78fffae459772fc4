#include "engine/NodeNames.h"
#include "processors/nested/SubmoduleProcessor.h"

#include <gtest/gtest.h>

namespace
{

namespace lw = Quorvane::Loomwork;
namespace np = Quorvane::Nimbrel::Processors;

template <typename Port>
std::shared_ptr<Port> addPort (lw::Graph& graph, const std::string& name)
{
    auto port = std::make_shared<Port> (&graph);
    lw::initialiseNewNode (*port);
    port->name = name;
    graph.addNode (port);
    return port;
}

template <typename Port>
void expectPortShape (const char* typeName, const char* displayName, bool pinOnOutputSide, lw::PinKind kind)
{
    lw::Graph graph;
    auto port = addPort<Port> (graph, "P");
    EXPECT_EQ (port->typeName(), typeName);
    EXPECT_EQ (port->displayName(), displayName);
    EXPECT_FALSE (port->isDeletable());
    EXPECT_EQ (np::isInputPort (port->portKind()), pinOnOutputSide);

    const auto& pins = pinOnOutputSide ? port->outputs : port->inputs;
    const auto& otherSide = pinOnOutputSide ? port->inputs : port->outputs;
    ASSERT_EQ (pins.size(), 1u) << typeName;
    EXPECT_TRUE (otherSide.empty()) << typeName;
    EXPECT_EQ (pins.begin()->second.kind, kind) << typeName;
    EXPECT_EQ (pins.begin()->second.name, pinOnOutputSide ? "out" : "in") << typeName;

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
    lw::Graph outer;
    std::shared_ptr<np::SubmoduleProcessor> submodule = std::make_shared<np::SubmoduleProcessor> (&outer);

    SubmoduleFixture()
    {
        lw::initialiseNewNode (*submodule);
        outer.addNode (submodule);
    }

    lw::Graph& inner() { return submodule->innerGraph(); }

    std::vector<std::string> pinNames (bool inputSide) const
    {
        const auto& pins = inputSide ? submodule->inputs : submodule->outputs;
        std::vector<std::string> names (pins.size());
        for (const auto& [id, pin] : pins)
            names.at (pin.index) = pin.name;
        return names;
    }
};

TEST_F (SubmoduleFixture, ExternalPinsAreNamedAndOrderedByPortKindAndName)
{
    EXPECT_TRUE (submodule->boundaryPorts().empty());

    addPort<np::SubmoduleAudioInputProcessor> (inner(), "Right");
    addPort<np::SubmoduleModulationInputProcessor> (inner(), "Depth");
    addPort<np::SubmoduleAudioInputProcessor> (inner(), "Left");
    addPort<np::SubmoduleAudioOutputProcessor> (inner(), "Main");
    submodule->rebuildSubmodulePins (false);

    EXPECT_EQ (pinNames (true), (std::vector<std::string> { "audioIn:Left", "audioIn:Right", "modIn:Depth" }));
    EXPECT_EQ (pinNames (false), (std::vector<std::string> { "audioOut:Main" }));
    EXPECT_EQ (submodule->boundaryPorts().size(), 4u);
    EXPECT_EQ (submodule->ports().size(), 4u);
}

TEST_F (SubmoduleFixture, RenamedPortKeepsItsPinAndRemovedPortLosesIt)
{
    auto right = addPort<np::SubmoduleAudioInputProcessor> (inner(), "Right");
    auto left = addPort<np::SubmoduleAudioInputProcessor> (inner(), "Left");
    submodule->rebuildSubmodulePins (false);
    const auto rightPin = submodule->findBoundaryPort (right->id, np::SubmodulePortKind::audioInput)->externalPinId;

    int notices = 0;
    submodule->pinsChangedCallback = [&notices] { ++notices; };

    right->name = "A";
    submodule->rebuildSubmodulePins (true);
    EXPECT_EQ (pinNames (true), (std::vector<std::string> { "audioIn:A", "audioIn:Left" }));
    EXPECT_EQ (submodule->findBoundaryPort (right->id, np::SubmodulePortKind::audioInput)->externalPinId, rightPin);
    EXPECT_EQ (notices, 1);

    submodule->rebuildSubmodulePins (true);
    EXPECT_EQ (notices, 1) << "nothing changed, nothing told";

    const auto leftPin = submodule->findBoundaryPort (left->id, np::SubmodulePortKind::audioInput)->externalPinId;
    ASSERT_TRUE (outer.pins.contains (leftPin));
    inner().removeNode (left->id);
    submodule->rebuildSubmodulePins (true);
    EXPECT_EQ (pinNames (true), (std::vector<std::string> { "audioIn:A" }));
    EXPECT_EQ (submodule->boundaryPorts().size(), 1u);
    EXPECT_FALSE (outer.pins.contains (leftPin)) << "gone from the owner graph too";
    EXPECT_EQ (notices, 2);
}

TEST_F (SubmoduleFixture, InnerGraphFollowsTheOwnerContext)
{
    EXPECT_EQ (inner().context, outer.context);

    submodule->setOwnerGraph (nullptr);
    EXPECT_EQ (inner().context, &inner().ownContext);
    EXPECT_FALSE (inner().submitAudioThreadCommand ({}, [] (lw::NodeProcessor&) {})) << "no owner: dropped";

    submodule->setOwnerGraph (&outer);
    EXPECT_EQ (inner().context, outer.context);
}

} // namespace
