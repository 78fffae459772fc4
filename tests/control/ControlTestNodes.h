#pragma once

// Stand-ins for the control tests: a module that records each batch call, and a gain-like
// module with one cable-driven parameter.

#include "TestNodes.h"

#include <vector>

namespace nimbrel::test
{

// Records every `onParametersChanged` call as the list of parameters it carried.
class BatchRecordingNode : public TestNode
{
public:
    using TestNode::TestNode;

    void onParametersChanged (const ParameterChange* changes, std::size_t count) override
    {
        auto& call = batchCalls.emplace_back();

        for (std::size_t i = 0; i < count; ++i)
            call.push_back ({ changes[i].parameter, changes[i].origin });

        if (onBatch)
            onBatch (changes, count);

        TestNode::onParametersChanged (changes, count);
    }

    std::vector<std::vector<std::pair<Parameter*, std::int32_t>>> batchCalls;
    std::function<void (const ParameterChange*, std::size_t)> onBatch;
};

inline std::shared_ptr<BatchRecordingNode> addBatchNode (Graph& graph, std::vector<PinDeclaration> pins, std::string name,
                                                         std::function<void (TestNode&)> declare)
{
    auto node = std::make_shared<BatchRecordingNode> (&graph, std::move (pins));
    node->id = graph.generateUuid();
    node->name = name;
    node->label = std::move (name);
    node->declareParameters = std::move (declare);
    node->declarePinsAndParameters();
    graph.addNode (node);
    return node;
}

// A gain-like module: float "gain" (0..4) with a parameter pin, text "label", int "mode".
inline std::function<void (TestNode&)> gainParameters()
{
    return [] (TestNode& node)
    {
        node.addFloatParameter ("gain", "Gain", "", true, 0.0f, 4.0f, 1.0f);
        node.addFloatParameter ("trim", "Trim", "", true, -1.0f, 1.0f, 0.0f);
        node.addIntParameter ("mode", "Mode", 0, 10, 0, false);
        node.addTextParameter ("label", "Label", "");
    };
}

} // namespace nimbrel::test

#include "processors/control/ControlBindingCell.h"
#include "processors/control/ControlSourceInterfaces.h"
#include "engine/NodeNames.h"
#include "processors/ProcessorRegistry.h"

#include <gtest/gtest.h>

namespace nimbrel::test
{

// A module with chosen node flags (0x05 makes it live on its own).
class FlaggedNode : public BatchRecordingNode
{
public:
    using BatchRecordingNode::BatchRecordingNode;
    std::uint32_t nodeFlags() const override { return flags; }
    std::uint32_t flags = NodeFlags::signalSource | NodeFlags::signalSink;
};

// A control source: its output is its "level" parameter times `factor`. It publishes whenever
// "level" changes, or only answers read-back when `publishes` is false. Optionally it ramps by
// `rampStep` per advance until it reaches `rampTarget`.
class TestControlSource : public FlaggedNode, public Quorvane::Nimbrel::Processors::ICompiledControlSource
{
public:
    using Binding = Quorvane::Nimbrel::Processors::ControlOutputBinding;
    using Activation = Quorvane::Nimbrel::Processors::ControlActivationBinding;

    TestControlSource (Graph* owner) : FlaggedNode (owner, { paramIn ("level"), { PinDirection::output, PinKind::parameter, "out" } })
    {
        flags = 0;
        declareParameters = [] (TestNode& node) { node.addFloatParameter ("level", "Level", "", true, -100.0f, 100.0f, 0.0f); };
    }

    void onParameterChanged (Parameter* parameter, std::int32_t origin) override
    {
        FlaggedNode::onParameterChanged (parameter, origin);
        if (publishes)
            binding.read().publish (3, output());
    }

    float output() const { return findParameter ("level")->value * factor + offset; }

    bool advance (std::uint32_t elapsed, float) noexcept override
    {
        ++advanceCalls;
        lastElapsed = elapsed;
        if (rampValue == rampTarget)
            return false;
        rampValue = std::min (rampTarget, rampValue + rampStep);
        binding.read().publish (3, rampValue);
        if (requestDuringAdvance)
            activation.read().requestAdvance();
        return false;
    }

    bool advancesOnRequest() const override { return onRequest; }
    void bindActivation (Activation b) override { activation.write (b); }
    void clearActivation() override { activation.write ({}); }
    void bindControlOutput (Uuid pinId, Binding b) override
    {
        if (pinId == outputPin (0))
            binding.write (b);
    }
    void clearControlOutputBindings() override { binding.write ({}); }
    std::optional<float> readControlOutput (Uuid pinId) const override
    {
        if (pinId != outputPin (0))
            return std::nullopt;
        return ramping ? rampValue : output();
    }
    void unbindRuntime (const void* runtime) override
    {
        binding.replaceIfBoundTo (runtime, {});
        activation.replaceIfBoundTo (runtime, {});
    }

    Binding currentBinding() const { return binding.read(); }
    void publish (float value) { binding.read().publish (3, value); }
    void requestAdvance() { activation.read().requestAdvance(); }

    float factor = 1.0f;
    float offset = 0.0f;
    bool publishes = true;
    bool onRequest = false;
    bool ramping = false;
    bool requestDuringAdvance = false;
    float rampValue = 0.0f, rampTarget = 0.0f, rampStep = 1.0f;
    int advanceCalls = 0;
    std::uint32_t lastElapsed = 0;

private:
    Quorvane::Nimbrel::Processors::ControlBindingCell<Binding> binding;
    Quorvane::Nimbrel::Processors::ControlBindingCell<Activation> activation;
};

template <typename NodeType, typename... Args>
std::shared_ptr<NodeType> addCustomNode (Graph& graph, std::string name, Args&&... args)
{
    auto node = std::make_shared<NodeType> (&graph, std::forward<Args> (args)...);
    node->id = graph.generateUuid();
    node->name = name;
    node->label = std::move (name);
    node->declarePinsAndParameters();
    graph.addNode (node);
    return node;
}

// A live gain-like target.
inline std::shared_ptr<FlaggedNode> addGainTarget (Graph& graph, std::string name = "Gain")
{
    auto node = std::make_shared<FlaggedNode> (&graph, std::vector<PinDeclaration> {});
    node->id = graph.generateUuid();
    node->name = name;
    node->label = std::move (name);
    node->declareParameters = gainParameters();
    node->declarePinsAndParameters();
    graph.addNode (node);
    return node;
}

// A module made by the registry under its type name, declared and added to the graph.
template <typename Module>
std::shared_ptr<Module> addRegisteredModule (Graph& graph)
{
    auto made = Quorvane::Nimbrel::Processors::createProcessor (Module::registeredTypeName, &graph);
    EXPECT_NE (made, nullptr) << Module::registeredTypeName;
    if (made == nullptr)
        return nullptr;
    initialiseNewNode (*made);
    graph.addNode (made);
    return std::dynamic_pointer_cast<Module> (made);
}

// Sets a parameter through its setter and the module's dispatch, as an edit does.
inline void editParameter (NodeProcessor& module, const char* key, float value, std::int32_t origin = ChangeOrigin::userEdit)
{
    auto* parameter = module.findParameter (key);
    ASSERT_NE (parameter, nullptr) << key;
    parameter->setFloatValue (value);
    module.dispatchParameterChange (parameter, origin);
}

} // namespace nimbrel::test
