/*
 * Sizes, paints and places the tooltip that the view shows for a hovered pin. Showing one stores
 * the pin, sets the text, which resizes the tooltip, and then positions it by that size. Measuring
 * and painting use the same fonts, row heights and title gap, so a change to one has to be made in
 * the other.
 */
#include "ui/components/ThemeColourConversion.h"
#include "ui/components/UiFont.h"
#include "ui/graph_view/GraphViewComponent.h"

#include <cmath>

namespace Quorvane::Nimbrel::UI
{

namespace
{
    constexpr int tooltipMinWidth = 80;
    constexpr int tooltipMaxWidth = 360;
    constexpr int tooltipEmptyHeight = 16;
    constexpr int tooltipVerticalPadding = 16;
    constexpr int tooltipTextInset = 10;
    constexpr float tooltipCornerRadius = 6.0f;
    constexpr int tooltipPinGapX = 14;
    constexpr int tooltipPinGapY = 16;
    constexpr int tooltipEdgeMargin = 8;
    // One less than the edge margin: in whole pixels, staying strictly under the edge minus 7
    // leaves at least 8 free, so a tooltip that passes the test is within the upper bound of the
    // later clamp.
    constexpr int tooltipEdgeSlack = 7;

    int tooltipRowHeight (const juce::Font& font)
    {
        return static_cast<int> (std::ceil (font.getHeight())) + 2;
    }
} // namespace

juce::Font GraphViewComponent::PinTooltipComponent::fontForLine (int lineIndex)
{
    return lineIndex == 0 ? makeBoldUiFont (titleFontHeight) : makeUiFont (lineFontHeight);
}

bool GraphViewComponent::PinTooltipComponent::setText (const juce::String& newText)
{
    if (newText == text)
        return false;
    text = newText;
    lines = juce::StringArray::fromLines (text);
    fitPinTooltipToText();
    repaint();
    return true;
}

void GraphViewComponent::PinTooltipComponent::fitPinTooltipToText()
{
    if (lines.isEmpty())
    {
        setSize (tooltipMinWidth, tooltipEmptyHeight);
        return;
    }
    // With a title row of 20 and one further row of 18 the height is 16 + 20 + 2 + 18 = 56;
    // `paint` then starts at 8 with 40 remaining and uses up exactly that.
    int height = tooltipVerticalPadding;
    float widest = 0.0f;
    for (int i = 0; i < lines.size(); ++i)
    {
        const auto font = fontForLine (i);
        height += tooltipRowHeight (font);
        if (i == 0 && lines.size() > 1)
            height += 2;
        widest = std::max (widest, font.getStringWidthFloat (lines[i]));
    }
    // A widest line of 100.4 gives 101 + 20 = 121. Lines that need more than 360 don't wrap;
    // `paint` cuts them without an ellipsis.
    const auto width = std::clamp (static_cast<int> (std::ceil (widest)) + 2 * tooltipTextInset, tooltipMinWidth, tooltipMaxWidth);
    setSize (width, height);
}

void GraphViewComponent::PinTooltipComponent::paint (juce::Graphics& g)
{
    const auto r = juce::Rectangle<float> (0.5f, 0.5f, std::max (0.0f, static_cast<float> (getWidth()) - 1.0f),
                                           std::max (0.0f, static_cast<float> (getHeight()) - 1.0f));
    g.setColour (toColour (theme->cTooltipShadow).withAlpha (0.32f));
    g.fillRoundedRectangle (r.translated (0.0f, 2.0f), tooltipCornerRadius);
    g.setColour (toColour (theme->cNodeBackground).brighter (0.08f).withAlpha (0.98f));
    g.fillRoundedRectangle (r, tooltipCornerRadius);
    g.setColour (toColour (theme->cNodeOutline).brighter (0.35f).withAlpha (0.92f));
    g.drawRoundedRectangle (r, tooltipCornerRadius, 1.0f);

    const auto titleColour = toColour (theme->cNodeText).withAlpha (0.96f);
    const auto lineColour = toColour (theme->cNodeTextMuted).brighter (0.25f).withAlpha (0.92f);
    int y = tooltipVerticalPadding / 2;
    int remaining = std::max (0, getHeight() - tooltipVerticalPadding);
    const int textWidth = std::max (0, getWidth() - 2 * tooltipTextInset);
    for (int i = 0; i < lines.size(); ++i)
    {
        const auto font = fontForLine (i);
        // Rows shrink to what remains, down to zero, when the component is shorter than its lines
        // need.
        const auto rowHeight = std::min (remaining, tooltipRowHeight (font));
        g.setFont (font);
        g.setColour (i == 0 ? titleColour : lineColour);
        g.drawText (lines[i], tooltipTextInset, y, textWidth, rowHeight, juce::Justification::centredLeft, false);
        y += rowHeight;
        remaining -= rowHeight;
        if (i == 0 && lines.size() > 1)
        {
            const auto gap = std::min (remaining, 2);
            y += gap;
            remaining -= gap;
        }
    }
}

//==============================================================================
void GraphViewComponent::showPinTooltip (PinComponent* pin)
{
    if (pin == nullptr || pinTooltip == nullptr)
        return;
    hoveredPin = pin;
    // Name and kind (or a parameter's label and range): pins often carry no name of their own.
    pinTooltip->setText (pinTooltipText (*pin));
    // Has to come before the positioning, which does nothing while the tooltip is hidden.
    pinTooltip->setVisible (true);
    positionPinTooltip();
    pinTooltip->toFront (false);
}

void GraphViewComponent::hidePinTooltip (PinComponent* pin)
{
    // A pin that is no longer the hovered one can't hide the tooltip of the pin that took over; a
    // null pin hides it whatever is hovered.
    if (pin != nullptr && pin != hoveredPin.getComponent())
        return;
    hoveredPin = nullptr;
    if (pinTooltip != nullptr)
        pinTooltip->setVisible (false);
}

void GraphViewComponent::positionPinTooltip()
{
    auto* pin = hoveredPin.getComponent();
    if (pin == nullptr || pinTooltip == nullptr || ! pinTooltip->isVisible())
        return;
    const auto centre = getLocalPoint (pin, pin->getPinCentre()).roundToInt();
    const auto area = getUsableViewArea();
    const int w = pinTooltip->getWidth(), h = pinTooltip->getHeight();

    // Right of the pin is preferred, else left. With the area ending at 800 and a width of 200, a
    // pin at 700 would reach 914, past 793, so x becomes 700 - 200 - 14 = 486.
    int x = centre.x + tooltipPinGapX + w < area.getRight() - tooltipEdgeSlack ? centre.x + tooltipPinGapX
                                                                                 : centre.x - w - tooltipPinGapX;
    int y = centre.y + tooltipPinGapY + h < area.getBottom() - tooltipEdgeSlack ? centre.y + tooltipPinGapY
                                                                                  : centre.y - h - tooltipPinGapY;
    // The upper bound is raised to the margin when the tooltip is too wide for the area, as
    // `std::clamp` needs a range that isn't reversed; the left edge then stays in view.
    x = std::clamp (x, tooltipEdgeMargin, std::max (area.getRight() - w - tooltipEdgeMargin, tooltipEdgeMargin));
    y = std::clamp (y, tooltipEdgeMargin, std::max (area.getBottom() - h - tooltipEdgeMargin, tooltipEdgeMargin));
    pinTooltip->setTopLeftPosition (x, y);
}

} // namespace Quorvane::Nimbrel::UI
