#pragma once

#include "processors/control/ControlOutputPort.h"
#include "processors/utility/PublishedTable.h"
#include "processors/utility/RelaxedAtomic.h"

#include <string_view>
#include <vector>

namespace Quorvane::Nimbrel::Processors
{

// Chooses among 1..32 control inputs by "select"; a fractional select blends the two
// neighbouring inputs linearly, so sweeping it crossfades along the inputs. A pull source: the
// output is computed whenever the runtime reads it.
//
// Threads: the input list (each input's parameter and its sanitised value) is rebuilt on the
// message thread when the input count changes and published whole, so a read-back on the audio
// thread sees one complete list, never one being resized. Values and the select are atomic words
// that a delivery on the audio thread may update in place.
class ControlSwitchProcessor final : public Loomwork::NodeProcessor, public SingleOutputControlSource
{
public:
    static constexpr std::string_view registeredTypeName = "ControlSwitchProcessor";
    static constexpr std::int32_t maximumInputs = 32;

    explicit ControlSwitchProcessor (Loomwork::Graph* owner);

    void onDispatch (Loomwork::Graph* graph, const std::optional<Pin>& pin, std::any& value) override;
    [[nodiscard]] bool allowsMultipleConnections() const override;
    [[nodiscard]] std::string displayName() const override;
    [[nodiscard]] std::string typeName() const override;
    [[nodiscard]] std::uint32_t nodeFlags() const override;
    [[nodiscard]] std::shared_ptr<Loomwork::NodeProcessor> clone() const override;
    [[nodiscard]] juce::Component* createEditor (const GraphViewTheme& theme) override;
    void declarePinsAndParameters() override;
    void createPins() override;
    void onStructuralParameterChanged (const std::string& groupName) override;
    void onParameterChanged (Loomwork::Parameter* parameter, std::int32_t origin) override;
    void onParametersChanged (const ParameterChange* changes, std::size_t count) override;

    [[nodiscard]] std::optional<float> readControlOutput (Uuid pinId) const override;

    // The blend of `values` at `select`: exact inputs at whole selects, a finite result within the
    // control range.
    [[nodiscard]] static float blendInputs (const float* values, std::size_t count, float select) noexcept;

    [[nodiscard]] std::size_t inputCount() const noexcept { return inputs.read().records().size(); }
    [[nodiscard]] std::size_t retiredInputLists() const noexcept { return inputs.retiredCount(); }

private:
    struct Input
    {
        const Loomwork::Parameter* parameter = nullptr;
        RelaxedAtomic<float> value { 0.0f };   // sanitised
    };

    // Message thread.
    void rebuildSwitchInputs();
    void applySelectRange();
    void refreshSwitchValues();

    Loomwork::Parameter* selectParameter = nullptr;
    PublishedTable<Input> inputs;
    RelaxedAtomic<float> cachedSelect { 0.0f };
};

} // namespace Quorvane::Nimbrel::Processors
