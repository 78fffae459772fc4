/*
 * Decides what a pointer event on the canvas means, from the values passed in alone: which pin or
 * cable lies under a point, whether a piece of UI covers it, and what a press, double click or
 * wheel step leads to. Nothing is kept between calls; the caller carries out the returned
 * decision. The region tests share two rectangle checks. A press is judged in stages: overlays and
 * dock first, then the rename and the module browser, then the host editor, and last the target
 * under the pointer.
 */
#include "ui/canvas/CanvasPointerRules.h"

#include "ui/canvas/CanvasNodeGeometry.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace Quorvane::Nimbrel::UI
{

namespace
{
float pointerRulesDistance (ImVec2 a, ImVec2 b) noexcept
{
    return std::hypot (a.x - b.x, a.y - b.y);
}
} // namespace

//==============================================================================
int pinAt (const std::vector<PinHitCandidate>& pins, ImVec2 point, int onlyNodeIndex) noexcept
{
    int best = -1;
    int bestRank = std::numeric_limits<int>::min();
    float bestDistance = std::numeric_limits<float>::infinity();

    // The highest `nodeRank` among the pins hit wins, even over a nearer pin of lower rank;
    // distance decides only within one rank, and an exact tie keeps the earlier pin. With ranks 1
    // and 2 at distances 1 and 3, both inside the radius, the second pin is returned. A pin that
    // misses leaves `bestRank` alone, so it hides nothing.
    for (std::size_t i = 0; i < pins.size(); ++i)
    {
        const auto& pin = pins[i];
        if (onlyNodeIndex >= 0 && pin.nodeIndex != onlyNodeIndex)
            continue;
        if (pin.nodeRank < bestRank)
            continue;
        const auto distance = pointerRulesDistance (point, pin.centre);
        // The negated test also rejects a NaN distance, which a plain greater-than test would let
        // through.
        if (! (distance <= pinHitRadius))
            continue;
        if (pin.nodeRank > bestRank || distance < bestDistance)
        {
            best = static_cast<int> (i);
            bestRank = pin.nodeRank;
            bestDistance = distance;
        }
    }
    return best;
}

float distanceToSegment (ImVec2 point, ImVec2 a, ImVec2 b) noexcept
{
    // 2^-23: below this squared length the segment is taken as its start point.
    constexpr float degenerateLengthSquared = 1.0f / 8388608.0f;
    const auto dx = b.x - a.x, dy = b.y - a.y;
    const auto lengthSquared = dx * dx + dy * dy;
    // Without this exit a zero length would make the division below yield NaN.
    if (lengthSquared <= degenerateLengthSquared)
        return pointerRulesDistance (point, a);
    // `t` is where the point projects onto the segment, held to its two ends. For a = (0, 0), b =
    // (10, 0) and the point (13, 4) it is 1.3, clamped to 1, so the distance is measured to b and
    // comes out as 5.
    const auto t = std::clamp (((point.x - a.x) * dx + (point.y - a.y) * dy) / lengthSquared, 0.0f, 1.0f);
    return pointerRulesDistance (point, { a.x + t * dx, a.y + t * dy });
}

std::vector<ImVec2> cableHitPoints (const CableCurve& curve)
{
    std::vector<ImVec2> points;
    points.reserve (static_cast<std::size_t> (cableHitSegments) + 1);
    // The bound is inclusive: n segments need n + 1 points, and the last one falls exactly at
    // parameter 1, the end of the curve.
    for (int i = 0; i <= cableHitSegments; ++i)
        points.push_back (bezierPoint (curve, static_cast<float> (i) / static_cast<float> (cableHitSegments)));
    return points;
}

int cableAt (const std::vector<CableHitCandidate>& cables, ImVec2 point, bool pinOrNodeHit) noexcept
{
    // Pins and nodes take precedence, so a cable running beneath them cannot be hit there.
    if (pinOrNodeHit)
        return -1;

    int best = -1;
    // The limit starts at the hit distance and shrinks to the nearest cable so far. The comparison
    // is strict: a cable exactly at the hit distance is missed, and of two equally near cables the
    // earlier one stays.
    float limit = cableHitDistance;
    for (std::size_t i = 0; i < cables.size(); ++i)
    {
        const auto& cable = cables[i];
        if (cable.skip || cable.curvePoints.empty())
            continue;
        auto nearest = std::numeric_limits<float>::infinity();
        // A single point forms no segment, so the loop below would leave the distance infinite.
        if (cable.curvePoints.size() == 1)
            nearest = pointerRulesDistance (point, cable.curvePoints.front());
        for (std::size_t s = 1; s < cable.curvePoints.size(); ++s)
            nearest = std::min (nearest, distanceToSegment (point, cable.curvePoints[s - 1], cable.curvePoints[s]));
        if (nearest < limit)
        {
            best = static_cast<int> (i);
            limit = nearest;
        }
    }
    return best;
}

//==============================================================================
namespace
{
// The graph's own containment: left and top edges in, right and bottom edges out.
bool regionContains (const std::optional<CanvasRect>& rect, float grow, ImVec2 p) noexcept
{
    return rect && rectContains (expandRect (*rect, grow, grow), p);
}

// The preset browser's area counts its right and bottom edges too.
bool regionContainsWithEdges (const std::optional<CanvasRect>& rect, float grow, ImVec2 p) noexcept
{
    if (! rect)
        return false;
    const auto r = expandRect (*rect, grow, grow);
    return p.x >= r.x && p.y >= r.y && p.x <= r.right() && p.y <= r.bottom();
}

constexpr float browserMargin = 2.0f, dockMargin = 2.0f, renameMargin = 4.0f, presetBrowserMargin = 8.0f,
                navigationBarMargin = 2.0f, automationWindowMargin = 8.0f;
} // namespace

bool isPointerInModuleBrowser (const PointerRegions& r, ImVec2 point) noexcept
{
    return regionContains (r.moduleBrowser, browserMargin, point);
}

bool isPointerOverModuleDock (const PointerRegions& r, ImVec2 point) noexcept
{
    return r.editGraphView && regionContains (r.moduleDock, dockMargin, point);
}

bool isPointerOverOverlay (const PointerRegions& r, ImVec2 point) noexcept
{
    // An open popup, the automation manager and a dialog cover the whole canvas wherever the point
    // is; the other areas count only when the point lies in them.
    return r.imguiPopupOpen || r.automationManagerOpen || isPointerInModuleBrowser (r, point)
        || regionContains (r.renameField, renameMargin, point) || regionContainsWithEdges (r.presetBrowser, presetBrowserMargin, point)
        || regionContains (r.inspector, 0.0f, point) || regionContains (r.panicMuteBanner, 0.0f, point)
        || regionContains (r.dspOffBanner, 0.0f, point) || r.dialogOpen;
}

bool isPointerOverBars (const PointerRegions& r, ImVec2 point) noexcept
{
    return regionContains (r.topBar, 0.0f, point) || regionContains (r.navigationBar, navigationBarMargin, point);
}

bool isPointerOverUi (const PointerRegions& r, ImVec2 point) noexcept
{
    return ! r.editGraphView || isPointerOverBars (r, point) || isPointerOverModuleDock (r, point) || r.imguiWantsInput
        || r.imguiPopupOpen || r.imguiItemActive || isPointerOverOverlay (r, point) || r.onHostEditorArea;
}

bool isWheelOverUi (const PointerRegions& r, ImVec2 point) noexcept
{
    // Differs from the test for presses: the bars and `imguiWantsInput` do not hold the wheel
    // back, while the automation window's own area does.
    return ! r.editGraphView || r.automationManagerOpen || r.imguiPopupOpen || r.imguiItemActive
        || isPointerInModuleBrowser (r, point) || isPointerOverModuleDock (r, point)
        || regionContains (r.renameField, renameMargin, point) || regionContainsWithEdges (r.presetBrowser, presetBrowserMargin, point)
        || regionContains (r.automationWindow, automationWindowMargin, point) || regionContains (r.inspector, 0.0f, point)
        || regionContains (r.panicMuteBanner, 0.0f, point) || regionContains (r.dspOffBanner, 0.0f, point) || r.dialogOpen
        || r.onHostEditorArea;
}

PointerRegions regionsForPress (PointerRegions regions, ImVec2 point, bool rightButton) noexcept
{
    // A right press outside the open popups is judged as if they were closed already, so it can
    // reach the graph. When the popups' area is unknown, the popup goes on blocking.
    if (rightButton && regions.imguiPopupOpen && regions.openPopups.has_value() && ! regionContains (regions.openPopups, 0.0f, point))
    {
        regions.imguiPopupOpen = false;
        // The popup may be the reason ImGui wants input, so only an active item still counts.
        regions.imguiWantsInput = regions.imguiItemActive;
    }
    return regions;
}

//==============================================================================
ClickSelection decideClickSelection (bool shift, bool alreadySelected, bool isCable) noexcept
{
    if (shift)
        return ClickSelection::toggle;
    // Keeping the selection lets a press on one of several selected nodes leave the others
    // selected. A cable gets no such treatment: a plain click reduces the selection to it.
    if (alreadySelected && ! isCable)
        return ClickSelection::keep;
    return ClickSelection::selectOnly;
}

//==============================================================================
namespace
{
// The stages of the press after the region checks, each one handing on to a later one.
enum class PressStage
{
    browser,
    hostEditorLeft,
    hostEditorRight,
    general
};

PressDecision decideGeneralPress (const PointerPressInput& in, PressDecision decision) noexcept
{
    // The decision comes in with what earlier stages set, such as `finishRename`, and those flags
    // survive this exit.
    if (in.overUi)
    {
        decision.action = PressAction::imguiOnly;
        return decision;
    }
    decision.updateHover = true;
    const auto onNode = in.hovered == PointerTarget::node || in.hovered == PointerTarget::pin;

    // Tested before the pin and node cases, so a left press on the expand button neither starts a
    // cable nor drags the node, even with a pin hovered.
    if (in.left && onNode && in.onExpandButton)
        decision.action = PressAction::toggleExpanded;
    else if (in.right)
        decision.action = in.hovered == PointerTarget::cable ? PressAction::cableMenu
                        : onNode                             ? PressAction::nodeMenu
                                                             : PressAction::canvasMenu;
    else if (in.middle)
        decision.action = PressAction::beginPan;
    else if (in.hovered == PointerTarget::pin)
        decision.action = PressAction::beginCableDrag;
    else if (in.hovered == PointerTarget::node)
        decision.action = PressAction::beginNodeDrag;
    else if (in.hovered == PointerTarget::cable)
        decision.action = PressAction::selectCable;
    else
    {
        decision.action = PressAction::beginLasso;
        decision.lassoAdditive = in.shift;
    }
    return decision;
}
} // namespace

PressDecision decidePointerPress (const PointerPressInput& in) noexcept
{
    PressDecision decision;
    const auto canvasMayHandle = in.editGraphView && ! in.overOverlay && ! in.overModuleDock;
    // A press on the bars is marked as over the UI but still runs through the stages below; one on
    // an overlay or the dock ends here.
    decision.pointerDownOverUi = canvasMayHandle ? in.overTopBarOrNavigationBar : true;
    if (! canvasMayHandle)
        return decision;

    // A rename in progress is committed by a left press outside its field; the press then goes on
    // as any other (inside the field it reaches ImGui through the editor checks and the UI test).
    if (in.renameActive && in.left && ! in.insideRenameField)
        decision.finishRename = true;

    auto stage = PressStage::browser;
    if (in.moduleBrowserOpen)
    {
        if (in.insideModuleBrowser)
            stage = in.left ? PressStage::hostEditorLeft : in.right ? PressStage::hostEditorRight : PressStage::general;
        else if (! in.right)
        {
            // This press only closes the browser and does nothing on the graph, though a rename it
            // ended is still finished. A right press outside goes on instead.
            decision.action = PressAction::closeModuleBrowser;
            return decision;
        }
        else
            stage = in.left ? PressStage::hostEditorLeft : PressStage::hostEditorRight;
    }
    else
        stage = in.left ? PressStage::hostEditorLeft : in.right ? PressStage::hostEditorRight : PressStage::general;

    if (stage == PressStage::hostEditorLeft)
    {
        if (in.onEditorResizeHandle)
        {
            decision.action = PressAction::beginEditorResize;
            return decision;
        }
        // Selecting the node does not end the press: it moves on to the right-button stage if that
        // button is down too, otherwise to the general one.
        if (in.onInlineEditor)
            decision.selectEditorNode = true;
        stage = in.right ? PressStage::hostEditorRight : PressStage::general;
    }

    // A press off the inline editor, or on an excluded one, falls through to the general stage.
    if (stage == PressStage::hostEditorRight && in.onInlineEditor && ! in.inlineEditorExcluded)
    {
        decision.action = in.editorHandlesContextClick ? PressAction::editorContextClick : PressAction::editorNodeMenu;
        return decision;
    }

    return decideGeneralPress (in, decision);
}

//==============================================================================
DoubleClickAction decideDoubleClick (const DoubleClickInput& in) noexcept
{
    if (in.firstPressOverUi || ! in.editGraphView || in.overOverlay || in.onHostEditorArea)
        return DoubleClickAction::none;

    switch (in.hovered)
    {
        case PointerTarget::cable: return DoubleClickAction::deleteCable;
        case PointerTarget::pin:   return DoubleClickAction::inspectPin;
        case PointerTarget::node:
            // The title comes first, so a submodule opens only from a double click elsewhere on
            // its node.
            if (in.insideNodeTitle)
                return DoubleClickAction::renameTitle;
            return in.isSubmodule ? DoubleClickAction::openSubmodule : DoubleClickAction::inspectNode;
        case PointerTarget::none:  break;
    }
    return DoubleClickAction::none;
}

//==============================================================================
ImVec2 panScrollOffset (ImVec2 startScroll, ImVec2 startPointer, ImVec2 pointer) noexcept
{
    // Worked out from the start of the pan rather than the previous event, so rounding does not
    // add up. With scroll (100, 50) and the pointer going from (10, 10) to (30, 5), the result is
    // (80, 55).
    return { startScroll.x - (pointer.x - startPointer.x), startScroll.y - (pointer.y - startPointer.y) };
}

WheelDecision decideWheel (const WheelInput& in) noexcept
{
    WheelDecision decision;
    // Every early return thus hands back the current scroll and zoom unchanged.
    decision.newScroll = in.scroll;
    decision.newZoom = in.zoom;
    if (in.overUi || ! std::isfinite (in.deltaX) || ! std::isfinite (in.deltaY))
        return decision;

    if (! in.ctrl)
    {
        if (in.deltaX == 0.0f && in.deltaY == 0.0f)
            return decision;
        const auto speed = std::isfinite (in.panSpeed) ? in.panSpeed : 1.0f;
        decision.kind = WheelDecision::Kind::pan;
        // With scroll 200, speed 40 and a delta of 0.5 the new scroll is 180.
        decision.newScroll = { in.scroll.x - speed * in.deltaX, in.scroll.y - speed * in.deltaY };
        return decision;
    }

    const auto sum = in.deltaX + in.deltaY;
    // Opposite deltas on the two axes can cancel out to no zoom. The negated tests also turn away
    // NaN.
    if (! (std::abs (sum) > smallestWheelZoomDelta) || ! (in.zoom > 0.0f))
        return decision;
    // The exponential makes steps symmetric: a sum and its negative multiply to 1, so zooming in
    // and back out returns to the same zoom unless a limit was met.
    const auto factor = std::exp (wheelZoomRate * sum);
    // `std::clamp` needs a lower bound no greater than the upper one; the `std::max` ensures that
    // if the limits arrive reversed.
    const auto target = std::clamp (in.zoom * factor, in.minimumZoom, std::max (in.minimumZoom, in.maximumZoom));
    if (target == in.zoom)
        return decision;
    decision.kind = WheelDecision::Kind::zoom;
    // This is the factor before clamping. At zoom 1.8 with a maximum of 2 and a factor of 1.5, it
    // stays 1.5 while `newZoom` is 2.
    decision.zoomFactor = factor;
    decision.newZoom = target;
    return decision;
}

} // namespace Quorvane::Nimbrel::UI
