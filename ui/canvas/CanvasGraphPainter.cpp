/*
 * Paints one frame of a node graph into ImGui draw lists as two layers: an underlay of background,
 * lasso fill and cables, and over it the nodes, lasso outline, scroll bars and tooltips.
 * GraphPainter first reads the scene and state into an underlay record, then draws the upper
 * layer; free functions stroke the lower layer from that record alone. The state is validated
 * before either step. The record can be drawn at once into the same list or later into another,
 * guarded by its ready flag. The lower layer's clip stays pushed until the upper layer pops it.
 */
#include "ui/canvas/CanvasGraphScene.h"

#include "engine/NodeProcessor.h"
#include "ui/components/HostNodeComponent.h"
#include "ui/components/KnobRules.h"

#include <imgui_internal.h>

#include <algorithm>
#include <cmath>

namespace Quorvane::Nimbrel::UI
{

namespace
{
    // Culling: what is drawn must touch the graph area grown by this much; a cable's box is grown
    // by the second margin first, for its curve's bend and its glow.
    constexpr float cullMargin = 256.0f;
    constexpr float cableCullMargin = 128.0f;
    constexpr float lassoFillAlpha = 0.18f;
    // The fill goes down beneath the cables and the outline above the nodes, in separate passes,
    // so both take this radius to make their corners agree.
    constexpr float lassoRounding = 3.0f;
    // Both badge figures hold at zoom 1 and are multiplied by the zoom when drawn: at zoom 0.5 the
    // text is set at 6 px and centred 6 px in from the frame's left and top edges.
    constexpr float badgeFontPixels = 12.0f;
    constexpr float badgeCentreOffset = 12.0f;

    // The given alpha replaces the colour's own instead of scaling it. The overload without an
    // alpha passes the colour on as it is.
    ImU32 packed (juce::Colour colour, float alpha) noexcept { return colourToImU32 (colour.withAlpha (alpha), 1.0f); }
    ImU32 packed (ThemeColour colour, float alpha) noexcept { return packed (toJuceColour (colour), alpha); }
    ImU32 packed (ThemeColour colour) noexcept { return colourToImU32 (toJuceColour (colour), 1.0f); }

    bool isFinitePoint (ImVec2 p) noexcept { return std::isfinite (p.x) && std::isfinite (p.y); }

    // The drag may run in any direction, so the corners are sorted to keep width and height from
    // going negative: a drag from (50, 80) to (20, 100) gives x 20, y 80, width 30, height 20.
    CanvasRect lassoRect (const CanvasGraphState& s) noexcept
    {
        const auto x0 = std::min (s.lassoStart.x, s.lassoEnd.x), y0 = std::min (s.lassoStart.y, s.lassoEnd.y);
        return { x0, y0, std::max (s.lassoStart.x, s.lassoEnd.x) - x0, std::max (s.lassoStart.y, s.lassoEnd.y) - y0 };
    }

    // A cable's curve as the points its three strokes share: evaluated once rather than once per
    // stroke, at the same steps as AddBezierCubic so that the strokes come out the same. Returns
    // the number of points (one more than the curve's segments).
    using CablePolyline = std::array<ImVec2, cableBezierSegments + 1>;

    // The segment count must lie between 1 and cableBezierSegments, as the array has room for just
    // one point more than that. With 4 segments the points sit at 0, 0.25, 0.5, 0.75 and 1 along
    // the curve and 5 is returned.
    int tessellateCable (const CableCurve& c, float zoom, CablePolyline& points) noexcept
    {
        const auto segments = cableSegmentCount (c, zoom);
        points[0] = c[0];
        const auto step = 1.0f / static_cast<float> (segments);
        for (int i = 1; i <= segments; ++i)
            points[static_cast<std::size_t> (i)] = ImBezierCubicCalc (c[0], c[1], c[2], c[3], step * static_cast<float> (i));
        return segments + 1;
    }

    // The core is drawn at its own width; the shadow and the glow around it are soft strokes.
    enum class CableStroke { core, soft };

    void strokeCable (ImDrawList& drawList, const ImVec2* points, int count, ImU32 colour, float width, CableStroke kind)
    {
        // A fully transparent stroke would still cost vertices, and fewer than two points make no
        // line. An empty run from visiblePolylineRun ends here too.
        if ((colour & IM_COL32_A_MASK) == 0 || count < 2)
            return;
        if (kind == CableStroke::soft)
            addSoftPolyline (drawList, points, count, colour, width);
        else
            drawList.AddPolyline (points, count, colour, ImDrawFlags_None, width);
    }

    // Adds what the draw list gained since it was made to a share of the stats.
    class DrawShareCount
    {
    public:
        // The count is a difference of buffer sizes, so the list must not be cleared while this
        // object lives, and both the list and the share must outlive it.
        DrawShareCount (const ImDrawList& list, CanvasDrawShare& counted) noexcept
            : drawList (list), share (counted), vertices (list.VtxBuffer.Size), indices (list.IdxBuffer.Size)
        {
        }
        // The gain is booked when the scope closes, which is why callers put a group of draw calls
        // in a bare block of its own. Two counters alive at once on the same list would both count
        // what is drawn in the inner scope.
        ~DrawShareCount()
        {
            share.vertices += drawList.VtxBuffer.Size - vertices;
            share.indices += drawList.IdxBuffer.Size - indices;
        }
        // A copy would add the same gain to the share a second time when it is destroyed.
        DrawShareCount (const DrawShareCount&) = delete;
        DrawShareCount& operator= (const DrawShareCount&) = delete;

