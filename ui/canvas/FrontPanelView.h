#pragma once

#include "ui/canvas/CanvasHelpers.h"
#include "ui/canvas/FrontPanelMeters.h"
#include "ui/canvas/FrontPanelSelection.h"
#include "ui/graph_view/EditorViewMode.h"

#include <imgui.h>

#include <functional>
#include <map>
#include <optional>
#include <string>

namespace Quorvane::Nimbrel::UI
{

class GraphCanvasHost;
class FrontPanelEditGesture;

// Per-control widget state that lives between frames (the knob widget's own state joins it), with
// the frame in which the control was last drawn; entries of controls not drawn for a while go.
struct FrontPanelControlUiState
{
    int lastSeenFrame = -1;
};

// The front panel in the Operate and Layout views: the active page's items on an artboard of the
// panel's canvas size, scrolled inside the front-panel area, with the view's own input (scrolling,
// the scroll bars, Delete and the marquee in Layout, the control menu in Operate).
//
// Render thread, inside a frame under the view's model lock; the live front panel is changed in
// place only for the "main" page, the active page of a pending selection and Delete (which is
// committed as one undo step).
class FrontPanelView
{
public:
    // What the view asks of the canvas for the Operate context menu of a control.
    std::function<void (const std::string& itemId, ImVec2 position)> openControlMenu;
    // Draws the layout inspector into the side panel's rectangle, last in every Layout frame.
    std::function<void (const CanvasRect& rect)> drawInspector;
    // Draws the artboard's backdrop and background image, behind the items.
    std::function<void (ImDrawList& drawList, const CanvasRect& artboard)> drawBackdrop;
    // The channels the meters of that kind show, with the canvas's latest readings.
    std::function<std::vector<MeterChannelInfo> (MeterChannelKind)> meterChannels;

    // One frame. `selection` is the canvas's front-panel selection; `gesture` the canvas's open
    // front-panel edit, ended when the selection is cleared on entering Operate.
    void draw (GraphCanvasHost& host, FrontPanelSelection& selection, FrontPanelEditGesture& gesture);

    //==============================================================================
    // State the view keeps between frames; public for the move/resize and inspector code and tests.
    struct ScrollBarDrag
    {
        bool dragging = false;
        float grabOffset = 0.0f;
    };

    struct Marquee
    {
        bool additive = false;
        ImVec2 start, end;
    };

    int lastViewMode = -1;
    float scrollX = 0.0f, scrollY = 0.0f;
    float maxScrollX = 0.0f, maxScrollY = 0.0f;
    std::string scrollPageId;
    ScrollBarDrag barDragX, barDragY;
    ImVec2 innerOrigin;                                   // screen position of the content origin
    std::map<std::string, CanvasRect> itemRects;          // this frame's item rectangles, by id
    Marquee marquee;                                      // active while `selection.marqueeActive`
    bool wheelConsumed = false;                           // a control used the wheel this frame
    std::map<std::string, FrontPanelControlUiState> controlStates;
    int lastPruneFrame = 0;
    FrontPanelMeterStates meterStates;                    // the meters' smoothed levels

    // Every 120 frames, forgets the widget state of controls not drawn in the last 240.
    void pruneControlStates (int frameCount);

private:
    void drawScrollBars (ImDrawList* drawList, const CanvasRect& area, std::uint32_t accentArgb, const std::string& pageId);
};

} // namespace Quorvane::Nimbrel::UI
