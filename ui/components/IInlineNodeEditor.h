#pragma once

#include "ui/components/GraphViewTheme.h"

#include <imgui.h>

namespace Quorvane::Nimbrel::UI
{

class GraphCanvasComponent;
class InlineFaceHost;
class NodeComponent;

// What the canvas hands an inline face for one call: filled on the stack, never to be kept.
struct InlineEditorContext
{
    InlineFaceHost* view = nullptr;          // the graph view, through what a face may ask of it
    NodeComponent* node = nullptr;           // the host node being drawn
    const GraphViewTheme* theme = nullptr;   // the view's live theme
    float zoom = 1.0f;
    bool hovered = false;                    // the node is under the pointer in the canvas
    bool selected = false;
    ImVec2 origin;                           // top-left of the inline area, screen pixels
    ImVec2 size;                             // of the inline area, each at least 1
    GraphCanvasComponent* canvas = nullptr;
};

// The immediate-mode face of a module editor, drawn by the canvas inside an expanded host node.
// `drawImGuiInlineEditor` runs on the canvas's render thread within its frame: it may use only
// immediate-mode calls, the context (its view and canvas through their interfaces only) and its
// own module's parameter setters; anything that touches a JUCE component is posted to the message
// thread behind a weak reference. Returning false makes the canvas collapse the node's editor and
// stop calling the face.
class IInlineNodeEditor
{
public:
    virtual ~IInlineNodeEditor() = default;

    // Whether a right click inside the inline area belongs to the face rather than to the node's
    // menu. Message thread; answered with a constant.
    [[nodiscard]] virtual bool handlesContextClick() const { return false; }

    virtual bool drawImGuiInlineEditor (InlineEditorContext& context) = 0;
};

} // namespace Quorvane::Nimbrel::UI