    private:
        const ImDrawList& drawList;
        CanvasDrawShare& share;
        const int vertices, indices;
    };

    // One frame's reading of the graph: it draws the modules and what lies over them, and reads what
    // lies under them into the underlay. The routines share the scene, state and palette.
    class GraphPainter
    {
    public:
        // The theme pointer is followed in the initialisers, so it must not be null; both entry
        // points return before this when it is. Scene, state, scratch and theme are held by
        // reference and must stay in place for as long as the painter does.
        GraphPainter (ImDrawList& list, const CanvasGraphScene& graphScene, CanvasGraphState& graphState,
                      CanvasGraphScratch& frameScratch, double now)
            : drawList (list), scene (graphScene), state (graphState), scratch (frameScratch),
              palette (CanvasPalette::fromTheme (*graphScene.theme)), theme (*graphScene.theme),
              metrics (CanvasNodeMetrics::fromTheme (*graphScene.theme)),
              zoom (graphScene.transform.zoom), nowMs (now)
        {
            visible = expandRect (scene.graphArea, cullMargin, cullMargin);
            // At most seven looks occur in a frame: muted or not, each plain, selected or hovered,
            // plus the title strip. Room for eight means the vector does not move while
            // gradientColours hands out references into it.
            gradients.reserve (8);
        }

        // Reads what lies under the modules into the underlay; draws nothing.
        void collectUnderlay (CanvasGraphUnderlay& underlay)
        {
            // The record takes its own palette, colours, curves and grid figures, because
            // drawGraphUnderlay is later given neither the scene nor the state.
            underlay.palette = palette;
            // Moves on the focus kept in the state before it is copied into the grid below, so the
            // record holds this frame's value. A second reading in the same frame would step it
            // again.
            stepGridFocus (state.gridFocus, state.pointerPosition, scene.graphArea, scene.gridMode);
            auto& grid = underlay.grid;
            grid.area = scene.graphArea;
            grid.scroll = scene.scroll;
            grid.zoom = zoom;
            grid.gridMode = scene.gridMode;
            grid.gridStrength = scene.gridStrength;
            grid.gridVisibility = scene.gridVisibility;
            grid.lightingMode = scene.lightingMode;
            // The clock comes in milliseconds and the grid takes seconds: 2500 becomes 2.5.
            grid.timeSeconds = nowMs * 0.001;
            grid.focus = state.gridFocus;
            grid.gridSpacing = theme.gridSpacing;
            grid.gridMajorEvery = theme.gridMajorEvery;
            // Good for one drawing: drawUnderlayKeepingClip clears the flag again, so
            // drawGraphUnderlay does not repeat a record that has already been drawn.
            underlay.ready = true;
            underlay.lassoActive = state.lassoActive;
            underlay.lasso = lassoRect (state);
            collectCables (underlay.cables);
            collectDraggedCable (underlay);
        }

        // The modules and what lies over them, inside the graph area's clip, which the caller pushed.
        CanvasGraphDrawStats drawOverUnderlay()
        {
            drawNodes();
            if (state.lassoActive)
            {
                // Drawn after the nodes so that the border stays visible across them, while the
                // fill beneath leaves them untinted.
                const auto r = lassoRect (state);
                drawList.AddRect (r.topLeft(), r.bottomRight(), packed (palette.lassoOutline), lassoRounding, ImDrawFlags_None, 1.0f);
            }
            // Balances the single clip pushed before this call, so each push allows one call. The
            // scroll bars follow the pop because the graph area's clip would cut off strips that
            // lie beside it.
            drawList.PopClipRect();
            drawScrollBar (scene.verticalScrollStrip, scene.verticalRange, true);
            drawScrollBar (scene.horizontalScrollStrip, scene.horizontalRange, false);
            drawPinTooltip();
            // These stats also carry cablesSkipped, counted earlier by collectUnderlay on the same
            // painter.
            return stats;
        }

