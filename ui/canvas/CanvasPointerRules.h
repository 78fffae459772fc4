#pragma once

#include "ui/canvas/CanvasGraphDrawing.h"
#include "ui/canvas/CanvasHelpers.h"

#include <imgui.h>

#include <cstddef>
#include <optional>
#include <vector>

namespace Quorvane::Nimbrel::UI
{

// What the canvas's pointer handlers decide, apart from the handlers so that the decisions can be
// tested without a window, a frame or a graph view. The handlers gather what lies under the pointer
// (regions, the hovered pin, node or cable, the host node's editor areas) into plain values, ask
// these functions what happens, and then act. Pure; message thread by use.

//==============================================================================
// Hit tests over the geometry the graph is drawn with (view coordinates, canvas pixels).

inline constexpr float pinHitRadius = 12.0f;        // from the centre of the pin's dot, edge included
inline constexpr float cableHitDistance = 7.0f;     // a cable is hit strictly closer than this
inline constexpr int cableHitSegments = 18;         // straight pieces a cable's curve is tested as

// One pin a press may land on: the centre of its dot and the draw rank of its node.
struct PinHitCandidate
{
    ImVec2 centre;
    int nodeRank = 0;
    int nodeIndex = 0;     // which node it belongs to, for `onlyNodeIndex`
};

// The pin under `point`: within 12 px of its centre, on the highest-ranked node; among pins of
// equal rank the nearest, ties keeping the first. Candidates come in the view's node order, each
// node's inputs before its outputs. With `onlyNodeIndex` >= 0 (the pointer is over a host node
// whose editor is open) only that node's pins count. -1 when no pin is hit.
[[nodiscard]] int pinAt (const std::vector<PinHitCandidate>& pins, ImVec2 point, int onlyNodeIndex = -1) noexcept;

// The distance from `point` to the segment a..b (a segment of almost no length counts as a).
[[nodiscard]] float distanceToSegment (ImVec2 point, ImVec2 a, ImVec2 b) noexcept;

// The points a cable is hit-tested along: its drawn curve (`cableControlPoints` with the view's
// catenary preference and no drop animation, ends at the pin centres) at t = i / 18, i = 0 .. 18.
[[nodiscard]] std::vector<ImVec2> cableHitPoints (const CableCurve& curve);

// One cable a press may land on: its curve sampled at t = i / 18 (19 points, the same curve the
// graph is drawn with); `skip` for the cable lifted off for re-routing or one with a missing pin.
struct CableHitCandidate
{
    std::vector<ImVec2> curvePoints;
    bool skip = false;
};

// The cable nearest to `point` closer than 7 px, ties keeping the earlier; never one when a pin or
// a node is under the point (`pinOrNodeHit`). -1 when none is.
[[nodiscard]] int cableAt (const std::vector<CableHitCandidate>& cables, ImVec2 point, bool pinOrNodeHit) noexcept;

//==============================================================================
// Regions: where the pointer belongs to ImGui rather than to the graph. Each rectangle is present
// only while its area is shown (the browser open, a rename under way, ...), in view coordinates.
struct PointerRegions
{
    bool editGraphView = true;
    bool imguiPopupOpen = false, imguiWantsInput = false, imguiItemActive = false;
    bool automationManagerOpen = false;
    bool dialogOpen = false;
    std::optional<CanvasRect> moduleBrowser;       // grown by 2 px
    std::optional<CanvasRect> renameField;         // grown by 4 px
    std::optional<CanvasRect> presetBrowser;       // grown by 8 px, edges included
    std::optional<CanvasRect> inspector;
    std::optional<CanvasRect> moduleDock;          // in the graph view only; grown by 2 px
    std::optional<CanvasRect> topBar;
    std::optional<CanvasRect> navigationBar;       // grown by 2 px
    std::optional<CanvasRect> automationWindow;    // when known; grown by 8 px (wheel only)
    std::optional<CanvasRect> panicMuteBanner;     // while the output is muted
    std::optional<CanvasRect> dspOffBanner;        // while DSP is off
    std::optional<CanvasRect> openPopups;          // around every open popup window, while one is open
    // The host node under the point has its open editor or its resize handle there.
    bool onHostEditorArea = false;
};

[[nodiscard]] bool isPointerInModuleBrowser (const PointerRegions& r, ImVec2 point) noexcept;
[[nodiscard]] bool isPointerOverModuleDock (const PointerRegions& r, ImVec2 point) noexcept;
// Popups, the automation manager, the browser, the rename field, the preset browser, the inspector,
// the panic mute banner and dialogs.
[[nodiscard]] bool isPointerOverOverlay (const PointerRegions& r, ImVec2 point) noexcept;
// Inside the top bar, or the navigation bar (grown by 2 px): a press there is remembered as ImGui's.
[[nodiscard]] bool isPointerOverBars (const PointerRegions& r, ImVec2 point) noexcept;
// Everything ImGui owns: another view, the bars, the dock, active widgets, overlays, host editors.
[[nodiscard]] bool isPointerOverUi (const PointerRegions& r, ImVec2 point) noexcept;
// Where the wheel scrolls ImGui; the top bar does not take it, the automation window does.
[[nodiscard]] bool isWheelOverUi (const PointerRegions& r, ImVec2 point) noexcept;
// The regions a press meets. A right press outside every open popup is taken as if no popup were
// open (the menu of what it lands on opens there; the popups close as the graph takes the press);
// any other press while a popup is open stays ImGui's, which closes the popups with it.
[[nodiscard]] PointerRegions regionsForPress (PointerRegions regions, ImVec2 point, bool rightButton) noexcept;

//==============================================================================
// Selection clicks on a node or a cable.
enum class ClickSelection
{
    toggle,       // Shift: flip this one's selection
    keep,         // a click on a selected node keeps the whole selection (it may be a drag's start)
    selectOnly    // this one alone; every other node and every cable deselected
};
// `isCable`: a plain click on a cable always selects it alone.
[[nodiscard]] ClickSelection decideClickSelection (bool shift, bool alreadySelected, bool isCable) noexcept;

//==============================================================================
// The press.

// What `updateHover` finds at the press point: a pin (which implies its node), else a node, else a
// cable.
enum class PointerTarget
{
    none,
    pin,
    node,
    cable
};

struct PointerPressInput
{
    bool left = false, right = false, middle = false;
    bool shift = false;

