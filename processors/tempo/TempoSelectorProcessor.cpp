/*
 * Works out one time in milliseconds, either the stored msec setting or a note division at the
 * transport's tempo, and publishes it with the matching rate in hertz. Parameter handlers first
 * copy sanitised parameter values into the atomic settings, then updateTempoOutputs computes the
 * time through currentMilliseconds and sends it through the two binding cells. The transport hook
 * takes the same route, but only in a note mode. State restores update the settings without
 * publishing. Reads through readControlOutput compute the time afresh, so they don't depend on an
 * earlier publication.
 */
#include "processors/tempo/TempoSelectorProcessor.h"

#include "engine/NodeNames.h"

#include <algorithm>
#include <cmath>

namespace Quorvane::Nimbrel::Processors
{

using Loomwork::PinKind;

namespace
{
    constexpr float defaultMilliseconds = 250.0f;
    constexpr float maximumMilliseconds = 60000.0f;
    constexpr float smallestPeriodMs = 0.0001f;   // keeps "hz" finite for a time of 0
    constexpr std::int32_t largestDivisionPart = 1024;
    constexpr std::int32_t editorWidth = 190, editorHeight = 168;
    constexpr double dottedScale = 1.5;
    constexpr double tripletScale = 0.6666666666666666;

    std::int32_t clampDivisionPart (std::int32_t value) noexcept { return std::clamp (value, 1, largestDivisionPart); }
    // An unknown mode falls back to 0, which is msec, so currentMilliseconds never meets a value
    // outside the enum.
    std::int32_t sanitiseMode (std::int32_t value) noexcept { return value >= 0 && value <= 3 ? value : 0; }
    // 250 ms gives 4 Hz; a time of 0 is raised to 0.0001 ms and gives about 10,000,000 Hz instead
    // of a division by zero.
    float hertzFor (float milliseconds) noexcept { return 1000.0f / std::max (milliseconds, smallestPeriodMs); }

