#pragma once

#include "engine/NodeProcessor.h"
#include "processors/delays/DelayLine.h"
#include "processors/delays/MultiTapPattern.h"
#include "processors/utility/PendingRequest.h"
#include "processors/utility/RelaxedAtomic.h"

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace Quorvane::Nimbrel::Processors
{

// One input, a stereo pair of outputs made of up to 64 delayed copies (taps) of it, spread over
// up to 650 ms by a spacing shape, weighted by an amplitude shape and placed by a pan shape
// scaled by the width (see MultiTapPattern.h).
//
// The ring is sized off the audio thread for the longest pattern any setting can reach at the
// graph's rate (650 ms with every interval at its largest jitter), so no setting ever has to
// grow it on the audio thread and a longer pattern plays at once from the samples already held.
//
// Thread contract: the handlers store settings as single words and post a rebuild (times
// changed) or a gains request (only amplitudes or pans changed); the audio thread alone
// rebuilds the tap table from the settings and owns the ring it runs on.
class MultiTapsProcessor final : public Loomwork::NodeProcessor
{
public:
    static constexpr std::string_view registeredTypeName = "MultiTapsProcessor";

    static constexpr float longestLengthMs = 650.0f;

    struct Tap
    {
        float timeMs = 0.0f;
        std::int32_t delay = 0;   // samples
        float left = 0.0f;
        float right = 0.0f;
    };

    explicit MultiTapsProcessor (Loomwork::Graph* owner);

    [[nodiscard]] std::string displayName() const override;
    [[nodiscard]] std::string typeName() const override;
    [[nodiscard]] std::shared_ptr<Loomwork::NodeProcessor> clone() const override;
    [[nodiscard]] std::string problemText() const override { return ring.problemText(); }

    void createPins() override;
    void createParameters() override;
    void onParameterChanged (Loomwork::Parameter* parameter, std::int32_t origin) override;
    void refreshDerivedValues() override;

    void prepare (const std::vector<Loomwork::Uuid>& audioInputIds, const std::vector<Loomwork::Uuid>& audioOutputIds) override;
    void clearBuffers() override;
    void resetState() override;
    void processSample() noexcept override;

    // The ring for the longest reachable pattern at a rate, plus 10 samples.
    [[nodiscard]] static std::int64_t ringLengthFor (float sampleRateHz) noexcept;

    // Audio thread (or a test between samples).
    [[nodiscard]] int activeTapCount() const noexcept { return activeTaps; }
    [[nodiscard]] const Tap& tap (int index) const noexcept { return taps[static_cast<std::size_t> (index)]; }
    // The longest tap delay + 10 (at least 11 with taps, 10 without): what the pattern needs.
    [[nodiscard]] std::int32_t neededRingLength() const noexcept { return neededLength; }
    [[nodiscard]] std::int32_t ringLength() const noexcept { return ring.length(); }

private:
    void sizeRing();
    void rebuildTaps (float sampleRateHz) noexcept;
    void updateTapGains() noexcept;
    void setGains (const TapValues& amplitudes, const TapValues& pans) noexcept;
    void readSettingsFromParameters();

    // Settings: written by the handlers, read by the audio thread.
    RelaxedAtomic<float> numberOfTaps { 8.0f };
    RelaxedAtomic<float> lengthMs { 250.0f };
    RelaxedAtomic<float> randomizing { 0.0f };
    RelaxedAtomic<float> delayAlpha { 0.5f };
    RelaxedAtomic<float> width { 1.0f };
    RelaxedAtomic<float> amplitudeAlpha { 0.5f };
    RelaxedAtomic<std::int32_t> amplitudeShape { 2 };
    RelaxedAtomic<std::int32_t> delayShape { 0 };
    RelaxedAtomic<std::int32_t> panShape { 7 };
    PendingRequest rebuildRequest;
    PendingRequest gainsRequest;
    DelayLine ring;

    // Audio thread.
    std::array<Tap, maximumTaps> taps {};
    int activeTaps = 0;
    std::int32_t neededLength = 10;
    float tapsRateHz = 0.0f;

    Loomwork::Parameter* numberOfTapsParameter = nullptr;
    Loomwork::Parameter* lengthParameter = nullptr;
    Loomwork::Parameter* randomizingParameter = nullptr;
    Loomwork::Parameter* delayAlphaParameter = nullptr;
    Loomwork::Parameter* widthParameter = nullptr;
    Loomwork::Parameter* amplitudeAlphaParameter = nullptr;
    Loomwork::Parameter* amplitudeShapeParameter = nullptr;
    Loomwork::Parameter* delayShapeParameter = nullptr;
    Loomwork::Parameter* panShapeParameter = nullptr;
};

} // namespace Quorvane::Nimbrel::Processors
