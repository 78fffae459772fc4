#pragma once

#include "processors/tempo/TempoTransport.h"
#include "ui/components/GraphViewTheme.h"
#include "ui/components/IInlineNodeEditor.h"
#include "ui/components/NativeEditorRefreshTarget.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <string>

namespace Quorvane::Nimbrel::Processors { class TempoSelectorProcessor; }

namespace Quorvane::Nimbrel::UI
{

// The tempo selector's panel: the manual milliseconds, the mode, the note division (a preset or
// typed "x/y") and the resulting period. Every edit is one undoable edit; a division edit covers
// both division parameters. A double click anywhere restores all four settings from the stored
// values. Text that does not parse changes nothing and the stored value comes back. The panel
// watches its module without owning it. Message thread, but for the inline face.
class TempoSelectorPanel final : public juce::Component,
                                 public NativeEditorRefreshTarget,
                                 public juce::ComboBox::Listener,
                                 public juce::TextEditor::Listener,
                                 public IInlineNodeEditor
{
public:
    TempoSelectorPanel (Processors::TempoSelectorProcessor& module, const GraphViewTheme& theme);
    ~TempoSelectorPanel() override;

    void paint (juce::Graphics& g) override;
    void resized() override;
    void mouseDoubleClick (const juce::MouseEvent& e) override;
    void refresh() override { refreshShown (false); }
    // The canvas's face: the manual milliseconds as a field and a slider, the mode and the
    // division (a preset or typed "x/y") as combos. Millisecond and mode changes go through the
    // canvas, one undo step per gesture; a division is one edit of both its parameters. Text that
    // does not parse changes nothing. Render thread, inside a canvas frame.
    bool drawImGuiInlineEditor (InlineEditorContext& context) override;

    // "=500 ms" in a note mode, "manual ms" in the manual mode.
    [[nodiscard]] static juce::String periodText (int mode, float periodMs);

    [[nodiscard]] juce::TextEditor& getMsecEditor() noexcept { return msecEditor; }
    [[nodiscard]] juce::ComboBox& getModeBox() noexcept { return modeBox; }
    [[nodiscard]] juce::ComboBox& getDivisionBox() noexcept { return divisionBox; }
    [[nodiscard]] juce::Label& getStatusLabel() noexcept { return statusLabel; }

    // Its controls' notices: a mode or division choice, and typed milliseconds on Return or when
    // the field loses focus.
    void comboBoxChanged (juce::ComboBox* box) override;
    void textEditorReturnKeyPressed (juce::TextEditor& editor) override { commitTypedMilliseconds (editor); }
    void textEditorFocusLost (juce::TextEditor& editor) override { commitTypedMilliseconds (editor); }

private:

    void refreshShown (bool force);
    void commitTypedMilliseconds (juce::TextEditor& editor);
    void commitDivisionText();
    [[nodiscard]] int currentMode() const;

    Processors::TempoSelectorProcessor* module;
    GraphViewTheme theme;
    juce::TextEditor msecEditor;
    juce::ComboBox modeBox;
    juce::ComboBox divisionBox;
    juce::Label statusLabel;
    bool updating = false;
    float shownManualMs = -1.0f;
    int shownMode = 0;
    std::string shownDivisionText;
    float shownPeriodMs = -1.0f;

    // The inline face's custom-division field, touched by the render thread only.
    void storeInlineDivision (InlineEditorContext& context, Processors::TempoDivision division);
    void reloadDivisionInput (const std::string& divisionText);
    char divisionInput[32] {};
    std::string divisionInputSource;   // the division text last loaded into `divisionInput`
    bool divisionInputActive = false;  // the field had the keyboard focus in the last frame
};

} // namespace Quorvane::Nimbrel::UI
