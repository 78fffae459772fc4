// The pin tooltip card: its size from its text, its place next to the hovered pin and who may
// hide it.

#include "GraphViewFixture.h"
#include "ui/components/UiFont.h"

#include <cmath>

namespace nimbrel::test
{
namespace
{

// Each test shows the card through the view's own calls and reads it back with card(), without
// mouse events.
class PinTooltipTest : public GraphViewTest
{
protected:
    // One module at (x, y) with an output named `name`; the tooltip shown for it.
    ui::PinComponent* hoverOutput (const std::string& name, float x, float y)
    {
        node = addRecordedNode ({ audioOut (name) }, "Node", x, y);
        rebuild();
        auto* pin = pinOf (*node, node->outputPin (0));
        view->showPinTooltip (pin);
        return pin;
    }

    juce::Point<int> pinCentreInView (ui::PinComponent* pin) const
    {
        // The pin gives its centre in its own coordinates, while the card's position is compared
        // in the view's.
        return view->getLocalPoint (pin, pin->getPinCentre()).roundToInt();
    }

    const ui::GraphViewComponent::PinTooltipComponent& card() const { return *view->getPinTooltip(); }

    std::shared_ptr<TestNode> node;
};

TEST_F (PinTooltipTest, OneLineCardIsAtLeastEightyWideAndOneTitleRowHigh)
{
    hoverOutput ("Out", 10, 20);
    const auto titleRow = static_cast<int> (std::ceil (ui::makeBoldUiFont (13.0f).getHeight()));
    EXPECT_EQ (card().getHeight(), 16 + titleRow + 2);
    EXPECT_TRUE (card().isVisible());
    EXPECT_EQ (card().getText(), "Out (Audio output)") << "the pin's name and kind";
    const auto textWidth = static_cast<int> (std::ceil (ui::makeBoldUiFont (13.0f).getStringWidthFloat (card().getText())));
    // The width is the text rounded up plus 20, but no less than 80: text 50 wide gives 80, text
    // 100 wide gives 120.
    EXPECT_EQ (card().getWidth(), std::max (80, textWidth + 20));
}

TEST_F (PinTooltipTest, CardSitsBelowRightOfThePinUnlessAnEdgeIsNear)
{
    auto* pin = hoverOutput ("Out", 10, 20);
    const auto centre = pinCentreInView (pin);
    EXPECT_EQ (card().getPosition(), centre + juce::Point<int> (14, 16));

    // Right edge close: the card goes to the pin's left. Bottom close: above it.
    view->setSize (centre.x + 40, centre.y + 30);
    // The view now ends 40 right of the pin's centre and 30 below it. Starting 14 to the right
    // leaves 26 for a card at least 80 wide, and starting 16 below leaves 14 for one over 18 high,
    // so both directions flip.
    view->positionPinTooltip();
    const auto moved = pinCentreInView (pin);
    // The card ends 14 left of the pin, unless that would put its left edge before the margin of
    // 8.
    EXPECT_EQ (card().getRight(), std::max (moved.x - 14, 8 + card().getWidth()));
    EXPECT_LT (card().getY(), moved.y);
}

TEST_F (PinTooltipTest, CardWiderThanTheViewIsPinnedAtTheLeftMargin)
{
    hoverOutput (std::string (120, 'W'), 10, 20);
    EXPECT_EQ (card().getWidth(), 360);
    view->setSize (300, 300);
    view->positionPinTooltip();
    // At 8 + 360 = 368 the card runs past the view's 300: the left margin wins over the right
    // edge.
    EXPECT_EQ (card().getX(), 8);
}

TEST_F (PinTooltipTest, OnlyTheHoveredPinOrNobodyHidesTheCard)
{
    auto a = addRecordedNode ({ audioOut ("A out") }, "A", 10, 20);
    auto b = addRecordedNode ({ audioIn ("B in") }, "B", 220, 20);
    rebuild();
    auto* pinA = pinOf (*a, a->outputPin (0));
    auto* pinB = pinOf (*b, b->inputPin (0));

    // The next pin's enter comes before the last one's exit.
    view->showPinTooltip (pinA);
    view->showPinTooltip (pinB);
    // This exit comes late: the card belongs to pinB by now, so a hide that names pinA must leave
    // it up.
    view->hidePinTooltip (pinA);
    EXPECT_TRUE (card().isVisible());
    EXPECT_EQ (view->getHoveredPin(), pinB);
    EXPECT_EQ (card().getText(), "B in (Audio input)");

    view->hidePinTooltip (pinB);
    EXPECT_FALSE (card().isVisible());
    view->showPinTooltip (pinA);
    view->hidePinTooltip();
    EXPECT_FALSE (card().isVisible());
    EXPECT_EQ (view->getHoveredPin(), nullptr);
}

TEST_F (PinTooltipTest, ZoomSnapshotAndPinRebuildHideTheCard)
{
    auto* pin = hoverOutput ("Out", 10, 20);
    ASSERT_TRUE (card().isVisible());
    ASSERT_TRUE (view->beginZoomSnapshot());
    EXPECT_FALSE (card().isVisible());
    view->removeZoomSnapshot();

    view->showPinTooltip (pin);
    // Clearing has to forget the hovered pin as well as hide the card.
    view->clearViewContents();
    EXPECT_FALSE (card().isVisible());
    EXPECT_EQ (view->getHoveredPin(), nullptr);
}

} // namespace
} // namespace nimbrel::test
