#pragma once

#include "processors/control/ControlOutputPort.h"
#include "processors/utility/RelaxedAtomic.h"

#include <string_view>

namespace Quorvane::Nimbrel::Processors
{

// Converts a linear amplitude into decibels. A pull source: it never publishes, the runtime
// reads its output when it seeds its slots and after delivering a change to "linvalue".
class ControlLin2DbProcessor final : public Loomwork::NodeProcessor, public SingleOutputControlSource
{
public:
    static constexpr std::string_view registeredTypeName = "ControlLin2DbProcessor";
    static constexpr float floorDecibels = -90.0f;
    static constexpr float ceilingDecibels = 90.0f;

    explicit ControlLin2DbProcessor (Loomwork::Graph* owner);

    void onDispatch (Loomwork::Graph* graph, const std::optional<Pin>& pin, std::any& value) override;
    [[nodiscard]] bool allowsMultipleConnections() const override;
    [[nodiscard]] std::string displayName() const override;
    [[nodiscard]] std::string typeName() const override;
    [[nodiscard]] std::shared_ptr<Loomwork::NodeProcessor> clone() const override;
    [[nodiscard]] juce::Component* createEditor (const GraphViewTheme& theme) override;
    void createParameters() override;
    void createPins() override;
    void onParameterChanged (Loomwork::Parameter* parameter, std::int32_t origin) override;
    void onParametersChanged (const ParameterChange* changes, std::size_t count) override;

    [[nodiscard]] std::optional<float> readControlOutput (Uuid pinId) const override;

    // 20 log10 x, held to -90..90 dB; -90 below 1e-7 and for a value that is not a number.
    [[nodiscard]] static float linearToDecibels (float linear) noexcept;

private:
    Loomwork::Parameter* linearParameter = nullptr;
    RelaxedAtomic<float> linear { 1.0f };
};

} // namespace Quorvane::Nimbrel::Processors
