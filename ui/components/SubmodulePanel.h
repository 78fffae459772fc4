#pragma once

#include "ui/components/GraphViewTheme.h"
#include "ui/components/IInlineNodeEditor.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace Quorvane::Nimbrel::Processors { class SubmoduleProcessor; }

namespace Quorvane::Nimbrel::UI
{

// A submodule's editor: one centred "Edit" button that opens the submodule's inner graph in the
// graph view that shows the node. It never changes the module. Message thread.
class SubmodulePanel final : public juce::Component, public juce::Button::Listener, public IInlineNodeEditor
{
public:
    SubmodulePanel (Processors::SubmoduleProcessor* module, const GraphViewTheme& theme);
    ~SubmodulePanel() override;

    void paint (juce::Graphics& g) override;
    void resized() override;
    void buttonClicked (juce::Button* button) override;

    // The immediate-mode face is the canvas's to draw; until then the canvas collapses the node.
    bool drawImGuiInlineEditor (InlineEditorContext& context) override;

    // The line the face shows under its button: "<n> boundary ports". Any thread.
    [[nodiscard]] juce::String boundaryPortsText() const;

    [[nodiscard]] juce::TextButton& getEditButton() noexcept { return editButton; }

private:
    Processors::SubmoduleProcessor* processor;
    GraphViewTheme theme;
    juce::TextButton editButton { "Edit" };
};

} // namespace Quorvane::Nimbrel::UI
