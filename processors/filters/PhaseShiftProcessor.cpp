/*
 * Sends an audio input through a chain of first-order all-pass sections and scales the result by
 * the depth. The modulation input sets one coefficient, which the sections share, and each
 * section's output is the next one's input. The handlers only store the pole count and depth and
 * post `sectionResets`; the sample and span paths take that request before they touch the section
 * memories. Both paths do the same arithmetic on the same state, so the engine can change between
 * them from one block to the next.
 */
#include "processors/filters/PhaseShiftProcessor.h"

#include "engine/NodeNames.h"
#include "processors/filters/FilterModulation.h"
#include "processors/utility/DspMath.h"
#include "processors/utility/FiniteSignal.h"
#include "processors/utility/ModuleSupport.h"

#include <algorithm>
#include <bit>
#include <cmath>

namespace Quorvane::Nimbrel::Processors
{

using Loomwork::PinKind;

namespace
{
    // sin(0.485 pi) in single precision: the coefficient at |m| = 1.
    constexpr float phaseShiftEdgeCoefficient = 0.99888986f;
    // Holds the coefficient's magnitude below 1, where a section's pole would reach the unit
    // circle and its memory would no longer decay.
    constexpr float phaseShiftLargestCoefficient = 0.9995f;
} // namespace

PhaseShiftProcessor::PhaseShiftProcessor (Loomwork::Graph* owner) : NodeProcessor (owner) {}

std::string PhaseShiftProcessor::displayName() const { return "PhaseShift"; }
std::string PhaseShiftProcessor::typeName() const { return std::string (registeredTypeName); }

std::shared_ptr<Loomwork::NodeProcessor> PhaseShiftProcessor::clone() const
{
    auto copy = std::make_shared<PhaseShiftProcessor> (ownerGraph);
    copy->poleCount.set (poleCount.get());
    copy->depth.set (depth.get());
    Loomwork::initialiseNewNode (*copy);

    // The parameter pointers stay null until `createParameters` has run on the copy, hence the
    // checks.
    if (copy->polesParameter != nullptr)
        copy->polesParameter->setIntValue (poleCount.get());
    if (copy->depthParameter != nullptr)
        copy->depthParameter->setFloatValue (depth.get());

    // The settings carry over to the copy, the section memories do not.
    copy->zeroSections();
    finishClone (*this, *copy);
    return copy;
}

void PhaseShiftProcessor::createPins()
{
    addBuiltinInputPin (PinKind::audio);
    addBuiltinInputPin (PinKind::modulation);
    addBuiltinOutputPin (PinKind::audio);
}

void PhaseShiftProcessor::createParameters()
{
    polesParameter = addIntRangeParameter ("poles", "Poles", 1, maximumPoles, poleCount.get());
    depthParameter = addFloatParameter ("depth", "Depth", "", 0.0f, 1.0f, depth.get());
}

void PhaseShiftProcessor::onParameterChanged (Loomwork::Parameter* parameter, std::int32_t)
{
    if (parameter == nullptr)
        return;

    if (parameter == polesParameter)
    {
        const auto count = std::clamp (parameter->intValue.load(), 1, maximumPoles);
        // The clamped count is compared, so a request for 60 while 50 are running changes nothing
        // and does not interrupt the sound with a reset.
        if (count != poleCount.get())
        {
            poleCount.set (count);
            // Going from 2 poles to 6 brings in sections whose memories may date from an earlier,
            // larger count; zeroing them keeps that old signal out of the output.
            sectionResets.post();
        }
    }
    else if (parameter == depthParameter)
        depth.set (clampSetting (parameter->value, 0.0f, 1.0f));
}

void PhaseShiftProcessor::refreshDerivedValues()
{
    poleCount.set (std::clamp (poleCount.get(), 1, maximumPoles));
    depth.set (clampSetting (depth.get(), 0.0f, 1.0f));
    sectionResets.post();
}

void PhaseShiftProcessor::zeroSections() noexcept { sections.fill (Section {}); }

void PhaseShiftProcessor::prepare (const std::vector<Loomwork::Uuid>& audioInputIds, const std::vector<Loomwork::Uuid>& audioOutputIds)
{
    NodeProcessor::prepare (audioInputIds, audioOutputIds);
    zeroSections();
}

void PhaseShiftProcessor::clearBuffers()
{
    NodeProcessor::clearBuffers();
    zeroSections();
}

void PhaseShiftProcessor::resetState() { zeroSections(); }

float PhaseShiftProcessor::coefficientFor (float m) noexcept
{
    if (! std::isfinite (m))
        return 0.0f;
    if (m < -1.0f)
        return -phaseShiftEdgeCoefficient;
    if (m > 1.0f)
        return phaseShiftEdgeCoefficient;

    // The modulation mapped to 0..1, scaled about its centre and mapped back, as the shifter
    // has always computed it (the steps matter for the last bit of the coefficient).
    const auto unipolar = 0.5f * m + 0.5f;
    // For m = 0.5, unipolar is 0.75, the scaled offset 0.2425 and the result sin(0.2425 pi), about
    // 0.690. For m = 0 the coefficient is 0 and a section becomes a plain one-sample delay.
    const auto c = std::sin (pi * ((unipolar - 0.5f) * 0.97f + 0.5f - 0.5f));
    return std::clamp (c, -phaseShiftLargestCoefficient, phaseShiftLargestCoefficient);
}

void PhaseShiftProcessor::processSample() noexcept
{
    if (sectionResets.take()) [[unlikely]]
        zeroSections();

    const auto c = currentCoefficient();
    // Clamped again at the point of use, because this count bounds the index into `sections`.
    const auto n = std::clamp (poleCount.get(), 1, maximumPoles);
    auto x = finiteOrZero (readInputSlot (audio, 0));

    for (std::int32_t k = 0; k < n; ++k)
    {
        auto& section = sections[static_cast<std::size_t> (k)];
        // With c = 0.5 and an empty memory, the input 1, 0, 0 gives -0.5, then 1 - 0.25 = 0.75,
        // then 0.375. The result is checked before it is stored, since a NaN in y1 would feed
        // itself back into every later sample.
        const auto y = finiteSampleOrZero (-c * x + section.x1 + c * section.y1);
        section.x1 = x;
        section.y1 = y;
        x = y;
    }

    const auto d = depth.get();
    const auto scale = d < 0.0f ? 0.0f : (d > 1.0f ? 1.0f : d);
    writeOutputSlot (audio, 0, x * scale);
}

void PhaseShiftProcessor::processAudioSpan (const Loomwork::AudioSpan& span) noexcept
{
    // Leaving here comes before the request is taken, so a pending reset waits for the next call
    // that has audio to process.
    if (span.inputCount == 0 || span.outputCount == 0)
        return;

    if (sectionResets.take()) [[unlikely]]
        zeroSections();

    // The modulation slot is read once, so one coefficient holds for the whole span.
    const auto c = currentCoefficient();
    const auto n = std::clamp (poleCount.get(), 1, maximumPoles);
    const auto samples = span.samples;
    const auto* in = span.inputs[0];
    auto* out = span.outputs[0];

    // The signal passes through the output array from section to section.
    for (std::uint32_t s = 0; s < samples; ++s)
        out[s] = finiteOrZero (in[s]);

    // Swapping the loops is sound because a section at sample s needs only the previous section's
    // output at s and its own memory from s - 1, and both are ready by then.
    for (std::int32_t k = 0; k < n; ++k)
    {
        auto& section = sections[static_cast<std::size_t> (k)];
        auto x1 = section.x1, y1 = section.y1;
        for (std::uint32_t s = 0; s < samples; ++s)
        {
            const auto x = out[s];
            const auto y = finiteSampleOrZero (-c * x + x1 + c * y1);
            x1 = x;
            y1 = y;
            out[s] = y;
        }
        // The memories go back once the span is done, so the next span or single sample continues
        // from its last values.
        section.x1 = x1;
        section.y1 = y1;
    }

    const auto d = depth.get();
    const auto scale = d < 0.0f ? 0.0f : (d > 1.0f ? 1.0f : d);
    // The depth is applied after the last section and stays outside the recursion, so changing it
    // does not disturb the memories.
    for (std::uint32_t s = 0; s < samples; ++s)
        out[s] *= scale;
}

} // namespace Quorvane::Nimbrel::Processors