    private:
        //==============================================================================
        void collectCables (std::vector<CanvasGraphUnderlay::Cable>& cables)
        {
            // The vector belongs to the record and is reused from frame to frame; clearing it
            // keeps its memory.
            cables.clear();
            // A single value from the time since the graph was loaded, so all the cables are at
            // the same stage of the animation.
            const auto progress = cableAnimationProgress (scene.catenaryCables, nowMs - state.graphLoadedTimeMs);
            int index = 0;
            for (const auto* cable : scene.cables)
            {
                // The hook may be unset, so it is tested before it is called; without one, no
                // cable counts as being reconnected.
                if (cable == nullptr || (scene.isReconnectingCable && scene.isReconnectingCable (cable->getEdge().id)))
                {
                    ++stats.cablesSkipped;
                    continue;
                }
                // These pointers may outlive their pins, so nothing is read through them until
                // isLivePin has found both addresses.
                const auto* source = cable->getSourcePin();
                const auto* target = cable->getTargetPin();
                // A cable whose pin went with an edit is not drawn until the view rebinds it.
                if (! isLivePin (source) || ! isLivePin (target))
                {
                    ++stats.cablesSkipped;
                    continue;
                }
                const auto start = pinCentre (*source, scene.transform);
                const auto end = pinCentre (*target, scene.transform);
                // A NaN or infinite end would spoil the box below, as min and max give
                // order-dependent results with NaN.
                if (! isFinitePoint (start) || ! isFinitePoint (end))
                {
                    ++stats.cablesSkipped;
                    continue;
                }
                const CanvasRect box { std::min (start.x, end.x), std::min (start.y, end.y), std::abs (end.x - start.x),
                                       std::abs (end.y - start.y) };
                // Together the margins drop a cable once its box lies 384 px or more outside the
                // area (128 + 256). The growth also gives a level or upright cable's box some
                // thickness for the overlap test. Cables dropped here are in no counter;
                // cablesOutOfSight belongs to the finer test made when stroking.
                if (! rectsOverlap (expandRect (box, cableCullMargin, cableCullMargin), visible))
                    continue;

                auto& drawn = cables.emplace_back();
                drawn.curve = cableControlPoints (scene.catenaryCables, index++, start, end, progress);
                // Only the ingredients of the look are recorded here; cableStrokes turns them into
                // widths, alphas and a colour when the underlay is drawn. The colour follows the
                // source pin's kind, and the target's is not consulted.
                auto& in = drawn.strokes;
                in.kindColour = cableColourOfKind (palette, static_cast<int> (source->getPin().kind));
                in.selectedColour = toJuceColour (palette.selectedCableColour);
                in.activityColour = toJuceColour (scene.cableActivityColour);
                in.cableWidth = theme.cableWidth;
                in.selectedCableWidth = theme.selectedCableWidth;
                in.zoom = zoom;
                in.selected = cable->isSelected();
                in.hovered = cable == state.hoveredCable;
                in.activityIntensityPercent = scene.cableActivityIntensity;
                in.activityLevel = cable->activityLevel;
                in.activityTint = cable->activityGlow;
            }
        }

        bool isLivePin (const PinComponent* pin) const
        {
            // Compares addresses and reads nothing through the pointer, so a pin that is already
            // gone can be asked about. The binary search needs livePins to be sorted by address
            // beforehand.
            return pin != nullptr && std::binary_search (scratch.livePins.begin(), scratch.livePins.end(), pin);
        }

        bool canConnect (const PinComponent* a, const PinComponent* b) const
        {
            // A missing pin or an unset hook means no. The pin the drag started from goes first
            // and the candidate second.
            return a != nullptr && b != nullptr && scene.canConnectPins && scene.canConnectPins (a, b);
        }

        void collectDraggedCable (CanvasGraphUnderlay& underlay)
        {
            // Reset before any early return, because the record is reused and would otherwise
            // still show the last drag.
            underlay.hasDraggedCable = false;
            if (! state.cableDragActive || state.cableDragSource == nullptr || ! isFinitePoint (state.cableDragEnd))
                return;
            // With no pin under the pointer this is false, so a cable dragged over empty canvas
            // has the theme's drag colour at alpha 0.34. Over a pin that accepts it, it takes its
            // source's colour, brightened, at 0.86.
            const bool valid = canConnect (state.cableDragSource, state.hoveredPin);
            const auto kind = static_cast<int> (state.cableDragSource->getPin().kind);
            const auto colour = valid ? cableColourOfKind (palette, kind).brighter (0.2f) : toJuceColour (palette.draggedCableColour);
            // Progress is fixed at 1, so the dragged cable takes no part in the animation that
            // follows loading. Its far end is the drag position, not a pin.
            underlay.draggedCable.curve = cableControlPoints (scene.catenaryCables, 0, pinCentre (*state.cableDragSource, scene.transform),
                                                              state.cableDragEnd, 1.0f);
            underlay.draggedCable.colour = packed (colour, valid ? 0.86f : 0.34f);
            underlay.hasDraggedCable = true;
        }

        //==============================================================================
        void drawNodes()
        {
            // The two vectors run in parallel: entry i of drawnRanks is the rank of entry i of
            // drawnNodes, so they are cleared and filled together.
            scratch.drawnNodes.clear();
            scratch.drawnRanks.clear();
            // Titles of nodes that went are let go now and then, not looked for every frame.
            if (scratch.titleFits.size() > 2 * scene.nodes.size() + 64)
                scratch.titleFits.clear();
            for (auto* node : scene.nodes)
            {
                if (node == nullptr || node->getProcessor() == nullptr)
                    continue;
                const auto frame = nodeFrameBounds (*node, scene.transform);
                // The coarse test drops far nodes uncounted; the closer one below counts what it
                // drops in nodesOutOfSight.
                if (! rectsOverlap (frame, visible))
                    continue;
                // The node being renamed keeps its field alive wherever it is.
                if (node != state.renameTarget && ! nodeCanShowIn (frame, zoom, scene.graphArea))
                {
                    ++stats.nodesOutOfSight;
                    continue;
                }
                scratch.drawnNodes.push_back (node);
                scratch.drawnRanks.push_back (nodeDrawRank (*node, state));
            }
            sortDrawOrder();
            for (const auto index : scratch.drawOrder)
                drawNode (*scratch.drawnNodes[index]);
        }

        void sortDrawOrder()
        {
            // As drawOrderByRank, into the kept vector.
            scratch.drawOrder.resize (scratch.drawnNodes.size());
            // Sorting indices instead of the nodes leaves the two parallel vectors untouched and
            // still matching.
            for (std::size_t i = 0; i < scratch.drawOrder.size(); ++i)
                scratch.drawOrder[i] = i;
            const auto& ranks = scratch.drawnRanks;
            // Lower ranks are drawn first and so end up underneath. The sort is stable to keep
            // scene order among equals, or overlapping nodes might swap places: ranks 0, 2, 0, 1
            // give the order 0, 2, 3, 1.
            std::stable_sort (scratch.drawOrder.begin(), scratch.drawOrder.end(),
                              [&ranks] (std::size_t a, std::size_t b) { return ranks[a] < ranks[b]; });
        }

