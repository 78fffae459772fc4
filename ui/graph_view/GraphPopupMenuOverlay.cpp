// The view's own popup list: a themed, scrollable box over the whole view. A press outside the box
// or Escape closes it unanswered; a chosen row closes it and then calls back with the row's id.

#include "ui/components/ThemeColourConversion.h"
#include "ui/components/UiFont.h"
#include "ui/graph_view/GraphViewComponent.h"

#include <cmath>

namespace Quorvane::Nimbrel::UI
{

namespace
{
    constexpr float overlayMinWidth = 120.0f;
    constexpr int overlayLabelAllowance = 47;   // tick column, insets and breathing room beside a label
    constexpr int overlayBoxInset = 5;
    constexpr int overlayViewMargin = 8;
    // In whole pixels, ending before the view's size minus 7 means ending at its size minus 8 at
    // most, so a box left at its anchor keeps the same margin as one that was moved.
    constexpr int overlayViewSlack = 7;
    // Lower bound of the height limit, not of the box: a short list still gets a smaller box,
    // while in a very low view the box may run past the edge.
    constexpr int overlayMinBoxHeight = 80;
    constexpr float overlayCornerRadius = 7.0f;
    constexpr float overlayHeaderFontHeight = 12.0f;
    constexpr float overlayRowFontHeight = 13.0f;
    constexpr float overlayWheelStep = 92.0f;
    const juce::Colour overlayWarningColour (255, 146, 128);

    using OverlayItem = GraphViewComponent::GraphPopupMenuItem;
    using OverlayClass = GraphViewComponent::GraphPopupMenuOverlay;

    // Layout, hit testing and painting all take their heights from here; if one of them measured
    // differently, presses would land on other rows than those drawn. A separator's height wins
    // when an item is also a header.
    int overlayRowHeight (const OverlayItem& item)
    {
        if (item.separator)
            return OverlayClass::separatorHeight;
        return item.header ? OverlayClass::headerHeight : OverlayClass::rowHeight;
    }

