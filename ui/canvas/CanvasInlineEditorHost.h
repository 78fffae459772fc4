#pragma once

#include "engine/GraphTypes.h"
#include "ui/canvas/CanvasGraphScene.h"
#include "ui/canvas/CanvasMessagePosting.h"
#include "ui/canvas/CanvasPalette.h"

#include <imgui.h>
#include <juce_graphics/juce_graphics.h>

#include <array>
#include <string>
#include <unordered_map>

namespace Quorvane::Nimbrel::UI
{

class GraphCanvasComponent;
class GraphCanvasHost;
class HostNodeComponent;

// The canvas side of the module editors' immediate-mode faces: for every expanded host node of the
// Edit Graph drawing it places the face in the node's editor area, sets the style the face draws
// in, decides whether the face may take input, draws the resize grip, and collapses a node whose
// face cannot be drawn. The decisions are pure functions so that they are checked without a frame.

//==============================================================================
// The face's drawing area: the editor area inset by 6 × zoom left and right and 5 × zoom top and
// bottom, each side at least 1 px.
struct InlineEditorArea
{
    ImVec2 origin { 0.0f, 0.0f };
    ImVec2 size { 1.0f, 1.0f };
};
[[nodiscard]] InlineEditorArea inlineEditorArea (CanvasRect editorBounds, float zoom) noexcept;

// The zoom the faces' spacing follows, held to 0.55 .. 1.75 (1 for a zoom that is not a number),
// and the item spacing it gives: (6, 4) × that scale.
[[nodiscard]] float inlineEditorStyleScale (float zoom) noexcept;
[[nodiscard]] ImVec2 inlineEditorItemSpacing (float zoom) noexcept;

// The fourteen style colours a face draws with, from the theme and the node's accent colour, in
// the order they are pushed.
struct InlineEditorStyleColour
{
    ImGuiCol index = ImGuiCol_Text;
    ImU32 colour = 0;
};
inline constexpr int inlineEditorStyleColourCount = 14;
using InlineEditorStyleColours = std::array<InlineEditorStyleColour, inlineEditorStyleColourCount>;
[[nodiscard]] InlineEditorStyleColours inlineEditorStyleColours (const CanvasPalette& palette, juce::Colour accent) noexcept;

// What decides whether a face takes input this frame.
struct InlineEditorInputState
{
    bool popupOpenLastFrame = false;       // as the previous frame of the canvas left them
    bool itemActiveLastFrame = false;
    bool anyItemActive = false;            // as this frame stands when the face is reached
    bool anyPopupOpen = false;
    bool pointerOverOtherNode = false;     // the topmost node under the pointer is another one
    bool pointerInteractionActive = false; // a pan, node or cable drag, lasso or editor resize
};
// A face is disabled (drawn unchanged, deaf to input) during any canvas gesture, and while the
// pointer is over another node unless an item is active or a popup is open: a knob dragged out
// over a neighbour keeps working, but a face under a node drawn over it does not take its clicks.
[[nodiscard]] bool isInlineEditorDisabled (const InlineEditorInputState& input) noexcept;

// The resize grip: three diagonal strokes in the handle's bottom-right corner.
struct InlineEditorGripLine
{
    ImVec2 from, to;
};
struct InlineEditorGrip
{
    std::array<InlineEditorGripLine, 3> lines;
    float thickness = 1.0f;
};
[[nodiscard]] InlineEditorGrip inlineEditorGrip (CanvasRect handle, float zoom) noexcept;
// The grip's colour: the accent brightened while the node is being resized, the accent while the
// pointer is over the handle, else the muted text colour.
[[nodiscard]] ImU32 inlineEditorGripColour (const CanvasPalette& palette, juce::Colour accent, bool resizing, bool hovered) noexcept;

//==============================================================================
// What one frame gives the host besides the scene and the state.
struct InlineEditorFrame
{
    GraphCanvasComponent* canvas = nullptr;
    bool popupOpenLastFrame = false;
    bool itemActiveLastFrame = false;
};

// Draws the faces and keeps the list of nodes whose face is not drawn (the state's
// `excludedInlineEditors`).
//
// A node whose editor has no face at all (a plain component) is collapsed and left out for the
// canvas's life. A face that reports it could not draw is collapsed too, but only until that
// collapse has taken effect: the collapsed node then gets its expand button back, and when the
// user expands it again its face is tried again. One bad frame (a face that meets its module half
// reloaded, say) thus never costs a node its editor for good, while a face that always fails is
// tried at most once per expansion rather than every frame.
//
// Threads: `draw` runs on the render thread inside the frame, under the view's model lock; the
// collapse it asks for runs on the message thread through `post`, which must drop the call when
// the canvas is gone.
class CanvasInlineEditorHost
{
public:
    CanvasInlineEditorHost (GraphCanvasHost& view, MessageThreadPoster post);

    // The face of one host node (the drawing's node pass). True when the node keeps its expand
    // button; false when it is (now) left out.
    bool drawHostNodeInlineEditor (HostNodeComponent& node, const CanvasGraphScene& scene, CanvasGraphState& state,
                                   const InlineEditorFrame& frame);

    // Message thread: collapses the node's editor if it is still expanded, and lays the view out
    // again. The posted half of a failed face.
    void collapseFailedEditor (Loomwork::Uuid nodeId);

    // Whether the node's face failed and its collapse is on its way (model lock held).
    [[nodiscard]] bool isCollapsePending (const std::string& nodeIdentity) const;

private:
    struct FailureRecord
    {
        bool mayRetry = false;          // the face returned false (rather than there being none)
        bool collapsePending = false;   // a collapse was posted and has not arrived yet
    };

    void exclude (HostNodeComponent& node, const std::string& identity, CanvasGraphState& state, bool mayRetry);
    void requestCollapse (Loomwork::Uuid nodeId, FailureRecord& record);

    GraphCanvasHost& graphView;
    MessageThreadPoster post;
    // The nodes this host left out, by identity text. Guarded by the view's model lock.
    std::unordered_map<std::string, FailureRecord> failures;
};

} // namespace Quorvane::Nimbrel::UI
