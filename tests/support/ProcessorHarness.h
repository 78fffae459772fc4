#pragma once

// Drives a single module the way the compiled plan does, without a plan: sizes its value slots
// to its own pins, delivers inputs, steps it and reads its outputs.

#include "engine/Graph.h"
#include "engine/NodeNames.h"
#include "engine/NodeProcessor.h"
#include "NonFiniteValues.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <initializer_list>
#include <limits>
#include <memory>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace nimbrel::test
{

// The ids of one side's pins of one kind, in pin index order (the order the plan builder uses).
inline std::vector<Quorvane::Loomwork::Uuid> pinIdsOfKind (
    const std::unordered_map<Quorvane::Loomwork::Uuid, Quorvane::Loomwork::Graph::Pin>& side,
    Quorvane::Loomwork::PinKind kind)
{
    std::vector<const Quorvane::Loomwork::Graph::Pin*> matching;
    for (const auto& [id, pin] : side)
        if (pin.kind == kind)
            matching.push_back (&pin);

    std::sort (matching.begin(), matching.end(), [] (auto* a, auto* b) { return a->index < b->index; });

    std::vector<Quorvane::Loomwork::Uuid> ids;
    for (const auto* pin : matching)
        ids.push_back (pin->id);
    return ids;
}

// Sizes the module's audio and modulation slots to its pins, as a plan build does.
inline void preparePins (Quorvane::Loomwork::NodeProcessor& module)
{
    using Quorvane::Loomwork::PinKind;
    module.prepare (pinIdsOfKind (module.inputs, PinKind::audio), pinIdsOfKind (module.outputs, PinKind::audio));
    module.configurePins (pinIdsOfKind (module.inputs, PinKind::modulation), pinIdsOfKind (module.outputs, PinKind::modulation));
}

// A module made as the registry and `initialiseNewNode` make it, with its slots prepared.
template <typename Module>
std::shared_ptr<Module> makeModule (Quorvane::Loomwork::Graph& graph)
{
    auto module = std::make_shared<Module> (&graph);
    Quorvane::Loomwork::initialiseNewNode (*module);
    preparePins (*module);
    return module;
}

// One per-sample step: a new audio cycle, the audio inputs delivered in slot order, then
// `processSample`. Returns audio output 0.
inline float runSample (Quorvane::Loomwork::NodeProcessor& module, std::initializer_list<float> audioInputs)
{
    module.beginAudioInputCycle();

    std::uint32_t slot = 0;
    for (const auto value : audioInputs)
        module.accumulateAudioInput (slot++, value);

    module.processSample();
    return module.readAudioOutput (0);
}

// Sets a parameter through its setter and the module's change dispatch.
inline void setParameter (Quorvane::Loomwork::NodeProcessor& module, std::string_view key, float value,
                          std::int32_t origin = Quorvane::Loomwork::ChangeOrigin::userEdit)
{
    auto* parameter = module.findParameter (key);
    ASSERT_NE (parameter, nullptr) << key;
    parameter->setFloatValue (value);
    module.dispatchParameterChange (parameter, origin);
}

inline float parameterValue (const Quorvane::Loomwork::NodeProcessor& module, std::string_view key)
{
    const auto* parameter = module.findParameter (key);
    return parameter != nullptr ? parameter->value.load() : -12345.0f;
}

// Records the kinds of graph events a graph sends.
struct GraphEventRecorder : Quorvane::Loomwork::Graph::Listener
{
    std::vector<Quorvane::Loomwork::GraphEventKind> kinds;

    void onGraphChanged (const Quorvane::Loomwork::GraphEvent& event) override { kinds.push_back (event.kind); }

    [[nodiscard]] bool saw (Quorvane::Loomwork::GraphEventKind kind) const
    {
        return std::find (kinds.begin(), kinds.end(), kind) != kinds.end();
    }
};

} // namespace nimbrel::test

namespace nimbrel::test
{

// Clones a module that sits in `graph`, muted, and checks what every clone must do: a new module
// of the same type on the same graph, with its own identity and a name unique in the graph, the
// same pin layout, the muted flag taken over and `nodeStateChanged` sent. Returns the clone with
// its slots prepared.
template <typename Module>
std::shared_ptr<Module> cloneAndCheck (Quorvane::Loomwork::Graph& graph, Module& source)
{
    using namespace Quorvane::Loomwork;

    source.muted = true;
    GraphEventRecorder recorder;
    graph.addListener (&recorder);
    auto copy = std::dynamic_pointer_cast<Module> (source.clone());
    graph.removeListener (&recorder);

    EXPECT_NE (copy, nullptr);
    if (copy == nullptr)
        return nullptr;

    EXPECT_EQ (copy->ownerGraph, &graph);
    EXPECT_EQ (copy->typeName(), source.typeName());
    EXPECT_FALSE (copy->id.is_nil());
    EXPECT_NE (copy->id, source.id);
    EXPECT_NE (copy->name, source.name);
    EXPECT_EQ (copy->inputs.size(), source.inputs.size());
    EXPECT_EQ (copy->outputs.size(), source.outputs.size());
    EXPECT_EQ (copy->parameterOrder, source.parameterOrder);
    EXPECT_TRUE (copy->muted);
    EXPECT_TRUE (recorder.saw (GraphEventKind::nodeStateChanged));

    for (const auto& [inputId, pin] : copy->inputs)
        EXPECT_EQ (source.inputs.count (inputId), 0u) << "pins need fresh identities";

    preparePins (*copy);
    return copy;
}

// Adds a freshly made module to the graph (so that clones must pick another name).
template <typename Module>
std::shared_ptr<Module> makeModuleInGraph (Quorvane::Loomwork::Graph& graph)
{
    auto module = makeModule<Module> (graph);
    graph.addNode (module);
    return module;
}

// Equal as floats, or both NaN.
inline bool sameFloat (float a, float b)
{
    return (std::isnan (a) && std::isnan (b)) || a == b;
}

} // namespace nimbrel::test
