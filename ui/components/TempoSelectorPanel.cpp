/*
 * Shows a tempo module's settings in JUCE controls and writes edits back as parameter changes.
 * Values reach the controls through refreshShown, which compares them with those last shown and
 * sets `updating` while it writes. Edits arrive in the listener callbacks, which return early
 * while that flag is set. Each commit reads the old value, stores the new one and hands both to
 * the graph view. A forced refresh then replaces whatever was typed with what the module really
 * holds.
 */
#include "ui/components/TempoSelectorPanel.h"

#include "processors/tempo/TempoSelectorProcessor.h"
#include "ui/components/EditorParameterHandOff.h"
#include "ui/components/NumberTexts.h"
#include "ui/components/PanelParameterAccess.h"
#include "ui/components/TempoDivisionTexts.h"
#include "ui/components/ThemeColourConversion.h"
#include "ui/graph_view/GraphViewComponent.h"

#include <array>
#include <utility>

namespace Quorvane::Nimbrel::UI
{

namespace
{
    constexpr const char* tempoMsecKey = "msec";
    constexpr const char* tempoModeKey = "mode";
    constexpr const char* tempoNumeratorKey = "divisionNumerator";
    constexpr const char* tempoDenominatorKey = "divisionDenominator";
    constexpr float tempoFallbackMs = 250.0f;
    constexpr int tempoMargin = 8;