        void drawNode (NodeComponent& node)
        {
            // drawNodes has already left out nodes without a processor, so it can be followed
            // without a test here and in drawBadge.
            const auto& processor = *node.getProcessor();
            const auto shape = makeNodeShape (node, scene.transform);

            {
                // The pins go down before the body, which is then painted over any part of a dot
                // that reaches beneath it.
                const DrawShareCount count (drawList, stats.pins);
                // As pinDotViewBounds finds each dot, with the node's frame and inset found once.
                const auto origin = shape.frame.topLeft();
                const auto inset = pinDotInset (CanvasNodeMetrics::fromTheme (node.getTheme()).pinSize);
                for (const auto* pin : node.getInputPins())
                    drawPin (*pin, pinDotInView (origin, pin->getBounds(), inset, zoom), true);
                for (const auto* pin : node.getOutputPins())
                    drawPin (*pin, pinDotInView (origin, pin->getBounds(), inset, zoom), false);
            }

            const auto body = nodeBodyRect (shape, metrics.pinColumnWidth);
            // Drawn one zoomed pixel inside the body on each side: at zoom 2 a body 100 wide
            // becomes 96 wide, starting 2 px in. The clamp keeps a tiny body from turning inside
            // out.
            const CanvasRect b { body.x + zoom, body.y + zoom, std::max (body.width - 2.0f * zoom, 0.0f),
                                 std::max (body.height - 2.0f * zoom, 0.0f) };
            const auto r = nodeCornerRadius (metrics.nodeCornerRadius, zoom);
            const bool muted = processor.muted;
            const bool selected = node.isSelected();
            const bool hovered = &node == state.hoveredNode;

            // Muting picks the base colours, and selection or hovering then shifts only the bottom
            // one, so a muted node keeps its look in those states too.
            auto top = toJuceColour (muted ? palette.nodeBodyMutedTop : palette.nodeBodyTop);
            auto bottom = toJuceColour (muted ? palette.nodeBodyMutedBottom : palette.overlayFill);
            auto outline = toJuceColour (palette.nodeOutline);
            auto shadowAlpha = 0.26f, outlineAlpha = 0.52f;
            // Selection wins over hovering, here and in drawBody: a selected node under the
            // pointer looks the same as one that is not.
            if (selected)
            {
                bottom = mixColours (bottom, toJuceColour (palette.overlayFillActive), 0.45f);
                outline = toJuceColour (palette.nodeOutlineSelected);
                shadowAlpha = 0.38f;
                outlineAlpha = 0.76f;
            }
            else if (hovered)
            {
                bottom = mixColours (bottom, toJuceColour (palette.overlayFillHover), 0.35f);
                outline = toJuceColour (palette.nodeOutlineHovered);
                outlineAlpha = 0.72f;
            }

            drawBody (b, r, top, bottom, packed (outline, outlineAlpha), packed (palette.nodeShadow, shadowAlpha),
                      node.getAccentColour(), selected, hovered);

            // The rename field of the node being renamed is drawn by the rename gesture in its place.
            const DrawShareCount count (drawList, stats.text);
            if (&node != state.renameTarget)
                drawName (node, processor.name, nodeTitleTextRect (shape, metrics.pinColumnWidth, metrics.hostHeaderHeight), muted, hovered);
            drawBadge (node, shape.frame);
            // Gets the full body, not the inset rectangle b, for placing the expand button.
            if (auto* host = dynamic_cast<HostNodeComponent*> (&node))
                drawHostNodeParts (*host, body);
            ++stats.nodesDrawn;
        }

        // The shadow, the halo of a selected or hovered node, the graded body and title strip, the
        // outline and a selected node's inner line, over the body rectangle b with corner radius r.
        void drawBody (CanvasRect b, float r, juce::Colour top, juce::Colour bottom, ImU32 outline, ImU32 shadow,
                       juce::Colour accent, bool selected, bool hovered)
        {
            const DrawShareCount count (drawList, stats.nodeBodies);
            // The same size as the body but two zoomed pixels lower; the body drawn next covers
            // the rest, leaving a band along the bottom.
            drawList.AddRectFilled ({ b.x, b.y + 2.0f * zoom }, { b.right(), b.bottom() + 2.0f * zoom }, shadow, r);
            if (selected || hovered)
            {
                // The stroke is centred one zoomed pixel outside the body, hence the slightly
                // larger radius. At zoom 1 the selected stroke, 4.5 px wide, reaches about 3.25 px
                // past b, and the body fill then covers its inner part.
                const auto halo = expandRect (b, zoom, zoom);
                drawList.AddRect (halo.topLeft(), halo.bottomRight(), packed (accent, selected ? 0.34f : 0.17f),
                                  r + 1.0f, ImDrawFlags_None, (selected ? 4.5f : 2.8f) * zoom);
            }
            fillVerticalGradientRoundedRect (drawList, gradientColours (top, bottom), b.topLeft(), b.bottomRight(), r, zoom);
            // The title strip is laid over the top of the body fill and cut to the body's height,
            // or it would hang out of a very low node: a title height of 30 at zoom 2 in a body 50
            // px high gives 50, not 60.
            fillVerticalGradientRoundedRect (drawList, gradientColours (toJuceColour (palette.nodeTitleTop), toJuceColour (palette.nodeTitleBottom)),
                                             b.topLeft(), { b.right(), b.y + std::min (static_cast<float> (metrics.nodeTitleHeight) * zoom, b.height) },
                                             r, zoom);
            drawList.AddRect (b.topLeft(), b.bottomRight(), outline, r, ImDrawFlags_None, (selected ? 1.15f : 0.85f) * zoom);
            if (selected)
            {
                // Negative amounts shrink the rectangle, putting this faint white line just inside
                // the outline. The radius follows inwards but stays at 1 or more.
                const auto inner = expandRect (b, -zoom, -zoom);
                drawList.AddRect (inner.topLeft(), inner.bottomRight(), IM_COL32 (255, 255, 255, 0x16), std::max (r - 1.0f, 1.0f),
                                  ImDrawFlags_None, 0.7f * zoom);
            }
        }

