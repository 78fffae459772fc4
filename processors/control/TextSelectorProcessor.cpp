/*
 * Keeps a resizable list of named entries and publishes the index of the selected one as a float
 * on a control output. rebuildTextSelectorState caches the parameter pointers, the entry count and
 * the range of "value"; the other methods work from these, so it has to run again when the list
 * changes. A selection made in the editor or sent back through the linked output is set on "value"
 * and dispatched, and the change callbacks do the publishing. The display text is the chosen
 * entry's text, placed into the statement if that has a placeholder.
 */
#include "processors/control/TextSelectorProcessor.h"

#include "engine/NodeNames.h"
#include "processors/control/ControlValueLimits.h"
#include "processors/control/GroupEntryParameters.h"
#include "processors/utility/ModuleSupport.h"

#include <algorithm>

namespace Quorvane::Nimbrel::Processors
{

namespace
{
    const std::string selectorValuesGroup = "values";
    const std::string selectorNameKey = "name";

    // Gives 0 for an empty list too, because std::clamp needs an upper bound that is not below the
    // lower one.
    std::int32_t highestIndex (std::int32_t count) noexcept { return std::max (0, count - 1); }
}

TextSelectorProcessor::TextSelectorProcessor (Loomwork::Graph* owner) : NodeProcessor (owner) {}

// Publishes on connection so that a new peer need not wait for the next change.
void TextSelectorProcessor::onConnected (std::shared_ptr<Node>, Uuid) { publishSelection (Loomwork::ChangeOrigin::controlSource); }
void TextSelectorProcessor::onDisconnected (std::shared_ptr<Node>, Uuid) {}
void TextSelectorProcessor::onDispatch (Loomwork::Graph*, const std::optional<Pin>&, std::any&) {}
bool TextSelectorProcessor::allowsMultipleConnections() const { return true; }
std::string TextSelectorProcessor::displayName() const { return "TextSelector"; }
std::string TextSelectorProcessor::typeName() const { return std::string (registeredTypeName); }

std::optional<std::pair<std::int32_t, std::int32_t>> TextSelectorProcessor::preferredEditorSize() const
{
    return std::pair<std::int32_t, std::int32_t> { 180, 150 };
}

void TextSelectorProcessor::createPins()
{
    const auto outputGroup = addPinGroup (Loomwork::PinSide::output, "output", "Output", false, Loomwork::PinKind::parameter, true, 1, 1);
    output.declareIn (*this, outputGroup);
}

void TextSelectorProcessor::createParameters()
{
    addTextParameter ("statement", "20-char", "%s");
    addTextParameter ("shortName", "8-char", "selector");
    // The range given here is provisional: the rebuild at the end of this method sets it from the
    // entry count.
    addIntParameter ("value", "value", 0, 1, 0, false);

    Loomwork::ParameterDescriptor name;
    name.type = Loomwork::ParameterType::textValue;
    name.textDefault = "Item";

    Loomwork::VariableGroupDescriptor group;
    group.name = selectorValuesGroup;
    group.displayName = "Values";
    group.instancePrefix = "value";
    group.minimum = 1;
    group.maximum = maximumEntries;
    group.defaultCount = 2;
    group.step = 1;
    group.userResizable = true;
    group.templates.push_back (entryParameterTemplate (selectorNameKey, "value", std::move (name), false));
    addVariableGroup (std::move (group));

    // Has to come last, since it looks up the parameters and the group added above.
    rebuildTextSelectorState();
}

void TextSelectorProcessor::rebuildTextSelectorState()
{
    statementParameter = findParameter ("statement");
    auto* value = findParameter ("value");
    // Release here pairs with the acquire loads elsewhere: a thread that sees the pointer also
    // sees what was written to the parameter before this store.
    valueParameter.store (value, std::memory_order_release);

    const auto found = groupEntryParameters (*this, selectorValuesGroup, selectorNameKey);
    names.assign (found.begin(), found.end());
    // Keeps at least one slot, a null one when the group is empty, so that count - 1 never becomes
    // a maximum of -1.
    names.resize (std::max<std::size_t> (names.size(), 1), nullptr);
    const auto count = static_cast<std::int32_t> (names.size());

    if (value != nullptr)
    {
        // The range follows the list first, so that the setter holds the selection to it.
        value->type = Loomwork::ParameterType::integerValue;
        value->intMinimum = 0;
        value->intMaximum = count - 1;
        value->minimum = 0.0f;
        value->maximum = static_cast<float> (count - 1);
        // Setting the value to itself pulls an old selection into the new range: 4 becomes 2 once
        // three entries remain.
        value->setIntValue (value->intValue);
    }

    entries.store (count, std::memory_order_relaxed);
}

std::int32_t TextSelectorProcessor::selectedValueIndex() const noexcept
{
    const auto* value = valueParameter.load (std::memory_order_acquire);

    if (value == nullptr)
        return 0;

    // Clamped again on reading, because the value and the count are separate atomics and a reader
    // may catch them at different moments of a rebuild.
    return std::clamp (value->intValue.load(), 0, highestIndex (entryCount()));
}

std::string TextSelectorProcessor::textSelectorValueText (std::int32_t index) const
{
    // Both upper bounds matter: names has a slot even for an empty group, and it can still hold
    // old entries when the group has shrunk but no rebuild has run.
    if (index < 0 || static_cast<std::size_t> (index) >= names.size() || index >= variableGroupCount (selectorValuesGroup))
        return {};

    const auto* name = names[static_cast<std::size_t> (index)];
    return name != nullptr ? name->textValue : std::string {};
}

namespace
{
    // printf's flags that make sense for a text; a space is left out, so "50% sure" stays words.
    bool isStatementFlag (char c) noexcept
    {
        return c == '-' || c == '+' || c == '#' || c == '0';
    }

