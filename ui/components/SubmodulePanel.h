#pragma once

#include "ui/components/GraphViewTheme.h"
#include "ui/components/IInlineNodeEditor.h"
#include "ui/components/NativeEditorRefreshTarget.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace Quorvane::Nimbrel::Processors { class SubmoduleProcessor; }

namespace Quorvane::Nimbrel::UI
{

// A submodule's editor: one centred "Edit" button that opens the submodule's inner graph in the
// graph view that shows the node, and under it, while the submodule lies deeper than submodules
// may nest (the compiler then leaves its inner graph out), a warning that it is not played. It
// never changes the module. Message thread.
class SubmodulePanel final : public juce::Component,
                             public juce::Button::Listener,
                             public IInlineNodeEditor,
                             public NativeEditorRefreshTarget
{
public:
    SubmodulePanel (Processors::SubmoduleProcessor* module, const GraphViewTheme& theme);
    ~SubmodulePanel() override;

    void paint (juce::Graphics& g) override;
    void resized() override;
    void buttonClicked (juce::Button* button) override;

    // The canvas's face: "Edit" and the boundary-port count (render thread, inside the frame).
    bool drawImGuiInlineEditor (InlineEditorContext& context) override;

    // The line the face shows under its button: "<n> boundary ports". Any thread.
    [[nodiscard]] juce::String boundaryPortsText() const;

    // The warning the panel shows while the module is nested too deeply (the module's problem
    // text, which its node also gives as its tooltip), else empty. Any thread.
    [[nodiscard]] juce::String statusText() const;
    // Re-reads the module's nesting mark (the compiler sets it) and repaints when it changed.
    void refresh() override;

    [[nodiscard]] juce::TextButton& getEditButton() noexcept { return editButton; }

private:
    Processors::SubmoduleProcessor* processor;
    GraphViewTheme theme;
    juce::TextButton editButton { "Edit" };
    bool showsNestedTooDeep = false;   // the mark as last painted
};

} // namespace Quorvane::Nimbrel::UI