        // A look's strip colours: a handful of looks (plain, muted, selected, hovered, title) serve
        // every node of a frame.
        const GradientStripColours& gradientColours (juce::Colour top, juce::Colour bottom)
        {
            // The zoom is left out of the key because it is fixed for the painter, and the list
            // goes when the painter does.
            const auto key = std::pair { top.getARGB(), bottom.getARGB() };
            const auto known = std::find_if (gradients.begin(), gradients.end(), [&key] (const auto& g) { return g.first == key; });
            if (known != gradients.end())
                return known->second;
            return gradients.emplace_back (key, gradientStripColours (top, bottom, zoom)).second;
        }

        void drawPin (const PinComponent& pin, CanvasRect dot, bool input)
        {
            PinDrawState pinState;
            pinState.hovered = &pin == state.hoveredPin;
            pinState.highlighted = pin.isPinHighlighted();
            pinState.dragSource = &pin == state.cableDragSource;
            // The hovered test comes before canConnect, so the scene's hook is asked about the pin
            // under the pointer and not about every pin drawn during a drag.
            pinState.validTarget = state.cableDragActive && &pin == state.hoveredPin && canConnect (state.cableDragSource, &pin);
            const auto style = pinDrawStyle (palette, static_cast<int> (pin.getPin().kind), pinState);
            drawPinDot (drawList, dot, input, zoom, style);
        }

        // The name fitted to its rectangle; a name shortened there shows whole as a tooltip while
        // the pointer is on it (on the hovered node, the one on top).
        void drawName (const NodeComponent& node, const std::string& name, CanvasRect r, bool muted, bool hovered)
        {
            if (name.empty() || ! r.hasArea())
                return;
            auto* font = ImGui::GetFont();
            const auto fullSize = ImGui::GetFontSize();
            // The memo is fitted at the full font size, and its scale is applied below. The
            // reference points into the memo, so no other title may be looked up while it is in
            // use.
            const auto& fit = fittedTitle (node, name, r.width, font, fullSize);
            if (! fit.shown.empty())
            {
                const auto* begin = fit.shown.data();
                const auto* end = begin + fit.shown.size();
                const auto fontSize = fullSize * fit.scale;
                // Measured again at the scaled size, since centring needs the width as drawn. A
                // text 80 wide in a rectangle of 100 starts 10 px in; one wider than the rectangle
                // starts at its left edge and the clip cuts the right.
                const auto size = font->CalcTextSizeA (fontSize, FLT_MAX, 0.0f, begin, end);
                const ImVec2 position { r.x + std::max ((r.width - size.x) * 0.5f, 0.0f), r.y + r.height * 0.5f - size.y * 0.5f };
                const ImVec4 clip { r.x, r.y, r.right(), r.bottom() };
                drawList.AddText (font, fontSize, position, packed (muted ? palette.nodeNameMuted : palette.overlayText), begin, end,
                                  0.0f, &clip);
            }
            // A hovered pin shuts this tooltip out because drawPinTooltip opens one of its own,
            // and ImGui would put both texts into the same window.
            if (! fit.whole && hovered && state.hoveredPin == nullptr && ! state.cableDragActive && rectContains (r, state.pointerPosition))
            {
                ImGui::BeginTooltip();
                ImGui::TextUnformatted (name.c_str(), name.c_str() + name.size());
                ImGui::EndTooltip();
                stats.tooltipShown = true;
                stats.tooltipText = name;
            }
        }

        // The node's name fitted to `width`, as an earlier frame fitted it when nothing it depends
        // on changed.
        const NodeTitleFit& fittedTitle (const NodeComponent& node, const std::string& name, float width, ImFont* font, float fontSize)
        {
            // Keyed by the node's address, which a later node may reuse; the comparison below
            // catches that when its title differs. A new entry has an empty name, and drawName
            // turns empty names away, so it is fitted on first use.
            auto& memo = scratch.titleFits[&node];
            if (memo.name != name || memo.width != width || memo.fontSize != fontSize || memo.font != font)
            {
                // Measures on one unlimited line, so the width is that of the unwrapped text.
                const auto measure = [font, fontSize] (std::string_view text)
                {
                    return font->CalcTextSizeA (fontSize, FLT_MAX, 0.0f, text.data(), text.data() + text.size()).x;
                };
                // Zooming changes the width and so refits the titles in sight; panning alone keeps
                // the memo. Anything else the fit comes to depend on must join both the test above
                // and the assignments below.
                memo.fit = fitNodeTitle (name, width, measure);
                memo.name = name;
                memo.width = width;
                memo.fontSize = fontSize;
                memo.font = font;
            }
            return memo.fit;
        }

