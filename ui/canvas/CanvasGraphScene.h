#pragma once

#include "ui/canvas/CanvasGraphDrawing.h"
#include "ui/canvas/CanvasGridBackground.h"
#include "ui/canvas/CanvasNodeGeometry.h"
#include "ui/components/EdgeComponent.h"
#include "ui/components/NodeComponent.h"

#include <functional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace Quorvane::Nimbrel::UI
{

class HostNodeComponent;
struct CanvasGraphState;

// What one Edit Graph frame of the canvas draws, read from the graph view while the frame holds
// the view's model lock: its node and cable components in the view's map order, the mapping to
// view coordinates, the layout, the scroll bars and the drawing preferences. The frame fills it
// anew each time (the vectors keep their capacity); it holds no pointer past the frame.
struct CanvasGraphScene
{
    std::vector<NodeComponent*> nodes;
    std::vector<EdgeComponent*> cables;
    const GraphViewTheme* theme = nullptr;
    CanvasViewTransform transform;
    ImVec2 scroll { 0.0f, 0.0f };
    CanvasRect graphArea, verticalScrollStrip, horizontalScrollStrip;
    ScrollBarRange verticalRange, horizontalRange;
    bool scrollBarPressed = false;            // a mouse button is down on a scroll bar

    bool catenaryCables = false;
    float cableActivityIntensity = 100.0f;    // percent
    ThemeColour cableActivityColour { 0xFFFF483C };
    int gridMode = 0;
    float gridStrength = 0.0f, gridVisibility = 0.0f;
    int lightingMode = 0;
    bool showBadges = false;

    // The view's answers: whether a dragged cable may join two pins, and whether a cable is the one
    // lifted off its pin for re-routing. Empty: nothing may be joined, nothing is lifted.
    std::function<bool (const PinComponent*, const PinComponent*)> canConnectPins;
    std::function<bool (Loomwork::Uuid)> isReconnectingCable;

    // Draws the module face of a host node that has an editor, and says whether the node keeps its
    // expand button. Empty: no face is drawn, and only a collapsed node shows its button.
    std::function<bool (HostNodeComponent&, const CanvasGraphScene&, CanvasGraphState&)> drawHostNodeInlineEditor;
};

// The canvas's pointer, gesture and inspector state that drawing and hit tests read. The pointer
// handlers and gestures write it on the message thread under the model lock; the frame validates
// the pointers against the scene before it uses them, so none of them is ever followed once its
// component is gone.
struct CanvasGraphState
{
    NodeComponent* hoveredNode = nullptr;
    PinComponent* hoveredPin = nullptr;
    EdgeComponent* hoveredCable = nullptr;
    PinComponent* cableDragSource = nullptr;
    ImVec2 cableDragEnd { 0.0f, 0.0f };
    bool cableDragActive = false;
    bool lassoActive = false;
    ImVec2 lassoStart { 0.0f, 0.0f }, lassoEnd { 0.0f, 0.0f };
    bool panning = false;
    bool nodeDragActive = false;
    std::vector<NodeComponent*> nodeDragItems;
    NodeComponent* resizeTarget = nullptr;
    NodeComponent* renameTarget = nullptr;
    ImVec2 pointerPosition { -1.0e6f, -1.0e6f };
    double graphLoadedTimeMs = 0.0;

    // The inspector's node and the parameter it is asked to show.
    NodeComponent* inspectedNode = nullptr;
    bool inspectorVisible = false;
    bool inspectorFocusRequest = false;
    std::string revealParameterKey, flashParameterKey;
    juce::uint32 flashStartTime = 0;

    // Node identity texts whose inline editor failed and is not drawn again.
    std::unordered_set<std::string> excludedInlineEditors;

    GridFocus gridFocus;
};

// What of the Edit Graph lies under its modules: the background with its grid, the lasso's fill,
// the cables and the cable being dragged, as copies taken from the scene and the state. Drawing it
// reads nothing of the view, so a frame can draw it after it let go of the view's model lock.
struct CanvasGraphUnderlay
{
    struct Cable
    {
        CableCurve curve;
        CableStrokeInput strokes;
    };
    struct DraggedCable
    {
        CableCurve curve;
        ImU32 colour = 0;
    };

    // Set when a frame's first step read it, cleared when it is drawn: a frame that did not draw
    // the graph draws no underlay.
    bool ready = false;
    CanvasPalette palette;
    GridBackgroundInput grid;
    bool lassoActive = false;
    CanvasRect lasso;
    std::vector<Cable> cables;          // in drawing order, the ones near the graph area
    bool hasDraggedCable = false;
    DraggedCable draggedCable;
    std::vector<ImVec2> gridPoints;     // the grid's scratch
};

// A node title as fitted to its rectangle in an earlier frame, and what it was fitted for: fitting
// measures the name several times over, and most frames draw the same names at the same sizes.
struct CanvasTitleFitMemo
{
    std::string name;
    float width = 0.0f, fontSize = 0.0f;
    const ImFont* font = nullptr;
    NodeTitleFit fit;
};

// Scratch space of the frame, kept between frames so that drawing does not allocate once it has
// grown to the graph's size; nothing in it outlives a frame's meaning.
struct CanvasGraphScratch
{
    std::vector<const PinComponent*> livePins;      // sorted, for validation
    std::vector<const NodeComponent*> liveNodes;    // sorted
    std::vector<NodeComponent*> drawnNodes;
    std::vector<int> drawnRanks;
    std::vector<std::size_t> drawOrder;
    CanvasGraphUnderlay underlay;
    // By node; an entry is used only when its name, width and font match, so one left by a node
    // that went (or whose address a new node took) is never shown for another.
    std::unordered_map<const NodeComponent*, CanvasTitleFitMemo> titleFits;
};

// The vertices and indices one kind of drawing put into the draw list; three indices make a
// triangle, and on a software renderer the triangles are most of a frame's cost.
struct CanvasDrawShare
{
    int vertices = 0, indices = 0;
};

// What a frame drew, for tests and diagnostics.
struct CanvasGraphDrawStats
{
    int cablesDrawn = 0;
    int cablesSkipped = 0;     // null, lifted for re-routing, or with a pin that is gone
    int nodesDrawn = 0;
    // Near enough to the graph area to be walked, but with nothing that could reach the area's clip:
    // not drawn (a cable still takes its place in the cable count that sets its swing).
    int cablesOutOfSight = 0;
    int nodesOutOfSight = 0;
    bool draggedCableDrawn = false;
    bool tooltipShown = false;
    std::string tooltipText;   // what the tooltip shown says

    // Where the draw list's vertices went: the background with its grid, the three strokes of
    // the cables, the nodes' shadows, halos, bodies, title strips and outlines, their pins, and
    // their text, expand buttons and module faces.
    CanvasDrawShare background, cableShadows, cableGlows, cableCores, nodeBodies, pins, text;
};

//==============================================================================
// Whether anything of a cable stroked along `curve` `widestStroke` wide can land inside `area`:
// the curve stays within its control points' box, and a stroke's corners reach out at most ten
// half widths from it (ImGui caps its joins there).
[[nodiscard]] bool cableCanShowIn (const std::array<ImVec2, 4>& curve, float widestStroke, CanvasRect area) noexcept;

// The run of a stroked polyline's points that can show in `area`: from the first to the last
// segment whose box, grown by a `widestStroke` stroke's reach (as above), meets the area, with one
// segment more at each end, so that every join that can show is made from the same two segments
// as in the whole line and the strokes' pixels in the area stay the same. Empty (count 0) when
// no segment can show; the whole line when a point or the width is not a number.
struct PolylineRun
{
    int first = 0, count = 0;
};
[[nodiscard]] PolylineRun visiblePolylineRun (const ImVec2* points, int count, float widestStroke, CanvasRect area) noexcept;

// Whether anything of a node drawn over `frame` at `zoom` (shadow, halo, pins, badge) can land
// inside `area`.
[[nodiscard]] bool nodeCanShowIn (CanvasRect frame, float zoom, CanvasRect area) noexcept;

//==============================================================================
// Clears every state pointer whose component is no longer in the scene (a pin of a listed node, a
// listed node or cable); a vanished drag source ends the cable drag. Fills `scratch`'s live lists.
void validateCanvasGraphState (CanvasGraphState& state, const CanvasGraphScene& scene, CanvasGraphScratch& scratch);

// Forgets every component the state points at and ends the gestures that hold one (the view is
// about to let its components go). Message thread, under the view's model lock.
void forgetCanvasGraphComponents (CanvasGraphState& state);

// The node's priority for drawing and hit tests, from the state's hover, rename, inspector and
// drag members.
[[nodiscard]] int nodeDrawRank (const NodeComponent& node, const CanvasGraphState& state);
// The node with the highest rank whose frame contains the view point (later in map order on ties);
// null when none.
[[nodiscard]] NodeComponent* nodeComponentAt (const CanvasGraphScene& scene, const CanvasGraphState& state, ImVec2 point);
// The only selected node of the scene; null when none or several are selected.
[[nodiscard]] NodeComponent* singleSelectedNode (const CanvasGraphScene& scene) noexcept;
// True while a pan, node drag, cable drag, lasso or editor resize is under way.
[[nodiscard]] bool isPointerInteractionActive (const CanvasGraphState& state) noexcept;
// Whether the node's inline editor is left out after it failed.
[[nodiscard]] bool isInlineEditorExcluded (const CanvasGraphState& state, const NodeComponent& node);
// Shows the node in the inspector and asks it to scroll to and flash the parameter; null: nothing.
void revealInInspector (CanvasGraphState& state, NodeComponent* node, const std::string& parameterId, juce::uint32 nowMs);

// The Edit Graph drawing: background and grid, lasso, cables, the dragged cable, nodes, lasso
// outline, scroll bars and the hovered pin's tooltip. Writes only the state's hover validation and
// grid focus. `nowMs` is the high-resolution millisecond counter.
CanvasGraphDrawStats drawGraphCanvas (ImDrawList& drawList, const CanvasGraphScene& scene, CanvasGraphState& state,
                                      CanvasGraphScratch& scratch, double nowMs);

// The same drawing in two steps, for a frame that holds the view's model lock while it reads the
// scene: the first draws the modules and what lies over them into `drawList` and leaves what lies
// under them in `scratch.underlay`; the second, which needs no lock of the view, draws the underlay
// into a list that is drawn before the first one (the frame's background list). Together they put
// into the two lists what `drawGraphCanvas` puts into one.
CanvasGraphDrawStats drawGraphCanvasOverUnderlay (ImDrawList& drawList, const CanvasGraphScene& scene, CanvasGraphState& state,
                                                  CanvasGraphScratch& scratch, double nowMs);
CanvasGraphDrawStats drawGraphUnderlay (ImDrawList& drawList, CanvasGraphUnderlay& underlay);

} // namespace Quorvane::Nimbrel::UI
