#pragma once

#include "ui/components/ConstrainedComponent.h"
#include "ui/components/GraphViewTheme.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <cstdint>

namespace Quorvane::Nimbrel::Processors { class PdPatchProcessor; }

namespace Quorvane::Nimbrel::UI
{

// The Pd patch module's own editor: its patch and manifest texts, the option that keeps parameter
// pins across manifest changes, Compile, Reset and a status line that follows the module's status.
// A patch that arrived in a file or state and that the user has not allowed yet shows its text and
// an Allow button: it runs only once allowed. Allow acts on the text on screen only: it is
// disabled while a box differs from the module's text, and the boxes show the module's texts
// again whenever the module takes new ones. Compile runs what the boxes hold as the user's own,
// except that text unchanged: then it asks first, with Allow's warning, and allows it on a yes.
// Typed text reaches the module only through Compile. Message thread only; the module outlives it
// (the host node holds both).
class PdPatchEditor final : public ConstrainedComponent, private juce::Timer
{
public:
    PdPatchEditor (Processors::PdPatchProcessor& module, const GraphViewTheme& theme);
    ~PdPatchEditor() override;

    void paint (juce::Graphics& g) override;
    void resized() override;

    // The editor's rows after the last layout: the patch and manifest sections (title and text box).
    [[nodiscard]] juce::Rectangle<int> getPatchSection() const noexcept { return patchSection; }
    [[nodiscard]] juce::Rectangle<int> getManifestSection() const noexcept { return manifestSection; }

    [[nodiscard]] juce::TextEditor& getPatchEditor() noexcept { return patchEditor; }
    [[nodiscard]] juce::TextEditor& getManifestEditor() noexcept { return manifestEditor; }
    [[nodiscard]] juce::ToggleButton& getPreserveToggle() noexcept { return preserveToggle; }
    [[nodiscard]] juce::TextButton& getCompileButton() noexcept { return compileButton; }
    [[nodiscard]] juce::TextButton& getResetButton() noexcept { return resetButton; }
    [[nodiscard]] juce::TextButton& getAllowButton() noexcept { return allowButton; }
    [[nodiscard]] juce::Label& getStatusLabel() noexcept { return statusLabel; }

    // What the module's createEditor calls once the interface installed it.
    static juce::Component* create (Processors::PdPatchProcessor& module, const GraphViewTheme& theme);

private:
    void timerCallback() override;
    void compileClicked();
    void resetClicked();
    void allowClicked();
    void askToAllowThenCompile (const std::string& patch, const std::string& manifest);
    void showModuleStatus();
    void showModuleTexts();
    [[nodiscard]] bool boxesShowModuleTexts() const;
    void enableAllowForShownTexts();
    void styleTextEditor (juce::TextEditor& editor);

    Processors::PdPatchProcessor& processor;
    GraphViewTheme theme;
    juce::Label patchTitle { {}, "PD PATCH" };
    juce::Label manifestTitle { {}, "MANIFEST" };
    juce::TextEditor patchEditor;
    juce::TextEditor manifestEditor;
    juce::ToggleButton preserveToggle { "Keep parameter pins stable" };
    juce::TextButton compileButton { "Compile" };
    juce::TextButton resetButton { "Reset" };
    juce::TextButton allowButton { "Allow" };
    juce::Label statusLabel;
    juce::Rectangle<int> patchSection, manifestSection;
    std::uint64_t shownRevision = 0;   // the module's patch revision the boxes were filled from
};

// What Allow warns of, and what Compile asks before it runs a patch the user did not write or change.
inline constexpr const char* pdAllowWarningText = "Run this patch: it came from a file or a saved session. Review its text first: a Pd patch runs with your rights.";
inline constexpr const char* pdAllowQuestionTitle = "Run this Pd patch?";

// Runs a module's own patch text that the user read and allowed, with the manifest shown beside
// it (applied as Compile applies it when it differs from the module's). False when the module's
// text is no longer `patch`. Message thread.
bool allowAndCompilePdPatch (juce::Component& from, Processors::PdPatchProcessor& module,
                             const std::string& patch, const std::string& manifest);

// Gives a Pd module new patch and manifest texts, as Compile and Reset do: inside a graph view
// (found from `from`) as one undoable step named `stepName` that brings back the pins and cables
// the new manifest drops; elsewhere directly. False when, applied directly, the texts were refused.
bool applyPdPatchUndoably (juce::Component& from, Processors::PdPatchProcessor& module, const juce::String& stepName,
                           const std::string& patch, const std::string& manifest);

} // namespace Quorvane::Nimbrel::UI
