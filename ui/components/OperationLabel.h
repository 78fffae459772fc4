#pragma once

#include "ui/components/GraphViewTheme.h"
#include "ui/components/IInlineNodeEditor.h"
#include "ui/components/NativeEditorRefreshTarget.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

namespace Quorvane::Loomwork { class NodeProcessor; }
namespace Quorvane::Nimbrel::Processors { class BinaryControlMathProcessor; }

namespace Quorvane::Nimbrel::UI
{

// The inline editor of the binary control math module: the module's short name ("<add>") in
// bold on the node's background. It reads the name at every paint. It watches the module without
// owning it: once the module is gone it paints only its background. The graph view's periodic
// refresh repaints it when the name differs from the one last painted, so a changed operation
// shows at the next tick and an unchanged one costs no paint. Message thread, but
// for the inline face.
class OperationLabel final : public juce::Component, public NativeEditorRefreshTarget, public IInlineNodeEditor
{
public:
    static constexpr float fontHeight = 18.0f;

    OperationLabel (Processors::BinaryControlMathProcessor& module, const GraphViewTheme& theme);

    void paint (juce::Graphics& g) override;
    void refresh() override;
    // The canvas's face: the module's short name centred in the area, in the node's text colour
    // and the canvas's font, not shortened. Render thread, inside a canvas frame.
    bool drawImGuiInlineEditor (InlineEditorContext& context) override;

private:
    [[nodiscard]] juce::String currentName() const;

    std::weak_ptr<Loomwork::NodeProcessor> module;
    GraphViewTheme theme;
    juce::String paintedName;   // what the last paint showed
};

} // namespace Quorvane::Nimbrel::UI
