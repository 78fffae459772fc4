// The inspector's parameter rows: building them from the module's declaration, grouping those of
// user-resizable variable groups under their entries, and turning each edit into a before/after
// pair for the editor's undo history (or, without one, writing it straight into the parameter).

#include "ui/components/InspectorPanel.h"

#include "engine/NodeProcessor.h"
#include "ui/components/NodeComponent.h"
#include "ui/components/NumberTexts.h"
#include "ui/components/ThemeColourConversion.h"
#include "ui/components/UiFont.h"
#include "ui/graph_view/ParameterGraphActions.h"

#include <algorithm>
#include <cstdlib>
#include <limits>
#include <unordered_map>

namespace Quorvane::Nimbrel::UI
{

namespace
{
    constexpr int shownDecimals = 6;

    // Reads as strtol reads: leading blanks and a sign, digits up to the first other character,
    // 0 when no digit comes first; saturated into 32 bits.
    int readLeadingInteger (const juce::String& text)
    {
        const auto utf8 = text.toStdString();
        // "-12abc" gives -12 and "abc" gives 0. Where long has 64 bits, "99999999999" is read in
        // full and the clamp brings it to 2147483647; a plain cast would yield an unrelated
        // number.
        const auto number = std::strtol (utf8.c_str(), nullptr, 10);
        return static_cast<int> (std::clamp<long> (number, std::numeric_limits<int>::min(), std::numeric_limits<int>::max()));
    }

    // `step`: the module's step for this parameter (`shownParameterStep`), 0 for none.
    juce::String describeParameterValue (const Loomwork::Parameter& parameter, float step)
    {
        switch (parameter.type)
        {
            case Loomwork::ParameterType::floatValue:
                return formatParameterValue (parameter.value, step, parameter.minimum.load(), parameter.maximum.load());
            case Loomwork::ParameterType::toggleValue: return parameter.boolValue.load() ? "true" : "false";
            case Loomwork::ParameterType::textValue: return juce::String (juce::CharPointer_UTF8 (parameter.textValue.c_str()));
            case Loomwork::ParameterType::integerValue:
            case Loomwork::ParameterType::choiceValue: break;
        }
        // Integers and choices share this path; a choice reads as its stored number, not as its
        // option's label.
        return juce::String (parameter.intValue.load());
    }

    juce::String rangeText (const Loomwork::Parameter& parameter, bool maximum)
    {
        // Integer parameters keep their bounds in separate fields, so the float bounds would be
        // the wrong ones to show for them.
        if (parameter.type == Loomwork::ParameterType::integerValue)
            return juce::String (maximum ? parameter.intMaximum : parameter.intMinimum);
        return formatNumberTrimmed (shownDecimals, maximum ? parameter.maximum.load() : parameter.minimum.load());
    }

