/*
 * Lets the user edit a module's patch and manifest texts and controls when they reach the module.
 * Compile and Reset hand their texts to applyPdPatchUndoably, which makes one undoable graph edit
 * inside a view and goes straight to the module elsewhere; a compile that needs the user's
 * permission asks first and goes through allowAndCompilePdPatch. The way back is a timer that
 * polls the module: a new revision refills both boxes, and a new status or permission updates the
 * label and the Allow button. shownRevision records which revision the boxes were filled from.
 */
#include "ui/components/PdPatchEditor.h"

#include "processors/pd/PdManifest.h"
#include "processors/pd/PdPatchProcessor.h"
#include "processors/pd/PdPatchTrust.h"
#include "ui/components/EditorParameterHandOff.h"
#include "ui/components/ThemeColourConversion.h"
#include "ui/graph_view/GraphViewComponent.h"
#include "ui/graph_view/ModulePinsGraphAction.h"

#include <utility>

namespace Quorvane::Nimbrel::UI
{

namespace
{
    constexpr int pdEditorInset = 8;
    // Must hold the toggle, a 2-pixel gap and the button row: 20 + 2 + 28 = 50.
    constexpr int pdEditorFooterHeight = 50;
    constexpr int pdEditorToggleHeight = 20, pdEditorRowHeight = 28;
    constexpr int pdEditorCompileWidth = 92, pdEditorResetWidth = 72, pdEditorAllowWidth = 72;
    constexpr int pdEditorGap = 6, pdEditorStatusGap = 8;
    constexpr int pdEditorTitleHeight = 18, pdEditorTitleGap = 2;
    constexpr int pdEditorLeastPatchSection = 80;
    constexpr int pdEditorPollHz = 4;
    constexpr float pdEditorTextFontHeight = 12.0f, pdEditorStatusFontHeight = 11.0f;

    constexpr const char* pdEditorEditedAllowTooltip = "The boxes differ from the patch that came in: Compile runs your edited text, Allow only the text as it came.";

    constexpr int pdEditorBoxMargin = 22;   // title, the gap below it, and as much again at the bottom

