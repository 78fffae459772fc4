#pragma once

#include "engine/NodeProcessor.h"
#include "engine/PlanStepTraits.h"

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace Quorvane::Nimbrel::Processors
{

// Blends two audio inputs under the modulation input "cross" (-1..1), smoothed by a one-pole of
// 10 ms (at either rate: at the control tick each step covers a tick's worth of samples): 0 gives in 1 alone, 1 in 2 alone, -1 the inverted in 2. No parameters.
//
// Rate-adaptive: when only modulation inputs consume its output the plan runs it at the control
// tick with its audio-kind operations, and then never calls `updateControlInputs`. So that it
// follows "cross" at either rate, `processSample` reads the input itself, and every audio cycle
// also starts a modulation cycle (a control-rate run starts only audio cycles, which would
// otherwise let deliveries to "cross" pile up from tick to tick).
//
// Thread contract: everything runs on the audio thread except `prepare` (compiler thread, while
// no plan step uses the module) and declaration and `clone` (the thread that edits the graph).
class CrossfadeProcessor final : public Loomwork::NodeProcessor,
                                 public Loomwork::PlanStepTraits
{
public:
    static constexpr std::string_view registeredTypeName = "CrossfadeProcessor";
    static constexpr float smoothingTimeSeconds = 0.01f;

    explicit CrossfadeProcessor (Loomwork::Graph* owner);

    [[nodiscard]] std::string displayName() const override;
    [[nodiscard]] std::string typeName() const override;
    [[nodiscard]] std::uint32_t nodeFlags() const override;
    [[nodiscard]] std::shared_ptr<Loomwork::NodeProcessor> clone() const override;

    void createPins() override;
    void prepare (const std::vector<Loomwork::Uuid>& audioInputIds, const std::vector<Loomwork::Uuid>& audioOutputIds) override;
    void prepareStepLength (std::uint32_t samplesPerStep) override;
    void clearBuffers() override;
    void beginAudioInputCycle() noexcept override;
    void updateControlInputs() noexcept override;
    void processSample() noexcept override;

    // Each audio cycle also starts a modulation cycle; and the tick's reading of "cross" is
    // repeated by every sample, so with nothing cabled to it the tick has nothing to do.
    [[nodiscard]] bool extendsAudioInputCycle() const noexcept override { return true; }
    [[nodiscard]] bool idleAtControlTickWithoutInputs() const noexcept override { return true; }

private:
    void readCrossInput() noexcept;
    void updateSmoothing() noexcept;

    float position = 0.0f;
    float smoothing = 1.0f;   // share of the remaining distance covered per step; 1 = none
    float sampleRate = 0.0f;
    std::uint32_t samplesPerStep = 1;   // more than 1 when run at the control tick
    float target = 0.0f;
};

} // namespace Quorvane::Nimbrel::Processors
