/*
 * Keeps a module's automation settings in two forms, as declared parameters and as atomic mirrors
 * that other threads can read, and carries value edits to a host parameter. Parameter changes
 * enter through the change handler, which refreshes the mirrors and raises a bindings-changed
 * event where a binding depends on the setting. Slot and MIDI assignments go through the same
 * handler under a batch flag, so several changes end in one event. Value edits write the bound
 * host value at once and queue commands, which the message thread must drain regularly for the
 * host parameter to hear of them. Dropping a binding advances an epoch that makes commands still
 * queued for it void.
 */
#include "processors/control/HostAutomationSourceProcessor.h"

#include "engine/ParameterVars.h"

#include <juce_events/juce_events.h>

#include <algorithm>
#include <array>
#include <cmath>

namespace Quorvane::Nimbrel::Processors
{

namespace
{
    // These must match the keys declared in createParameters exactly, including case. They cover
    // the slot and MIDI binding parameters, while name, range, value and step stay visible.
    constexpr std::array<std::string_view, 4> hiddenKeys { "automationIndex", "midiBindingType", "midiChannel", "midiController" };
    const juce::Identifier instanceStateType ("midiParameterBindingInstance");
    constexpr std::int32_t instanceStateVersion = 2;

    float clampValue (float x) noexcept
    {
        // The finite test has to come first, because std::clamp hands a NaN back unchanged. An
        // infinity also becomes 0 here, not the nearest limit.
        return std::isfinite (x) ? std::clamp (x, -HostAutomationSourceProcessor::valueLimit, HostAutomationSourceProcessor::valueLimit) : 0.0f;
    }

    float clampStep (float x) noexcept
    {
        // A step is a size without direction, so a negative one becomes 0.
        return std::isfinite (x) ? std::clamp (x, 0.0f, HostAutomationSourceProcessor::stepLimit) : 0.0f;
    }

