// The modal dialog card: its geometry, its keys, one posted result, and how it paints.

#include "GuiTestSession.h"
#include "MessagePump.h"
#include "Snapshots.h"
#include "TestWindow.h"
#include "ui/components/DialogOverlay.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace
{
using namespace Quorvane::Nimbrel::UI;
using nimbrel::test::ComponentTest;
using nimbrel::test::pumpPendingMessages;
using nimbrel::test::pumpUntil;

// Tests a modal dialog card in two settings: most cases drive an overlay directly, and the last
// one renders it in a real window and probes pixels. The helpers turn a message into options, size
// an overlay from them and record what it reports. Geometry cases read bounds straight after
// sizing. Closing cases press keys or click buttons, then run the message loop, because a result
// comes as a posted message and not from inside the call that closed the card.
DialogOverlayOptions dialogOptions (juce::String message, int minimumCardHeight = 0, bool showCancel = false)
{
    return { "Title", std::move (message), "OK", "Cancel", showCancel, true, minimumCardHeight };
}

struct DialogOverlayTest : ComponentTest
{
    // Keeps the reported results in order, so a test can check both the value and that it came
    // exactly once.
    std::vector<bool> results;

    std::unique_ptr<DialogOverlay> makeOverlay (DialogOverlayOptions options, int width = 500, int height = 400)
    {
        auto overlay = std::make_unique<DialogOverlay> (std::move (options));
        overlay->setSize (width, height);
        // Captures the fixture and not the overlay, so the callback stays usable when a test
        // destroys the overlay before the result is delivered.
        overlay->onResult = [this] (bool accepted) { results.push_back (accepted); };
        return overlay;
    }
};

TEST_F (DialogOverlayTest, CardWidthStaysWithin260And390AndIsCentredEvenWhenItOverhangs)
{
    struct Row { int overlayWidth, cardX, cardWidth; };
    // The rows fit a width of the overlay's less 48, held within 260 to 390: 400 gives 352, 300
    // would give 252 and is raised to 260, 900 is cut to 390. Centring is plain halving, so at 200
    // the card starts at (200 - 260) / 2 = -30.
    for (const auto& row : { Row { 200, -30, 260 }, Row { 300, 20, 260 }, Row { 400, 24, 352 }, Row { 900, 255, 390 } })
    {
        const auto overlay = makeOverlay (dialogOptions ("Short."), row.overlayWidth);
        const auto card = overlay->getCardBounds();
        EXPECT_EQ (card.getWidth(), row.cardWidth) << row.overlayWidth;
        EXPECT_EQ (card.getX(), row.cardX) << row.overlayWidth;
    }
}

TEST_F (DialogOverlayTest, CardHeightIsTheMessagePlus119WithinTheMinimumAnd600)
{
    EXPECT_EQ (makeOverlay (dialogOptions ({}, 150))->getCardBounds().getHeight(), 150);
    EXPECT_EQ (makeOverlay (dialogOptions ({}, 0))->getCardBounds().getHeight(), 119);
    EXPECT_EQ (makeOverlay (dialogOptions ({}, 900))->getCardBounds().getHeight(), 600) << "600 wins over the minimum";

    const auto oneLine = makeOverlay (dialogOptions ("One short line.", 0))->getCardBounds().getHeight();
    EXPECT_GT (oneLine, 119 + 10);
    EXPECT_LT (oneLine, 119 + 25);

    const auto longMessage = juce::String::repeatedString ("A rather long sentence that wraps. ", 200);
    // The overlay is 1000 px tall here so that the capped card fits and its centring can be
    // checked: (1000 - 600) / 2 = 200.
    const auto overlay = makeOverlay (dialogOptions (longMessage, 150), 500, 1000);
    const auto card = overlay->getCardBounds();
    EXPECT_EQ (card.getHeight(), 600);
    EXPECT_EQ (card.getY(), 200);
}

TEST_F (DialogOverlayTest, ButtonsSitCentredInTheBottomRow)
{
    auto single = makeOverlay (dialogOptions ({}, 150));
    single->resized();
    const auto card = single->getCardBounds();
    // 62 px are kept free on each side of the button row. In a 500 px overlay the card is 390 wide
    // and starts at 55, so inner is 266 and the single button starts at 55 + 62 + 85 = 202.
    const auto inner = card.getWidth() - 124;
    EXPECT_EQ (single->getAcceptButton().getBounds(),
               juce::Rectangle<int> (card.getX() + 62 + (inner - 96) / 2, card.getBottom() - 38, 96, 30));
    EXPECT_TRUE (single->getCancelButton().getBounds().isEmpty());
    EXPECT_FALSE (single->getCancelButton().isVisible());

    auto pair = makeOverlay (dialogOptions ({}, 150, true));
    pair->resized();
    // Two 96 px buttons with a 14 px gap make the 206, and 96 + 14 is the step of 110 to Cancel.
    // Here the pair runs from 147 to 353, centred on 250.
    const auto acceptX = card.getX() + 62 + (inner - 206) / 2;
    EXPECT_EQ (pair->getAcceptButton().getX(), acceptX);
    EXPECT_EQ (pair->getCancelButton().getX(), acceptX + 110);
    EXPECT_TRUE (pair->getCancelButton().isVisible());
}

TEST_F (DialogOverlayTest, ReturnTwicePostsOneAcceptedResultAfterTheHandler)
{
    auto overlay = makeOverlay (dialogOptions ("Sure?"));
    EXPECT_TRUE (overlay->keyPressed (juce::KeyPress (juce::KeyPress::returnKey)));
    EXPECT_TRUE (overlay->keyPressed (juce::KeyPress (juce::KeyPress::returnKey)));
    EXPECT_FALSE (overlay->isVisible());
    EXPECT_TRUE (results.empty()) << "never from inside the handler";

    // triggerClick is itself delivered by message, so this click on Cancel arrives after the card
    // has closed. It must add nothing, and the extra pump below gives a stray second result the
    // time to show up.
    overlay->getCancelButton().triggerClick();
    ASSERT_TRUE (pumpUntil ([this] { return ! results.empty(); }));
    pumpPendingMessages();
    EXPECT_EQ (results, std::vector<bool> { true });
}

TEST_F (DialogOverlayTest, ModifiedOrOtherKeysAreNotConsumedAndEscapeClosesWithFalse)
{
    auto overlay = makeOverlay (dialogOptions ("Sure?"));
    for (const auto& key : { juce::KeyPress (juce::KeyPress::returnKey, juce::ModifierKeys::shiftModifier, 0),
                             juce::KeyPress (juce::KeyPress::escapeKey, juce::ModifierKeys::ctrlModifier, 0),
                             juce::KeyPress (juce::KeyPress::returnKey, juce::ModifierKeys::altModifier, 0),
                             juce::KeyPress ('a'), juce::KeyPress (juce::KeyPress::spaceKey) })
        EXPECT_FALSE (overlay->keyPressed (key)) << key.getTextDescription();
    EXPECT_FALSE (overlay->isClosed());

    EXPECT_TRUE (overlay->keyPressed (juce::KeyPress (juce::KeyPress::escapeKey)));
    ASSERT_TRUE (pumpUntil ([this] { return ! results.empty(); }));
    EXPECT_EQ (results, std::vector<bool> { false }) << "the cancel button is hidden, Escape still cancels";
}

TEST_F (DialogOverlayTest, ThePostedResultRunsAfterTheOverlayIsGoneAndAnEmptyCallbackIsHarmless)
{
    auto overlay = makeOverlay (dialogOptions ("Sure?"));
    overlay->getAcceptButton().triggerClick();
    // The click is asynchronous, so wait for the close before destroying the overlay; destroying
    // it earlier would drop the click along with its target.
    ASSERT_TRUE (pumpUntil ([&] { return overlay->isClosed(); }));
    overlay.reset();
    ASSERT_TRUE (pumpUntil ([this] { return ! results.empty(); }));
    EXPECT_EQ (results, std::vector<bool> { true });

    DialogOverlay silent (dialogOptions ("Quiet"));
    silent.close (true);
    pumpPendingMessages();
    EXPECT_EQ (results.size(), 1u);
}

//==============================================================================
// A view-like parent in one known colour, so that the dimming shows.
struct DialogBackdrop final : juce::Component
{
    static inline const juce::Colour colour { 200, 150, 100 };
    void paint (juce::Graphics& g) override { g.fillAll (colour); }
};

struct DialogCardWindowTest : nimbrel::test::RealWindowTest {};

TEST_F (DialogCardWindowTest, TheRenderedCardShowsItsColoursOverTheDimmedView)
{
    using nimbrel::test::coloursClose;
    using nimbrel::test::probePixel;

    DialogBackdrop backdrop;
    DialogOverlay overlay ({ "Probe", "A message for the card.", "OK", "Cancel", true, true, 150 });
    backdrop.addAndMakeVisible (overlay);
    backdrop.setSize (500, 360);
    overlay.setBounds (backdrop.getLocalBounds());

    nimbrel::test::TestWindow window (backdrop, { 80, 80, 500, 360 });
    ASSERT_TRUE (window.isShowing());
    const auto image = window.snapshot();
    nimbrel::test::saveSnapshot (image, "dialog-overlay-card");

    const auto card = overlay.getCardBounds();
    // Black laid over an opaque colour at some alpha gives the same result as moving that colour
    // towards black by that share, so this is the view as seen beside the card.
    const auto dimmed = DialogBackdrop::colour.interpolatedWith (juce::Colours::black, DialogOverlay::dimmingAlpha);
    const auto body = juce::Colour (16, 19, 23).withAlpha (0.98f);
    // The body is 2% see-through, so what shows depends on the dimmed view under it; the expected
    // colour must be blended in the same order as painting.
    const auto bodyOverDimmed = dimmed.overlaidWith (body);

    EXPECT_TRUE (coloursClose (probePixel (image, 5, 5), dimmed, 2)) << probePixel (image, 5, 5).toString();
    EXPECT_TRUE (coloursClose (probePixel (image, card.getRight() - 12, card.getY() + 20), juce::Colour (34, 41, 48), 2))
        << "header " << probePixel (image, card.getRight() - 12, card.getY() + 20).toString();
    EXPECT_TRUE (coloursClose (probePixel (image, card.getRight() - 12, card.getY() + 38), bodyOverDimmed, 2))
        << "the band's straight lower edge";
    EXPECT_TRUE (coloursClose (probePixel (image, card.getX() + 10, card.getBottom() - 60), bodyOverDimmed, 2))
        << "body " << probePixel (image, card.getX() + 10, card.getBottom() - 60).toString();

    const auto border = bodyOverDimmed.overlaidWith (juce::Colour (77, 98, 112).withAlpha (0.88f));
    EXPECT_TRUE (coloursClose (probePixel (image, card.getX(), card.getCentreY()), border, 4))
        << "border " << probePixel (image, card.getX(), card.getCentreY()).toString();

    // The title's ink. (Its bold weight does not show here: the tests' default typeface is the
    // embedded regular face, which has no bold companion.)
    const juce::Rectangle<int> titleArea (card.getX() + 23, card.getY() + 1, card.getWidth() - 46, 42);
    EXPECT_GT (nimbrel::test::countPixelsNear (image, titleArea, juce::Colour (230, 237, 244), 12), 20);
    // withX keeps the size and moves the area to the card's centre, so title ink in the right half
    // would be counted.
    EXPECT_EQ (nimbrel::test::countPixelsNear (image, titleArea.withX (card.getCentreX()), juce::Colour (230, 237, 244), 12), 0)
        << "a short title stays at the left";
}

} // namespace