        void drawBadge (const NodeComponent& node, CanvasRect frame)
        {
            if (! scene.showBadges)
                return;
            // The node's own badge text: empty unless the module carries the badge.
            const auto& processor = *node.getProcessor();
            const auto text = node.getAutomationBadgeText().toStdString();
            if (text.empty())
                return;
            // Whether a badge appears is up to its text; this flag only chooses between the strong
            // colour and the dim one.
            const bool active = (processor.statusFlags & Loomwork::NodeStatus::hostAutomationAssigned) != 0;
            auto* font = ImGui::GetFont();
            const auto size = badgeFontPixels * zoom;
            const auto extent = font->CalcTextSizeA (size, FLT_MAX, 0.0f, text.c_str(), text.c_str() + text.size());
            const ImVec2 centre { frame.x + badgeCentreOffset * zoom, frame.y + badgeCentreOffset * zoom };
            drawList.AddText (font, size, { centre.x - extent.x * 0.5f, centre.y - extent.y * 0.5f },
                              active ? packed (palette.badgeActive, 0.95f) : packed (palette.badgeIdle, 0.45f),
                              text.c_str(), text.c_str() + text.size());
        }

        void drawHostNodeParts (HostNodeComponent& host, CanvasRect body)
        {
            // A module that makes no panel has nothing to expand: no button, as in the component view.
            if (host.getEditor() == nullptr)
                return;
            // The face goes into the editor area before the button, which it may take away (and the
            // host may give back to a node it left out before).
            const bool keepsButton = scene.drawHostNodeInlineEditor
                                         ? scene.drawHostNodeInlineEditor (host, scene, state)
                                         : ! host.isExpanded() && ! isInlineEditorExcluded (state, host);
            // Exclusion is asked about again because the hook receives the state by reference and
            // may have changed it.
            if (! keepsButton || isInlineEditorExcluded (state, host))
                return;
            const auto square = expandButtonRect (body, zoom);
            const bool inside = rectContains (square, state.pointerPosition);
            const auto fill = packed (palette.nodeBodyMutedBottom, inside ? 0.80f : 0.62f);
            const auto border = inside ? packed (host.getAccentColour(), 0.90f) : packed (palette.nodeOutline, 0.58f);
            drawList.AddRectFilled (square.topLeft(), square.bottomRight(), fill, 5.0f * zoom);
            drawList.AddRect (square.topLeft(), square.bottomRight(), border, 5.0f * zoom, ImDrawFlags_None, 1.0f);
            const char* label = host.isExpanded() ? "-" : "+";
            // The label has the current font size at any zoom, so it is measured that way and
            // centred in a square that does follow the zoom.
            const auto size = ImGui::CalcTextSize (label);
            drawList.AddText ({ square.x + (square.width - size.x) * 0.5f, square.y + (square.height - size.y) * 0.5f },
                              packed (palette.overlayText), label);
        }

        //==============================================================================
        void drawScrollBar (CanvasRect strip, const ScrollBarRange& range, bool vertical)
        {
            const auto bar = scrollBarThumb (strip, range, vertical);
            if (! bar.visible)
                return;
            // One flag serves both bars, so pressing either brightens the two together.
            const bool pressed = scene.scrollBarPressed;
            drawList.AddRectFilled (bar.track.topLeft(), bar.track.bottomRight(), packed (palette.nodeOutline, pressed ? 0.42f : 0.28f), 2.0f);
            drawList.AddRectFilled (bar.thumb.topLeft(), bar.thumb.bottomRight(), packed (palette.accentColour, pressed ? 0.88f : 0.66f), 2.0f);
        }

        void drawPinTooltip()
        {
            // The name tooltip needs no pin under the pointer and this one needs one, so at most
            // one of the two is shown and tooltipText holds its text.
            if (state.hoveredPin == nullptr || state.cableDragActive)
                return;
            const auto text = pinTooltipText (*state.hoveredPin).toStdString();
            ImGui::BeginTooltip();
            ImGui::TextUnformatted (text.c_str(), text.c_str() + text.size());
            ImGui::EndTooltip();
            stats.tooltipShown = true;
            stats.tooltipText = text;
        }

        ImDrawList& drawList;
        const CanvasGraphScene& scene;
        CanvasGraphState& state;
        CanvasGraphScratch& scratch;
        const CanvasPalette palette;
        const GraphViewTheme& theme;
        const CanvasNodeMetrics metrics;
        const float zoom;
        const double nowMs;
        CanvasRect visible;
        // Collecting and drawing both add to these counts and nothing resets them, so a painter
        // serves a single frame.
        CanvasGraphDrawStats stats;
        // Each entry pairs the top and bottom ARGB values with the strip colours made from them.
        std::vector<std::pair<std::pair<juce::uint32, juce::uint32>, GradientStripColours>> gradients;
    };

