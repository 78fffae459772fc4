// The form dialog: card and content geometry, the controls it builds and where it puts them, the
// values it hands back, and the order and safety of its two posted results.

#include "GuiTestSession.h"
#include "MessagePump.h"
#include "NonFiniteValues.h"
#include "Snapshots.h"
#include "TestWindow.h"
#include "XdoInput.h"
#include "ui/components/GraphDialogOverlay.h"
#include "ui/components/ReorderListControl.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

namespace
{
using namespace Quorvane::Nimbrel::UI;
using nimbrel::test::pumpPendingMessages;
using nimbrel::test::pumpUntil;
using Kind = GraphDialogFieldKind;

// Tests a form dialog that builds child controls from a model of sections and fields, lays them
// out in a scrolling area and hands an edited model back. Tests make a model, build an overlay
// from it and look controls up by key and kind. An edit goes from control to model to the
// field-changed callback at once; closing instead posts its results, so those tests run the
// message loop before they read them. Where several fields share a key, the first one receives
// edits. The last tests use a real window for the clipboard, painting and pointer drags.
GraphDialogField formField (int kind, std::string key, juce::String label = "Label")
{
    GraphDialogField field;
    field.kind = kind;
    field.key = std::move (key);
    field.label = std::move (label);
    return field;
}

// One section of each control kind; 30 + 64 + 38 + 64 + 64 + 0 + 292 + 14 = 566 px of form.
GraphDialogModel everyKindModel()
{
    GraphDialogModel model;
    model.title = "Every kind";
    model.width = 500;
    model.height = 420;
    auto combo = formField (Kind::comboBox, "combo");
    // A JUCE combo box uses id 0 for no selection, so the zero and negative ids here are choices
    // that must not be listed.
    combo.choices = { { 0, "hidden zero" }, { 1, "one" }, { 2, "two" }, { -4, "hidden negative" } };
    combo.selectedId = 2;
    auto toggle = formField (Kind::toggle, "toggle", "Switch");
    auto slider = formField (Kind::slider, "slider");
    slider.minimum = 0.0;
    slider.maximum = 10.0;
    slider.interval = 0.5;
    slider.value = 2.5;
    auto text = formField (Kind::text, "text");
    text.text = "hello";
    // A colour field is kept in the model but gets neither a control nor any height, which is the
    // 0 in the sum above.
    auto colour = formField (Kind::colour, "colour");
    auto list = formField (Kind::reorderList, "order");
    list.choices = { { 4, "four" }, { 5, "five" }, { 6, "six" } };
    model.sections.push_back ({ "Section", {}, { combo, toggle, slider, text, colour, list } });
    return model;
}

struct GraphDialogOverlayTest : nimbrel::test::ComponentTest
{
    std::unique_ptr<GraphDialogOverlay> makeOverlay (GraphDialogModel model, int width = 800, int height = 700)
    {
        auto overlay = std::make_unique<GraphDialogOverlay> (std::move (model));
        overlay->setSize (width, height);
        return overlay;
    }
};

TEST_F (GraphDialogOverlayTest, CardIsTheAskedSizeLimitedToTheOverlayLess54)
{
    struct Row { int w, h, overlayW, overlayH, cardW, cardH; };
    // The limit is the overlay less 54 in each direction, but never below 260 x 150: 800 x 700
    // allows 746 x 646, while 300 x 200 would allow 246 x 146 and is raised. That floor belongs to
    // the limit and not to the card, so an asked height of 100 stays 100.
    const Row rows[] {
        { 390, 150, 800, 700, 390, 150 },
        { 900, 800, 800, 700, 746, 646 },
        { 600, 500, 300, 200, 260, 150 },   // small overlays still give 260 x 150
        { 300, 100, 800, 700, 300, 100 },
        { -50, -10, 800, 700, 0, 0 },       // nonsense sizes give an empty card, not a negative one
    };
    for (const auto& row : rows)
    {
        GraphDialogModel model;
        model.width = row.w;
        model.height = row.h;
        const auto card = makeOverlay (model, row.overlayW, row.overlayH)->getCardBounds();
        EXPECT_EQ (card.getWidth(), row.cardW) << row.w << "x" << row.h;
        EXPECT_EQ (card.getHeight(), row.cardH) << row.w << "x" << row.h;
        EXPECT_EQ (card.getX(), (row.overlayW - row.cardW) / 2);
    }
}

TEST_F (GraphDialogOverlayTest, ACardThatOnlyAsksAQuestionIsTallEnoughToShowIt)
{
    struct Row { const char* message; bool withSection; int askedHeight, cardHeight; };
    // Everything outside the content area takes 150 px of a card, so the first message's 42 px of
    // text needs 192. The height grows only when the card has a message and no section, and a card
    // that asks for more is not shrunk.
    const Row rows[] {
        { "Are you sure? This will remove all modules and connections.", false, 150, 192 },
        { "Are you sure?", false, 300, 300 },   // a taller card keeps its size
        { "", false, 150, 150 },                // nothing to show
        { "Pick one", true, 150, 150 },         // forms scroll their content instead
    };
    for (const auto& row : rows)
    {
        GraphDialogModel model;
        model.message = row.message;
        model.height = row.askedHeight;
        if (row.withSection)
            model.sections.push_back ({});
        const auto overlay = makeOverlay (model);
        EXPECT_EQ (overlay->getCardBounds().getHeight(), row.cardHeight) << row.message;
        if (row.cardHeight == 192)
            EXPECT_EQ (overlay->getContentArea().getHeight(), 42);
    }
}

TEST_F (GraphDialogOverlayTest, ThreeButtonsSpan340AndStart20LeftOfA300PxCard)
{
    GraphDialogModel model;
    model.width = 300;
    model.showCopy = true;
    model.showCancel = true;
    auto overlay = makeOverlay (model);
    overlay->resized();
    const auto card = overlay->getCardBounds();
    // Three 104 px buttons with two 14 px gaps make 340. The row is centred in the card less 72 px
    // on each side, 300 - 144 = 156, and (156 - 340) / 2 = -92 puts its start at 72 - 92 = -20
    // from the card's edge. The row is not squeezed to fit, so it overhangs by 20 on both sides.
    EXPECT_EQ (overlay->getCopyButton().getBounds(), juce::Rectangle<int> (card.getX() - 20, card.getBottom() - 42, 104, 32));
    EXPECT_EQ (overlay->getAcceptButton().getX(), card.getX() - 20 + 118);
    EXPECT_EQ (overlay->getCancelButton().getRight(), card.getX() - 20 + 340);
    EXPECT_EQ (overlay->getCopyButton().getButtonText(), "Copy Info");

    model.showCopy = false;
    model.showCancel = false;
    auto single = makeOverlay (model);
    single->resized();
    // card comes from the first overlay but holds for this one as well, since the overlay size and
    // the model's dimensions are the same.
    EXPECT_EQ (single->getAcceptButton().getX(), card.getX() + 72 + (156 - 104) / 2);
    EXPECT_TRUE (single->getCopyButton().getBounds().isEmpty());
    EXPECT_FALSE (single->getCopyButton().isVisible());
    EXPECT_TRUE (single->getCancelButton().getBounds().isEmpty());
}

TEST_F (GraphDialogOverlayTest, ContentHeightCountsEveryShownFieldAndNothingForUnknownKinds)
{
    GraphDialogModel empty;
    EXPECT_EQ (makeOverlay (empty)->getContentHeight(), 0);

    GraphDialogModel messageOnly;
    messageOnly.message = "Just a message.";
    messageOnly.height = 300;
    const auto overlay = makeOverlay (messageOnly);
    // With a message and no sections the content fills the area exactly, so there is nothing to
    // scroll. The area is the card less 72 and 78, here 150.
    EXPECT_EQ (overlay->getContentHeight(), overlay->getContentArea().getHeight());
    EXPECT_EQ (overlay->getContentArea().getHeight(), 300 - 72 - 78);

    auto model = everyKindModel();
    EXPECT_EQ (makeOverlay (model)->getContentHeight(), 566);

    auto withStrangers = model;
    auto hiddenOnCanvas = formField (Kind::slider, "canvas");
    hiddenOnCanvas.canvasOnly = true;
    // Kinds 9 and -1 match no control, and a canvas-only slider is not shown in the form. None of
    // the three may add height, even in the middle of a section.
    withStrangers.sections[0].fields.insert (withStrangers.sections[0].fields.begin() + 1, formField (9, "strange"));
    withStrangers.sections[0].fields.push_back (formField (-1, "negative"));
    withStrangers.sections[0].fields.push_back (hiddenOnCanvas);
    withStrangers.sections.push_back ({ "Second", "With help", { formField (Kind::toggle, "t2") } });
    withStrangers.message = "Top";
    const auto strangers = makeOverlay (withStrangers);
    // The message adds 50. The second section takes 66 for its title and help, against 30 for a
    // title alone, then 38 for the toggle and 14 below.
    EXPECT_EQ (strangers->getContentHeight(), 50 + 566 + 66 + 38 + 14);
    for (const auto* key : { "strange", "negative", "canvas", "colour" })
        for (int kind = -1; kind <= 9; ++kind)
            EXPECT_EQ (strangers->findControl (key, kind), nullptr) << key;
    EXPECT_EQ (strangers->getModel().findField ("canvas")->value, 0.0) << "a canvas-only field keeps its value";
}

TEST_F (GraphDialogOverlayTest, ControlsAreBuiltFromTheirFieldsAndLaidOutInFormOrder)
{
    auto overlay = makeOverlay (everyKindModel());
    overlay->resized();
    const auto area = overlay->getContentArea();

    auto* combo = dynamic_cast<juce::ComboBox*> (overlay->findControl ("combo", Kind::comboBox));
    ASSERT_NE (combo, nullptr);
    EXPECT_EQ (combo->getNumItems(), 2) << "only ids above 0 are listed";
    EXPECT_EQ (combo->getSelectedId(), 2);
    // The 30 px section title comes first, then a 22 px label above the control. With the 32 px
    // control that leaves 10 px of the 64 px row free.
    EXPECT_EQ (combo->getBounds(), juce::Rectangle<int> (area.getX(), area.getY() + 30 + 22, area.getWidth(), 32));

    auto* toggle = dynamic_cast<juce::ToggleButton*> (overlay->findControl ("toggle", Kind::toggle));
    ASSERT_NE (toggle, nullptr);
    EXPECT_EQ (toggle->getButtonText(), "Switch");
    // A toggle shows its label as its own button text, so it has no label strip above it and
    // starts right at its row.
    EXPECT_EQ (toggle->getY(), area.getY() + 30 + 64);
    EXPECT_EQ (toggle->getHeight(), 30);

    auto* slider = dynamic_cast<juce::Slider*> (overlay->findControl ("slider", Kind::slider));
    ASSERT_NE (slider, nullptr);
    EXPECT_EQ (slider->getValue(), 2.5);
    EXPECT_EQ (slider->getMaximum(), 10.0);
    EXPECT_EQ (slider->getInterval(), 0.5);
    EXPECT_EQ (slider->getY(), area.getY() + 30 + 64 + 38 + 22);

    auto* editor = dynamic_cast<juce::TextEditor*> (overlay->findControl ("text", Kind::text));
    ASSERT_NE (editor, nullptr);
    EXPECT_EQ (editor->getText(), "hello");

    auto* list = dynamic_cast<ReorderListControl*> (overlay->findControl ("order", Kind::reorderList));
    ASSERT_NE (list, nullptr);
    EXPECT_EQ (list->getHeight(), 260);
}

TEST_F (GraphDialogOverlayTest, AControlOnlyPartlyInsideTheContentAreaIsHiddenAndScrollingRevealsIt)
{
    auto model = everyKindModel();
    model.height = 300;   // a 150 px content area: the form is taller
    auto overlay = makeOverlay (model);
    overlay->resized();
    const auto area = overlay->getContentArea();
    ASSERT_EQ (area.getHeight(), 150);

    auto* combo = overlay->findControl ("combo", Kind::comboBox);
    auto* slider = overlay->findControl ("slider", Kind::slider);
    EXPECT_TRUE (combo->isVisible());
    EXPECT_FALSE (slider->isVisible());

    // The scroll bar is 22 px wide, 3 px left of the painted track at card right - 24.
    const auto card = overlay->getCardBounds();
    EXPECT_TRUE (overlay->getScrollBar().isVisible());
    EXPECT_EQ (overlay->getScrollBar().getBounds(),
               juce::Rectangle<int> (card.getRight() - 27, area.getY() + 2, 22, area.getHeight() - 4));

    // At offset 0 the slider starts 154 px down, below the 150 px area. Scrolled by 20 it starts
    // at 134 and crosses the lower edge, while the combo box moves from 52 to 32 and stays whole.
    overlay->setScrollOffset (20);   // the slider now straddles the area's bottom edge
    ASSERT_TRUE (slider->getBounds().intersects (area));
    EXPECT_FALSE (area.contains (slider->getBounds()));
    EXPECT_FALSE (slider->isVisible()) << "partly visible controls are hidden, not clipped";
    EXPECT_TRUE (combo->isVisible());

    const juce::MouseEvent event (juce::Desktop::getInstance().getMainMouseSource(), {}, {}, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f,
                                  overlay.get(), overlay.get(), juce::Time(), {}, juce::Time(), 1, false);
    // A negative delta scrolls down: 0.5 x 92 = 46 takes the offset to 66. The slider then starts
    // at 88 and fits, and the combo box, at 52 - 66 = -14, now crosses the upper edge and is
    // hidden.
    overlay->mouseWheelMove (event, juce::MouseWheelDetails { 0.0f, -0.5f, false, false, false });
    EXPECT_EQ (overlay->getScrollOffset(), 20 + 46) << "92 px per unit of wheel delta";
    EXPECT_TRUE (slider->isVisible());
    EXPECT_FALSE (combo->isVisible());

    // Offsets are clamped to what can be scrolled, the 566 px form less the 150 px area, so 416 is
    // the last one.
    overlay->setScrollOffset (100000);
    EXPECT_EQ (overlay->getScrollOffset(), 566 - 150);
    overlay->setScrollOffset (-5);
    EXPECT_EQ (overlay->getScrollOffset(), 0);
}

TEST_F (GraphDialogOverlayTest, EditsLandInTheModelAndReachTheFieldChangedCallbackAtOnce)
{
    auto overlay = makeOverlay (everyKindModel());
    std::vector<std::string> keys;
    std::vector<double> slidersSeen;
    // The callback reads the slider from the model it is given, so 7.5 in its first call proves
    // the model is updated before the callback runs.
    overlay->fieldChangedCallback = [&] (const GraphDialogModel& current, std::string_view key)
    {
        keys.emplace_back (key);
        slidersSeen.push_back (current.getNumberOr ("slider", -1.0));
    };

    auto* slider = dynamic_cast<juce::Slider*> (overlay->findControl ("slider", Kind::slider));
    // Synchronous notification makes the control's listeners run inside this call; no message loop
    // is needed and the key order is fixed.
    slider->setValue (7.5, juce::sendNotificationSync);
    auto* combo = dynamic_cast<juce::ComboBox*> (overlay->findControl ("combo", Kind::comboBox));
    combo->setSelectedId (1, juce::sendNotificationSync);
    auto* list = dynamic_cast<ReorderListControl*> (overlay->findControl ("order", Kind::reorderList));
    // The list starts with its first row selected, so this turns 4, 5, 6 into 5, 4, 6.
    list->moveSelectedDown();

    EXPECT_EQ (keys, (std::vector<std::string> { "slider", "combo", "order" }));
    EXPECT_EQ (slidersSeen, (std::vector<double> { 7.5, 7.5, 7.5 }));
    EXPECT_EQ (overlay->getModel().getChoiceOr ("combo", 0), 1);
    EXPECT_EQ (overlay->getModel().findField ("order")->choices[1].id, 4);
}

TEST_F (GraphDialogOverlayTest, BothResultsArePostedInOrderWithACopyThatOutlivesTheOverlay)
{
    auto overlay = makeOverlay (everyKindModel());
    std::vector<std::string> events;
    std::optional<GraphDialogModel> received;
    bool acceptedFlag = false;

    // As the graph view does: its own callback removes and deletes the overlay.
    overlay->onResult = [&] (bool) { events.push_back ("view"); overlay.reset(); };
    // The overlay this was set on is already gone when it runs, so both the callback and the model
    // it is given must live outside the overlay by then.
    overlay->dialogResultCallback = [&] (bool accepted, const GraphDialogModel& result)
    {
        events.push_back (overlay == nullptr ? "result after delete" : "result too early");
        acceptedFlag = accepted;
        received = result;
    };

    auto* editor = dynamic_cast<juce::TextEditor*> (overlay->findControl ("text", Kind::text));
    editor->setText ("typed", false);   // no change message: only the accept sync picks it up
    overlay->keyPressed (juce::KeyPress (juce::KeyPress::returnKey));
    // Return has already closed the dialog as accepted; Escape must neither turn the flag to false
    // nor post a second pair of results.
    overlay->keyPressed (juce::KeyPress (juce::KeyPress::escapeKey));
    EXPECT_TRUE (events.empty());

    ASSERT_TRUE (pumpUntil ([&] { return received.has_value(); }));
    pumpPendingMessages();
    EXPECT_EQ (events, (std::vector<std::string> { "view", "result after delete" }));
    EXPECT_TRUE (acceptedFlag);
    EXPECT_EQ (received->getTextOr ("text", {}), "typed");
    EXPECT_EQ (received->getChoiceOr ("combo", 0), 2);
}

TEST_F (GraphDialogOverlayTest, CancellingHandsOverTheReorderedListWithAFalseFlag)
{
    auto overlay = makeOverlay (everyKindModel());
    std::optional<std::pair<bool, GraphDialogModel>> received;
    overlay->dialogResultCallback = [&] (bool accepted, const GraphDialogModel& result) { received.emplace (accepted, result); };

    auto* list = dynamic_cast<ReorderListControl*> (overlay->findControl ("order", Kind::reorderList));
    // Removes the selected first row, id 4. Lists change the model as they are edited, so
    // cancelling does not undo it; the caller has to look at the flag.
    list->deleteSelected();
    // Both clicks are posted, Cancel first, so it decides the result and Accept finds the dialog
    // already closed. Cancel works although this model does not show it.
    overlay->getCancelButton().triggerClick();
    overlay->getAcceptButton().triggerClick();
    ASSERT_TRUE (pumpUntil ([&] { return received.has_value(); }));
    EXPECT_FALSE (received->first);
    const auto& choices = received->second.findField ("order")->choices;
    ASSERT_EQ (choices.size(), 2u);
    EXPECT_EQ (choices[0].id, 5);
}

TEST_F (GraphDialogOverlayTest, TheLaterOfTwoFieldsWithOneKeyKeepsTheControlAndBothKeepTheirSpace)
{
    GraphDialogModel model;
    auto first = formField (Kind::slider, "same");
    auto second = formField (Kind::slider, "same");
    second.value = 0.75;
    model.sections.push_back ({ "A", {}, { first } });
    model.sections.push_back ({ "B", {}, { second } });
    // Tall enough for both sections, so no control is hidden by scrolling: 450 px of area for 216
    // px of form.
    model.height = 600;
    auto overlay = makeOverlay (model);
    overlay->resized();

    auto* slider = dynamic_cast<juce::Slider*> (overlay->findControl ("same", Kind::slider));
    ASSERT_NE (slider, nullptr);
    EXPECT_EQ (slider->getValue(), 0.75);
    EXPECT_EQ (overlay->getContentHeight(), 2 * (30 + 64 + 14));
    // The remaining control sits in the second section's row: the first section takes 30 + 64 + 14
    // = 108, then come title and label. The first row has no control but keeps its place.
    EXPECT_EQ (slider->getY(), overlay->getContentArea().getY() + 108 + 30 + 22);

    int sliderChildren = 0;
    for (auto* child : overlay->getChildren())
        sliderChildren += dynamic_cast<juce::Slider*> (child) != nullptr ? 1 : 0;
    // One child shows that the replaced slider is really gone and not just covered by the later
    // one.
    EXPECT_EQ (sliderChildren, 1);
}

TEST_F (GraphDialogOverlayTest, AControlWritesItsOwnValueIntoTheFirstFieldOfItsKeyWhateverThatFieldsKind)
{
    GraphDialogModel model;
    model.sections.push_back ({ "A", {}, { formField (Kind::toggle, "shared") } });
    auto later = formField (Kind::slider, "shared");
    later.maximum = 10.0;
    model.sections.push_back ({ "B", {}, { later } });
    auto overlay = makeOverlay (model);

    auto* slider = dynamic_cast<juce::Slider*> (overlay->findControl ("shared", Kind::slider));
    ASSERT_NE (slider, nullptr);
    slider->setValue (4.0, juce::sendNotificationSync);
    // Writing goes by key look-up, which stops at the first match, so the toggle field receives
    // the 4.0 and the field the slider was built from keeps its 0.0.
    EXPECT_EQ (overlay->getModel().getNumberOr ("shared", -1.0), 4.0);
    EXPECT_FALSE (overlay->getModel().getToggleOr ("shared", true)) << "the toggle's state is not touched by a slider";
    EXPECT_EQ (overlay->getModel().sections[1].fields[0].value, 0.0);
}

TEST_F (GraphDialogOverlayTest, BrokenSliderRangesAndValuesDoNotCrashAndTheModelKeepsThemUntilAccepted)
{
    using nimbrel::test::infinity;
    using nimbrel::test::nan;
    GraphDialogModel model;
    struct Row { double minimum, maximum, interval, value; };
    const Row rows[] {
        { 0.0, 1.0, 0.01, 5.0 }, { 0.0, 1.0, 0.01, -3.0 }, { 1.0, 1.0, 0.1, 1.0 }, { 4.0, 2.0, -1.0, 3.0 },
        { nan, infinity, nan, nan }, { 0.0, 1.0, 0.01, infinity },
    };
    int index = 0;
    for (const auto& row : rows)
    {
        auto field = formField (Kind::slider, "s" + std::to_string (index++));
        field.minimum = row.minimum;
        field.maximum = row.maximum;
        field.interval = row.interval;
        field.value = row.value;
        model.sections.push_back ({ {}, {}, { field } });
    }
    auto overlay = makeOverlay (model);
    overlay->resized();
    EXPECT_EQ (overlay->getModel().getNumberOr ("s0", 0.0), 5.0) << "showing clamps only the slider";

    for (int i = 0; i < index; ++i)
    {
        auto* slider = dynamic_cast<juce::Slider*> (overlay->findControl ("s" + std::to_string (i), Kind::slider));
        ASSERT_NE (slider, nullptr);
        EXPECT_TRUE (std::isfinite (slider->getValue()));
        EXPECT_LT (slider->getMinimum(), slider->getMaximum());
    }

    std::optional<GraphDialogModel> received;
    overlay->dialogResultCallback = [&] (bool, const GraphDialogModel& result) { received = result; };
    overlay->closeWithDialogResult (true);
    ASSERT_TRUE (pumpUntil ([&] { return received.has_value(); }));
    // Accepting reads the controls back into the model: 5.0 shown in 0 to 1 becomes 1.0, and -3.0
    // becomes 0.0.
    EXPECT_EQ (received->getNumberOr ("s0", 0.0), 1.0) << "an accepted slider reports the value it shows";
    EXPECT_EQ (received->getNumberOr ("s1", 0.0), 0.0);
}

TEST_F (GraphDialogOverlayTest, AnAboutCardBuildsItsControlsButNeverLaysThemOut)
{
    auto model = everyKindModel();
    model.style = GraphDialogStyle::aboutCard;
    model.message = "Heading\nDetails";
    auto overlay = makeOverlay (model);
    overlay->resized();
    // The about style takes its height from the area and not from the fields, or it would be 566
    // here.
    EXPECT_EQ (overlay->getContentHeight(), overlay->getContentArea().getHeight());
    EXPECT_FALSE (overlay->getScrollBar().isVisible());
    // The colour field is left out, as it builds no control. An empty rectangle is what a
    // component has before it is first placed, so it shows that layout skipped the control.
    for (const auto* key : { "combo", "toggle", "slider", "text", "order" })
    {
        const auto* field = overlay->getModel().findField (key);
        auto* control = overlay->findControl (key, field->kind);
        ASSERT_NE (control, nullptr) << key;
        EXPECT_TRUE (control->getBounds().isEmpty()) << key;
    }
}

TEST_F (GraphDialogOverlayTest, AnEmptyCopyTextLeavesTheButtonAlone)
{
    GraphDialogModel model;
    model.showCopy = true;
    model.copyButtonText = "Copy details";
    auto overlay = makeOverlay (model);
    // Calls the handler directly, so the effect is there on return, without the message that
    // triggerClick would need.
    overlay->getCopyButton().onClick();
    EXPECT_EQ (overlay->getCopyButton().getButtonText(), "Copy details");
}

//==============================================================================
struct FormDialogWindowTest : nimbrel::test::RealWindowTest {};

TEST_F (FormDialogWindowTest, CopiedShowsFor1400MsAfterTheLastClick)
{
    GraphDialogModel model;
    model.showCopy = true;
    model.copyText = "version 1.2.3";
    GraphDialogOverlay overlay (model);
    overlay.setSize (600, 400);
    nimbrel::test::TestWindow window (overlay, { 60, 60, 600, 400 });
    ASSERT_TRUE (window.isShowing());

    auto& copy = overlay.getCopyButton();
    copy.onClick();
    EXPECT_EQ (copy.getButtonText(), "Copied!");
    EXPECT_EQ (juce::SystemClipboard::getTextFromClipboard(), "version 1.2.3");
    nimbrel::test::pumpFor (600);
    const auto secondClick = juce::Time::getMillisecondCounter();
    // A second click has to restart the countdown. Had it kept running from the first, the text
    // would change back about 800 ms after this click, well short of the 1350 checked below, which
    // allows 50 ms of timer slack.
    copy.onClick();
    EXPECT_EQ (copy.getButtonText(), "Copied!");
    ASSERT_TRUE (pumpUntil ([&] { return copy.getButtonText() == "Copy Info"; }, 3000));
    EXPECT_GE (juce::Time::getMillisecondCounter() - secondClick, 1350u) << "counted from the last click";
}

TEST_F (FormDialogWindowTest, TheFormPaintsItsLabelsControlsAndScrollBar)
{
    auto model = everyKindModel();
    model.message = "Pick what the patch should do.";
    model.sections[0].description = "Help for the whole section, on up to two lines.";
    model.showCancel = true;
    GraphDialogOverlay overlay (model);
    nimbrel::test::TestWindow window (overlay, { 60, 60, 800, 700 });
    ASSERT_TRUE (window.isShowing());
    const auto image = window.snapshot();
    nimbrel::test::saveSnapshot (image, "form-dialog-every-kind");

    const auto area = overlay.getContentArea();
    // The form needs 50 + 566 + 36 = 652 px and a 420 px card has 270 for it, so the bar has to
    // show.
    EXPECT_TRUE (overlay.getScrollBar().isShowing());
    EXPECT_GT (nimbrel::test::countPixelsNear (image, { area.getX(), area.getY(), area.getWidth(), 40 },
                                               juce::Colour (178, 190, 202), 20), 20) << "the message";
    EXPECT_GT (nimbrel::test::countPixelsNear (image, { area.getX(), area.getY() + 50, area.getWidth(), 22 },
                                               juce::Colour (210, 222, 232), 20), 20) << "the section title";
    EXPECT_GT (nimbrel::test::countPixelsNear (image, { area.getX(), area.getY() + 75, area.getWidth(), 36 },
                                               juce::Colour (146, 162, 176), 20), 20) << "the section help";
    const auto card = overlay.getCardBounds();
    // The slider's row begins 218 px down and the text field's at 282, so this strip just under
    // the 270 px area is where unclipped rows would show.
    EXPECT_EQ (nimbrel::test::countPixelsNear (image, { card.getX(), area.getBottom() + 1, card.getWidth(), 20 },
                                               juce::Colour (210, 222, 232), 20), 0) << "nothing painted below the area";
}

TEST_F (FormDialogWindowTest, DraggingTheGripResizesTheCardWithinItsLimits)
{
    auto model = everyKindModel();
    model.resizable = true;
    model.width = 400;
    model.height = 300;
    GraphDialogOverlay overlay (model);
    nimbrel::test::TestWindow window (overlay, { 60, 60, 700, 600 });
    ASSERT_TRUE (window.isShowing());

    const auto grip = overlay.getResizeGripBounds();
    ASSERT_FALSE (grip.isEmpty());
    namespace xdo = nimbrel::test::xdo;
    ASSERT_TRUE (xdo::moveTo (overlay, grip.getCentre()));
    ASSERT_TRUE (xdo::press());
    ASSERT_TRUE (xdo::moveTo (overlay, grip.getCentre() + juce::Point<int> (60, 40)));
    // The size follows the distance from the press, 400 + 80 by 300 + 50; the stop at (60, 40) is
    // on the way and adds nothing of its own.
    ASSERT_TRUE (xdo::moveTo (overlay, grip.getCentre() + juce::Point<int> (80, 50)));
    ASSERT_TRUE (xdo::release());
    ASSERT_TRUE (pumpUntil ([&] { return overlay.getCardBounds().getWidth() == 480; }))
        << overlay.getCardBounds().toString();
    EXPECT_EQ (overlay.getCardBounds().getHeight(), 350);

    // Inward past the minimum: 320 x 220.
    const auto grown = overlay.getResizeGripBounds().getCentre();
    // The grip moved when the card grew, so its centre had to be looked up again for this second
    // drag.
    ASSERT_TRUE (xdo::moveTo (overlay, grown));
    ASSERT_TRUE (xdo::press());
    // Without limits this would ask for 480 - 400 = 80 by 350 - 400 = -50; both sides stop at
    // their minimum.
    ASSERT_TRUE (xdo::moveTo (overlay, grown - juce::Point<int> (400, 400)));
    ASSERT_TRUE (xdo::release());
    ASSERT_TRUE (pumpUntil ([&] { return overlay.getCardBounds().getWidth() == 320; }));
    EXPECT_EQ (overlay.getCardBounds().getHeight(), 220);

    const auto image = window.snapshot();
    nimbrel::test::saveSnapshot (image, "form-dialog-resized");
    const auto card = overlay.getCardBounds();
    // Probes the header near the resized card's corner, so the painting has to follow the new
    // bounds.
    EXPECT_TRUE (nimbrel::test::coloursClose (nimbrel::test::probePixel (image, card.getRight() - 12, card.getY() + 20),
                                              juce::Colour (34, 41, 48), 2));
}

} // namespace
