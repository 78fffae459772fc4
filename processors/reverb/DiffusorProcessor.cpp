#include "processors/reverb/DiffusorProcessor.h"

#include "engine/NodeNames.h"
#include "processors/utility/FiniteSignal.h"
#include "processors/utility/ModuleSupport.h"

#include <algorithm>

namespace Quorvane::Nimbrel::Processors
{

DiffusorProcessor::DiffusorProcessor (Loomwork::Graph* owner) : DiffusorProcessorBase (owner)
{
    reserveLines();
    bank.configure (sectionCount(), delayLineLengthFor (lineMaximumMs, makeDiffusorSnapshot (false).sampleRate));
}

std::string DiffusorProcessor::displayName() const { return "Diffusor"; }
std::string DiffusorProcessor::typeName() const { return std::string (registeredTypeName); }

void DiffusorProcessor::createParameters()
{
    declareDiffusionParameters();
    declareGlideRateParameter();
    declareSectionParameters ("Diffusor Sections", lineMaximumMs);
}

std::shared_ptr<Loomwork::NodeProcessor> DiffusorProcessor::clone() const
{
    auto copy = std::make_shared<DiffusorProcessor> (ownerGraph);
    Loomwork::initialiseNewNode (*copy);
    copy->copyDiffusorStateFrom (*this);
    copy->reserveLines();
    copy->applyDiffusorSnapshot (copy->makeDiffusorSnapshot (true), true);
    finishClone (*this, *copy);
    return copy;
}

void DiffusorProcessor::reserveLines()
{
    const auto rateHz = makeDiffusorSnapshot (false).sampleRate;
    (void) bank.reserve (sectionCount(), delayLineLengthFor (lineMaximumMs, rateHz), rateHz);
}

void DiffusorProcessor::postSnapshot (bool reset)
{
    // A new section count needs a new block: it is made here, off the audio thread.
    if (reset)
        reserveLines();

    postRuntimeSnapshot (*this, mailbox, makeDiffusorSnapshot (reset));
}

void DiffusorProcessor::postRuntimeUpdate() { postSnapshot (false); }
void DiffusorProcessor::postResettingRuntimeUpdate() { postSnapshot (true); }

// The queued command's work: the module may queue a command again once this one has run.
void DiffusorProcessor::adoptPendingSnapshot() noexcept
{
    mailbox.releaseWake();
    applyWaitingSnapshot();
}

void DiffusorProcessor::applyWaitingSnapshot() noexcept
{
    DiffusorRuntimeSnapshot snapshot;
    if (mailbox.take (snapshot))
        applyDiffusorSnapshot (snapshot, snapshot.reset);
}

void DiffusorProcessor::applyDiffusorSnapshot (const DiffusorRuntimeSnapshot& snapshot, bool reset) noexcept
{
    const auto rateHz = effectiveSampleRate (snapshot.sampleRate);
    const auto count = std::clamp (snapshot.count, 0, maximumSections);
    bank.ensureLayout (count, delayLineLengthFor (lineMaximumMs, rateHz));

    if (reset)
    {
        bank.clearLines();
        currentDelayMs.fill (0.0f);
    }

    samplesPerMs = 0.001f * rateHz;
    glideCoefficient = diffusorGlideCoefficient (snapshot.gliderate);
    activeSections = std::min (count, bank.lineCount());

    for (std::int32_t i = 0; i < activeSections; ++i)
    {
        const auto index = static_cast<std::size_t> (i);
        targetDelayMs[index] = std::clamp (scaledSectionDelayMs (snapshot.delays[index], snapshot.size), 0.25f, lineMaximumMs);
        gain[index] = scaledSectionGain (snapshot.diffusion, snapshot.gains[index]);

        if (reset)
            currentDelayMs[index] = targetDelayMs[index];
    }
}

void DiffusorProcessor::prepare (const std::vector<Loomwork::Uuid>& audioInputIds, const std::vector<Loomwork::Uuid>& audioOutputIds)
{
    NodeProcessor::prepare (audioInputIds, audioOutputIds);
    reserveLines();
    // The current settings below are at least as new as a waiting snapshot, and a command that
    // the drain dropped (the module was not yet in the running plan) no longer holds the wake.
    mailbox.discard();
    mailbox.releaseWake();
    applyDiffusorSnapshot (makeDiffusorSnapshot (true), true);
}

void DiffusorProcessor::resetState()
{
    mailbox.discard();
    applyDiffusorSnapshot (makeDiffusorSnapshot (true), true);
}

void DiffusorProcessor::clearBuffers()
{
    NodeProcessor::clearBuffers();
    bank.clearLines();

    for (std::int32_t i = 0; i < activeSections; ++i)
        currentDelayMs[static_cast<std::size_t> (i)] = targetDelayMs[static_cast<std::size_t> (i)];
}

void DiffusorProcessor::processSample() noexcept
{
    // A snapshot whose command was refused or dropped (the module was not yet in the running
    // plan) is taken here; the command's wake stays claimed until a command runs or prepare.
    if (mailbox.hasPending()) [[unlikely]]
        applyWaitingSnapshot();

    if (activeSections < 1)
    {
        writeOutputSlot (audio, 0, 0.0f);
        return;
    }

    // Every section's read first (each has a line of its own), then the sections in a chain.
    std::array<float, maximumSections> taps;
    for (std::int32_t i = 0; i < activeSections; ++i)
    {
        const auto index = static_cast<std::size_t> (i);

        if (glideCoefficient < 1.0f)
            currentDelayMs[index] += (targetDelayMs[index] - currentDelayMs[index]) * glideCoefficient;
        else
            currentDelayMs[index] = targetDelayMs[index];

        taps[index] = bank.readFractional (i, currentDelayMs[index] * samplesPerMs);
    }

    auto x = finiteOrZero (readInputSlot (audio, 0));
    for (std::int32_t i = 0; i < activeSections; ++i)
        x = bank.allpassStepFrom (i, taps[static_cast<std::size_t> (i)], x, gain[static_cast<std::size_t> (i)]);

    writeOutputSlot (audio, 0, x);
}

void DiffusorProcessor::processAudioSpan (const Loomwork::AudioSpan& span) noexcept
{
    if (mailbox.hasPending()) [[unlikely]]
        applyWaitingSnapshot();

    if (span.outputCount < 1)
        return;

    auto* x = span.outputs[0];
    const auto samples = span.samples;

    if (activeSections < 1)
    {
        std::fill_n (x, samples, 0.0f);
        return;
    }

    // The chain's values, in place in the output (which may be the input array itself).
    const auto* in = span.inputCount > 0 ? span.inputs[0] : nullptr;
    for (std::uint32_t s = 0; s < samples; ++s)
        x[s] = in != nullptr ? finiteOrZero (in[s]) : 0.0f;

    for (std::int32_t i = 0; i < activeSections; ++i)
    {
        const auto index = static_cast<std::size_t> (i);
        const auto g = gain[index];
        const auto target = targetDelayMs[index];

        if (glideCoefficient < 1.0f)
        {
            auto current = currentDelayMs[index];
            for (std::uint32_t s = 0; s < samples; ++s)
            {
                current += (target - current) * glideCoefficient;
                x[s] = bank.allpassStepFrom (i, bank.readFractional (i, current * samplesPerMs), x[s], g);
            }
            currentDelayMs[index] = current;
        }
        else
        {
            currentDelayMs[index] = target;
            const auto delaySamples = target * samplesPerMs;
            for (std::uint32_t s = 0; s < samples; ++s)
                x[s] = bank.allpassStepFrom (i, bank.readFractional (i, delaySamples), x[s], g);
        }
    }
}

} // namespace Quorvane::Nimbrel::Processors
