#pragma once

#include "processors/control/ControlOutputPort.h"
#include "processors/utility/PublishedTable.h"

#include <string_view>

namespace Quorvane::Nimbrel::Processors
{

// A table of 1..64 constant entries; the output is the entry that "index" (truncated toward
// zero) chooses. A pull source that reads the entry and index parameters at every read.
//
// Threads: the entry list is rebuilt on the message thread when the entry count changes and
// published whole, so a read-back on the audio thread never sees a list being resized.
class ControlTableProcessor final : public Loomwork::NodeProcessor, public SingleOutputControlSource
{
public:
    static constexpr std::string_view registeredTypeName = "ControlTableProcessor";
    static constexpr std::int32_t maximumEntries = 64;

    explicit ControlTableProcessor (Loomwork::Graph* owner);

    void onConnected (std::shared_ptr<Node> peer, Uuid peerPin) override;
    void onDisconnected (std::shared_ptr<Node> peer, Uuid peerPin) override;
    void onDispatch (Loomwork::Graph* graph, const std::optional<Pin>& pin, std::any& value) override;
    [[nodiscard]] bool allowsMultipleConnections() const override;
    [[nodiscard]] std::string displayName() const override;
    [[nodiscard]] std::string typeName() const override;
    void refreshDerivedValues() override;
    [[nodiscard]] std::shared_ptr<Loomwork::NodeProcessor> clone() const override;
    [[nodiscard]] juce::Component* createEditor (const GraphViewTheme& theme) override;
    void declarePinsAndParameters() override;
    void createPins() override;
    void onStructuralParameterChanged (const std::string& groupName) override;
    void onParameterChanged (Loomwork::Parameter* parameter, std::int32_t origin) override;
    void onParametersChanged (const ParameterChange* changes, std::size_t count) override;

    [[nodiscard]] std::optional<float> readControlOutput (Uuid pinId) const override;

    [[nodiscard]] std::size_t entryCount() const noexcept { return entries.read().records().size(); }
    [[nodiscard]] std::size_t retiredEntryLists() const noexcept { return entries.retiredCount(); }

private:
    // Message thread.
    void rebuildTableEntries();

    std::atomic<const Loomwork::Parameter*> indexParameter { nullptr };
    PublishedTable<const Loomwork::Parameter*> entries;
};

} // namespace Quorvane::Nimbrel::Processors
