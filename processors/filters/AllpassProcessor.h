#pragma once

#include "engine/NodeProcessor.h"
#include "processors/reverb/DelayLineBank.h"
#include "processors/utility/PendingRequest.h"
#include "processors/utility/RelaxedAtomic.h"

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace Quorvane::Nimbrel::Processors
{

// One Schroeder all-pass section on a delay line: y = d - g x, the line storing x + g y, with a
// fractional delay of 0.25 ms up to "maxdelay" (1..660 ms) and a gain held within +-0.995.
//
// Thread contract: the handlers store settings as single words and raise requests. A new
// maximum delay has its line made off the audio thread ("maxdelay" changes on the message
// thread; prepare on the compiler thread) and handed over whole by the bank; the audio thread
// adopts it at its next sample and clears the line, and until then keeps running on the old
// line with its delay clamped to that line's length.
class AllpassProcessor final : public Loomwork::NodeProcessor
{
public:
    static constexpr std::string_view registeredTypeName = "AllpassProcessor";
    static constexpr float lowestMaximumMs = 1.0f;
    static constexpr float highestMaximumMs = 660.0f;
    static constexpr float shortestDelayMs = 0.25f;
    static constexpr float largestGain = 0.995f;

    explicit AllpassProcessor (Loomwork::Graph* owner);

    [[nodiscard]] std::string displayName() const override;
    [[nodiscard]] std::string typeName() const override;
    [[nodiscard]] std::shared_ptr<Loomwork::NodeProcessor> clone() const override;

    void prepare (const std::vector<Loomwork::Uuid>& audioInputIds, const std::vector<Loomwork::Uuid>& audioOutputIds) override;
    void clearBuffers() override;
    void resetState() override;
    void processSample() noexcept override;

    void createParameters() override;
    void createPins() override;
    void onParameterChanged (Loomwork::Parameter* parameter, std::int32_t origin) override;

    //==============================================================================
    // Audio side, for tests between samples.
    [[nodiscard]] const DelayLineBank& lineBank() const noexcept { return bank; }
    [[nodiscard]] float delayInSamples() const noexcept { return delaySamples; }
    [[nodiscard]] float gainInForce() const noexcept { return gain; }
    [[nodiscard]] std::int32_t lineLength() const noexcept { return requestedLength; }

private:
    // Sizing threads: a line for the stored maximum at the graph's rate waits for the audio side.
    void reserveLine();
    [[nodiscard]] float graphRate() const noexcept;

    // Audio thread (or a thread that runs the module while the plan cannot step it).
    void applySettings (float rateHz) noexcept;
    void resizeAndClearLine (float rateHz) noexcept;

    RelaxedAtomic<float> maximumDelayMs { 660.0f };
    RelaxedAtomic<float> delayMs { 50.0f };
    RelaxedAtomic<float> gainSetting { 0.5f };
    PendingRequest settingsRequests;
    PendingRequest clearRequests;

    // Audio thread.
    DelayLineBank bank;
    float rateInForce = 44100.0f;
    float delaySamples = 2205.0f;
    float gain = 0.5f;
    std::int32_t requestedLength = 0;

    Loomwork::Parameter* maximumDelayParameter = nullptr;
    Loomwork::Parameter* delayParameter = nullptr;
    Loomwork::Parameter* gainParameter = nullptr;
};

} // namespace Quorvane::Nimbrel::Processors
