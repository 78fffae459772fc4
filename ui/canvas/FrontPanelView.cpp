/*
 * Draws the active front-panel page each frame and turns mouse, wheel and Delete key input into
 * scrolling, selection and edits. The draw method first settles the view mode, the active page and
 * the canvas size, then places the page's items using the scroll offsets kept from the last frame.
 * The resulting rectangles serve drawing, marquee, context menu and item dragging alike. Page
 * tabs, wheel, scroll bars and inspector follow the items, and a new scroll offset moves the items
 * on the next frame. Selection and the edit gesture belong to the caller, while scroll, bar drags
 * and per-control state live in the view.
 */
#include "ui/canvas/FrontPanelView.h"

#include "documents/FrontPanelModel.h"
#include "documents/FrontPanelState.h"
#include "ui/canvas/CanvasPalette.h"
#include "ui/canvas/FrontPanelControls.h"
#include "ui/canvas/FrontPanelDecorations.h"
#include "ui/canvas/FrontPanelEditGesture.h"
#include "ui/canvas/FrontPanelInspectorRules.h"
#include "ui/canvas/FrontPanelItemDrag.h"
#include "ui/canvas/FrontPanelItemTargets.h"
#include "ui/canvas/FrontPanelPlacement.h"
#include "ui/canvas/FrontPanelWidgetDrawing.h"
#include "ui/canvas/FrontPanelWidgets.h"
#include "ui/canvas/GraphCanvasHost.h"
#include "ui/components/KnobRules.h"

#include <algorithm>
#include <cmath>

namespace Quorvane::Nimbrel::UI
{

namespace
{
    namespace ser = Serialization;

    constexpr float wheelStepPixels = 58.0f;
    // The strip that takes the mouse is wider than the bar, which is painted only 4 pixels wide
    // inside it.
    constexpr float barHitStrip = 16.0f;
    // Items up to this far outside the area are still processed.
    constexpr float cullingMargin = 20.0f;
    constexpr float pageTabStripHeight = 34.0f;
    constexpr float marqueeClearance = 6.0f;   // a press this close to an item starts no marquee
    constexpr int pruneEveryFrames = 120;
    // Together with the sweep interval, an unseen control's state lasts between about 240 and 360
    // frames, or 4 to 6 seconds at 60 frames a second.
    constexpr int keepSeenFrames = 240;

    constexpr const char* emptyLayoutPageText =
        "No controls on this page. Select a Macro/Percent/Text/Knob node in Edit Graph and use 'Add selected graph control'.";
    constexpr const char* emptyOperatePageText = "No front-panel controls yet. Open Layout or Edit to expose graph knobs.";

    // Replaces the colour's own alpha instead of multiplying it: white at 0.62 becomes 0x9effffff,
    // whatever its top byte was.
    std::uint32_t atAlpha (std::uint32_t argb, float alpha) noexcept
    {
        const auto a = static_cast<std::uint32_t> (std::clamp (alpha, 0.0f, 1.0f) * 255.0f + 0.5f);
        return (argb & 0x00ffffffu) | (a << 24);
    }

    ImU32 panelPacked (std::uint32_t argb, float alpha) noexcept { return argbToImU32 (atAlpha (argb, alpha), 1.0f); }

    // Half-open: left and top edges in, right and bottom out.
    bool containsHalfOpen (const CanvasRect& r, ImVec2 p) noexcept
    {
        return p.x >= r.x && p.x < r.right() && p.y >= r.y && p.y < r.bottom();
    }

    // Growing by 6 turns a 20 by 20 rectangle at (10, 10) into a 32 by 32 one at (4, 4), with the
    // same centre.
    CanvasRect grownRect (const CanvasRect& r, float by) noexcept
    {
        return { r.x - by, r.y - by, r.width + 2.0f * by, r.height + 2.0f * by };
    }