    // A title and, 2 pixels below it, its text box, stacked in `section`.
    void placeSection (juce::Rectangle<int> section, juce::Label& title, juce::TextEditor& editor)
    {
        // Measured on the whole section, before the title is cut off: a section 124 high gives a
        // box of 102 and leaves 2 pixels free below it. Sections under 22 pixels get a box of
        // height 0.
        const int boxHeight = std::max (0, section.getHeight() - pdEditorBoxMargin);
        title.setBounds (section.removeFromTop (pdEditorTitleHeight));
        section.removeFromTop (pdEditorTitleGap);
        editor.setBounds (section.withHeight (std::min (boxHeight, section.getHeight())));
    }
} // namespace

// Returns a plain new object, so the caller takes ownership.
juce::Component* PdPatchEditor::create (Processors::PdPatchProcessor& module, const GraphViewTheme& theme)
{
    return new PdPatchEditor (module, theme);
}

PdPatchEditor::PdPatchEditor (Processors::PdPatchProcessor& module, const GraphViewTheme& viewTheme)
    : processor (module), theme (viewTheme)
{
    constrainer.setSizeLimits (420, 320, 1200, 1000);

    for (auto* title : { &patchTitle, &manifestTitle })
    {
        title->setFont (juce::Font (pdEditorTextFontHeight));
        title->setColour (juce::Label::textColourId, toColour (theme.cPanelAccent));
        addAndMakeVisible (*title);
    }

    styleTextEditor (patchEditor);
    styleTextEditor (manifestEditor);
    // Fills the boxes before the change handlers are attached; showModuleTexts sets the Allow
    // button's state itself.
    showModuleTexts();
    patchEditor.onTextChange = [this] { enableAllowForShownTexts(); };
    manifestEditor.onTextChange = [this] { enableAllowForShownTexts(); };

    preserveToggle.setColour (juce::ToggleButton::textColourId, toColour (theme.cNodeTextMuted).brighter (0.4f));
    preserveToggle.setToggleState (processor.preserveParameterPinsOnCompile.load(), juce::dontSendNotification);
    // Unlike the texts, this option reaches the module at the click, without waiting for Compile
    // and without an undo step.
    preserveToggle.onClick = [this] { processor.preserveParameterPinsOnCompile = preserveToggle.getToggleState(); };
    addAndMakeVisible (preserveToggle);

    compileButton.onClick = [this] { compileClicked(); };
    resetButton.onClick = [this] { resetClicked(); };
    addAndMakeVisible (compileButton);
    addAndMakeVisible (resetButton);
    allowButton.onClick = [this] { allowClicked(); };
    addChildComponent (allowButton);
    // Visible exactly while the patch is not allowed; showModuleStatus and timerCallback keep it
    // that way later.
    allowButton.setVisible (! processor.isPatchTrusted());

    statusLabel.setFont (juce::Font (pdEditorStatusFontHeight));
    statusLabel.setColour (juce::Label::textColourId, toColour (theme.cNodeTextMuted).brighter (0.3f));
    statusLabel.setText (processor.statusText(), juce::dontSendNotification);
    addAndMakeVisible (statusLabel);

    // Started last, when everything timerCallback touches has been set up.
    startTimerHz (pdEditorPollHz);
}

// Members are destroyed before the Timer base, so the timer is stopped here while the widgets it
// updates still exist.
PdPatchEditor::~PdPatchEditor() { stopTimer(); }

// Also adds the box as a visible child, so it is called once for each box. With Tab used as a
// character, the key types a tab instead of moving the focus.
void PdPatchEditor::styleTextEditor (juce::TextEditor& editor)
{
    editor.setMultiLine (true, true);
    editor.setReturnKeyStartsNewLine (true);
    editor.setTabKeyUsedAsCharacter (true);
    editor.setScrollbarsShown (true);
    editor.setFont (juce::Font (pdEditorTextFontHeight));
    editor.setColour (juce::TextEditor::backgroundColourId, toColour (theme.cNodeBackgroundTop).darker (0.15f));
    editor.setColour (juce::TextEditor::textColourId, toColour (theme.cStatusText));
    editor.setColour (juce::TextEditor::outlineColourId, toColour (theme.cNodeOutline));
    editor.setColour (juce::TextEditor::focusedOutlineColourId, toColour (theme.cPanelAccent));
    addAndMakeVisible (editor);
}

void PdPatchEditor::paint (juce::Graphics& g) { g.fillAll (toColour (theme.cNodeBackground)); }

// Every strip is taken from what remains, so a small editor squeezes the manifest section first
// and nothing ever gets a negative size.
void PdPatchEditor::resized()
{
    auto area = getLocalBounds().reduced (pdEditorInset);

    auto footer = area.removeFromBottom (pdEditorFooterHeight);
    preserveToggle.setBounds (footer.removeFromTop (pdEditorToggleHeight));
    footer.removeFromTop (2);
    auto row = footer.removeFromTop (pdEditorRowHeight);
    compileButton.setBounds (row.removeFromLeft (pdEditorCompileWidth));
    row.removeFromLeft (pdEditorGap);
    resetButton.setBounds (row.removeFromLeft (pdEditorResetWidth));
    // The button takes 6 + 72 = 78 pixels from the status line while it shows, so each change of
    // its visibility needs a new layout.
    if (allowButton.isVisible())
    {
        row.removeFromLeft (pdEditorGap);
        allowButton.setBounds (row.removeFromLeft (pdEditorAllowWidth));
    }
    row.removeFromLeft (pdEditorStatusGap);
    statusLabel.setBounds (row);

    area.removeFromBottom (pdEditorGap);
    // The patch gets half the height but at least 80, or all there is if that is less. An editor
    // of 420 by 320 leaves 248 here: the patch gets 124, the manifest 248 - 124 - 6 = 118. With
    // 100 left, the patch gets 80 and the manifest 14.
    const int patchHeight = std::min (area.getHeight(), std::max (pdEditorLeastPatchSection, area.getHeight() / 2));
    patchSection = area.removeFromTop (patchHeight);
    area.removeFromTop (pdEditorGap);
    manifestSection = area;

    placeSection (patchSection, patchTitle, patchEditor);
    placeSection (manifestSection, manifestTitle, manifestEditor);
}

//==============================================================================
void PdPatchEditor::compileClicked()
{
    // Decided on the text in the box, not the module's, and before anything is scheduled. This
    // path leaves the status line as it is until the user has answered.
    if (auto patch = patchEditor.getText().toStdString(); processor.compileNeedsAllow (patch))
        return askToAllowThenCompile (patch, manifestEditor.getText().toStdString());

    // The apply is posted rather than called, which gives this text a chance to be painted first;
    // showModuleStatus replaces it afterwards.
    statusLabel.setText ("Scheduling compile...", juce::dontSendNotification);

    // The texts are taken now; the apply runs later and only while both this editor and the module
    // still exist, so closing the editor first applies nothing.
    juce::MessageManager::callAsync ([safeThis = juce::Component::SafePointer<PdPatchEditor> (this),
                                      weakModule = processor.weak_from_this(),
                                      patch = patchEditor.getText().toStdString(),
                                      manifest = manifestEditor.getText().toStdString()]
    {
        auto* editor = safeThis.getComponent();
        // The lock is held through the apply, because editor->processor is a plain reference and
        // does not keep the module alive.
        const auto module = weakModule.lock();
        if (editor == nullptr || module == nullptr)
            return;

        applyPdPatchUndoably (*editor, editor->processor, "Compile Pd Patch", patch, manifest);
        editor->showModuleStatus();
    });
}

// The text in the box is the one that came in: the user is asked, as Allow asks, before it runs.
void PdPatchEditor::askToAllowThenCompile (const std::string& patch, const std::string& manifest)
{
    const auto options = juce::MessageBoxOptions()
                             .withIconType (juce::MessageBoxIconType::WarningIcon)
                             .withTitle (pdAllowQuestionTitle)
                             .withMessage (pdAllowWarningText)
                             .withButton ("Allow")
                             .withButton ("Cancel")
                             .withAssociatedComponent (this);
    // Both texts are copied into the callback, so the answer applies to what the boxes held at the
    // click, even if they change while the question is open.
    juce::AlertWindow::showAsync (options, [safeThis = juce::Component::SafePointer<PdPatchEditor> (this),
                                            weakModule = processor.weak_from_this(), patch, manifest] (int answer)
    {
        auto* editor = safeThis.getComponent();
        const auto module = weakModule.lock();
        // Only 1, the first button, goes on; any other answer changes nothing.
        if (answer != 1 || editor == nullptr || module == nullptr)
            return;
        allowAndCompilePdPatch (*editor, editor->processor, patch, manifest);
        editor->showModuleStatus();
    });
}

bool allowAndCompilePdPatch (juce::Component& from, Processors::PdPatchProcessor& module,
                             const std::string& patch, const std::string& manifest)
{
    // Permission comes first: if the module refuses it, the manifest is not applied either.
    if (! module.allowPatch (patch))
        return false;
    // With an unchanged manifest the permission is all that is needed, and no undo step is
    // recorded. The result tells that the patch was allowed, not how the manifest fared.
    if (manifest != module.manifestText())
        applyPdPatchUndoably (from, module, "Compile Pd Patch", patch, manifest);
    return true;
}

void PdPatchEditor::resetClicked()
{
    // Applied within the click, without the posting that Compile uses.
    applyPdPatchUndoably (*this, processor, "Reset Pd Patch", Processors::defaultPdPatchText(),
                          Processors::writePdManifest (Processors::defaultPdManifest()));
    // Refills the boxes at once instead of at the next tick; text typed but not compiled is lost.
    showModuleTexts();
    showModuleStatus();
}

bool applyPdPatchUndoably (juce::Component& from, Processors::PdPatchProcessor& module, const juce::String& stepName,
                           const std::string& patch, const std::string& manifest)
{
    // Pins the new manifest does not declare go with their cables: inside a view the change is one
    // undoable step that brings both back; elsewhere it is applied as it stands.
    auto* view = findEditorPlacement (&from).view;
    // Without a view there is no undo step, and the module's own answer is returned. The last
    // argument compiles the texts as the user's own.
    if (view == nullptr)
        return module.applyPatchAndManifest (patch, manifest, true);

    // The earlier texts are read now, before the change, and both pairs are stored by value. The
    // action gets its module as an argument each time, so it keeps no pointer to this one.
    auto change = [before = std::pair (module.patchText(), module.manifestText()), after = std::pair (patch, manifest)]
                  (Loomwork::NodeProcessor& target, bool undoing)
    {
        // A target of another type gives null, and the change then reports false.
        auto* pd = dynamic_cast<Processors::PdPatchProcessor*> (&target);
        const auto& texts = undoing ? before : after;
        // The user's own compile is theirs to run; undoing it brings back the earlier text, not a
        // permission: a patch that arrived in a file and was never allowed stays silent.
        const bool compileAsTheUsers = ! undoing || Processors::isPdPatchTrusted (texts.first);
        return pd != nullptr && pd->applyPatchAndManifest (texts.first, texts.second, compileAsTheUsers);
    };
    view->performOrApplyGraphEditAction (std::make_unique<GraphEdits::ModulePinsGraphAction> (module.id, stepName, std::move (change)),
                                         module.ownerGraph);
    // Inside a view the result is true whatever became of the edit; only the direct path can
    // return false.
    return true;
}

void PdPatchEditor::allowClicked()
{
    // What the user reviewed is what the patch box shows; the module runs it only when it is its
    // own text, so an edit in the box can never send the original to run.
    if (boxesShowModuleTexts())
        processor.allowPatch (patchEditor.getText().toStdString());
    // Runs even when nothing was allowed; after a permission it hides the button and lays the row
    // out again.
    showModuleStatus();
}

void PdPatchEditor::showModuleTexts()
{
    // Read before the texts, so a change arriving in between still differs at the next tick and
    // refills the boxes.
    shownRevision = processor.patchRevision();
    // The false keeps setText from reporting a change, so onTextChange does not run and the Allow
    // state is updated explicitly below.
    patchEditor.setText (processor.patchText(), false);
    manifestEditor.setText (processor.manifestText(), false);
    enableAllowForShownTexts();
}

bool PdPatchEditor::boxesShowModuleTexts() const
{
    // Both boxes must match: an edited manifest alone is enough to disable Allow, though the
    // permission itself is given for the patch text.
    return patchEditor.getText().toStdString() == processor.patchText()
        && manifestEditor.getText().toStdString() == processor.manifestText();
}

void PdPatchEditor::enableAllowForShownTexts()
{
    // Runs on each edit, so undoing a change by hand until the texts match again brings the button
    // back.
    allowButton.setEnabled (boxesShowModuleTexts());
    allowButton.setTooltip (allowButton.isEnabled() ? pdAllowWarningText : pdEditorEditedAllowTooltip);
}

void PdPatchEditor::showModuleStatus()
{
    statusLabel.setText (processor.statusText(), juce::dontSendNotification);
    // Lays out only when the permission has changed, since the row has the same shape otherwise.
    if (const bool untrusted = ! processor.isPatchTrusted(); untrusted != allowButton.isVisible())
    {
        allowButton.setVisible (untrusted);
        resized();
    }
}

void PdPatchEditor::timerCallback()
{
    // The module took other texts (an undo, a restored state): the boxes show what would run now.
    if (processor.patchRevision() != shownRevision)
        showModuleTexts();
    // Compared first, so that an unchanged status does not touch the label four times a second.
    if (const juce::String status (processor.statusText()); status != statusLabel.getText())
        statusLabel.setText (status, juce::dontSendNotification);
    // The button should show exactly when the patch is not allowed, so equal values mean it is out
    // of date: both true, it must go; both false, it must appear.
    if (processor.isPatchTrusted() == allowButton.isVisible())
        showModuleStatus();
}

} // namespace Quorvane::Nimbrel::UI