    constexpr auto controlOrigin = static_cast<std::int32_t> (ParameterChangeOrigin::controlPropagation);
    constexpr auto hostOrigin = static_cast<std::int32_t> (ParameterChangeOrigin::hostAutomation);
    constexpr auto restoreOrigin = static_cast<std::int32_t> (ParameterChangeOrigin::stateRestore);
}

TempoSelectorProcessor::TempoSelectorProcessor (Loomwork::Graph* owner) : NodeProcessor (owner) {}

std::string TempoSelectorProcessor::displayName() const { return "TempoSelector"; }
std::string TempoSelectorProcessor::typeName() const { return std::string (registeredTypeName); }
std::uint32_t TempoSelectorProcessor::nodeFlags() const { return Loomwork::NodeFlags::usesTransport; }

std::optional<std::pair<std::int32_t, std::int32_t>> TempoSelectorProcessor::preferredEditorSize() const
{
    return std::pair { editorWidth, editorHeight };
}

std::shared_ptr<Loomwork::NodeProcessor> TempoSelectorProcessor::clone() const
{
    auto copy = std::make_shared<TempoSelectorProcessor> (ownerGraph);
    // Must come before the parameter writes below: they dereference the copy's parameter pointers,
    // which start null and are set in createParameters.
    Loomwork::initialiseNewNode (*copy);

    // The copy receives the reduced division, so 6/8 arrives as 3/4. Its length is unchanged,
    // because tempoDivisionMilliseconds reduces the fraction anyway.
    const auto division = normaliseTempoDivision (clampDivisionPart (numerator.get()), clampDivisionPart (denominator.get()));
    copy->numerator.set (division.numerator);
    copy->denominator.set (division.denominator);
    copy->milliseconds.set (msecParameter != nullptr ? milliseconds.get() : defaultMilliseconds);
    copy->mode.set (mode.get());
    // Settings and parameters are both written, so a later re-read of the copy's parameters finds
    // the values already stored.
    copy->msecParameter->setFloatValue (copy->milliseconds.get());
    copy->modeParameter->setIntValue (copy->mode.get());
    copy->numeratorParameter->setIntValue (division.numerator);
    copy->denominatorParameter->setIntValue (division.denominator);
    copy->muted = muted;
    return copy;
}

void TempoSelectorProcessor::createPins()
{
    const auto group = addPinGroup (Loomwork::PinSide::output, "tempo", "Tempo", false, PinKind::parameter, true, 0, -1);
    tempoPin = addPin (Loomwork::PinDirection::output, group, PinKind::parameter, "", "");
    hzPin = addPin (Loomwork::PinDirection::output, group, PinKind::parameter, "hz", "Hz");
}

void TempoSelectorProcessor::createParameters()
{
    // Defaults come from the stored settings, and the ranges match the clamps in the change
    // handlers.
    msecParameter = addFloatParameter ("msec", "Msec", "ms", true, 0.0f, maximumMilliseconds, milliseconds.get());
    modeParameter = addChoiceParameter ("mode", "Mode", { { msec, "Msec" }, { note, "Note" }, { dotted, "Dotted" }, { triplet, "Triplet" } },
                                        mode.get(), "TempoTimeMode", true);
    numeratorParameter = addIntParameter ("divisionNumerator", "Div Num", 1, largestDivisionPart, numerator.get(), false);
    denominatorParameter = addIntParameter ("divisionDenominator", "Div Den", 1, largestDivisionPart, denominator.get(), false);
}

bool TempoSelectorProcessor::hasDivisionParameters() const noexcept
{
    return numeratorParameter != nullptr && denominatorParameter != nullptr;
}

// Stores both clamped parts before reporting, so the caller can publish straight away. Going from
// 1/4 to 2/8 counts as a change although the time stays the same. Both parameter pointers are
// dereferenced unchecked; callers test hasDivisionParameters first.
bool TempoSelectorProcessor::reReadDivision() noexcept
{
    const TempoDivision before { numerator.get(), denominator.get() };
    const TempoDivision after { clampDivisionPart (numeratorParameter->intValue), clampDivisionPart (denominatorParameter->intValue) };
    numerator.set (after.numerator);
    denominator.set (after.denominator);

    return after != before
        || normaliseTempoDivision (after.numerator, after.denominator) != normaliseTempoDivision (before.numerator, before.denominator);
}

float TempoSelectorProcessor::currentMilliseconds() const noexcept
{
    // Read once, so the branch and the scale below agree even if another thread changes the mode
    // meanwhile.
    const auto currentMode = mode.get();

    // Without a graph there is no tempo to read, so even a note mode returns the stored
    // milliseconds.
    if (currentMode == msec || ownerGraph == nullptr)
        return msecParameter != nullptr ? milliseconds.get() : defaultMilliseconds;

    const auto transport = snapshotTransport (ownerGraph->context);
    // At 120 BPM a 1/4 division gives 500 ms plain, 750 ms dotted and about 333.3 ms as a triplet.
    const double scale = currentMode == dotted ? dottedScale : currentMode == triplet ? tripletScale : 1.0;
    return tempoDivisionMilliseconds ({ numerator.get(), denominator.get() }, scale, transport.bpm);
}

void TempoSelectorProcessor::updateTempoOutputs (std::int32_t origin) noexcept
{
    // Computed once for both outputs, so the rate always belongs to the time published beside it.
    const float time = currentMilliseconds();
    tempoBinding.read().publish (origin, time);
    hzBinding.read().publish (controlOrigin, hertzFor (time));
}

std::int32_t TempoSelectorProcessor::publishOrigin (std::int32_t changeOrigin) noexcept
{
    // Host automation keeps its origin; every other origin, a restore included, is published as
    // control propagation.
    return changeOrigin == hostOrigin ? hostOrigin : controlOrigin;
}

void TempoSelectorProcessor::onParameterChanged (Loomwork::Parameter* parameter, std::int32_t origin)
{
    if (parameter == nullptr)
        return;

    if (parameter == msecParameter || parameter == modeParameter)
    {
        if (parameter == msecParameter)
            milliseconds.set (std::clamp (parameter->value.load(), 0.0f, maximumMilliseconds));
        else
            mode.set (sanitiseMode (parameter->intValue));

        // A restored value is already stored at this point; only the publication is held back.
        if (origin != restoreOrigin)
            updateTempoOutputs (publishOrigin (origin));
    }
    else if ((parameter == numeratorParameter || parameter == denominatorParameter) && hasDivisionParameters())
    {
        // The re-read stands first in the condition because it also stores the division. With the
        // origin test in front, a restore would leave the old division in use.
        if (reReadDivision() && origin != restoreOrigin)
            updateTempoOutputs (publishOrigin (origin));
    }
}

// Handles a batch with at most one publication. Time and mode are stored inside the loop, while
// the division is read once after it, so a move from 1/4 to 3/8 never sends out an intermediate
// 3/4.
void TempoSelectorProcessor::onParametersChanged (const ParameterChange* changes, std::size_t count)
{
    bool relevant = false, timeChanged = false, mayPublish = false;
    std::int32_t origin = controlOrigin;

    for (std::size_t i = 0; i < count; ++i)
    {
        auto* parameter = changes[i].parameter;
        const bool isTime = parameter != nullptr && (parameter == msecParameter || parameter == modeParameter);
        const bool isDivision = parameter != nullptr && (parameter == numeratorParameter || parameter == denominatorParameter);

        if (! isTime && ! isDivision)
            continue;

        if (parameter == msecParameter)
            milliseconds.set (std::clamp (parameter->value.load(), 0.0f, maximumMilliseconds));
        else if (parameter == modeParameter)
            mode.set (sanitiseMode (parameter->intValue));

        relevant = true;
        timeChanged = timeChanged || isTime;

        // The first relevant change that is not a restore decides the origin. A restored msec
        // followed by a host change of mode publishes as host automation.
        if (changes[i].origin != restoreOrigin && ! mayPublish)
        {
            mayPublish = true;
            origin = changes[i].origin;
        }
    }

    if (! relevant)
        return;

    // A batch of restores only (a variant recall) is taken up but not published: the module
    // computes with the recalled division from now on.
    bool publish = timeChanged;
    // The re-read must be the left operand: with timeChanged first, a batch that also changes the
    // time would skip it and keep the old division.
    if (hasDivisionParameters())
        publish = reReadDivision() || timeChanged;

    if (publish && mayPublish)
        updateTempoOutputs (publishOrigin (origin));
}

void TempoSelectorProcessor::refreshDerivedValues()
{
    if (hasDivisionParameters())
        reReadDivision();

    // Publishes unconditionally, even when the re-read found the division unchanged.
    updateTempoOutputs (controlOrigin);
}

void TempoSelectorProcessor::onTransportChanged (const TransportSnapshot& transport)
{
    // In msec mode the time doesn't depend on the tempo. The revision is not recorded here either,
    // so one that arrived in this mode still counts as new after a switch to a note mode.
    if (modeParameter == nullptr || mode.get() == msec)
        return;

    // Each revision is published once. The stored value starts at 0, so a first snapshot with
    // revision 0 publishes nothing.
    if (transport.revision != handledTransportChange.get())
    {
        handledTransportChange.set (transport.revision);
        updateTempoOutputs (controlOrigin);
    }
}

void TempoSelectorProcessor::onLinkedParameterChanged (Uuid outputPinId, float value)
{
    // Only in msec mode can a value from the linked side be written back; in a note mode the time
    // is derived from division and tempo, so there is no setting to receive it.
    if (outputPinId != tempoPin || msecParameter == nullptr || mode.get() != msec)
        return;

    if (msecParameter->setFloatValue (value))
        dispatchParameterChange (msecParameter, controlOrigin);
}

void TempoSelectorProcessor::bindControlOutput (Uuid pinId, ControlOutputBinding binding)
{
    // Rejected first, so that a nil id cannot match a pin member that is itself still nil.
    if (pinId.is_nil())
        return;

    if (pinId == tempoPin)
        tempoBinding.write (binding);
    else if (pinId == hzPin)
        hzBinding.write (binding);
}

void TempoSelectorProcessor::clearControlOutputBindings()
{
    tempoBinding.write ({});
    hzBinding.write ({});
}

std::optional<float> TempoSelectorProcessor::readControlOutput (Uuid pinId) const
{
    if (pinId.is_nil())
        return std::nullopt;
    // Computed on demand, so a restored setting that was never published is already visible here.
    if (pinId == tempoPin)
        return currentMilliseconds();
    if (pinId == hzPin)
        return hertzFor (currentMilliseconds());
    return std::nullopt;
}

void TempoSelectorProcessor::unbindRuntime (const void* runtime)
{
    // Unlike clearControlOutputBindings, the replacement depends on which runtime each cell is
    // bound to.
    tempoBinding.replaceIfBoundTo (runtime, {});
    hzBinding.replaceIfBoundTo (runtime, {});
}

} // namespace Quorvane::Nimbrel::Processors