    void styleTempoTextEditor (juce::TextEditor& editor, const GraphViewTheme& theme)
    {
        editor.setColour (juce::TextEditor::backgroundColourId, toColour (theme.cNodeBackground).brighter (0.08f));
        editor.setColour (juce::TextEditor::outlineColourId, toColour (theme.cNodeOutline).withAlpha (0.35f));
        editor.setColour (juce::TextEditor::focusedOutlineColourId, toColour (theme.cNodeOutlineSelected));
        editor.setColour (juce::TextEditor::textColourId, toColour (theme.cStatusText));
    }
} // namespace

TempoSelectorPanel::TempoSelectorPanel (Processors::TempoSelectorProcessor& owner, const GraphViewTheme& themeToCopy)
    : module (&owner), theme (themeToCopy)
{
    // The filter works on single characters, so "-" or "1.2.3" can still be typed;
    // commitTypedMilliseconds makes a number of them.
    msecEditor.setInputRestrictions (16, "0123456789.-");
    msecEditor.setJustification (juce::Justification::centredLeft);
    msecEditor.addListener (this);
    // JUCE does not pass a child's mouse events on to its parent. Listening to the controls,
    // nested children included, is what lets a double click on any of them reach mouseDoubleClick.
    msecEditor.addMouseListener (this, true);
    styleTempoTextEditor (msecEditor, theme);
    addAndMakeVisible (msecEditor);

    modeBox.setJustificationType (juce::Justification::centredLeft);
    // Item ids are the mode plus 1, because JUCE reserves id 0 for "nothing selected";
    // comboBoxChanged takes the 1 off again.
    for (int mode = 0; mode < static_cast<int> (tempoModeNames.size()); ++mode)
        modeBox.addItem (tempoModeNames[static_cast<std::size_t> (mode)], mode + 1);
    modeBox.addListener (this);
    modeBox.addMouseListener (this, true);
    addAndMakeVisible (modeBox);

    divisionBox.setJustificationType (juce::Justification::centredLeft);
    divisionBox.setEditableText (true);
    // The ids of these items are not read back. commitDivisionText parses the box's text, so a
    // chosen preset and a typed division take the same path.
    for (std::size_t i = 0; i < tempoDivisionPresets.size(); ++i)
        divisionBox.addItem (formatTempoDivision (tempoDivisionPresets[i].numerator, tempoDivisionPresets[i].denominator),
                             static_cast<int> (i) + 1);
    divisionBox.addListener (this);
    divisionBox.addMouseListener (this, true);
    addAndMakeVisible (divisionBox);

    statusLabel.setJustificationType (juce::Justification::centredLeft);
    statusLabel.setColour (juce::Label::textColourId, toColour (theme.cPanelText).withAlpha (0.78f));
    statusLabel.addMouseListener (this, true);
    addAndMakeVisible (statusLabel);

    // Forced, so the controls are filled even where the module's values equal the initial shown
    // ones, such as mode 0.
    refreshShown (true);
}

TempoSelectorPanel::~TempoSelectorPanel()
{
    // The controls are members and are destroyed after this body, so they are detached first and
    // cannot call into a panel that is being taken down.
    msecEditor.removeListener (this);
    modeBox.removeListener (this);
    divisionBox.removeListener (this);
}

void TempoSelectorPanel::paint (juce::Graphics& g) { g.fillAll (toColour (theme.cNodeBackground)); }

void TempoSelectorPanel::resized()
{
    const auto bounds = getLocalBounds();
    const int x = bounds.getX() + tempoMargin, y = bounds.getY() + tempoMargin;
    // Each size below is cut to what the earlier ones left, so none goes negative. With a height
    // of 60, 44 remain inside the margins: row 1 takes 26, the gap 7, the division box the last
    // 11, and the status label gets 0.
    const int width = std::max (bounds.getWidth() - 2 * tempoMargin, 0);
    const int height = std::max (bounds.getHeight() - 2 * tempoMargin, 0);

    const int row1 = std::min (height, 26);
    const int editorWidth = std::min (width, 76);
    const int gap1 = std::min (width - editorWidth, 6);
    msecEditor.setBounds (x, y, editorWidth, row1);
    modeBox.setBounds (x + editorWidth + gap1, y, width - editorWidth - gap1, row1);

    const int gap2 = std::min (height - row1, 7);
    const int y2 = y + row1 + gap2;
    const int rest = height - row1 - gap2;
    const int row2 = std::min (rest, 26);
    divisionBox.setBounds (x, y2, width, row2);

    const int gap3 = std::min (rest - row2, 5);
    statusLabel.setBounds (x, y2 + row2 + gap3, width, std::min (rest - row2 - gap3, 20));
}

juce::String TempoSelectorPanel::periodText (int mode, float periodMs)
{
    return mode != 0 ? "=" + formatNumberTrimmed (6, periodMs) + " ms" : juce::String ("manual ms");
}

int TempoSelectorPanel::currentMode() const { return panelInt (module, tempoModeKey, 0); }

void TempoSelectorPanel::refreshShown (bool force)
{
    const auto mode = currentMode();
    const auto division = module->storedDivision();
    const auto divisionText = formatTempoDivision (division.numerator, division.denominator);
    const auto manualMs = panelFloat (module, tempoMsecKey, tempoFallbackMs);
    const auto periodMs = module->currentMilliseconds();

    // Besides saving work, this early return protects typing: a periodic refresh with unchanged
    // values must not replace half-typed text in a field. The floats are compared exactly, so any
    // change at all gets through.
    if (! force && manualMs == shownManualMs && mode == shownMode && divisionText == shownDivisionText
        && periodMs == shownPeriodMs)
        return;

    // Set until the function returns, so a notice caused by the writes below is not taken for a
    // user's edit.
    const juce::ScopedValueSetter<bool> writing (updating, true);
    // In a note mode the field shows the computed period while the stored manual milliseconds stay
    // as they are. Exactly one of this field and the division box is enabled, depending on the
    // mode.
    msecEditor.setText (formatNumberTrimmed (6, mode != 0 ? periodMs : manualMs), false);
    msecEditor.setEnabled (mode == 0);
    modeBox.setSelectedId (mode + 1, juce::dontSendNotification);
    divisionBox.setText (divisionText, juce::dontSendNotification);
    divisionBox.setEnabled (mode != 0);
    statusLabel.setText (periodText (mode, periodMs), juce::dontSendNotification);

    shownManualMs = manualMs;
    shownMode = mode;
    shownDivisionText = divisionText;
    shownPeriodMs = periodMs;
}

void TempoSelectorPanel::mouseDoubleClick (const juce::MouseEvent&)
{
    const char* keys[] { tempoMsecKey, tempoModeKey, tempoNumeratorKey, tempoDenominatorKey };

    // The hook changes parameters without going through the controls, so they are refreshed here.
    if (runParameterHookFromComponent (getParentComponent(), module, keys, 4))
        refreshShown (true);
}

// Typed milliseconds count only in the manual mode; the parameter holds them to 0..60000, and text
// that does not start with a number reads as 0.
void TempoSelectorPanel::commitTypedMilliseconds (juce::TextEditor& editor)
{
    // The mode test matters because in a note mode the field holds the computed period, which
    // would otherwise overwrite the manual milliseconds.
    if (updating || &editor != &msecEditor || currentMode() != 0)
        return;

    const auto before = panelParameterVar (module, tempoMsecKey);
    setPanelFloat (module, tempoMsecKey, static_cast<float> (msecEditor.getText().getDoubleValue()));
    // The new value is read back from the parameter, so the edit records what was kept: 60000
    // after typing 75000.
    submitEditorParameterChange (getParentComponent(), tempoMsecKey, before, panelParameterVar (module, tempoMsecKey));
    // Forced, because typing "250.00" over a stored 250 changes no value, and an unforced refresh
    // would leave the typed form standing.
    refreshShown (true);
}

void TempoSelectorPanel::comboBoxChanged (juce::ComboBox* box)
{
    if (updating)
        return;

    if (box == &modeBox)
    {
        const auto before = panelParameterVar (module, tempoModeKey);
        setPanelInt (module, tempoModeKey, modeBox.getSelectedId() - 1);
        submitEditorParameterChange (getParentComponent(), tempoModeKey, before, panelParameterVar (module, tempoModeKey));
    }
    else if (box == &divisionBox && currentMode() != 0)
    {
        commitDivisionText();
    }

    // Forced for text that did not parse: after "1/4x" the stored division is unchanged, and only
    // a forced refresh puts its text back in the box.
    refreshShown (true);
}

// Both division parameters change together, as one edit.
void TempoSelectorPanel::commitDivisionText()
{
    const auto division = parseTempoDivisionText (divisionBox.getText().toStdString());

    if (! division)
        return;

    // The old values must be taken before the setIntValue calls below, as undo returns to them.
    const auto numeratorBefore = panelParameterVar (module, tempoNumeratorKey);
    const auto denominatorBefore = panelParameterVar (module, tempoDenominatorKey);
    auto* numerator = panelParameter (module, tempoNumeratorKey);
    auto* denominator = panelParameter (module, tempoDenominatorKey);
    const bool numeratorMoved = numerator != nullptr && numerator->setIntValue (division->numerator);
    const bool denominatorMoved = denominator != nullptr && denominator->setIntValue (division->denominator);

    // Announced only after both numbers are set, so a reaction to the numerator already reads the
    // new denominator as well.
    if (numeratorMoved)
        module->dispatchParameterChange (numerator, Loomwork::ChangeOrigin::userEdit);
    if (denominatorMoved)
        module->dispatchParameterChange (denominator, Loomwork::ChangeOrigin::userEdit);

    const auto placement = findEditorPlacement (getParentComponent());

    // By now the parameters are set and announced; without a view only the hand-over of the edit
    // is left out.
    if (placement.view == nullptr)
        return;

    // Both pairs are handed over even if one number stayed the same, so the division is undone as
    // a whole.
    placement.view->submitNodeParameterChanges (
        placement.node,
        { { tempoNumeratorKey, numeratorBefore, panelParameterVar (module, tempoNumeratorKey) },
          { tempoDenominatorKey, denominatorBefore, panelParameterVar (module, tempoDenominatorKey) } },
        false);
}

} // namespace Quorvane::Nimbrel::UI