    //==============================================================================
    void drawCableStrokes (ImDrawList& drawList, const CanvasGraphUnderlay::Cable& cable, CablePolyline& points,
                           CanvasRect area, CanvasGraphDrawStats& stats)
    {
        const auto s = cableStrokes (cable.strokes);
        // Past the margin's generous test, only what can reach the clipped area is stroked.
        const auto widest = std::max ({ s.shadowWidth, s.glowWidth, s.coreWidth });
        if (! cableCanShowIn (cable.curve, widest, area))
        {
            ++stats.cablesOutOfSight;
            return;
        }
        // The buffer is shared by the cables in turn, each overwriting what it needs, so the
        // points hold only until the next call.
        const auto pointCount = tessellateCable (cable.curve, cable.strokes.zoom, points);
        // Only the part of a long cable that can reach the area is stroked.
        const auto run = visiblePolylineRun (points.data(), pointCount, widest, area);
        const auto* runPoints = points.data() + run.first;
        {
            // Shadow, glow and core go down in that order, each over the one before. The separate
            // blocks give every stroke its own share of the stats.
            const DrawShareCount count (drawList, stats.cableShadows);
            strokeCable (drawList, runPoints, run.count, packed (juce::Colours::black, s.shadowAlpha), s.shadowWidth, CableStroke::soft);
        }
        {
            const DrawShareCount count (drawList, stats.cableGlows);
            strokeCable (drawList, runPoints, run.count, packed (s.colour, s.glowAlpha), s.glowWidth, CableStroke::soft);
        }
        {
            const DrawShareCount count (drawList, stats.cableCores);
            strokeCable (drawList, runPoints, run.count, packed (s.colour, s.coreAlpha), s.coreWidth, CableStroke::core);
        }
        // A curve's control box can meet the area while none of its segments do. The run is then
        // empty and nothing is stroked, yet the cable counts as drawn.
        ++stats.cablesDrawn;
    }

    void drawDraggedCable (ImDrawList& drawList, const CanvasGraphUnderlay::DraggedCable& dragged, CanvasGraphDrawStats& stats)
    {
        const auto& curve = dragged.curve;
        const auto dx = curve[3].x - curve[0].x, dy = curve[3].y - curve[0].y;
        // Written as a negated comparison so that a NaN length also leaves here. The length is the
        // straight distance between the ends, not along the curve.
        if (! (std::sqrt (dx * dx + dy * dy) >= shortestDraggedCable))
            return;
        forEachCableDash (curve, [&drawList, &dragged] (ImVec2 a, ImVec2 b) { drawList.AddLine (a, b, dragged.colour, 1.0f); });
        stats.draggedCableDrawn = true;
    }

    // The background, the lasso's fill and the cables, in that order; the background leaves the
    // graph area's clip pushed for what is drawn over it.
    CanvasGraphDrawStats drawUnderlayKeepingClip (ImDrawList& drawList, CanvasGraphUnderlay& underlay)
    {
        underlay.ready = false;
        CanvasGraphDrawStats stats;
        const auto& palette = underlay.palette;
        {
            const DrawShareCount count (drawList, stats.background);
            drawGraphBackground (drawList, palette, underlay.grid, underlay.gridPoints);
        }
        // Comes after the background and before the cables, so the tint lies behind them.
        if (underlay.lassoActive)
            drawList.AddRectFilled (underlay.lasso.topLeft(), underlay.lasso.bottomRight(), packed (palette.lassoFill, lassoFillAlpha),
                                    lassoRounding);
        CablePolyline points;
        for (const auto& cable : underlay.cables)
            drawCableStrokes (drawList, cable, points, underlay.grid.area, stats);
        // The dragged cable goes last, on top of the others.
        if (underlay.hasDraggedCable)
            drawDraggedCable (drawList, underlay.draggedCable, stats);
        return stats;
    }

    void addUnderlayStats (CanvasGraphDrawStats& stats, const CanvasGraphDrawStats& underlay) noexcept
    {
        // Covers the counters that drawUnderlayKeepingClip fills; one added there must be added
        // here too, or drawGraphCanvas loses it. cablesSkipped is absent because the painter
        // counts it itself.
        stats.cablesDrawn += underlay.cablesDrawn;
        stats.cablesOutOfSight += underlay.cablesOutOfSight;
        stats.draggedCableDrawn = stats.draggedCableDrawn || underlay.draggedCableDrawn;
        const auto add = [] (CanvasDrawShare& share, const CanvasDrawShare& added)
        {
            share.vertices += added.vertices;
            share.indices += added.indices;
        };
        add (stats.background, underlay.background);
        add (stats.cableShadows, underlay.cableShadows);
        add (stats.cableGlows, underlay.cableGlows);
        add (stats.cableCores, underlay.cableCores);
    }