    bool isStatementDigit (char c) noexcept
    {
        return c >= '0' && c <= '9';
    }

    // The length of a placeholder at `start` ("%s", or "%" with flags and a width before the
    // "s", such as "%-10s"), or 0 when none starts there. The width is not applied: the display
    // line shows the entry's text as it is.
    std::size_t statementPlaceholderLength (std::string_view statement, std::size_t start) noexcept
    {
        // Needs start to be inside the statement, which the loop in formatStatement guarantees.
        if (statement[start] != '%')
            return 0;

        auto end = start + 1;
        // Flags are taken before digits, so "%-10s" matches with length 5, while "%10-s" gives 0
        // and stays plain text.
        while (end < statement.size() && isStatementFlag (statement[end]))
            ++end;
        while (end < statement.size() && isStatementDigit (statement[end]))
            ++end;

        return end < statement.size() && statement[end] == 's' ? end + 1 - start : 0;
    }
} // namespace

// Copies the statement from left to right, so inserted text is not scanned again and a "%s" inside
// valueText stays as it is. "Amp: %s" with "Lead" gives "Amp: Lead". Without a placeholder the
// result is nullopt, even if a "%%" was reduced.
std::optional<std::string> TextSelectorProcessor::formatStatement (std::string_view statement, std::string_view valueText)
{
    std::string formatted;
    bool substituted = false;

    for (std::size_t i = 0; i < statement.size(); ++i)
    {
        // A percent sign at the very end sees '\0' here and is copied as text.
        const auto next = i + 1 < statement.size() ? statement[i + 1] : '\0';

        // "%s" (with printf-style flags and width, as in "%-10s") stands for the value and "%%"
        // for a percent sign; any other "%" is plain text, so "50% gain: %s" keeps its words.
        if (const auto placeholder = statementPlaceholderLength (statement, i); placeholder != 0)
        {
            formatted += valueText;
            substituted = true;
            // The loop's own ++i makes the last step: for "%-10s" i moves by 4 here and by 1
            // there.
            i += placeholder - 1;
        }
        else if (statement[i] == '%' && next == '%')
        {
            formatted += '%';
            // Skipping the second sign keeps "%%s" from being read as a placeholder; it comes out
            // as the characters "%s".
            ++i;
        }
        else
        {
            formatted += statement[i];
        }
    }

    return substituted ? std::optional<std::string> (std::move (formatted)) : std::nullopt;
}

std::string TextSelectorProcessor::textSelectorDisplayText() const
{
    auto chosen = textSelectorValueText (selectedValueIndex());

    if (statementParameter == nullptr || statementParameter->textValue.empty())
        return chosen;

    // A statement without a placeholder is dropped: "Mode" with the entry "Lead" shows just
    // "Lead".
    return formatStatement (statementParameter->textValue, chosen).value_or (chosen);
}

void TextSelectorProcessor::setSelectedValueIndex (std::int32_t index)
{
    auto* value = valueParameter.load (std::memory_order_acquire);

    if (value == nullptr)
        return;

    // With three entries, 7 selects index 2 and -1 selects 0; the setter's result decides whether
    // a change is dispatched.
    if (value->setIntValue (std::clamp (index, 0, highestIndex (entryCount()))))
        dispatchParameterChange (value, Loomwork::ChangeOrigin::userEdit);
}

void TextSelectorProcessor::publishSelection (std::int32_t origin) const noexcept
{
    // Without this test a connection made before the parameter is found would send out index 0.
    if (valueParameter.load (std::memory_order_acquire) != nullptr)
        output.publish (origin, static_cast<float> (selectedValueIndex()));
}

void TextSelectorProcessor::onParameterChanged (Loomwork::Parameter* parameter, std::int32_t origin)
{
    if (parameter == nullptr || parameter != valueParameter.load (std::memory_order_acquire))
        return;

    // Host automation keeps its origin; any other origin, a user edit included, goes out as
    // controlSource.
    publishSelection (origin == Loomwork::ChangeOrigin::hostAutomation ? origin : Loomwork::ChangeOrigin::controlSource);
}

// Folds a batch into at most one publish of the current selection, marked as host automation if at
// least one of the changes to "value" came from the host.
void TextSelectorProcessor::onParametersChanged (const ParameterChange* changes, std::size_t count)
{
    const auto* value = valueParameter.load (std::memory_order_acquire);
    bool selectionChanged = false, fromHost = false;

    for (std::size_t i = 0; i < count; ++i)
    {
        // The null test keeps a null entry from matching while the value parameter itself is still
        // unset.
        if (changes[i].parameter == nullptr || changes[i].parameter != value)
            continue;

        selectionChanged = true;
        fromHost = fromHost || changes[i].origin == Loomwork::ChangeOrigin::hostAutomation;
    }

    if (selectionChanged)
        publishSelection (fromHost ? Loomwork::ChangeOrigin::hostAutomation : Loomwork::ChangeOrigin::controlSource);
}

void TextSelectorProcessor::onStructuralParameterChanged (const std::string& groupName)
{
    if (groupName != selectorValuesGroup)
        return;

    // The rebuild goes first because publishing clamps the selection to the count it stores.
    rebuildTextSelectorState();
    publishSelection (Loomwork::ChangeOrigin::controlSource);
}

void TextSelectorProcessor::refreshDerivedValues()
{
    rebuildTextSelectorState();
    publishSelection (Loomwork::ChangeOrigin::controlSource);
}

// Works against the usual direction: a value set at the linked output picks the entry. With two
// entries 1.6 rounds to 2 and is held to 1, and a negative value picks 0.
void TextSelectorProcessor::onLinkedParameterChanged (Uuid outputPinId, float value)
{
    auto* selection = valueParameter.load (std::memory_order_acquire);

    if (selection == nullptr || ! output.isPin (outputPinId))
        return;

    // Halves round away from zero; NaN reads as the lowest value and so chooses the first entry.
    const auto rounded = Loomwork::roundToInt32 (value);
    const auto index = rounded < 0 ? 0 : std::min (rounded, highestIndex (entryCount()));

    if (selection->setIntValue (index))
        dispatchParameterChange (selection, Loomwork::ChangeOrigin::controlSource);
}

std::optional<float> TextSelectorProcessor::readControlOutput (Uuid pinId) const
{
    if (! output.isPin (pinId))
        return std::nullopt;

    // Read from the parameter rather than from the last published value, so it does not depend on
    // an earlier publish.
    return static_cast<float> (selectedValueIndex());
}

std::shared_ptr<Loomwork::NodeProcessor> TextSelectorProcessor::clone() const
{
    auto copy = std::make_shared<TextSelectorProcessor> (ownerGraph);
    Loomwork::initialiseNewNode (*copy);
    // The group is resized before the copying so that each source entry has a counterpart to
    // receive its text.
    copy->resizePinGroup (selectorValuesGroup, variableGroupCount (selectorValuesGroup));

    for (const auto* key : { "statement", "shortName", "value" })
        copyParameterValue (*this, key, *copy);

    copyGroupEntryValues (*this, *copy, selectorValuesGroup, selectorNameKey);

    // Runs after the resize and the copying, so that the cached pointers, count and range describe
    // the copy's own parameters.
    copy->rebuildTextSelectorState();
    finishClone (*this, *copy);
    return copy;
}

} // namespace Quorvane::Nimbrel::Processors
