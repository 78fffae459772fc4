#pragma once

#include "engine/NodeProcessor.h"
#include "engine/PlanStepTraits.h"
#include "processors/utility/RelaxedAtomic.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace Quorvane::Nimbrel::Processors
{

// Quantises its input to 1..24 bits without dither, filtering or rate reduction: on a grid of
// steps 1/2^(bits-1) that contains 0 ("Zero Centered"), or on 2^bits levels from -1 to 1 with
// both ends included ("Full Scale"). Out-of-range inputs continue on the same grid.
class BitReducerProcessor final : public Loomwork::NodeProcessor,
                                  public Loomwork::PlanStepTraits
{
public:
    static constexpr std::string_view registeredTypeName = "BitReducerProcessor";

    enum Mode : std::int32_t { zeroCentered = 0, fullScale = 1 };
    static constexpr std::int32_t minimumBits = 1;
    static constexpr std::int32_t maximumBits = 24;

    explicit BitReducerProcessor (Loomwork::Graph* owner);

    [[nodiscard]] std::string displayName() const override;
    [[nodiscard]] std::string typeName() const override;
    [[nodiscard]] std::shared_ptr<Loomwork::NodeProcessor> clone() const override;

    void createPins() override;
    void createParameters() override;
    void onParameterChanged (Loomwork::Parameter* parameter, std::int32_t origin) override;
    void refreshDerivedValues() override;
    void processSample() noexcept override;

    // Over spans outside feedback loops: the settings read once, every sample as `processSample`.
    [[nodiscard]] bool processesAudioSpans() const noexcept override { return true; }
    void processAudioSpan (const Loomwork::AudioSpan& span) noexcept override;

private:
    [[nodiscard]] float reduce (float input, std::int32_t resolution, std::int32_t reduceMode) const noexcept;
    void adoptMode (Loomwork::Parameter& parameter) noexcept;
    void adoptBits (Loomwork::Parameter& parameter) noexcept;

    RelaxedAtomic<std::int32_t> mode { zeroCentered };
    RelaxedAtomic<std::int32_t> bits { 8 };
    Loomwork::Parameter* modeParameter = nullptr;
    Loomwork::Parameter* bitsParameter = nullptr;
};

//==============================================================================
// Sample-and-hold: takes a new input sample at the hold rate (1..192000 Hz) and holds it in
// between, without interpolation. At or above the graph's sample rate it is transparent.
//
// Thread contract: the hold state belongs to the audio thread (`processSample`, `clearBuffers`,
// `resetState`); `refreshDerivedValues` runs on the message thread and so only asks the audio
// thread to empty the hold. `clone` reads the hold state whole.
class SampleRateReducerProcessor final : public Loomwork::NodeProcessor,
                                         public Loomwork::PlanStepTraits
{
public:
    static constexpr std::string_view registeredTypeName = "SampleRateReducerProcessor";

    static constexpr float minimumRateHz = 1.0f;
    static constexpr float maximumRateHz = 192000.0f;

    explicit SampleRateReducerProcessor (Loomwork::Graph* owner);

    [[nodiscard]] std::string displayName() const override;
    [[nodiscard]] std::string typeName() const override;
    [[nodiscard]] std::shared_ptr<Loomwork::NodeProcessor> clone() const override;

    void createPins() override;
    void createParameters() override;
    void onParameterChanged (Loomwork::Parameter* parameter, std::int32_t origin) override;
    void refreshDerivedValues() override;
    void clearBuffers() override;
    void resetState() override;
    void processSample() noexcept override;

    // Over spans outside feedback loops, sample by sample as `processSample`.
    [[nodiscard]] bool processesAudioSpans() const noexcept override { return true; }
    void processAudioSpan (const Loomwork::AudioSpan& span) noexcept override;

private:
    [[nodiscard]] float hold (float input) noexcept;
    void adoptRate (Loomwork::Parameter& parameter) noexcept;
    void resetHold() noexcept;

    RelaxedAtomic<float> rateHz { maximumRateHz };
    RelaxedAtomic<float> phase { 0.0f };       // fraction of the current hold period elapsed
    RelaxedAtomic<float> heldValue { 0.0f };
    RelaxedAtomic<bool> holding { false };
    std::atomic<bool> holdResetRequested { false };
    Loomwork::Parameter* rateParameter = nullptr;
};

} // namespace Quorvane::Nimbrel::Processors
