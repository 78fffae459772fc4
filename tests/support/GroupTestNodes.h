#pragma once

#include "engine/Graph.h"
#include "engine/NodeNames.h"
#include "engine/NodeProcessor.h"
#include "processors/control/ControlSourceInterfaces.h"

#include <functional>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace nimbrel::test
{

using namespace Quorvane::Loomwork;

// A module whose pins and parameters are declared by a function given to it, and which records
// what the engine tells it.
class ScriptedNode : public NodeProcessor
{
public:
    using Declare = std::function<void (ScriptedNode&)>;

    ScriptedNode (Graph* owner, Declare declareFunction, std::string display = "Test")
        : NodeProcessor (owner), declare (std::move (declareFunction)), display (std::move (display))
    {
    }

    std::string displayName() const override { return display; }
    std::string typeName() const override { return "ScriptedNode"; }

    std::shared_ptr<NodeProcessor> clone() const override
    {
        auto copy = std::make_shared<ScriptedNode> (ownerGraph, declare, display);
        initialiseNewNode (*copy);
        return copy;
    }

    void createPins() override
    {
        if (declare)
            declare (*this);
    }

    bool isHiddenParameter (std::string_view key) const override { return hiddenKeys.contains (std::string (key)); }
    void onStructuralParameterChanged (const std::string& groupName) override
    {
        structuralChanges.push_back (groupName);
        if (onStructuralChange)
            onStructuralChange();
    }
    void onParameterChanged (Parameter* parameter, std::int32_t origin) override { parameterChanges.emplace_back (parameter, origin); }

    Declare declare;
    std::string display;
    std::set<std::string> hiddenKeys;
    std::vector<std::string> structuralChanges;
    std::vector<std::pair<Parameter*, std::int32_t>> parameterChanges;
    std::function<void()> onStructuralChange;   // runs inside the change, after it is recorded
};

class SteppableNode : public ScriptedNode, public Quorvane::Nimbrel::Processors::ISteppable
{
public:
    using ScriptedNode::ScriptedNode;
};

class HostAutomationNode : public ScriptedNode, public Quorvane::Nimbrel::Processors::IHostAutomationSource
{
public:
    using ScriptedNode::ScriptedNode;
};

// Builds a module on `graph` the way the factory does; adds it to the graph when asked.
template <typename Node = ScriptedNode>
std::shared_ptr<Node> makeScriptedNode (Graph& graph, ScriptedNode::Declare declare, std::string display = "Test", bool attach = true)
{
    auto node = std::make_shared<Node> (&graph, std::move (declare), std::move (display));
    initialiseNewNode (*node);

    if (attach)
        graph.addNode (node);

    return node;
}

inline ParameterDescriptor floatDescriptor (float minimum, float maximum, float defaultValue)
{
    ParameterDescriptor d;
    d.type = ParameterType::floatValue;
    d.floatMinimum = minimum;
    d.floatMaximum = maximum;
    d.floatDefault = defaultValue;
    return d;
}

// The mixer's channel group: per entry an audio input "in<n>" in the pin group "inputs" and a
// gain parameter "inputs[<n>].gain" whose pin lies in the pin group "gains".
inline VariableGroupDescriptor declareMixerInputs (NodeProcessor& node, std::int32_t minimum = 1, std::int32_t maximum = 50,
                                                  std::int32_t defaultCount = 1)
{
    const auto inputsGroup = node.addPinGroup (PinSide::input, "inputs", "Inputs", false, PinKind::audio, true, minimum, maximum);
    const auto gainsGroup = node.addPinGroup (PinSide::input, "gains", "Gains", false, PinKind::parameter, true, 0, -1);

    VariableGroupDescriptor group;
    group.name = "inputs";
    group.displayName = "Inputs";
    group.instancePrefix = "in";
    group.minimum = minimum;
    group.maximum = maximum;
    group.defaultCount = defaultCount;
    group.step = 1;
    group.userResizable = true;

    VariableGroupTemplate audio;
    audio.key = "audio";
    audio.labelPrefix = "in";
    audio.direction = 0;
    audio.kind = PinKind::audio;
    audio.groupId = inputsGroup;

    group.templates = { audio, makeParameterTemplate ("gain", "gain", floatDescriptor (-60.0f, 12.0f, 0.0f), gainsGroup) };
    return group;
}

} // namespace nimbrel::test
