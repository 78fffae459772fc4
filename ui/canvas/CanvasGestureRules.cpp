/*
 * Turns pointer positions, zoom and flags into movements, selections, sizes and end results, as
 * plain values for a caller to apply. Nothing is kept between calls: a lasso's state goes in and
 * comes back out, and start positions arrive with the calls that need them. A lasso must pass
 * through updateLassoState before lassoSelection or lassoClearsSelection is asked, since both
 * depend on the moved flag it sets.
 */
#include "ui/canvas/CanvasGestureRules.h"

#include "engine/NodeNames.h"
#include "ui/canvas/CanvasDialogLayout.h"
#include "ui/canvas/CanvasNodeGeometry.h"

#include <algorithm>
#include <cmath>

namespace Quorvane::Nimbrel::UI
{

//==============================================================================
float nodeDragGridSize (float graphGridSize) noexcept
{
    constexpr float defaultGraphGrid = 20.0f;
    return sanitiseGridSize (graphGridSize, defaultGraphGrid);
}

ImVec2 nodeDragDelta (ImVec2 pointer, ImVec2 dragStart, float zoom, const NodeDragSnap& snap) noexcept
{
    constexpr float smallestZoomDivisor = 0.0001f;
    // std::max would let a NaN zoom through, because the comparison with it is false, so
    // finiteness is tested first. A zero or negative zoom becomes the smallest divisor.
    const auto divisor = std::isfinite (zoom) ? std::max (zoom, smallestZoomDivisor) : 1.0f;
    ImVec2 delta { (pointer.x - dragStart.x) / divisor, (pointer.y - dragStart.y) / divisor };
    if (! snap.enabled)
        return delta;

    // Only the first node is rounded, and the movement that results is shared. With a grid of 20,
    // a first start of 13 and a movement of 10, 23 rounds to 20 and the returned movement is 7.
    const auto grid = nodeDragGridSize (snap.gridSize);
    // std::round takes halves away from zero, as the snap wants.
    const auto snapAxis = [grid] (float start, float movement) { return std::round ((start + movement) / grid) * grid - start; };
    return { snapAxis (snap.firstStart.x, delta.x), snapAxis (snap.firstStart.y, delta.y) };
}

NodeDragEnd decideNodeDragEnd (bool commit, bool duplicated) noexcept
{
    NodeDragEnd end;
    if (commit)
    {
        end.submitMoves = ! duplicated;
        end.commitClones = duplicated;
    }
    else
    {
        end.restoreStartPositions = ! duplicated;
        end.removeClones = duplicated;
    }
    return end;
}

std::vector<NodeMoveRecord> nodeDragMoves (const std::vector<NodeDragEntry>& entries)
{
    std::vector<NodeMoveRecord> moves;
    moves.reserve (entries.size());
    for (const auto& entry : entries)
    {
        if (! entry.nodeId)
            continue;
        // Start and current are compared, not the path between them, so a node dragged away and
        // back to its start makes no record.
        const auto moved = std::abs (entry.current.x - entry.start.x) >= smallestNodeMove
                        || std::abs (entry.current.y - entry.start.y) >= smallestNodeMove;
        if (moved)
            moves.push_back ({ *entry.nodeId, entry.start, entry.current });
    }
    return moves;
}

//==============================================================================
LassoState updateLassoState (LassoState lasso, ImVec2 pointer) noexcept
{
    lasso.end = pointer;
    if (std::hypot (pointer.x - lasso.start.x, pointer.y - lasso.start.y) >= lassoStartThreshold)
        lasso.moved = true;
    return lasso;
}

CanvasRect lassoRect (ImVec2 a, ImVec2 b) noexcept
{
    // Sorting each axis lets the drag run in any direction: (50, 10) and (20, 40) give left 20,
    // top 10, width 30 and height 30.
    const auto left = std::min (a.x, b.x), top = std::min (a.y, b.y);
    return { left, top, std::max (a.x, b.x) - left, std::max (a.y, b.y) - top };
}

std::optional<LassoSelection> lassoSelection (const LassoState& lasso, const std::vector<CanvasRect>& nodeFrames,
                                              const std::vector<bool>& nodesSelectedBefore)
{
    if (! lasso.moved)
        return std::nullopt;

    const auto rect = lassoRect (lasso.start, lasso.end);
    LassoSelection selection;
    selection.deselectCables = ! lasso.additive;
    selection.nodesSelected.reserve (nodeFrames.size());
    for (std::size_t i = 0; i < nodeFrames.size(); ++i)
    {
        // The earlier selection may be shorter than the frame list; frames past its end count as
        // unselected.
        const auto wasSelected = i < nodesSelectedBefore.size() && nodesSelectedBefore[i];
        selection.nodesSelected.push_back (rectsOverlap (nodeFrames[i], rect) || (lasso.additive && wasSelected));
    }
    return selection;
}

bool lassoClearsSelection (const LassoState& lasso, bool commit) noexcept
{
    return commit && ! lasso.moved && ! lasso.additive;
}

//==============================================================================
CableDragStart decideCableDragStart (bool shift) noexcept
{
    return shift ? CableDragStart::reroute : CableDragStart::fromPin;
}

CableDrop decideCableDrop (const CableDropInput& in) noexcept
{
    if (in.rerouteHandled || ! in.commit || ! in.hasSource || ! in.hasDrop || ! in.canConnect)
        return CableDrop::nothing;
    // Equal flags mean two inputs or two outputs. Past this test exactly one pin is the output, so
    // the source's side alone settles the direction.
    if (in.sourceIsInput == in.dropIsInput)
        return CableDrop::nothing;
    return in.sourceIsInput ? CableDrop::connectDropToSource : CableDrop::connectSourceToDrop;
}

//==============================================================================
ImVec2 editorResizeGrabOffset (CanvasRect nodeBody, ImVec2 pointer) noexcept
{
    // At the press, pointer plus offset is the corner itself, so a resize begins without a jump.
    return { nodeBody.right() - pointer.x, nodeBody.bottom() - pointer.y };
}

EditorSize resizedEditorSize (CanvasRect nodeBody, ImVec2 pointer, ImVec2 grabOffset, float zoom, EditorSize current) noexcept
{
    constexpr float smallestResizeZoom = 0.001f;
    const auto z = std::isfinite (zoom) ? std::max (zoom, smallestResizeZoom) : 1.0f;
    const auto grow = [z] (float heldEdge, float bodyEdge, int size)
    {
        // With the held edge 30 px beyond the body's edge at zoom 1.5, a width of 400 becomes 420.
        // The body and the size must belong to the same moment, or growth already made is counted
        // again.
        const auto asked = std::round ((heldEdge - bodyEdge) / z) + static_cast<float> (size);
        // Clamped as a float first, since converting a value outside int's range is undefined; a
        // non-finite result keeps the current size.
        return std::isfinite (asked) ? static_cast<int> (std::clamp (asked, -1.0e6f, 1.0e6f)) : size;
    };
    return { grow (pointer.x + grabOffset.x, nodeBody.right(), current.width),
             grow (pointer.y + grabOffset.y, nodeBody.bottom(), current.height) };
}

//==============================================================================
GestureOutcome gestureOutcome (PointerInteractionEnd end) noexcept
{
    switch (end)
    {
        case PointerInteractionEnd::release:  return { true, true, true, true };
        case PointerInteractionEnd::complete: return { true, true, true, false };
        case PointerInteractionEnd::cancel:   break;
    }
    return {};
}

//==============================================================================
std::string renameFieldText (const std::string& name)
{
    return cutUtf8ToBytes (name, renameBufferBytes - 1);
}

RenameOutcome decideRenameOutcome (bool commit, bool hasModule, bool renameAccepted, const std::string& typedText,
                                   const std::string& oldName)
{
    RenameOutcome outcome;
    if (! commit || ! hasModule)
        return outcome;
    if (renameAccepted)
    {
        outcome.kind = RenameOutcome::Kind::renamed;
        return outcome;
    }
    // A refused name is compared after cleaning, so text that cleans to nothing or to the old name
    // closes without a message.
    auto cleaned = Loomwork::sanitizeNodeName (typedText);
    if (! cleaned.empty() && cleaned != oldName)
    {
        outcome.kind = RenameOutcome::Kind::nameTaken;
        outcome.message = std::move (cleaned);
    }
    return outcome;
}

} // namespace Quorvane::Nimbrel::UI