    bool editGraphView = true;
    bool overOverlay = false;              // popup, automation manager, browser, rename field, preset browser, inspector, dialog
    bool overModuleDock = false;
    bool overUi = false;                   // every ImGui area the graph does not own (top bar, bars, widgets, editors)
    bool overTopBarOrNavigationBar = false;

    bool renameActive = false;
    bool insideRenameField = false;
    bool moduleBrowserOpen = false;
    bool insideModuleBrowser = false;

    // The host node under the point, if any.
    bool onEditorResizeHandle = false;     // its editor's resize handle
    bool onInlineEditor = false;           // its open editor's area
    bool inlineEditorExcluded = false;     // its editor is not drawn in the canvas
    bool editorHandlesContextClick = false;

    // What hover finds at the point (only looked at for a press the graph takes).
    PointerTarget hovered = PointerTarget::none;
    bool pinHasNode = true;                // the hovered pin's node has a component
    bool onExpandButton = false;           // the hovered node is a host node, its editor not excluded, point on its expand button
};

enum class PressAction
{
    imguiOnly,              // the press is ImGui's: clear hover, nothing else
    closeModuleBrowser,     // the press only closes the module browser
    beginEditorResize,      // select the host node unless selected, start resizing its editor
    editorContextClick,     // the editor takes the right click: select its node unless selected
    editorNodeMenu,         // clear the buttons, select the node, open its context menu
    toggleExpanded,         // select the node unless selected, open or close its editor
    cableMenu,              // select the cable, open the canvas menu
    nodeMenu,               // select the node, open its menu
    canvasMenu,             // open the canvas menu
    beginPan,
    beginCableDrag,         // select the pin's node when it has one, then drag from the pin
    beginNodeDrag,
    selectCable,
    beginLasso
};

struct PressDecision
{
    PressAction action = PressAction::imguiOnly;
    bool pointerDownOverUi = true;          // remembered for the double click that may follow
    bool finishRename = false;              // commit the rename before anything else
    bool selectEditorNode = false;          // a left press on an open editor selects its node first
    bool updateHover = false;               // hover is recomputed at the point
    bool lassoAdditive = false;
};

// The press's routing: the region checks, the rename, the module browser, the host node's editor
// and handles, then what hover finds, in that order. Cancelling a gesture still recorded and
// flushing a pending parameter edit come before it whatever it decides.
[[nodiscard]] PressDecision decidePointerPress (const PointerPressInput& in) noexcept;

//==============================================================================
// The double click.
struct DoubleClickInput
{
    bool firstPressOverUi = false;         // the press before it was ImGui's
    bool editGraphView = true;
    bool overOverlay = false;
    bool onHostEditorArea = false;         // the open editor or the resize handle of the host node under the point
    PointerTarget hovered = PointerTarget::none;
    bool insideNodeTitle = false;
    bool isSubmodule = false;
};

enum class DoubleClickAction
{
    none,               // clear hover
    deleteCable,
    inspectPin,         // show the inspector on the pin's node (revealing the pin's parameter)
    renameTitle,
    openSubmodule,
    inspectNode
};

[[nodiscard]] DoubleClickAction decideDoubleClick (const DoubleClickInput& in) noexcept;

//==============================================================================
// The wheel: pans by the trackpad speed, or with Ctrl zooms about the pointer.
inline constexpr float wheelZoomRate = 0.5f;            // factor e^(0.5 × (dx + dy))
inline constexpr float smallestWheelZoomDelta = 0.0001f;

struct WheelInput
{
    float deltaX = 0.0f, deltaY = 0.0f;
    bool ctrl = false;
    bool overUi = false;                   // the wheel belongs to ImGui
    ImVec2 scroll;                         // the graph view's scroll offset
    float panSpeed = 1.0f;
    float zoom = 1.0f;
    float minimumZoom = 0.4f, maximumZoom = 2.0f;
};

// The scroll offset of a pan: the one at the press moved against the pointer.
[[nodiscard]] ImVec2 panScrollOffset (ImVec2 startScroll, ImVec2 startPointer, ImVec2 pointer) noexcept;

struct WheelDecision
{
    enum class Kind { none, pan, zoom } kind = Kind::none;
    ImVec2 newScroll;                      // pan: the new scroll offset
    float zoomFactor = 1.0f;               // zoom: the factor asked of the view, about the pointer
    float newZoom = 1.0f;                  // zoom: the zoom it ends at, held to the limits
};

// None over ImGui, for no movement, for a zoom too small to count, or for one that the limits
// leave where it is.
[[nodiscard]] WheelDecision decideWheel (const WheelInput& in) noexcept;

} // namespace Quorvane::Nimbrel::UI