    // The message thread, or a thread holding it still (a host-state restore from the host's
    // own thread): either may touch the host parameter at once.
    bool isMessageThread()
    {
        return juce::MessageManager::existsAndIsLockedByCurrentThread();
    }
} // namespace

HostAutomationSourceProcessor::HostAutomationSourceProcessor (Loomwork::Graph* owner) : NodeProcessor (owner)
{
    // createParameters and applyIndex later add or remove just the assigned bit, so this badge bit
    // survives them.
    statusFlags = automationBadgeStatus;
}

std::string HostAutomationSourceProcessor::automationKindName() const { return "Automation"; }

// Turns the 1-based index, where 0 means unassigned, into a 0-based slot. Index 1 gives slot 0,
// index 64 gives slot 63, and index 70 also gives slot 63.
std::optional<std::int32_t> HostAutomationSourceProcessor::slotForIndex (std::int32_t index) noexcept
{
    if (index <= 0)
        return std::nullopt;

    return std::min (index, slotCount) - 1;
}

// Guarantees minimum < maximum for whatever input, so code that divides by the span has no zero to
// handle. For example (8, 3) becomes (3, 8), (5, 5) becomes (5, 6), and (NaN, 2) becomes (0, 2).
HostAutomationSourceProcessor::ValueRange HostAutomationSourceProcessor::sanitiseRange (float low, float high) noexcept
{
    low = clampValue (low);
    high = clampValue (high);

    if (low > high)
        std::swap (low, high);

    if (low == high)
    {
        // At the upper limit there is no room to raise the high end, so the low end moves down
        // instead: two ends at 16777216 become 16777215 and 16777216. Floats of this size are
        // still exact to 1, so the ends really do differ.
        if (high >= valueLimit)
            low = valueLimit - 1.0f;
        else
            high = low + 1.0f;
    }

    return { low, high };
}

//==============================================================================
void HostAutomationSourceProcessor::createParameters()
{
    // The kind name is virtual, so a derived module supplies its own default. A name already
    // present, such as one copied from another module, is kept.
    if (automationName.empty())
        automationName = automationKindName();

    // The mirrors may hold raw values from setDeclaredSettings or a copy, so they are cleaned
    // before anything is declared from them. The range comes first because the fallback is clamped
    // into it: with a range of 0 to 1, a fallback of 3 is declared as 1.
    const auto range = sanitiseRange (minimum.load(), maximum.load());
    minimum = range.minimum;
    maximum = range.maximum;
    automationIndex = std::clamp (automationIndex.load(), 0, slotCount);
    fallback = std::clamp (fallback.load(), range.minimum, range.maximum);
    step = clampStep (step.load());
    midiChannel = std::clamp (midiChannel.load(), 0, 16);
    midiBindingType = sanitiseMidiBindingType (midiBindingType.load());
    midiController = std::clamp (midiController.load(), 0, 127);

    addTextParameter ("automationname", "Automation Name", automationName);
    addIntParameter ("automationIndex", "Automation Index", 0, slotCount, automationIndex.load(), false);
    addIntParameter ("midiChannel", "MIDI Channel (0 = Omni)", 0, 16, midiChannel.load(), false);
    addChoiceParameter ("midiBindingType", "MIDI Mode", midiBindingTypeOptions(), midiBindingType.load(), midiBindingTypeOptionSet, false);
    addIntParameter ("midiController", "MIDI CC #", 0, 127, midiController.load(), false);
    addFloatParameter ("min", "Min", "", -valueLimit, valueLimit, range.minimum);
    addFloatParameter ("max", "Max", "", -valueLimit, valueLimit, range.maximum);
    valueParameter = addFloatParameter ("value", "Fallback", "", range.minimum, range.maximum, fallback.load());
    addFloatParameter ("step", "Step", "", 0.0f, stepLimit, step.load());

    if (valueParameter != nullptr)
    {
        // The range is put on the parameter before its value is set, and the mirror then reads the
        // value back, so that fallback equals what the parameter really holds.
        valueParameter->minimum = range.minimum;
        valueParameter->maximum = range.maximum;
        valueParameter->setFloatValue (fallback.load());
        fallback = valueParameter->value;
    }

    setStatusFlags (automationIndex.load() > 0 ? (statusFlags | Loomwork::NodeStatus::hostAutomationAssigned)
                                               : (statusFlags & ~Loomwork::NodeStatus::hostAutomationAssigned));
}

bool HostAutomationSourceProcessor::isHiddenParameter (std::string_view key) const
{
    return std::find (hiddenKeys.begin(), hiddenKeys.end(), key) != hiddenKeys.end();
}

// Mirrors a changed parameter into its atomic and decides who must hear of it. The origin matters
// for the slot and value parameters: a user edit is passed on towards the host, while a change
// that came from the host is not sent back to it.
void HostAutomationSourceProcessor::onParameterChanged (Loomwork::Parameter* parameter, std::int32_t origin)
{
    NodeProcessor::onParameterChanged (parameter, origin);

    if (parameter == nullptr)
        return;

    if (parameter == findParameter ("automationIndex"))
    {
        applyIndex (parameter->intValue);

        // Picking a slot by hand asks for the module's value to be pushed to the host, a request
        // collected through takeHostPushRequest. Choosing index 0 withdraws a pending request.
        // Other origins leave both flags as they were.
        if (origin == Loomwork::ChangeOrigin::userEdit)
        {
            const bool assigned = automationIndex.load() > 0;
            hostPushPending = assigned;
            userValue = assigned;
        }

        // Inside a batch the caller sends one event itself after all its settings are in place.
        if (! bindingBatch)
            notifyBindingsChanged();
    }
    else if (parameter == findParameter ("min") || parameter == findParameter ("max"))
    {
        applyRange();
        notifyBindingsChanged();
    }
    else if (parameter == valueParameter)
    {
        // The mirror must be updated before setHostValue runs, since that computes the normalised
        // value from fallback and not from the parameter.
        fallback = parameter->value;

        if (origin == Loomwork::ChangeOrigin::userEdit)
        {
            if (automationIndex.load() > 0)
                userValue = true;

            setHostValue();
        }
        else if (origin == Loomwork::ChangeOrigin::hostAutomation)
        {
            // The value now comes from the host, so it no longer counts as the user's own, and no
            // command is posted that would echo it back.
            userValue = false;
        }
    }
    else if (parameter == findParameter ("step"))
    {
        step = clampStep (parameter->value);
        notifyBindingsChanged();
    }
    else if (parameter == findParameter ("midiChannel") || parameter == findParameter ("midiBindingType")
             || parameter == findParameter ("midiController"))
    {
        if (parameter == findParameter ("midiChannel"))
            midiChannel = std::clamp (parameter->intValue.load(), 0, 16);
        else if (parameter == findParameter ("midiBindingType"))
            midiBindingType = sanitiseMidiBindingType (parameter->intValue);
        else
            midiController = std::clamp (parameter->intValue.load(), 0, 127);

        if (! bindingBatch)
            notifyBindingsChanged();
    }
    else if (parameter == findParameter ("automationname"))
    {
        automationName = parameter->textValue;
    }
}

// Keeps the index mirror and the assigned status bit in step. It neither touches the parameter nor
// sends an event, so callers can run it twice without harm.
void HostAutomationSourceProcessor::applyIndex (std::int32_t index)
{
    automationIndex = std::clamp (index, 0, slotCount);
    const auto assigned = Loomwork::NodeStatus::hostAutomationAssigned;
    setStatusFlags (automationIndex.load() > 0 ? (statusFlags | assigned) : (statusFlags & ~assigned));
}

void HostAutomationSourceProcessor::applyRange()
{
    const auto* minParameter = findParameter ("min");
    const auto* maxParameter = findParameter ("max");

    if (minParameter == nullptr || maxParameter == nullptr)
        return;

    // Only the mirrors and the value parameter receive the ordered range; the min and max
    // parameters keep what was entered. With min at 10 and max at 4, the mirrors hold 4 and 10.
    const auto range = sanitiseRange (minParameter->value, maxParameter->value);
    minimum = range.minimum;
    maximum = range.maximum;

    if (valueParameter != nullptr)
    {
        valueParameter->minimum = range.minimum;
        valueParameter->maximum = range.maximum;
        // Setting the value to itself makes the parameter take it again under its new range, and
        // the fallback mirror then follows the result.
        valueParameter->setFloatValue (valueParameter->value);
        fallback = valueParameter->value;
    }
}

void HostAutomationSourceProcessor::notifyBindingsChanged()
{
    if (ownerGraph != nullptr)
        ownerGraph->notifyGraphChanged ({ Loomwork::GraphEventKind::bindingsChanged });
}

//==============================================================================
std::optional<std::int32_t> HostAutomationSourceProcessor::getAutomationSlot() const
{
    return slotForIndex (automationIndex.load (std::memory_order_relaxed));
}

// Shared path of the user's assignment and the quiet restore. The quiet form calls the handler
// directly with the saved-values origin and leaves no push request; the other dispatches a user
// edit and requests a push when a slot is given. Slot 0 is stored as index 1, and no slot as index
// 0.
void HostAutomationSourceProcessor::assignSlot (std::optional<std::int32_t> slot, bool quietly)
{
    const auto index = slot.has_value() ? std::clamp (*slot + 1, 1, slotCount) : 0;
    // The earlier flag is remembered so that an assignment made inside another batch neither ends
    // that batch nor sends its own event.
    const bool nested = bindingBatch;
    bindingBatch = true;

    if (auto* parameter = findParameter ("automationIndex"); parameter != nullptr && parameter->setIntValue (index))
    {
        if (quietly)
            onParameterChanged (parameter, Loomwork::ChangeOrigin::savedValues);
        else
            dispatchParameterChange (parameter, Loomwork::ChangeOrigin::userEdit);
    }

    // Repeated outside the branch above because the handler does not run when the parameter is
    // missing or setIntValue returns false. Assigning the slot already in use therefore still sets
    // the flags below, and a quiet restore clears them.
    applyIndex (index);
    const bool assigned = ! quietly && index > 0;
    hostPushPending = assigned;
    userValue = assigned;
    bindingBatch = nested;

    // One notice for the whole assignment, once its state is complete.
    if (! nested)
        notifyBindingsChanged();
}

void HostAutomationSourceProcessor::restoreAutomationSlot (std::optional<std::int32_t> slot) { assignSlot (slot, true); }
void HostAutomationSourceProcessor::setAutomationSlot (std::optional<std::int32_t> slot) { assignSlot (slot, false); }

void HostAutomationSourceProcessor::bindHostValue (std::atomic<float>* value) { hostValue.store (value, std::memory_order_release); }
void HostAutomationSourceProcessor::bindHostParameter (IHostParameter* parameter) { hostParameter.store (parameter, std::memory_order_release); }

// Drops the binding, possibly on a thread that may not call the host parameter. A gesture still
// open on it must be closed exactly once, so the exchange on gestureOpen decides whether this call
// has one to close.
void HostAutomationSourceProcessor::clearCompiledHostAutomationValue()
{
    // Commands still queued belong to the binding being dropped.
    commandEpoch.fetch_add (1, std::memory_order_acq_rel);
    hostValue.store (nullptr, std::memory_order_release);
    auto* parameter = hostParameter.exchange (nullptr, std::memory_order_acq_rel);
    editing = false;

    if (gestureOpen.exchange (false) && parameter != nullptr)
    {
        // Away from the message thread the parameter is parked in gestureToEnd, and the next
        // drainHostCommands closes the gesture there.
        if (isMessageThread())
            parameter->endChangeGesture();
        else
            gestureToEnd.store (parameter, std::memory_order_release);
    }
}

// Gives the value in the module's own range. While the user is editing, or with no host value
// bound, the fallback wins, so an edit takes effect without waiting for the host.
float HostAutomationSourceProcessor::getAutomationValue() const
{
    const auto* value = hostValue.load (std::memory_order_acquire);

    if (editing.load (std::memory_order_acquire) || value == nullptr)
        return fallback.load (std::memory_order_relaxed);

    const auto low = minimum.load (std::memory_order_relaxed);
    const auto high = maximum.load (std::memory_order_relaxed);

    if (low == high)
        return low;

    // The host value is a 0 to 1 position that is mapped linearly onto the range: with -10 to 30,
    // 0.25 gives 0. A non-finite position counts as 0 and so gives the minimum.
    auto normalised = value->load (std::memory_order_relaxed);
    normalised = std::isfinite (normalised) ? std::clamp (normalised, 0.0f, 1.0f) : 0.0f;
    return low + (high - low) * normalised;
}

float HostAutomationSourceProcessor::getMinimum() const { return minimum.load (std::memory_order_relaxed); }
float HostAutomationSourceProcessor::getFallbackValue() const { return fallback.load (std::memory_order_relaxed); }

float HostAutomationSourceProcessor::getNormalisedFallback() const
{
    return normaliseIntoRange (fallback.load (std::memory_order_relaxed), minimum.load (std::memory_order_relaxed),
                               maximum.load (std::memory_order_relaxed));
}

bool HostAutomationSourceProcessor::hasUserValue() const { return userValue.load(); }
// Reads and clears the request in one step, so a request is answered once even if two callers ask
// together.
bool HostAutomationSourceProcessor::takeHostPushRequest() { return hostPushPending.exchange (false); }
Loomwork::Parameter* HostAutomationSourceProcessor::getValueParameter() { return valueParameter; }

const Loomwork::Parameter* HostAutomationSourceProcessor::stepParameter() const { return findParameter ("step"); }
Loomwork::Parameter* HostAutomationSourceProcessor::stepParameter() { return findParameter ("step"); }

//==============================================================================
void HostAutomationSourceProcessor::writeHostValue (float normalisedValue) noexcept
{
    if (auto* value = hostValue.load (std::memory_order_acquire))
        value->store (normalisedValue, std::memory_order_relaxed);
}

void HostAutomationSourceProcessor::postHostCommand (HostCommandKind kind, float normalisedValue)
{
    // Stored before the post, because a full queue refuses the command and drainHostCommands then
    // recovers the value from here.
    if (kind == HostCommandKind::setValue)
        latestNormalisedValue.store (normalisedValue, std::memory_order_relaxed);

    hostCommands.post ({ kind, normalisedValue, commandEpoch.load (std::memory_order_acquire) });
}

// Sets editing even with no parameter bound, so each call needs a matching
// endHostGestureWithValue, or a dropped binding, to let the host value through again.
void HostAutomationSourceProcessor::beginHostGesture()
{
    editing = true;

    if (boundHostParameter() != nullptr)
        postHostCommand (HostCommandKind::beginGesture, 0.0f);
}

void HostAutomationSourceProcessor::setHostValue()
{
    const auto normalised = getNormalisedFallback();
    // Readers of the bound value see the edit at once, while the host parameter hears of it when
    // the message thread drains the queue.
    writeHostValue (normalised);

    if (boundHostParameter() != nullptr)
        postHostCommand (HostCommandKind::setValue, normalised);
}

void HostAutomationSourceProcessor::endHostGestureWithValue()
{
    const auto normalised = getNormalisedFallback();
    writeHostValue (normalised);

    if (boundHostParameter() == nullptr)
    {
        // With nothing bound no end command will be queued, so the flag is cleared here. Otherwise
        // it stays set until the end command is applied, which keeps the fallback in force until
        // the host has been given the final value.
        editing = false;
        return;
    }

    // The final value goes ahead of the end command so that the host receives it inside the
    // gesture.
    postHostCommand (HostCommandKind::setValue, normalised);
    postHostCommand (HostCommandKind::endGesture, 0.0f);
}

void HostAutomationSourceProcessor::sendValueToHost()
{
    beginHostGesture();
    setHostValue();
    endHostGestureWithValue();
}

void HostAutomationSourceProcessor::applyHostCommand (IHostParameter& parameter, const HostCommand& command)
{
    switch (command.kind)
    {
        case HostCommandKind::beginGesture:
            // The flag keeps begin and end calls paired: a second begin while a gesture is open is
            // ignored, as is an end without a begin.
            if (! gestureOpen.exchange (true))
                parameter.beginChangeGesture();
            break;

        case HostCommandKind::setValue:
            parameter.setValueNotifyingHost (std::isfinite (command.normalisedValue) ? std::clamp (command.normalisedValue, 0.0f, 1.0f) : 0.0f);
            break;

        case HostCommandKind::endGesture:
            if (gestureOpen.exchange (false))
                parameter.endChangeGesture();
            editing = false;
            break;
    }
}

void HostAutomationSourceProcessor::drainHostCommands()
{
    // Closes a gesture left by a dropped binding before any queued command can open one on the
    // present parameter.
    if (auto* orphan = gestureToEnd.exchange (nullptr, std::memory_order_acq_rel))
        orphan->endChangeGesture();

    auto* parameter = boundHostParameter();
    const auto epoch = commandEpoch.load (std::memory_order_acquire);
    HostCommand command;

    while (hostCommands.take (command))
    {
        // The command is already off the queue at this point, so skipping it discards it. It was
        // posted under another binding and must not reach the present parameter.
        if (command.epoch != epoch)
            continue;

        // With no parameter bound, begin and set commands have nothing to act on, but an end must
        // still clear editing or the module would stay on its fallback.
        if (parameter != nullptr)
            applyHostCommand (*parameter, command);
        else if (command.kind == HostCommandKind::endGesture)
            editing = false;
    }

    // Commands refused by a full queue: the host still gets the newest value, as one gesture, and
    // no gesture is left hanging.
    if (hostCommands.takeRefusedCount() > 0 && parameter != nullptr)
    {
        // If a gesture is still open because its end was refused, this begin does nothing and the
        // end below closes it. The value is the last one posted, whether or not it found room in
        // the queue.
        applyHostCommand (*parameter, { HostCommandKind::beginGesture, 0.0f, epoch });
        applyHostCommand (*parameter, { HostCommandKind::setValue, latestNormalisedValue.load(), epoch });
        applyHostCommand (*parameter, { HostCommandKind::endGesture, 0.0f, epoch });
    }
}

//==============================================================================
void HostAutomationSourceProcessor::applyMidiSettings (std::int32_t type, std::int32_t channel, std::int32_t controller,
                                                       std::int32_t origin, bool direct)
{
    // Holds back the handler's events while up to three parameters change, so listeners do not
    // rebuild from a mix of old and new settings.
    const bool nested = bindingBatch;
    bindingBatch = true;

    const std::array<std::pair<const char*, std::int32_t>, 3> settings {
        { { "midiBindingType", sanitiseMidiBindingType (type) }, { "midiChannel", std::clamp (channel, 0, 16) },
          { "midiController", std::clamp (controller, 0, 127) } }
    };

    for (const auto& [key, value] : settings)
        if (auto* parameter = findParameter (key); parameter != nullptr && parameter->setIntValue (value))
        {
            // The direct form runs this module's handler without going through
            // dispatchParameterChange.
            if (direct)
                onParameterChanged (parameter, origin);
            else
                dispatchParameterChange (parameter, origin);
        }

    // Written again because a setting whose setIntValue returned false never reached the handler.
    // The mirrors thus match the request in every case.
    midiBindingType = sanitiseMidiBindingType (type);
    midiChannel = std::clamp (channel, 0, 16);
    midiController = std::clamp (controller, 0, 127);
    bindingBatch = nested;

    if (! nested)
        notifyBindingsChanged();
}

void HostAutomationSourceProcessor::setMidiBinding (std::int32_t type, std::int32_t channel, std::int32_t controller, std::int32_t origin)
{
    applyMidiSettings (type, channel, controller, origin, false);
}

juce::ValueTree HostAutomationSourceProcessor::getInstanceState() const
{
    // An unbound module stores nothing. The empty tree fails the type test in setInstanceState, so
    // loading it resets the binding.
    if (midiBindingType.load() == static_cast<std::int32_t> (MidiBindingType::off))
        return {};

    juce::ValueTree state (instanceStateType);
    state.setProperty ("version", instanceStateVersion, nullptr);
    state.setProperty ("type", midiBindingType.load(), nullptr);
    state.setProperty ("channel", midiChannel.load(), nullptr);
    state.setProperty ("controller", midiController.load(), nullptr);
    return state;
}

void HostAutomationSourceProcessor::setInstanceState (const juce::ValueTree& state)
{
    if (! state.hasType (instanceStateType))
    {
        // State of another type, or none at all, clears the binding instead of leaving the
        // previous one in place.
        resetInstanceState();
        return;
    }

    // Stored numbers saturate before the settings clamp them: a cast of a huge double is undefined.
    applyMidiSettings (Loomwork::varToInt32 (state.getProperty ("type", 0)), Loomwork::varToInt32 (state.getProperty ("channel", 0)),
                       Loomwork::varToInt32 (state.getProperty ("controller", 0)), Loomwork::ChangeOrigin::savedValues, false);
}

void HostAutomationSourceProcessor::resetInstanceState()
{
    applyMidiSettings (0, 0, 0, Loomwork::ChangeOrigin::savedValues, true);
}

//==============================================================================
HostAutomationSourceProcessor::DeclaredSettings HostAutomationSourceProcessor::declaredSettings() const noexcept
{
    return { minimum.load(), maximum.load(), fallback.load(), step.load() };
}

// Stores the values unchecked and leaves existing parameters alone. createParameters cleans them
// and declares from them, so this belongs before that call.
void HostAutomationSourceProcessor::setDeclaredSettings (const DeclaredSettings& settings) noexcept
{
    minimum = settings.minimum;
    maximum = settings.maximum;
    fallback = settings.fallback;
    step = settings.step;
}

// Copies the mirrors only, not the parameters, so the copy shows them once its createParameters
// declares from them. Host pointers, queued commands, gesture state and the user-value flag stay
// behind, since they belong to this module's own binding.
void HostAutomationSourceProcessor::copyHostAutomationSettingsTo (HostAutomationSourceProcessor& copy) const
{
    copy.automationName = automationName;
    copy.automationIndex = automationIndex.load();
    copy.minimum = minimum.load();
    copy.maximum = maximum.load();
    copy.fallback = fallback.load();
    copy.step = step.load();
    copy.midiChannel = midiChannel.load();
    copy.midiBindingType = midiBindingType.load();
    copy.midiController = midiController.load();
}

} // namespace Quorvane::Nimbrel::Processors