    // A negative maximum counts as 0, because std::clamp needs its lower limit not to exceed the
    // upper one.
    float clampScroll (float value, float maximum) noexcept { return std::clamp (value, 0.0f, std::max (maximum, 0.0f)); }
} // namespace

//==============================================================================
void FrontPanelView::draw (GraphCanvasHost& host, FrontPanelSelection& selection, FrontPanelEditGesture& gesture)
{
    // Controls set this through a reference while they are drawn, and the wheel code near the end
    // tests it. It has to be cleared before the first control and read after the last.
    wheelConsumed = false;
    auto* state = host.getFrontPanel();
    if (state == nullptr)
    {
        // Without a front panel there is nothing to lay out or operate, so the host is sent back
        // to the graph view and the rest of the frame is skipped.
        host.setFrontPanelViewMode (EditorViewMode::editGraph);
        return;
    }

    ensureMainFrontPanelPage (host, *state);

    const auto mode = host.getViewMode();
    const bool layoutMode = mode == EditorViewMode::layout;
    // True only on the frame in which operate mode is entered. The drag must be finished before
    // the selection is cleared, since its starting state is kept in the selection and clearing
    // ends the drag.
    if (static_cast<int> (mode) != lastViewMode && mode == EditorViewMode::operate)
    {
        // Both keep their steps: the panel they changed stays changed.
        finishFrontPanelItemDrag (host, selection);
        gesture.finish (host);
        selection.clearFrontPanelSelection();
    }
    lastViewMode = static_cast<int> (mode);

    // Taking the request removes it from the host, so it acts once. If the item exists, its page
    // becomes active too; this runs before the page id is read below, so the item is on screen in
    // this same frame.
    if (const auto pending = host.takePendingFrontPanelItemSelection(); pending.isNotEmpty())
    {
        selection.selectFrontPanelItem (pending.toStdString(), true);
        const auto found = std::find_if (state->items.begin(), state->items.end(),
                                         [&] (const auto& item) { return item.id == pending; });
        if (found != state->items.end())
        {
            const auto changing = host.lockDocumentForChange();
            state->activePageId = found->pageId;
        }
    }

    const auto visiblePages = std::count_if (state->pages.begin(), state->pages.end(), [] (const auto& p) { return p.visible; });
    const auto pageId = state->activePageId.toStdString();

    // A new page starts at its top left corner. A bar drag begun on the old page is dropped as
    // well, or the held button would go on scrolling the new one.
    if (pageId != scrollPageId)
    {
        scrollPageId = pageId;
        barDragX = {};
        barDragY = {};
        scrollX = scrollY = maxScrollX = maxScrollY = 0.0f;
    }

    auto& io = ImGui::GetIO();
    const bool typing = io.WantTextInput;

    // While a text field has the keyboard, Delete belongs to its text and must not remove items.
    if (layoutMode && (! selection.primaryId.empty() || ! selection.selectedIds.empty()) && ! typing
        && ImGui::IsKeyPressed (ImGui::GetKeyIndex (ImGuiKey_Delete), true))
    {
        // The copy for undo is taken before anything is removed. The selection is cleared only
        // afterwards, as the removal reads it, and the lock is released before the commit.
        auto before = *state;
        std::size_t removed = 0;
        {
            const auto changing = host.lockDocumentForChange();
            removed = removeSelectedFrontPanelItems (*state, selection);
        }
        selection.clearFrontPanelSelection();
        // Selected ids that match no item remove nothing, and then no undo step is made.
        if (removed > 0)
            host.commitFrontPanelChange (frontPanelDeleteUndoName (removed), std::move (before), true);
    }

    // Degenerate sizes from a patch file are brought into range before use: written only then,
    // under the lock a host's save reads under, since every frame checks.
    if (const auto clamped = ser::clampedFrontPanelCanvasSize (state->canvas);
        clamped.width != state->canvas.width || clamped.height != state->canvas.height)
    {
        const auto changing = host.lockDocumentForChange();
        state->canvas = clamped;
    }
    const auto& canvas = state->canvas;

    const auto regions = host.computeLayoutRegions (layoutMode);
    const CanvasRect area { regions.mainArea.getX(), regions.mainArea.getY(), regions.mainArea.getWidth(),
                            regions.mainArea.getHeight() };

    // Gathered after the Delete handling, so removed items are not in the list. Entry i of
    // placement.itemRects belongs to entry i here throughout this method.
    const auto items = visibleFrontPanelItemsOfPage (*state, state->activePageId);
    FrontPanelPlacementInput input;
    input.canvasWidth = canvas.width;
    input.canvasHeight = canvas.height;
    input.area = area;
    input.scrollX = scrollX;
    input.scrollY = scrollY;
    input.pageTabStripHeight = visiblePages > 1 ? pageTabStripHeight : 0.0f;
    const auto placement = placeFrontPanel (input, items);
    maxScrollX = placement.maxScrollX;
    maxScrollY = placement.maxScrollY;
    // The placement returns the offsets it settled on, and these replace the kept ones, so
    // drawing, wheel and bars start from the same values.
    scrollX = placement.scrollX;
    scrollY = placement.scrollY;
    innerOrigin = { placement.content.x, placement.content.y };

    const auto mouse = io.MousePos;
    const bool hovered = mouse.x >= area.x && mouse.x <= area.right() && mouse.y >= area.y && mouse.y <= area.bottom();
    const auto palette = CanvasPalette::fromTheme (host.getTheme());
    const auto accent = state->accent;
    const CanvasRect artboard { placement.originX, placement.originY, canvas.width, placement.artboardHeight };
    const auto& content = placement.content;

    auto* drawList = ImGui::GetWindowDrawList();
    if (drawList != nullptr)
    {
        // This clip lasts until after the tabs and the wheel handling; the one for the content is
        // nested inside it. Each push needs its pop under the same null test.
        drawList->PushClipRect (area.topLeft(), area.bottomRight(), true);
        // The artboard itself; its backdrop and image come with the background drawing.
        drawList->AddRectFilled (artboard.topLeft(), artboard.bottomRight(), panelPacked (palette.canvasBackgroundTop.argb, 1.0f), 9.0f);
        if (drawBackdrop)
            drawBackdrop (*drawList, artboard);

        if (layoutMode)
        {
            const float y = artboard.y + pageTabStripHeight;
            // Dashes of 4 pixels every 8, kept 5 pixels away from both sides. On an artboard from
            // 0 to 100 the first runs from 5 to 9, and the last starts at 93 and is cut at 95.
            for (float x = artboard.x + 5.0f; x < artboard.right() - 5.0f; x += 8.0f)
                drawList->AddLine ({ x, y }, { std::min (x + 4.0f, artboard.right() - 5.0f), y }, panelPacked (accent, 0.24f), 1.0f);
            drawList->AddRect (artboard.topLeft(), artboard.bottomRight(), panelPacked (accent, 0.62f), 9.0f,
                               ImDrawFlags_RoundCornersAll, 1.6f);
        }
    }

    // Cleared even when the page is empty, because the drag update below receives this map and
    // must not find rectangles from the last frame.
    itemRects.clear();

    if (items.empty())
    {
        if (drawList != nullptr)
        {
            const auto* text = layoutMode ? emptyLayoutPageText : emptyOperatePageText;
            drawList->AddText (ImGui::GetFont(), ImGui::GetFontSize() * 1.05f, { content.x + 12.0f, content.y + 28.0f },
                               panelPacked (0xffffffffu, 0.62f), text);
        }
    }
    else
    {
        // The map is filled before the first item is handled, so the drag code can look up other
        // items' rectangles, including those not drawn yet or scrolled out of view.
        for (std::size_t i = 0; i < items.size(); ++i)
            itemRects[items[i]->id.toStdString()] = placement.itemRects[i];

        if (layoutMode && hovered && ! typing && drawList != nullptr)
        {
            const auto startArea = content;
            const CanvasRect tabStrip { artboard.x + 5.0f, artboard.y, artboard.width - 10.0f, pageTabStripHeight };
            const bool onTabs = visiblePages > 1 && containsHalfOpen (tabStrip, mouse);
            const bool nearItem = std::any_of (placement.itemRects.begin(), placement.itemRects.end(),
                                               [&] (const auto& r) { return containsHalfOpen (grownRect (r, marqueeClearance), mouse); });

            if (! selection.marqueeActive && containsHalfOpen (startArea, mouse) && ! onTabs && ! nearItem
                && ImGui::IsMouseClicked (ImGuiMouseButton_Left))
            {
                selection.marqueeActive = true;
                marquee.additive = io.KeyCtrl || io.KeyShift;
                marquee.start = marquee.end = mouse;
                finishFrontPanelItemDrag (host, selection);   // one whose release was never seen keeps its step
                // Only the set is emptied at the press. The primary id stays until the release, so
                // the inspector keeps its item while the band is being drawn.
                if (! marquee.additive)
                    selection.selectedIds.clear();
            }
        }

        if (selection.marqueeActive)
        {
            marquee.end = mouse;
            // The held state is tested rather than a release event, so the band also ends if the
            // button came up outside the area.
            if (! ImGui::IsMouseDown (ImGuiMouseButton_Left))
            {
                // Start and end may lie in any order: a drag from (50, 80) to (20, 30) gives a
                // band at (20, 30) that is 30 wide and 50 high.
                const CanvasRect band { std::min (marquee.start.x, marquee.end.x), std::min (marquee.start.y, marquee.end.y),
                                        std::abs (marquee.end.x - marquee.start.x), std::abs (marquee.end.y - marquee.start.y) };
                if (! marquee.additive)
                {
                    selection.selectedIds.clear();
                    selection.primaryId.clear();
                }
                for (std::size_t i = 0; i < items.size(); ++i)
                {
                    const auto& r = placement.itemRects[i];
                    // A press without movement makes a band with no area, which selects nothing; a
                    // plain click on empty space therefore just deselects. Rectangles that only
                    // touch the band do not count. Each hit becomes primary in turn, so the last
                    // one in item order keeps that role.
                    if (band.hasArea() && r.hasArea() && r.x < band.right() && r.right() > band.x && r.y < band.bottom()
                        && r.bottom() > band.y)
                        selection.selectFrontPanelItem (items[i]->id.toStdString(), false);
                }
                selection.nameBufferItemId.clear();
                selection.marqueeActive = false;
            }
        }

        if (! layoutMode && hovered && ! typing && ImGui::IsMouseClicked (ImGuiMouseButton_Right) && openControlMenu)
        {
            // Later items are drawn over earlier ones, so searching from the end finds the topmost
            // control under the pointer.
            for (auto i = items.size(); i-- > 0;)
            {
                if (items[i]->kind == ser::FrontPanelItemKind::control && containsHalfOpen (placement.itemRects[i], mouse))
                {
                    openControlMenu (items[i]->id.toStdString(), mouse);
                    break;
                }
            }
        }

        const int frame = ImGui::GetFrameCount();
        const FrontPanelLayoutFrame layoutFrame { host, selection, innerOrigin, itemRects, accent, layoutMode };
        if (drawList != nullptr)
            drawList->PushClipRect (content.topLeft(), content.bottomRight(), true);

        for (std::size_t i = 0; i < items.size(); ++i)
        {
            const auto& item = *items[i];
            const auto& r = placement.itemRects[i];
            const bool visibleInArea = r.right() >= area.x - cullingMargin && r.x <= area.right() + cullingMargin
                                    && r.bottom() >= area.y - cullingMargin && r.y <= area.bottom() + cullingMargin;
            // A skipped control does not refresh its lastSeenFrame either, so one left scrolled
            // out of view loses its state at a later sweep and gets a fresh one when it returns.
            if (! visibleInArea)
                continue;

            const auto id = item.id.toStdString();
            if (item.kind == ser::FrontPanelItemKind::control)
                controlStates[id].lastSeenFrame = frame;

            // Every kind shares the card of the panel's visual style.
            const auto card = [accent, layoutMode] (ImDrawList& list, const CanvasRect& rect, Settings::FrontPanelVisualStyle style,
                                                    bool selected)
            { drawFrontPanelCard (list, rect, accent, selected, layoutMode, style); };

            if (item.kind != ser::FrontPanelItemKind::control)
                drawFrontPanelWidget ({ drawList, host.getFrontPanelVisualStyle(), layoutMode, selection.isSelected (id), accent,
                                        ImGui::GetTime(), &meterStates, meterChannels, card },
                                      item, r);
            else if (drawList != nullptr)
                drawFrontPanelControl ({ host, controlServices, controlStates, wheelConsumed, accent, host.getFrontPanelVisualStyle(),
                                         layoutMode, layoutMode && selection.isSelected (id), host.areBadgesShown() },
                                       item, r);
            // Runs after the item is drawn, so anything painted here lies on top of the item.
            moveOrResizeFrontPanelItems (layoutFrame, item, r, drawList);
        }

        if (drawList != nullptr)
        {
            if (selection.marqueeActive)
            {
                const ImVec2 a { std::min (marquee.start.x, marquee.end.x), std::min (marquee.start.y, marquee.end.y) };
                const ImVec2 b { std::max (marquee.start.x, marquee.end.x), std::max (marquee.start.y, marquee.end.y) };
                drawList->AddRectFilled (a, b, panelPacked (accent, 0.16f), 4.0f);
                drawList->AddRect (a, b, panelPacked (accent, 0.9f), 4.0f, ImDrawFlags_RoundCornersAll, 1.4f);
            }
            drawList->PopClipRect();
        }
    }

    if (visiblePages > 1)
        drawFrontPanelPageTabs (host, selection, { artboard.x + 5.0f, artboard.y, artboard.width - 10.0f, pageTabStripHeight });
    // Called once per frame outside the item loop, so it also runs when the page has no items.
    updateFrontPanelItemDrag ({ host, selection, innerOrigin, itemRects, accent, layoutMode });
    meterStates.forgetUndrawn (ImGui::GetTime());

    if (hovered && ! typing && ! wheelConsumed)
    {
        // One wheel step moves 58 pixels against its sign: from an offset of 100, a step of +1
        // leads to 42.
        if (std::abs (io.MouseWheelH) > 0.0001f)
            scrollX = clampScroll (scrollX - io.MouseWheelH * wheelStepPixels, maxScrollX);
        if (std::abs (io.MouseWheel) > 0.0001f)
        {
            // The vertical wheel scrolls sideways with Shift held, or when there is no vertical
            // room, but only if there is horizontal room. Otherwise it stays vertical, even with
            // Shift.
            if ((io.KeyShift || maxScrollY <= 1.0f) && maxScrollX > 1.0f)
                scrollX = clampScroll (scrollX - io.MouseWheel * wheelStepPixels, maxScrollX);
            else
                scrollY = clampScroll (scrollY - io.MouseWheel * wheelStepPixels, maxScrollY);
        }
    }

    if (drawList != nullptr)
        drawList->PopClipRect();

    // Drawn after the area's clip is popped and after the wheel is handled, so the thumbs already
    // show this frame's new offsets.
    drawScrollBars (drawList, area, accent, pageId);
    pruneControlStates (ImGui::GetFrameCount());

    if (layoutMode && drawInspector)
    {
        const auto& side = regions.sidePanelArea;
        drawInspector ({ side.getX(), side.getY(), side.getWidth(), side.getHeight() });
    }
}

// Handles and paints both bars from the view's scroll state. A bar takes input against the thumb's
// old position, updates the offset, then works out the position again for painting, so the thumb
// does not lag behind the pointer.
void FrontPanelView::drawScrollBars (ImDrawList* drawList, const CanvasRect& area, std::uint32_t accent, const std::string& pageId)
{
    auto& io = ImGui::GetIO();

    // One bar: `vertical` picks the axis; the other axis's bar shortens this one's track by 10.
    const auto bar = [&] (bool vertical)
    {
        auto& drag = vertical ? barDragY : barDragX;
        auto& scroll = vertical ? scrollY : scrollX;
        const float maxScroll = vertical ? maxScrollY : maxScrollX;
        const float otherMax = vertical ? maxScrollX : maxScrollY;

        // With a pixel or less to scroll there is no bar, and a drag in progress is dropped. This
        // also keeps the divisions by maxScroll below away from zero.
        if (maxScroll <= 1.0f)
        {
            drag = {};
            return;
        }

        const float start = vertical ? area.y : area.x;
        const float extent = vertical ? area.height : area.width;
        const float minimumThumb = vertical ? 28.0f : 32.0f;
        float length = otherMax > 1.0f ? extent - 10.0f : extent;
        float thumb = 1.0f, range = 1.0f;
        if (length > 1.0f)
        {
            // The thumb's share of the track is the visible share of the content: an area of 400
            // with 400 more to scroll gives a thumb of 200 on a 400 track. On a track shorter than
            // the minimum thumb the limit follows the track, so the clamp's bounds stay in order.
            thumb = std::clamp (extent / (extent + maxScroll) * length, std::min (minimumThumb, length), length);
            // At least 1, because the drag code divides by it when the thumb fills the track.
            range = std::max (length - thumb, 1.0f);
        }
        else
        {
            // Keeps the hit area from having zero size, which ImGui does not accept for an
            // invisible button.
            length = 1.0f;
        }

        const float thumbStart = scroll / maxScroll * range + start;
        const ImVec2 buttonPos = vertical ? ImVec2 { area.right() - barHitStrip, area.y } : ImVec2 { area.x, area.bottom() - barHitStrip };
        const ImVec2 buttonSize = vertical ? ImVec2 { barHitStrip, length } : ImVec2 { length, barHitStrip };
        const auto saved = ImGui::GetCursorScreenPos();
        ImGui::SetCursorScreenPos (buttonPos);
        const auto buttonId = (vertical ? "##front-panel-scrollbar-y-" : "##front-panel-scrollbar-x-") + pageId;
        ImGui::InvisibleButton (buttonId.c_str(), buttonSize);
        const bool barHovered = ImGui::IsItemHovered();
        // The bar lies outside the normal flow of widgets, so the cursor is put back for whatever
        // is laid out next.
        ImGui::SetCursorScreenPos (saved);

        const float pointer = vertical ? io.MousePos.y : io.MousePos.x;
        if (barHovered && ImGui::IsMouseClicked (ImGuiMouseButton_Left))
        {
            const bool onThumb = pointer >= thumbStart && pointer <= thumbStart + thumb;
            // A press on the thumb keeps the grabbed point under the pointer. A press elsewhere on
            // the strip uses half the thumb's length, which centres the thumb on the pointer at
            // once.
            drag.grabOffset = onThumb ? pointer - thumbStart : thumb * 0.5f;
            drag.dragging = true;
        }

        if (drag.dragging)
        {
            // Once begun, the drag depends on the button alone, so the pointer may leave the
            // narrow strip without losing it.
            if (ImGui::IsMouseDown (ImGuiMouseButton_Left))
            {
                const float t = std::clamp (pointer - drag.grabOffset, start, start + range);
                // The reverse of the thumb's placement: with a range of 200 and 400 to scroll, a
                // thumb 50 pixels along the track means an offset of 100.
                const float s = (t - start) / range * maxScroll;
                if (std::abs (s - scroll) > 0.01f)
                    scroll = clampScroll (s, maxScroll);
            }
            else
            {
                drag = {};
            }
        }

        if (drawList == nullptr)
            return;

        const bool lit = barHovered || drag.dragging;
        const float newThumbStart = scroll / maxScroll * range + start;
        if (vertical)
        {
            drawList->AddRectFilled ({ area.right() - 6.0f, start }, { area.right() - 2.0f, start + length },
                                     lit ? 0x24FFFFFFu : 0x18FFFFFFu, 3.0f);
            drawList->AddRectFilled ({ area.right() - 6.0f, newThumbStart }, { area.right() - 2.0f, newThumbStart + thumb },
                                     panelPacked (accent, lit ? 0.86f : 0.62f), 3.0f);
        }
        else
        {
            drawList->AddRectFilled ({ start, area.bottom() - 6.0f }, { start + length, area.bottom() - 2.0f },
                                     lit ? 0x24FFFFFFu : 0x18FFFFFFu, 3.0f);
            drawList->AddRectFilled ({ newThumbStart, area.bottom() - 6.0f }, { newThumbStart + thumb, area.bottom() - 2.0f },
                                     panelPacked (accent, lit ? 0.86f : 0.62f), 3.0f);
        }
    };

    bar (true);
    bar (false);
}

// Drops the state of controls not drawn for more than 240 frames, looking through the map at most
// once every 120. A control last seen at frame 1000 survives a sweep at 1240 and goes in the next
// one, at 1360.
void FrontPanelView::pruneControlStates (int frameCount)
{
    if (frameCount - lastPruneFrame < pruneEveryFrames)
        return;

    // Erasing returns the iterator to the next entry, so the loop header must not advance it as
    // well.
    for (auto it = controlStates.begin(); it != controlStates.end();)
        it = it->second.lastSeenFrame < frameCount - keepSeenFrames ? controlStates.erase (it) : std::next (it);
    lastPruneFrame = frameCount;
}

} // namespace Quorvane::Nimbrel::UI
