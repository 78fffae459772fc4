#pragma once

#include "engine/NodeProcessor.h"

#include <string_view>

namespace Quorvane::Nimbrel::Processors
{

// One audio input and one audio output. It computes nothing in the compiled audio path (its
// output stays 0); its only behaviour is to relay values handed along the graph's value dispatch
// to everything connected to its output. Dispatch runs on whatever thread dispatches, plus the
// worker threads of an asynchronous graph.
class PassthroughProcessor final : public Loomwork::NodeProcessor
{
public:
    static constexpr std::string_view registeredTypeName = "PassthroughProcessor";

    explicit PassthroughProcessor (Loomwork::Graph* owner);

    [[nodiscard]] std::string displayName() const override;
    [[nodiscard]] std::string typeName() const override;
    [[nodiscard]] std::shared_ptr<Loomwork::NodeProcessor> clone() const override;

    void createPins() override;
    void onDispatch (Loomwork::Graph* graph, const std::optional<Loomwork::Graph::Pin>& pin, std::any& value) override;
};

} // namespace Quorvane::Nimbrel::Processors
