#pragma once

#include "engine/NodeProcessor.h"
#include "engine/PlanStepTraits.h"
#include "processors/utility/RelaxedAtomic.h"
#include "processors/utility/SmoothedGainHandover.h"

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace Quorvane::Nimbrel::Processors
{

enum class ClipMode : std::int32_t { hard = 0, tanh = 1, atan = 2, softKnee = 3, germanium = 4 };
enum class ClipShape : std::int32_t { symmetric = 0, positiveOnly = 1 };

// The clip curve: shapes a magnitude a >= 0 towards the clip level (at least 1e-8). A negative
// or non-finite magnitude counts as 0; a mode outside the enumeration clips hard.
[[nodiscard]] float clipCurve (ClipMode mode, float magnitude, float level) noexcept;

// 1 for a non-finite value; otherwise 2^(dB x 0.1660964) of dB clamped to low..high, at least 1e-8.
[[nodiscard]] float clipDecibelsToGain (float gainDb, float lowDb, float highDb) noexcept;

// Waveshaper: drive gain, one of five clip curves (on both halves, or on the positive half only),
// trim gain. Drive, clip level and trim glide over a 5 ms linear ramp after an edit, and jump when
// a patch restore or a control source sets them.
//
// Outside feedback loops the plan runs it over spans: the samples of a ramp one by one, then, with
// the gains settled, the symmetric Hard, Tanh and Soft Knee curves four samples at a time (SSE2 on
// x86-64) and the other curves in a loop with the settings read once; every sample has the bits
// that `processSample` gives it (a test compares them).
//
// Thread contract: `onParameterChanged` and `refreshDerivedValues` may run on any thread; they
// store the settings as whole words and post gain requests. `processSample`, `resetState` and
// `clearBuffers` run on the audio thread, which alone owns the three smoothers and the bias.
class ClipProcessor final : public Loomwork::NodeProcessor,
                            public Loomwork::PlanStepTraits
{
public:
    static constexpr std::string_view registeredTypeName = "ClipProcessor";

    explicit ClipProcessor (Loomwork::Graph* owner);

    [[nodiscard]] std::string displayName() const override;
    [[nodiscard]] std::string typeName() const override;
    [[nodiscard]] std::shared_ptr<Loomwork::NodeProcessor> clone() const override;

    void createPins() override;
    void createParameters() override;
    void onParameterChanged (Loomwork::Parameter* parameter, std::int32_t origin) override;
    void refreshDerivedValues() override;
    void resetState() override;
    void processSample() noexcept override;

    [[nodiscard]] bool processesAudioSpans() const noexcept override { return true; }
    void processAudioSpan (const Loomwork::AudioSpan& span) noexcept override;
    [[nodiscard]] bool processesCarriedSamples() const noexcept override { return true; }
    [[nodiscard]] float processCarriedSample (float input) noexcept override;

private:
    void storeMode (std::int32_t value) noexcept;
    void storeShape (std::int32_t value) noexcept;
    void storeClipLevel (float valueDb, bool jump) noexcept;
    void storeDrive (float valueDb, bool jump) noexcept;
    void storeTrim (float valueDb, bool jump) noexcept;
    void applyPendingGains() noexcept;
    [[nodiscard]] float shape (float drivenValue, float level) noexcept;
    // One sample after the pending gains were applied: advances the three smoothers and returns
    // the output for `input`.
    [[nodiscard]] float stepSample (float input) noexcept;
    // One sample with settled gains.
    [[nodiscard]] float shapeWithGains (float input, float level, float driveGain, float trimGain) noexcept;

    RelaxedAtomic<std::int32_t> mode { static_cast<std::int32_t> (ClipMode::hard) };
    RelaxedAtomic<std::int32_t> clipShape { static_cast<std::int32_t> (ClipShape::symmetric) };
    RelaxedAtomic<float> clipLevelDb { 0.0f };
    RelaxedAtomic<float> driveDb { 0.0f };
    RelaxedAtomic<float> trimDb { 0.0f };
    float bias = 0.0f;   // audio thread: state of the asymmetric Germanium curve

    Loomwork::Parameter* modeParameter = nullptr;
    Loomwork::Parameter* shapeParameter = nullptr;
    Loomwork::Parameter* clipLevelParameter = nullptr;
    Loomwork::Parameter* driveParameter = nullptr;
    Loomwork::Parameter* trimParameter = nullptr;

    SmoothedGainHandover clipLevelRequests { 1.0f };
    SmoothedGainHandover driveRequests { 1.0f };
    SmoothedGainHandover trimRequests { 1.0f };
    SmoothedGainHandover::Smoother clipLevel { 1.0f };   // audio thread
    SmoothedGainHandover::Smoother drive { 1.0f };       // audio thread
    SmoothedGainHandover::Smoother trim { 1.0f };        // audio thread
};

} // namespace Quorvane::Nimbrel::Processors