    // An id of 0 or less makes a row inert even when it is enabled. Hover and press both depend on
    // this through hitTestRow.
    bool overlayRowSelectable (const OverlayItem& item)
    {
        return ! item.separator && ! item.header && item.enabled && item.id > 0;
    }
} // namespace

GraphViewComponent::GraphPopupMenuOverlay::GraphPopupMenuOverlay (GraphViewComponent& owner, std::vector<GraphPopupMenuItem> rows,
                                                                  std::function<void (int)> onChosen, juce::Point<float> anchor,
                                                                  float width)
    : view (&owner), items (std::move (rows)), anchorPosition (anchor), requestedWidth (width), callback (std::move (onChosen))
{
    // Without keyboard focus, Escape would not reach keyPressed.
    setWantsKeyboardFocus (true);
    setInterceptsMouseClicks (true, false);
    layoutMenuBox();
}

void GraphViewComponent::GraphPopupMenuOverlay::resized()
{
    layoutMenuBox();
}

// Sizes the box to its rows, keeps it inside the view where it fits and then corrects the scroll
// offset. It depends on the view's current size, so it runs again on every resize. A widest label
// of 150.4 px asks for 197.4 px with the allowance, which rounds up to 198.
void GraphViewComponent::GraphPopupMenuOverlay::layoutMenuBox()
{
    // A requested width that is NaN or infinite counts as 0, so the minimum of 120 applies.
    auto width = std::max (overlayMinWidth, std::isfinite (requestedWidth) ? requestedWidth : 0.0f);
    contentHeight = 0;
    const auto headerFont = makeBoldUiFont (overlayHeaderFontHeight);
    const auto rowFont = makeUiFont (overlayRowFontHeight);
    for (const auto& item : items)
    {
        contentHeight += overlayRowHeight (item);
        if (item.separator)
            continue;
        const auto textWidth = (item.header ? headerFont : rowFont).getStringWidthFloat (item.text);
        width = std::max (width, textWidth + static_cast<float> (overlayLabelAllowance));
    }

    const auto viewWidth = std::max (1, view->getWidth());
    const auto viewHeight = std::max (1, view->getHeight());
    const auto boxHeight = std::min (contentHeight + 2 * overlayBoxInset, std::max (overlayMinBoxHeight, viewHeight - 2 * overlayViewMargin));
    const auto boxWidth = std::min (static_cast<int> (std::ceil (width)),
                                    std::max (static_cast<int> (overlayMinWidth), viewWidth - 2 * overlayViewMargin));

    // Opens down and to the right of the anchor unless that runs off the view; never above or
    // left of the margin.
    const auto anchor = std::isfinite (anchorPosition.x) && std::isfinite (anchorPosition.y) ? anchorPosition.roundToInt()
                                                                                               : juce::Point<int>();
    // With a view 600 high, a box of 200 and an anchor at 450, the end at 650 is not below 593, so
    // the box moves up to 600 - 200 - 8 = 392.
    auto y = boxHeight + anchor.y < viewHeight - overlayViewSlack ? anchor.y : viewHeight - boxHeight - overlayViewMargin;
    auto x = boxWidth + anchor.x < viewWidth - overlayViewSlack ? anchor.x : viewWidth - boxWidth - overlayViewMargin;
    menuBox = { std::max (overlayViewMargin, x), std::max (overlayViewMargin, y), boxWidth, boxHeight };

    const auto maxScroll = getMaxScroll();
    // An offset that still fits the new range is kept, so a resize does not lose the place in a
    // scrolled list. Otherwise it is clamped and the hover dropped, because other rows now lie
    // under the pointer.
    if (scrollOffset >= 0 && scrollOffset <= maxScroll)
        return;
    scrollOffset = scrollOffset < 0 ? 0 : maxScroll;
    hoveredRow = -1;
    repaint();
}

int GraphViewComponent::GraphPopupMenuOverlay::getMaxScroll() const noexcept
{
    // The part of the rows that does not fit between the insets. Content of 700 in a box of 584
    // shows 574 at a time and scrolls by up to 126; content that fits gives 0.
    return std::max (0, contentHeight - std::max (0, menuBox.getHeight() - 2 * overlayBoxInset));
}

// The result is in overlay coordinates with the scroll taken off, so it can lie above the box. An
// index past the end gives the bottom of the last row.
int GraphViewComponent::GraphPopupMenuOverlay::getRowTop (int rowIndex) const
{
    auto top = menuBox.getY() + overlayBoxInset - scrollOffset;
    for (int i = 0; i < rowIndex && static_cast<std::size_t> (i) < items.size(); ++i)
        top += overlayRowHeight (items[static_cast<std::size_t> (i)]);
    return top;
}

// Returns the index of the selectable row at a point, or -1 for separators, headers, disabled
// rows, the inset border and everything outside the box.
int GraphViewComponent::GraphPopupMenuOverlay::hitTestRow (juce::Point<int> point) const
{
    const auto content = menuBox.reduced (overlayBoxInset);
    if (content.isEmpty() || ! content.contains (point))
        return -1;

    // Turns the point into a distance from the top of the unscrolled list: with the box at 100 and
    // a scroll of 92, a point at 150 gives 150 - 100 - 5 + 92 = 137.
    const auto y = point.y - menuBox.getY() - overlayBoxInset + scrollOffset;
    int top = 0;
    for (std::size_t i = 0; i < items.size(); ++i)
    {
        const auto bottom = top + overlayRowHeight (items[i]);
        // The bottom edge is excluded, so a point on the border of two rows belongs to the lower
        // one only.
        if (y >= top && y < bottom)
            return overlayRowSelectable (items[i]) ? static_cast<int> (i) : -1;
        top = bottom;
    }
    return -1;
}

//==============================================================================
// Mouse and keys

void GraphViewComponent::GraphPopupMenuOverlay::mouseMove (const juce::MouseEvent& event)
{
    // Rows that can't be chosen come back as -1, so moving onto one clears the highlight.
    // Repainting only on a change keeps small movements within a row cheap.
    const auto row = hitTestRow (event.getPosition());
    if (row == hoveredRow)
        return;
    hoveredRow = row;
    repaint();
}

void GraphViewComponent::GraphPopupMenuOverlay::mouseExit (const juce::MouseEvent&)
{
    if (hoveredRow < 0)
        return;
    hoveredRow = -1;
    repaint();
}

void GraphViewComponent::GraphPopupMenuOverlay::mouseDown (const juce::MouseEvent& event)
{
    if (! menuBox.contains (event.getPosition()))
    {
        view->closePopupMenuOverlay();
        return;
    }

    const auto row = hitTestRow (event.getPosition());
    // A press on the border or on a row that can't be chosen leaves the menu open.
    if (row < 0 || ! callback)
        return;

    // Closing deletes this overlay: everything the call needs is taken out first, and nothing of
    // the overlay is touched after it.
    const auto chosenId = items[static_cast<std::size_t> (row)].id;
    auto chosen = callback;
    view->closePopupMenuOverlay();
    chosen (chosenId);
}

void GraphViewComponent::GraphPopupMenuOverlay::mouseWheelMove (const juce::MouseEvent&, const juce::MouseWheelDetails& wheel)
{
    // Rounding a NaN or infinite value to an integer has no defined result, so such a delta is
    // ignored.
    if (! std::isfinite (wheel.deltaY))
        return;
    // A positive delta scrolls towards the top: 0.5 becomes 46 px, which is subtracted from the
    // offset and then clamped to the list's range.
    const auto delta = static_cast<int> (std::lround (overlayWheelStep * wheel.deltaY));
    const auto scrolled = std::clamp (scrollOffset - delta, 0, getMaxScroll());
    if (scrolled == scrollOffset)
        return;
    scrollOffset = scrolled;
    // The rows have moved under a resting pointer, so no row is highlighted until the next mouse
    // move finds the right one.
    hoveredRow = -1;
    repaint();
}

bool GraphViewComponent::GraphPopupMenuOverlay::keyPressed (const juce::KeyPress& key)
{
    // Escape with a modifier held and all other keys are reported as unused, so that JUCE can
    // offer them elsewhere.
    if (key.getKeyCode() != juce::KeyPress::escapeKey || key.getModifiers().isAnyModifierKeyDown())
        return false;
    view->closePopupMenuOverlay();
    return true;
}

//==============================================================================
// Drawing

void GraphViewComponent::GraphPopupMenuOverlay::paint (juce::Graphics& g)
{
    const auto& theme = view->theme;
    const auto box = menuBox.toFloat();

    g.setColour (toColour (theme.cTooltipShadow).withAlpha (0.34f));
    g.fillRoundedRectangle (box.translated (0.0f, 2.0f), overlayCornerRadius);
    g.setColour (toColour (theme.cNodeBackground).withAlpha (0.98f));
    g.fillRoundedRectangle (box, overlayCornerRadius);
    g.setColour (toColour (theme.cNodeOutlineSelected).withAlpha (0.72f));
    // The half-pixel inset puts the 1 px outline on whole pixels just inside the box instead of
    // blurring it over two.
    g.drawRoundedRectangle (box.getX() + 0.5f, box.getY() + 0.5f, box.getWidth() - 1.0f, box.getHeight() - 1.0f,
                            overlayCornerRadius, 1.0f);

    const auto content = menuBox.reduced (overlayBoxInset);
    if (menuBox.getWidth() > 2 * overlayBoxInset && menuBox.getHeight() > 2 * overlayBoxInset)
    {
        // The clip cuts off rows that are partly scrolled out of the box, and the saved state
        // lifts it again at the end of the block.
        juce::Graphics::ScopedSaveState saved (g);
        g.reduceClipRegion (content);
        auto top = getRowTop (0);
        for (std::size_t i = 0; i < items.size(); ++i)
        {
            const auto height = overlayRowHeight (items[i]);
            // Rows entirely outside the content area are not drawn, but their height still counts
            // towards the position of the rows after them.
            if (top + height > content.getY() && top < content.getBottom())
                paintRow (g, items[i],
                          juce::Rectangle<int> (menuBox.getX() + overlayBoxInset, top, menuBox.getWidth() - 2 * overlayBoxInset, height).toFloat(),
                          static_cast<int> (i) == hoveredRow);
            top += height;
        }
    }
    paintScrollBar (g);
}

void GraphViewComponent::GraphPopupMenuOverlay::paintRow (juce::Graphics& g, const GraphPopupMenuItem& item,
                                                          juce::Rectangle<float> row, bool hovered) const
{
    const auto& theme = view->theme;
    if (item.separator)
    {
        const auto width = std::max (0.0f, row.getWidth() - 14.0f);
        g.setColour (toColour (theme.cNodeOutline).withAlpha (0.55f));
        // Rounding the centre down keeps the line on a single pixel row: a separator 9 high at 100
        // has its centre at 104.5 and is drawn at 104.
        g.fillRect (row.getCentreX() - width / 2.0f, std::floor (row.getCentreY()), width, 1.0f);
        return;
    }
    if (item.header)
    {
        g.setColour (toColour (theme.cNodeTextMuted).brighter (0.2f).withAlpha (0.88f));
        g.setFont (makeBoldUiFont (overlayHeaderFontHeight));
        g.drawText (item.text, juce::Rectangle<float> (row.getX() + 8.0f, row.getY(), std::max (0.0f, row.getWidth() - 16.0f), row.getHeight()),
                    juce::Justification::centredLeft, true);
        return;
    }

    if (hovered)
    {
        g.setColour (toColour (theme.cNodeBackgroundHover).withAlpha (0.82f));
        g.fillRoundedRectangle (row.getX() + 1.0f, row.getY() + 1.0f, std::max (0.0f, row.getWidth() - 2.0f),
                                std::max (0.0f, row.getHeight() - 2.0f), 4.0f);
    }
    // The tick column is set aside for unticked rows too, so that all labels start at the same x.
    const auto tickColumn = std::min (row.getWidth(), 22.0f);
    if (item.ticked)
    {
        // Drawn as a stroke: the UI typeface has no check-mark glyph.
        const auto column = juce::Rectangle<float> (row.getX() + 4.0f, row.getY(), std::max (0.0f, tickColumn - 8.0f), row.getHeight());
        const auto mark = juce::Rectangle<float> (9.0f, 7.0f).withCentre (column.getCentre());
        juce::Path tick;
        tick.startNewSubPath (mark.getX(), mark.getY() + 3.6f);
        tick.lineTo (mark.getX() + 3.3f, mark.getBottom());
        tick.lineTo (mark.getRight(), mark.getY());
        g.setColour (toColour (theme.cPanelAccent).withAlpha (item.enabled ? 0.96f : 0.40f));
        g.strokePath (tick, juce::PathStrokeType (1.9f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
    }

    // Disabled wins over destructive: a disabled destructive row is drawn muted, without the
    // warning colour.
    const auto labelColour = item.enabled ? (item.destructive ? overlayWarningColour : toColour (theme.cNodeText)).withAlpha (0.96f)
                                          : toColour (theme.cNodeTextMuted).withAlpha (0.48f);
    g.setColour (labelColour);
    g.setFont (makeUiFont (overlayRowFontHeight));
    g.drawText (item.text,
                juce::Rectangle<float> (row.getX() + tickColumn + 3.0f, row.getY(), std::max (0.0f, row.getWidth() - tickColumn - 6.0f),
                                        row.getHeight()),
                juce::Justification::centredLeft, true);
}

void GraphViewComponent::GraphPopupMenuOverlay::paintScrollBar (juce::Graphics& g) const
{
    const auto& theme = view->theme;
    const auto visible = std::max (0, menuBox.getHeight() - 2 * overlayBoxInset);
    // Returning here when everything fits also keeps the division by contentHeight - visible below
    // from dividing by zero.
    if (contentHeight <= visible)
        return;

    const auto track = static_cast<float> (std::max (0, visible - 4));
    const auto x = static_cast<float> (menuBox.getRight() - 10);
    const auto y = static_cast<float> (menuBox.getY() + 7);
    g.setColour (toColour (theme.cNodeOutline).withAlpha (0.24f));
    g.fillRoundedRectangle (x, y, 5.0f, track, 2.5f);

    // The thumb takes the share of the track that the track's length has of the content, but at
    // least 24 px so that it stays visible in long lists. Content of 700 with 574 visible gives a
    // track of 570 and a thumb of 464.
    const auto thumb = std::max (24.0f, std::round (track / static_cast<float> (contentHeight) * track));
    // Maps the scroll range onto the room the thumb leaves free, here 570 - 464 = 106: a scroll of
    // 63 out of 126 moves it by 53, and the full scroll puts it at the end of the track.
    const auto offset = std::round (static_cast<float> (scrollOffset) / static_cast<float> (contentHeight - visible)
                                    * std::max (0.0f, track - thumb));
    g.setColour (toColour (theme.cNodeTextMuted).withAlpha (0.74f));
    g.fillRoundedRectangle (x, y + offset, 5.0f, thumb, 2.5f);
}

} // namespace Quorvane::Nimbrel::UI
