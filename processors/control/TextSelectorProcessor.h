#pragma once

#include "processors/control/ControlOutputPort.h"

#include <atomic>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace Quorvane::Nimbrel::Processors
{

// Lets the user pick one of 1..128 named entries and publishes the chosen position (0 for the
// first) as a control value whenever the selection may have changed. It also follows the module
// it drives: a user edit of the parameter at the end of its output cable moves the selection.
// "statement" formats the display line of its inline editor ("%s" stands for the chosen text);
// "shortName" is a second label it only stores (the module's own short name stays
// "TextSelector").
//
// Threads: the entry list and the range of "value" change only on the message thread, with the
// entry count (the only part other threads read) kept in an atomic word. A selection delivered on
// the audio thread is published without touching the list, so nothing is allocated there.
class TextSelectorProcessor final : public Loomwork::NodeProcessor, public SingleOutputControlSource
{
public:
    static constexpr std::string_view registeredTypeName = "TextSelectorProcessor";
    static constexpr std::int32_t maximumEntries = 128;

    explicit TextSelectorProcessor (Loomwork::Graph* owner);

    void onConnected (std::shared_ptr<Node> peer, Uuid peerPin) override;
    void onDisconnected (std::shared_ptr<Node> peer, Uuid peerPin) override;
    void onDispatch (Loomwork::Graph* graph, const std::optional<Pin>& pin, std::any& value) override;
    [[nodiscard]] bool allowsMultipleConnections() const override;
    [[nodiscard]] std::string displayName() const override;
    [[nodiscard]] std::string typeName() const override;
    void refreshDerivedValues() override;
    [[nodiscard]] std::optional<std::pair<std::int32_t, std::int32_t>> preferredEditorSize() const override;
    [[nodiscard]] std::shared_ptr<Loomwork::NodeProcessor> clone() const override;
    void createParameters() override;
    void createPins() override;
    void onStructuralParameterChanged (const std::string& groupName) override;
    void onParameterChanged (Loomwork::Parameter* parameter, std::int32_t origin) override;
    void onParametersChanged (const ParameterChange* changes, std::size_t count) override;
    void onLinkedParameterChanged (Uuid outputPinId, float value) override;

    [[nodiscard]] std::optional<float> readControlOutput (Uuid pinId) const override;

    //==============================================================================
    // The chosen position, held to the entries; any thread.
    [[nodiscard]] std::int32_t selectedValueIndex() const noexcept;
    [[nodiscard]] std::int32_t entryCount() const noexcept { return entries.load (std::memory_order_relaxed); }

    // Message thread: the text of entry `index` (from 0); empty outside the list.
    [[nodiscard]] std::string textSelectorValueText (std::int32_t index) const;
    // Message thread: the display line, "statement" with the chosen entry's text filled in, or
    // the chosen text alone when the statement is empty or has no placeholder.
    [[nodiscard]] std::string textSelectorDisplayText() const;
    // Message thread: chooses an entry as a user edit (held to the list; a repeat does nothing).
    void setSelectedValueIndex (std::int32_t index);

    // "%s" becomes `valueText` and "%%" a percent sign; any other "%" stays as it is. None when
    // nothing was substituted.
    [[nodiscard]] static std::optional<std::string> formatStatement (std::string_view statement, std::string_view valueText);

private:
    // Message thread.
    void rebuildTextSelectorState();
    void publishSelection (std::int32_t origin) const noexcept;

    std::atomic<Loomwork::Parameter*> valueParameter { nullptr };
    const Loomwork::Parameter* statementParameter = nullptr;
    std::vector<const Loomwork::Parameter*> names;   // message thread only
    std::atomic<std::int32_t> entries { 0 };
};

} // namespace Quorvane::Nimbrel::Processors