    // Writes a value into the live parameter and tells the module and the graph, as every direct
    // edit of the interface does.
    void writeParameterDirectly (Loomwork::NodeProcessor& module, Loomwork::Parameter& parameter, const juce::var& value)
    {
        // Each setter reports whether the stored value moved, and listeners are told only then.
        // Text has no setter here, so it is compared by hand to get the same behaviour.
        bool changed = false;
        switch (parameter.type)
        {
            case Loomwork::ParameterType::floatValue:
                changed = parameter.setFloatValue (static_cast<float> (static_cast<double> (value)));
                break;
            case Loomwork::ParameterType::toggleValue:
                changed = parameter.setBoolValue (static_cast<bool> (value));
                break;
            case Loomwork::ParameterType::integerValue:
            case Loomwork::ParameterType::choiceValue:
                changed = parameter.setIntValue (static_cast<int> (value));
                break;
            case Loomwork::ParameterType::textValue:
                if (auto text = value.toString().toStdString(); text != parameter.textValue)
                {
                    parameter.textValue = std::move (text);
                    changed = true;
                }
                break;
        }
        if (changed)
            module.dispatchParameterChange (&parameter, Loomwork::ChangeOrigin::userEdit);
    }
} // namespace

//==============================================================================
void InspectorPanel::addRowLabel (juce::Label& label, const juce::String& text, juce::Colour colour, float height)
{
    label.setText (text, juce::dontSendNotification);
    label.setColour (juce::Label::textColourId, colour);
    label.setFont (makeUiFont (height));
    label.setJustificationType (juce::Justification::centredLeft);
    content.addAndMakeVisible (label);
}

Loomwork::Parameter* InspectorPanel::findShownParameter (const std::string& key) const
{
    // Looks the parameter up afresh on each call, so handlers hold a key instead of a pointer
    // across edits. An empty panel, an empty key and an unknown key all give null.
    return processor != nullptr && ! key.empty() ? processor->findParameter (key) : nullptr;
}

void InspectorPanel::buildParameterRows (Loomwork::NodeProcessor* module)
{
    // Clearing comes before the early return, so a module without parameters also loses the rows
    // of the one shown before.
    clearRows();
    if (module == nullptr || module->parameters.empty())
        return;

    // Rows follow the declared order rather than that of the parameter container. Keys that
    // resolve to nothing and hidden parameters get no row.
    for (const auto& key : module->parameterOrder)
    {
        const auto* parameter = module->findParameter (key);
        if (parameter != nullptr && parameter->visible)
            content.parameterRows.push_back (makeParameterRow (key, *parameter));
    }

    // Runs last because it only sorts pointers to the finished rows; the rows stay owned by
    // parameterRows.
    groupParameterRows (*module);
}

std::unique_ptr<ParameterRow> InspectorPanel::makeParameterRow (const std::string& key, const Loomwork::Parameter& parameter)
{
    const auto heading = toColour (theme->cPanelAccent);
    const auto dim = toColour (theme->cPanelTextDim);
    const auto text = toColour (theme->cPanelText);
    const auto valueBackground = toColour (theme->cPanelBackground).brighter (0.18f);

    auto row = std::make_unique<ParameterRow>();
    row->key = key;

    // A parameter "cutoff" with the display name "Cutoff" is titled "Cutoff (cutoff)"; without a
    // display name the key stands alone.
    const auto title = parameter.displayName.empty() ? juce::String (key) : juce::String (parameter.displayName) + " (" + juce::String (key) + ")";
    addRowLabel (row->titleLabel, title, heading.withAlpha (0.85f), 11.5f);

    const bool numeric = parameter.type == Loomwork::ParameterType::floatValue || parameter.type == Loomwork::ParameterType::integerValue;
    // For toggles, choices and texts the three range labels are still added but empty, so each
    // kind of row keeps the same height in the layout.
    addRowLabel (row->minLabel, numeric ? "min: " + rangeText (parameter, false) : juce::String(), dim, 11.0f);
    addRowLabel (row->maxLabel, numeric ? "max: " + rangeText (parameter, true) : juce::String(), dim, 11.0f);
    addRowLabel (row->unitLabel, numeric ? "unit: " + (parameter.unit.empty() ? juce::String ("-") : juce::String (parameter.unit))
                                         : juce::String(),
                 dim, 11.0f);
    addRowLabel (row->captionLabel, "Value:", dim, 11.0f);

    const auto type = parameter.type;
    // The type picks a single editor: a toggle, a combo box, or the editable label for floats,
    // integers and texts. Whichever is made is registered below under the parameter's key.
    if (type == Loomwork::ParameterType::toggleValue)
    {
        row->toggle = std::make_unique<juce::ToggleButton>();
        // The state is set without a notification, so filling in the row never counts as an edit.
        row->toggle->setToggleState (parameter.boolValue.load(), juce::dontSendNotification);
        auto* button = row->toggle.get();
        // The raw button pointer stays good for as long as the callback can run, since the
        // callback is stored in that same button. The key is captured by value because the
        // parameter may be looked up much later.
        row->toggle->onClick = [this, key, button] { toggleClicked (key, *button); };
        content.addAndMakeVisible (*row->toggle);
    }
    else if (type == Loomwork::ParameterType::choiceValue)
    {
        row->combo = std::make_unique<juce::ComboBox>();
        row->combo->setJustificationType (juce::Justification::centredLeft);
        // Combo ids start at 1 because JUCE uses 0 for no selection. The option at index 2 gets id
        // 3, and comboChanged subtracts the 1 again. If no option has the current value, selected
        // stays 0 and the box shows no choice.
        int selected = 0;
        for (std::size_t k = 0; k < parameter.options.size(); ++k)
        {
            const auto& option = parameter.options[k];
            const auto id = static_cast<int> (k) + 1;
            row->combo->addItem (juce::String (option.label) + " (" + juce::String (option.value) + ")", id);
            if (option.value == parameter.intValue.load())
                selected = id;
        }
        // Selecting silently, and before onChange is set, keeps the rebuild from reporting a user
        // edit.
        row->combo->setSelectedId (selected, juce::dontSendNotification);
        auto* combo = row->combo.get();
        row->combo->onChange = [this, key, combo] { comboChanged (key, *combo); };
        content.addAndMakeVisible (*row->combo);
    }
    else
    {
        auto& label = row->valueLabel;
        addRowLabel (label, describeParameterValue (parameter, processor != nullptr ? shownParameterStep (*processor, key) : 0.0f),
                     text, 12.0f);
        label.setColour (juce::Label::backgroundColourId, valueBackground);
        label.setColour (juce::Label::backgroundWhenEditingColourId, valueBackground.brighter (0.15f));
        label.setColour (juce::Label::textWhenEditingColourId, juce::Colours::white);
        // A double click opens the editor, a single click does not. The last false makes losing
        // the focus commit the text instead of discarding it.
        label.setEditable (false, true, false);
        label.onEditorShow = [this, key] { beginLabelEdit (key); };
        // Capturing the label by reference works because the row lives on the heap: moving the
        // unique_ptr into parameterRows does not move the label.
        label.onEditorHide = [this, key, &label] { commitLabelEdit (key, label); };
    }
    registerControl (&row->valueControl(), key);
    return row;
}

void InspectorPanel::groupParameterRows (Loomwork::NodeProcessor& module)
{
    content.ungroupedRows.clear();
    content.groupSections.clear();

    // Holds the rows that have no place yet. A row is erased as it is placed, so it cannot appear
    // twice, and what remains after the groups is laid out as ungrouped.
    std::unordered_map<std::string, ParameterRow*> unplaced;
    for (const auto& row : content.parameterRows)
        unplaced.emplace (row->key, row.get());

    for (const auto& groupName : module.variableGroupOrder)
    {
        const auto found = module.variableGroups.find (groupName);
        // Rows of a group that users cannot resize stay in the unplaced map and end up among the
        // ungrouped ones.
        if (found == module.variableGroups.end() || ! found->second.userResizable)
            continue;

        const auto& group = found->second;
        auto section = std::make_unique<GroupSection>();
        section->groupName = groupName;
        section->headerLabel.setText (juce::String (group.displayName).toUpperCase(), juce::dontSendNotification);

        const auto count = static_cast<int> (group.entries.size());
        for (int i = 0; i < count; ++i)
        {
            const auto& groupEntry = group.entries[static_cast<std::size_t> (i)];
            auto entry = std::make_unique<GroupEntry>();
            entry->instance = groupEntry.instanceId;
            entry->position = i;

            // The group's templates set the order of rows within an entry, and each entry maps a
            // template key to the key of its own parameter. Members that are not parameters have
            // no row here.
            for (const auto& member : group.templates)
            {
                if (member.isParameter == 0)
                    continue;
                const auto key = groupEntry.parameterKeys.find (member.key);
                if (key == groupEntry.parameterKeys.end())
                    continue;
                // A hidden parameter is missing from the map, so the entry simply has one row
                // fewer.
                if (const auto row = unplaced.find (key->second); row != unplaced.end())
                {
                    entry->rows.push_back (row->second);
                    unplaced.erase (row);
                }
            }

            // An entry with no visible row has nowhere to put its buttons and is left out. The
            // others keep their index in the full list, so i still names the right entry for an
            // edit.
            if (entry->rows.empty())
                continue;

            auto* modulePointer = &module;
            // With three entries, a minimum of 1 and a maximum of 4, each shown entry gets both
            // buttons. At four entries the insert button is not made, and at one the remove button
            // is not, so the limits show in the row itself.
            if (count < group.maximum)
            {
                entry->insertButton = std::make_unique<juce::TextButton> ("+");
                entry->insertButton->onClick = [this, groupName, i, modulePointer]
                {
                    // Inserting goes behind the entry that was clicked: the button on entry 1 asks
                    // for position 2, while its remove button asks for position 1.
                    editVariableGroup (modulePointer, { VariableGroupEdit::Kind::insertAt, groupName, i + 1 });
                };
                content.addAndMakeVisible (*entry->insertButton);
            }
            if (group.minimum < count)
            {
                entry->removeButton = std::make_unique<juce::TextButton> ("-");
                entry->removeButton->onClick = [this, groupName, i, modulePointer]
                {
                    editVariableGroup (modulePointer, { VariableGroupEdit::Kind::removeAt, groupName, i });
                };
                content.addAndMakeVisible (*entry->removeButton);
            }
            section->entries.push_back (std::move (entry));
        }

        // The header label joins the content only after this test, so a group without visible
        // entries leaves no heading behind.
        if (section->entries.empty())
            continue;
        addRowLabel (section->headerLabel, section->headerLabel.getText(), toColour (theme->cPanelAccent), 11.0f);
        content.groupSections.push_back (std::move (section));
    }

    // Walks the declared order again, because the map has none, so the leftover rows keep the
    // module's sequence.
    for (const auto& key : module.parameterOrder)
    {
        const auto* parameter = module.findParameter (key);
        if (parameter != nullptr && ! parameter->visible)
            continue;
        if (const auto row = unplaced.find (key); row != unplaced.end())
        {
            content.ungroupedRows.push_back (row->second);
            unplaced.erase (row);
        }
    }
}

//==============================================================================
void InspectorPanel::beginLabelEdit (const std::string& key)
{
    // The value is noted as the editor opens, so the undo step leads back to it even if the
    // parameter moves while the user types.
    recordGestureStart (key);
    activeKey = key;
    refreshPinHighlights();
}

void InspectorPanel::commitLabelEdit (const std::string& key, juce::Label& label)
{
    // The parameter can be gone by the time the editor closes. Nothing is applied then, but the
    // active highlight is still ended below.
    const auto* before = findShownParameter (key);
    if (before != nullptr)
    {
        const auto text = label.getText();
        juce::var newValue;
        // Text goes through unchanged and integers use the strtol-like reader. For floats, "0.5
        // dB" gives 0.5 and text without a leading number gives 0, which the setter then fits into
        // the range.
        switch (before->type)
        {
            case Loomwork::ParameterType::textValue: newValue = text; break;
            case Loomwork::ParameterType::integerValue: newValue = readLeadingInteger (text); break;
            case Loomwork::ParameterType::floatValue:
            case Loomwork::ParameterType::toggleValue:
            case Loomwork::ParameterType::choiceValue: newValue = static_cast<double> (text.getFloatValue()); break;
        }
        applyParameterEdit (key, newValue);
    }

    // The label shows the value as the setter clamped it, or as the recorded edit applied it.
    if (const auto* parameter = findShownParameter (key))
        label.setText (describeParameterValue (*parameter, processor != nullptr ? shownParameterStep (*processor, key) : 0.0f),
                       juce::dontSendNotification);
    // Ends the highlight that beginLabelEdit started, whether or not the value changed.
    setActiveParameter (key, false);
}

void InspectorPanel::toggleClicked (const std::string& key, juce::ToggleButton& button)
{
    // The button has already flipped when this runs, but the parameter has not, so the value
    // before is still read correctly from the parameter.
    recordGestureStart (key);
    applyParameterEdit (key, button.getToggleState());
}

void InspectorPanel::comboChanged (const std::string& key, juce::ComboBox& combo)
{
    if (processor != nullptr)
    {
        // No selection has id 0 and becomes -1, which the test below refuses. The upper bound
        // covers an option list that has become shorter than the one the box was filled from.
        const auto index = combo.getSelectedId() - 1;
        const auto* parameter = findShownParameter (key);
        if (index >= 0 && parameter != nullptr && index < static_cast<int> (parameter->options.size()))
        {
            // What is stored is the option's value, not its index: with the values 10, 20 and 40,
            // choosing the third applies 40.
            const auto value = parameter->options[static_cast<std::size_t> (index)].value;
            recordGestureStart (key);
            applyParameterEdit (key, value);
        }
    }
    // A choice also closes the popup, so the watch ends here and the timer has nothing left to do
    // for this combo.
    if (openCombo == &combo)
    {
        openCombo = nullptr;
        stopTimer();
    }
    setActiveParameter (key, false);
}

void InspectorPanel::recordGestureStart (const std::string& key)
{
    if (const auto* parameter = findShownParameter (key))
        gestureStartValues[key] = parameterValueToVar (parameter);
}

void InspectorPanel::applyParameterEdit (const std::string& key, const juce::var& newValue)
{
    auto* parameter = findShownParameter (key);
    if (parameter == nullptr)
        return;

    auto before = parameterValueToVar (parameter);
    // The start of the gesture, where one was recorded, takes precedence over the current value as
    // the undo target. It is used up even if the edit turns out to change nothing, so it cannot
    // leak into the next one.
    if (const auto stored = gestureStartValues.find (key); stored != gestureStartValues.end())
    {
        before = stored->second;
        gestureStartValues.erase (stored);
    }

    // The setters decide what the new value becomes: clamped into the range, a listed option.
    auto trial = *parameter;
    // Only the copy is changed. With a range of 0 to 1 and a start of 0.2, typing 5 gives a before
    // of 0.2 and an after of 1, while the live parameter still holds its old value.
    applyVarToParameter (&trial, newValue);
    const auto after = parameterValueToVar (&trial);

    // Entering the same value again, or one that is clamped back to it, stops here and makes no
    // undo step.
    if (! GraphEdits::parameterValueChanged (*parameter, { key, before, after }))
        return;

    // With a hook and a living node the write is left to the hook; writing here as well would
    // apply the edit twice. If the node component is gone, the edit still reaches the module
    // directly.
    if (auto* shown = getNodeComponent(); shown != nullptr && parameterEditHook)
    {
        parameterEditHook (shown, key, before, after);
        return;
    }
    // Passes on the value the setters settled on, not the raw input, so both routes use the same
    // result.
    writeParameterDirectly (*processor, *parameter, after);
}

//==============================================================================
void InspectorPanel::setRevealedKey (const std::string& key)
{
    revealedKey = key;

    const auto heading = toColour (theme->cPanelAccent);
    const auto text = toColour (theme->cPanelText);
    // Recolours all rows, not just the new one, so the row revealed before loses its highlight. A
    // key that matches no row leaves them all in their normal colours.
    for (const auto& row : content.parameterRows)
    {
        const bool lit = row->key == revealedKey;
        row->titleLabel.setColour (juce::Label::textColourId, lit ? text : heading.withAlpha (0.85f));
        row->titleLabel.setColour (juce::Label::backgroundColourId, lit ? heading.withAlpha (0.22f) : juce::Colours::transparentBlack);
        // A default juce::Colour is transparent black, so an unlit caption has no visible
        // background, like the title above it.
        row->captionLabel.setColour (juce::Label::backgroundColourId, lit ? heading.withAlpha (0.12f) : juce::Colour());
        row->valueLabel.setColour (juce::Label::outlineColourId, lit ? heading.brighter (0.55f) : juce::Colours::transparentBlack);
        row->titleLabel.repaint();
        row->captionLabel.repaint();
        row->valueLabel.repaint();
    }
}

} // namespace Quorvane::Nimbrel::UI
