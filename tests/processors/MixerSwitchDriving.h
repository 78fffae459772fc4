#pragma once

// Drives one module the way the compiled plan does, without a plan: sizes its value slots to its
// own pins, delivers audio inputs, steps it and reads its outputs.

#include "engine/Graph.h"
#include "engine/NodeNames.h"
#include "engine/NodeProcessor.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace nimbrel::test::driving
{

using namespace Quorvane::Loomwork;

// The ids of one side's pins of one kind, in pin index order (the order the plan builder uses).
inline std::vector<Uuid> pinIdsOfKind (const std::unordered_map<Uuid, Graph::Pin>& side, PinKind kind)
{
    std::vector<const Graph::Pin*> matching;
    for (const auto& [id, pin] : side)
        if (pin.kind == kind)
            matching.push_back (&pin);

    std::sort (matching.begin(), matching.end(), [] (auto* a, auto* b) { return a->index < b->index; });

    std::vector<Uuid> ids;
    for (const auto* pin : matching)
        ids.push_back (pin->id);
    return ids;
}

// Sizes the module's audio and modulation slots to its pins, as a plan build does.
inline void preparePins (NodeProcessor& module)
{
    module.prepare (pinIdsOfKind (module.inputs, PinKind::audio), pinIdsOfKind (module.outputs, PinKind::audio));
    module.configurePins (pinIdsOfKind (module.inputs, PinKind::modulation), pinIdsOfKind (module.outputs, PinKind::modulation));
}

// A module made as the registry and `initialiseNewNode` make it, with its slots prepared.
template <typename Module>
std::shared_ptr<Module> makeModule (Graph& graph)
{
    auto module = std::make_shared<Module> (&graph);
    initialiseNewNode (*module);
    preparePins (*module);
    return module;
}

// One per-sample step: a new audio cycle, the inputs delivered in slot order, `processSample`.
inline void step (NodeProcessor& module, const std::vector<float>& audioInputs)
{
    module.beginAudioInputCycle();

    for (std::uint32_t slot = 0; slot < audioInputs.size(); ++slot)
        module.accumulateAudioInput (slot, audioInputs[slot]);

    module.processSample();
}

inline float stepAndRead (NodeProcessor& module, const std::vector<float>& audioInputs, std::uint32_t output = 0)
{
    step (module, audioInputs);
    return module.readAudioOutput (output);
}

inline std::vector<float> readOutputs (const NodeProcessor& module, std::size_t count)
{
    std::vector<float> values;
    for (std::uint32_t i = 0; i < count; ++i)
        values.push_back (module.readAudioOutput (i));
    return values;
}

// Sets a parameter through its setter and the module's change dispatch, as an edit does.
inline void setParameter (NodeProcessor& module, std::string_view key, float value, std::int32_t origin = ChangeOrigin::userEdit)
{
    auto* parameter = module.findParameter (key);
    ASSERT_NE (parameter, nullptr) << key;
    parameter->setFloatValue (value);
    module.dispatchParameterChange (parameter, origin);
}

// The names of one side's pin groups, in group order.
inline std::vector<std::string> groupNames (const NodeProcessor& module, PinSide side)
{
    const auto& order = side == PinSide::input ? module.inputGroupOrder : module.outputGroupOrder;
    const auto& groups = side == PinSide::input ? module.inputGroups : module.outputGroups;

    std::vector<std::string> names;
    for (const auto& id : order)
        names.push_back (groups.at (id).name);
    return names;
}

// The group a pin lies in.
inline const PinGroup& groupOfPin (const NodeProcessor& module, PinSide side, Uuid pinId)
{
    const auto& locations = side == PinSide::input ? module.inputPinLocations : module.outputPinLocations;
    const auto& groups = side == PinSide::input ? module.inputGroups : module.outputGroups;
    return groups.at (locations.at (pinId).groupId);
}

// Records the kinds of graph events a graph sends.
struct GraphEventRecorder : Graph::Listener
{
    std::vector<GraphEventKind> kinds;

    void onGraphChanged (const GraphEvent& event) override { kinds.push_back (event.kind); }

    [[nodiscard]] bool saw (GraphEventKind kind) const
    {
        return std::find (kinds.begin(), kinds.end(), kind) != kinds.end();
    }
};

} // namespace nimbrel::test::driving
