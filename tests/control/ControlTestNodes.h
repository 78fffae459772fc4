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