    // How far a stroke can reach from its centre line: half the stroke and its 1 px fringe, times
    // the longest corner ImGui makes.
    float strokeReach (float widestStroke) noexcept { return 10.0f * (0.5f * std::max (widestStroke, 1.0f) + 1.0f); }
} // namespace

// A cubic Bezier curve stays within the hull of its four control points, so their box bounds it
// without evaluating the curve. The test may keep a cable that bends past the area, but does not
// drop a finite one that enters it.
bool cableCanShowIn (const std::array<ImVec2, 4>& curve, float widestStroke, CanvasRect area) noexcept
{
    auto minX = curve[0].x, maxX = curve[0].x, minY = curve[0].y, maxY = curve[0].y;
    for (const auto& p : curve)
    {
        minX = std::min (minX, p.x);
        maxX = std::max (maxX, p.x);
        minY = std::min (minY, p.y);
        maxY = std::max (maxY, p.y);
    }
    const auto reach = strokeReach (widestStroke);
    if (! std::isfinite (reach) || ! std::isfinite (minX + maxX + minY + maxY))
        return true;   // not ours to judge: drawn as before
    // For an area starting at x 0 and a stroke 4 px wide, the reach is 10 * (2 + 1) = 30: a cable
    // whose rightmost control point is at -29 is kept and one at -30 is dropped. Strokes thinner
    // than 1 px count as 1 and reach 15.
    return maxX + reach > area.x && minX - reach < area.right() && maxY + reach > area.y && minY - reach < area.bottom();
}

// Gives a single unbroken stretch from the first to the last segment that can show. Segments
// between them are kept even when outside, as the stroke needs one continuous line.
PolylineRun visiblePolylineRun (const ImVec2* points, int count, float widestStroke, CanvasRect area) noexcept
{
    if (count < 2)
        return { 0, std::max (count, 0) };
    const auto reach = strokeReach (widestStroke);
    if (! std::isfinite (reach))
        return { 0, count };   // not ours to judge: drawn whole
    int firstSegment = -1, lastSegment = -1;
    for (int i = 0; i + 1 < count; ++i)
    {
        const auto a = points[i], b = points[i + 1];
        // The sum is non-finite as soon as one coordinate is, so a single test covers all four,
        // and the whole line is kept.
        if (! std::isfinite (a.x + a.y + b.x + b.y))
            return { 0, count };
        const auto minX = std::min (a.x, b.x), maxX = std::max (a.x, b.x);
        const auto minY = std::min (a.y, b.y), maxY = std::max (a.y, b.y);
        if (maxX + reach > area.x && minX - reach < area.right() && maxY + reach > area.y && minY - reach < area.bottom())
        {
            if (firstSegment < 0)
                firstSegment = i;
            lastSegment = i;
        }
    }
    if (firstSegment < 0)
        return {};
    // Segments first-1 .. last+1, i.e. points first-1 .. last+2, held to the line.
    const auto first = std::max (firstSegment - 1, 0);
    // With 33 points and segments 10 to 20 in reach, first is 9 and end is 23, giving 14 points
    // from 9 to 22. The extra segment at each side puts the cut ends outside the area and lets the
    // joins at its edge form as in the whole line.
    const auto end = std::min (lastSegment + 3, count);
    return { first, end - first };
}

bool nodeCanShowIn (CanvasRect frame, float zoom, CanvasRect area) noexcept
{
    // The halo and the shadow reach a few zoomed pixels past the frame; this is well beyond them.
    const auto reach = 24.0f * std::max (zoom, 0.0f) + 4.0f;
    // At zoom 1 the reach is 28 px and at 0.5 it is 16; a negative zoom counts as 0. When the
    // reach is not finite the node is kept rather than lost.
    if (! std::isfinite (reach))
        return true;
    return frame.right() + reach > area.x && frame.x - reach < area.right() && frame.bottom() + reach > area.y
           && frame.y - reach < area.bottom();
}

CanvasGraphDrawStats drawGraphCanvas (ImDrawList& drawList, const CanvasGraphScene& scene, CanvasGraphState& state,
                                      CanvasGraphScratch& scratch, double nowMs)
{
    // Nothing has been pushed on the clip stack yet, so returning here leaves it balanced.
    if (scene.theme == nullptr)
        return {};
    // Must come before the painter, which follows the state's pin pointers and searches the
    // scratch's live pins.
    validateCanvasGraphState (state, scene, scratch);
    GraphPainter painter (drawList, scene, state, scratch, nowMs);
    painter.collectUnderlay (scratch.underlay);
    // Returns with the graph area's clip still pushed; drawOverUnderlay, next, relies on it and
    // pops it.
    const auto underlay = drawUnderlayKeepingClip (drawList, scratch.underlay);
    auto stats = painter.drawOverUnderlay();
    addUnderlayStats (stats, underlay);
    return stats;
}

CanvasGraphDrawStats drawGraphCanvasOverUnderlay (ImDrawList& drawList, const CanvasGraphScene& scene, CanvasGraphState& state,
                                                  CanvasGraphScratch& scratch, double nowMs)
{
    // Cleared even before the theme test, so that a frame without a theme does not leave the last
    // frame's record to be drawn by drawGraphUnderlay.
    scratch.underlay.ready = false;
    if (scene.theme == nullptr)
        return {};
    validateCanvasGraphState (state, scene, scratch);
    GraphPainter painter (drawList, scene, state, scratch, nowMs);
    painter.collectUnderlay (scratch.underlay);
    // The clip the background pushes in the one-list drawing.
    drawList.PushClipRect (scene.graphArea.topLeft(), scene.graphArea.bottomRight(), true);
    // These stats leave out the background and the cables drawn, which are returned by
    // drawGraphUnderlay when it draws the record.
    return painter.drawOverUnderlay();
}

CanvasGraphDrawStats drawGraphUnderlay (ImDrawList& drawList, CanvasGraphUnderlay& underlay)
{
    // Draws nothing unless a reading was made since the last drawing, so it has to follow
    // drawGraphCanvasOverUnderlay.
    if (! underlay.ready)
        return {};
    const auto stats = drawUnderlayKeepingClip (drawList, underlay);
    // The modules go into the list given to the other call, so this list's clip is dropped here to
    // keep its stack balanced.
    drawList.PopClipRect();
    return stats;
}

} // namespace Quorvane::Nimbrel::UI
