#pragma once

#include "engine/NodeProcessor.h"
#include "engine/PlanStepTraits.h"
#include "processors/utility/RelaxedAtomic.h"
#include "processors/utility/SpanLoops.h"

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace Quorvane::Nimbrel::Processors
{

// Small modules that compute one output sample from one or two audio inputs and at most two
// cached settings. "In 1" and "in 2" are audio input slots 0 and 1; the result goes to audio
// output slot 0. Settings are cached by `onParameterChanged` (any thread) and read by
// `processSample` (audio thread) as whole words.

//==============================================================================
// Two unnamed audio inputs, one unnamed audio output, no parameters. Rate-adaptive: the plan may
// run it at the control tick when only modulation inputs consume its output. Each module's maths
// is one `combine` function that its per-sample and its block-wise step both call.
class TwoInputArithmeticProcessor : public Loomwork::NodeProcessor,
                                    public Loomwork::PlanStepTraits
{
public:
    using NodeProcessor::NodeProcessor;

    [[nodiscard]] std::uint32_t nodeFlags() const override;
    void createPins() override;

    [[nodiscard]] bool processesAudioSpans() const noexcept override { return true; }

protected:
    // Output 0 from inputs 0 and 1, sample by sample over a span.
    template <typename Combine>
    static void combineSpan (const Loomwork::AudioSpan& span, Combine combine) noexcept
    {
        if (span.inputCount < 2 || span.outputCount < 1)
            return;

        combineSpans (span.inputs[0], span.inputs[1], span.outputs[0], span.samples, combine);
    }

    // Output 0 from inputs 0 and 1 for one sample; a missing slot reads 0.
    template <typename Combine>
    void combineSample (Combine combine) noexcept
    {
        const auto first = audio.inputs.size() > 0 ? audio.inputs[0] : 0.0f;
        const auto second = audio.inputs.size() > 1 ? audio.inputs[1] : 0.0f;
        if (! audio.outputs.empty())
            audio.outputs[0] = combine (first, second);
    }
};

class AddProcessor final : public TwoInputArithmeticProcessor
{
public:
    static constexpr std::string_view registeredTypeName = "AddProcessor";

    explicit AddProcessor (Loomwork::Graph* owner);

    [[nodiscard]] std::string displayName() const override;
    [[nodiscard]] std::string typeName() const override;
    [[nodiscard]] std::shared_ptr<Loomwork::NodeProcessor> clone() const override;
    void processSample() noexcept override;
    void processAudioSpan (const Loomwork::AudioSpan& span) noexcept override;
};

class MultiplyProcessor final : public TwoInputArithmeticProcessor
{
public:
    static constexpr std::string_view registeredTypeName = "MultiplyProcessor";

    explicit MultiplyProcessor (Loomwork::Graph* owner);

    [[nodiscard]] std::string displayName() const override;
    [[nodiscard]] std::string typeName() const override;
    [[nodiscard]] std::shared_ptr<Loomwork::NodeProcessor> clone() const override;
    void processSample() noexcept override;
    void processAudioSpan (const Loomwork::AudioSpan& span) noexcept override;
};

class SubtractProcessor final : public TwoInputArithmeticProcessor
{
public:
    static constexpr std::string_view registeredTypeName = "SubtractProcessor";

    explicit SubtractProcessor (Loomwork::Graph* owner);

    [[nodiscard]] std::string displayName() const override;
    [[nodiscard]] std::string typeName() const override;
    [[nodiscard]] std::shared_ptr<Loomwork::NodeProcessor> clone() const override;
    void processSample() noexcept override;
    void processAudioSpan (const Loomwork::AudioSpan& span) noexcept override;
};

// In 1 / in 2, and 0 when in 2 is zero of either sign. A NaN divisor divides (and gives NaN).
class DivideProcessor final : public TwoInputArithmeticProcessor
{
public:
    static constexpr std::string_view registeredTypeName = "DivideProcessor";

    explicit DivideProcessor (Loomwork::Graph* owner);

    [[nodiscard]] std::string displayName() const override;
    [[nodiscard]] std::string typeName() const override;
    [[nodiscard]] std::shared_ptr<Loomwork::NodeProcessor> clone() const override;
    void processSample() noexcept override;
    void processAudioSpan (const Loomwork::AudioSpan& span) noexcept override;
};

//==============================================================================
// 20 log10 of its input, floored at exactly -140 dB for inputs at or below 1e-7 (zero and
// negative inputs included); NaN stays NaN. Rate-adaptive.
class Lin2DbProcessor final : public Loomwork::NodeProcessor
{
public:
    static constexpr std::string_view registeredTypeName = "Lin2DbProcessor";

    explicit Lin2DbProcessor (Loomwork::Graph* owner);

    [[nodiscard]] std::string displayName() const override;
    [[nodiscard]] std::string typeName() const override;
    [[nodiscard]] std::uint32_t nodeFlags() const override;
    [[nodiscard]] std::shared_ptr<Loomwork::NodeProcessor> clone() const override;
    void createPins() override;
    void processSample() noexcept override;
};

//==============================================================================
// amp1 x in 1 + amp2 x in 2, each amp within -1..1.
class MixProcessor final : public Loomwork::NodeProcessor,
                           public Loomwork::PlanStepTraits
{
public:
    static constexpr std::string_view registeredTypeName = "MixProcessor";

    explicit MixProcessor (Loomwork::Graph* owner);

    [[nodiscard]] std::string displayName() const override;
    [[nodiscard]] std::string typeName() const override;
    [[nodiscard]] std::shared_ptr<Loomwork::NodeProcessor> clone() const override;
    void createPins() override;
    void onParameterChanged (Loomwork::Parameter* parameter, std::int32_t origin) override;
    void processSample() noexcept override;

    [[nodiscard]] bool processesAudioSpans() const noexcept override { return true; }
    void processAudioSpan (const Loomwork::AudioSpan& span) noexcept override;
    [[nodiscard]] bool processesCarriedSamples() const noexcept override { return true; }
    [[nodiscard]] float processCarriedSample (float input) noexcept override;

private:
    RelaxedAtomic<float> amp1 { 0.5f };
    RelaxedAtomic<float> amp2 { 0.5f };
    Loomwork::Parameter* amp1Parameter = nullptr;
    Loomwork::Parameter* amp2Parameter = nullptr;
};

// Limits its input to minimum..maximum; a non-finite bound or input counts as 0, and when the
// minimum lies above the maximum the minimum wins.
class ClampProcessor final : public Loomwork::NodeProcessor
{
public:
    static constexpr std::string_view registeredTypeName = "ClampProcessor";

    explicit ClampProcessor (Loomwork::Graph* owner);

    [[nodiscard]] std::string displayName() const override;
    [[nodiscard]] std::string typeName() const override;
    [[nodiscard]] std::shared_ptr<Loomwork::NodeProcessor> clone() const override;
    void createPins() override;
    void onParameterChanged (Loomwork::Parameter* parameter, std::int32_t origin) override;
    void processSample() noexcept override;

private:
    RelaxedAtomic<float> minimum { -1.0f };
    RelaxedAtomic<float> maximum { 1.0f };
    Loomwork::Parameter* minimumParameter = nullptr;
    Loomwork::Parameter* maximumParameter = nullptr;
};

// In x amp, amp within -1..1.
class ScaleProcessor final : public Loomwork::NodeProcessor
{
public:
    static constexpr std::string_view registeredTypeName = "ScaleProcessor";

    explicit ScaleProcessor (Loomwork::Graph* owner);

    [[nodiscard]] std::string displayName() const override;
    [[nodiscard]] std::string typeName() const override;
    [[nodiscard]] std::shared_ptr<Loomwork::NodeProcessor> clone() const override;
    void createPins() override;
    void onParameterChanged (Loomwork::Parameter* parameter, std::int32_t origin) override;
    void processSample() noexcept override;

private:
    RelaxedAtomic<float> amp { 1.0f };
    Loomwork::Parameter* ampParameter = nullptr;
};

// offset - in: "Negate" (offset 0) or "Mirror 0-1" (offset 1, mirrors 0..1 about 0.5). Nothing
// is clamped.
class InvertProcessor final : public Loomwork::NodeProcessor
{
public:
    static constexpr std::string_view registeredTypeName = "InvertProcessor";

    enum Mode : std::int32_t { negate = 0, mirrorUnit = 1 };

    explicit InvertProcessor (Loomwork::Graph* owner);

    [[nodiscard]] std::string displayName() const override;
    [[nodiscard]] std::string typeName() const override;
    [[nodiscard]] std::shared_ptr<Loomwork::NodeProcessor> clone() const override;
    void createPins() override;
    void onParameterChanged (Loomwork::Parameter* parameter, std::int32_t origin) override;
    // Audio thread: also re-derives the mode from its parameter.
    void clearBuffers() override;
    void processSample() noexcept override;

private:
    void setMode (std::int32_t newMode) noexcept;

    RelaxedAtomic<std::int32_t> mode { negate };
    RelaxedAtomic<float> offset { 0.0f };
    Loomwork::Parameter* modeParameter = nullptr;
};

// Outputs its value (-1..1) every sample. It has no input at all (its "value" has no pin), and
// counts as a signal source for the compiler.
class ConstantProcessor final : public Loomwork::NodeProcessor
{
public:
    static constexpr std::string_view registeredTypeName = "ConstantProcessor";

    explicit ConstantProcessor (Loomwork::Graph* owner);

    [[nodiscard]] std::string displayName() const override;
    [[nodiscard]] std::string typeName() const override;
    [[nodiscard]] std::uint32_t nodeFlags() const override;
    [[nodiscard]] std::shared_ptr<Loomwork::NodeProcessor> clone() const override;
    void createPins() override;
    void onParameterChanged (Loomwork::Parameter* parameter, std::int32_t origin) override;
    void processSample() noexcept override;

private:
    RelaxedAtomic<float> constantValue { 0.0f };
    Loomwork::Parameter* constantParameter = nullptr;
};

} // namespace Quorvane::Nimbrel::Processors
