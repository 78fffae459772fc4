// The canvas's dialog, drawn in a headless ImGui frame: every field kind and its edits, the buttons
// in order, "Copied!" for 1.4 s, confirmations, one dialog at a time, the animated About card, and
// outcomes that reach their owner only on the message thread and only while the canvas exists.

#include "MessagePump.h"
#include "GuiTestSession.h"
#include "canvas/ImGuiHeadless.h"
#include "ui/canvas/CanvasDialogPresenter.h"
#include "ui/canvas/ImGuiGraphCanvasComponent.h"
#include "ui/graph_view/GraphViewComponent.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace nimbrel::test
{
namespace
{
namespace ui = Quorvane::Nimbrel::UI;
using Quorvane::Nimbrel::Testing::ImGuiHeadless;

ImVec2 dialogItemCentre (const ui::CanvasRect& r) { return { r.x + r.width / 2.0f, r.y + r.height / 2.0f }; }

// Returns a pointer into the given vector, or null when no item has the name. It is valid as long
// as that report is neither destroyed nor assigned anew.
const ui::DialogFrameReport::Item* findDialogItem (const std::vector<ui::DialogFrameReport::Item>& items, const std::string& name)
{
    const auto found = std::find_if (items.begin(), items.end(), [&] (const auto& item) { return item.name == name; });
    return found == items.end() ? nullptr : &*found;
}

// Limits, choices and the selection differ by kind and are left to the caller.
ui::GraphDialogField presenterField (int kind, std::string key, juce::String label)
{
    ui::GraphDialogField field;
    field.kind = kind;
    field.key = std::move (key);
    field.label = std::move (label);
    return field;
}

// A form with one field of every kind, and one of a kind no renderer knows.
ui::GraphDialogModel everyFieldKind()
{
    ui::GraphDialogModel model;
    model.title = "Every Field";
    model.showCancel = true;
    model.showCopy = true;
    model.copyText = "copied text";
    // The display of the fixture is 700 px high, so its limit of 700 - 54 = 646 leaves these 600
    // px uncut.
    model.height = 600;

    auto combo = presenterField (0, "combo", "Quality");
    combo.choices = { { 1, "Low" }, { 2, "High" } };
    combo.selectedId = 2;
    auto slider = presenterField (2, "slider", "Amount");
    slider.minimum = 0.0;
    slider.maximum = 10.0;
    slider.interval = 0.05;
    // The value lies away from both ends of the range, so a click at the left end is a real
    // change, from 2.5 to 0.
    slider.value = 2.5;
    auto text = presenterField (3, "text", "Name");
    text.text = "abc";
    auto colour = presenterField (4, "colour", "Colour");
    colour.defaultColour = juce::Colour (0xFF336699u);
    auto order = presenterField (5, "order", "Order");
    // ImGui takes what follows ## in a label as part of its id and does not show it, so the third
    // choice carries such a text as sample content. The first row is selected, which leaves room
    // to move it down.
    order.choices = { { 1, "First" }, { 2, "Second" }, { 3, "Third##x" } };
    order.selectedId = 1;

    model.sections.push_back ({ "Options", {},
                                { combo, presenterField (1, "toggle", "Enabled"), slider, text, colour, order,
                                  presenterField (9, "unknown", "Never drawn") } });
    return model;
}

// Draws the presenter directly, without a canvas, on a clock that moves when a test moves it.
// Calls the presenter posts are gathered in a list instead of going to a message thread, so a test
// can look between the moment something is posted and the moment it runs.
class CanvasDialogPresenterTest : public ::testing::Test
{
protected:
    // The poster is built anew for each frame and ends with it; what it receives stays in posted
    // until runPosted is called.
    ui::DialogFrameReport frame()
    {
        ui::DialogFrameReport report;
        const ui::MessageThreadPoster poster = [this] (std::function<void()> call) { posted.push_back (std::move (call)); };
        imgui.frame ([&] (ImDrawList&) { report = presenter.draw ({ theme, nowMs, hiResMs, poster }); });
        return report;
    }

    // A press and a release over `at`, a frame each; the report of the release frame.
    ui::DialogFrameReport click (ImVec2 at)
    {
        imgui.setPointer (at);
        imgui.input().pressButton (0);
        // The press needs a frame of its own, so that ImGui sees the button go down over the item
        // before it sees it come up.
        frame();
        imgui.input().releaseButton (0);
        return frame();
    }

    // Looks the button up by the label it shows at the moment. The null check is needed besides
    // the EXPECT, which does not stop the function; an ASSERT cannot be used in a function that
    // returns a value. On a miss the old report is handed back and nothing is clicked.
    ui::DialogFrameReport clickButton (const ui::DialogFrameReport& report, const std::string& label)
    {
        const auto* button = findDialogItem (report.buttons, label);
        EXPECT_NE (button, nullptr) << label;
        return button != nullptr ? click (dialogItemCentre (button->bounds)) : report;
    }

    // The name is a field's key, or the key with a suffix for one of its parts, such as "order_up"
    // or "combo_choice1". A miss is handled as in clickButton.
    ui::DialogFrameReport clickField (const ui::DialogFrameReport& report, const std::string& name)
    {
        const auto* field = findDialogItem (report.fields, name);
        EXPECT_NE (field, nullptr) << name;
        return field != nullptr ? click (dialogItemCentre (field->bounds)) : report;
    }

    void runPosted()
    {
        // The list is moved out before the calls run: one that posts another would otherwise grow
        // the vector being walked. Such a new call waits for the next runPosted. The clear puts
        // the moved-from vector into a known state.
        auto calls = std::move (posted);
        posted.clear();
        for (auto& call : calls)
            call();
    }

    // Gives the labels in the order drawn, which is how the tests notice both a changed order and
    // a label that has turned into "Copied!".
    static std::vector<std::string> labelsOf (const ui::DialogFrameReport& report)
    {
        std::vector<std::string> labels;
        for (const auto& button : report.buttons)
            labels.push_back (button.name);
        return labels;
    }

    // Declared before the presenter, so it is constructed first and destroyed last.
    ImGuiHeadless imgui { { 900.0f, 700.0f } };
    GraphViewTheme theme;
    ui::CanvasDialogPresenter presenter;
    std::vector<std::function<void()>> posted;
    // This clock times the "Copied!" label, while hiResMs moves the About card. Both stand still
    // between frames unless a test advances them.
    juce::uint32 nowMs = 10000;
    double hiResMs = 10000.0;
};

TEST_F (CanvasDialogPresenterTest, EveryFieldKindIsDrawnInOrderWithItsButtonsCopyAcceptCancel)
{
    std::vector<std::pair<std::string, ui::GraphDialogModel>> changes;
    std::vector<std::pair<bool, ui::GraphDialogModel>> outcomes;
    // The first callback receives the outcome, the second each edit with the key of its field.
    // Both store copies of the model, so later edits do not alter what was recorded.
    presenter.setPendingDialog (everyFieldKind(), [&] (bool accepted, const ui::GraphDialogModel& m) { outcomes.emplace_back (accepted, m); },
                                [&] (const ui::GraphDialogModel& m, std::string_view key) { changes.emplace_back (std::string (key), m); });

    // Positions are taken from the second frame's report, because a popup is still being measured
    // in its first.
    frame();
    auto report = frame();
    ASSERT_TRUE (report.shown);
    EXPECT_FLOAT_EQ (report.window.width, 390.0f);
    EXPECT_FLOAT_EQ (report.window.height, 600.0f);

    std::vector<std::pair<std::string, int>> drawn;
    // Names with an underscore are parts of a field, such as the rows of the list. The keys of
    // this form have none, so skipping those names leaves one entry per field.
    for (const auto& item : report.fields)
        if (item.name.find ('_') == std::string::npos)
            drawn.emplace_back (item.name, item.kind);
    const std::vector<std::pair<std::string, int>> expected { { "combo", 0 }, { "toggle", 1 }, { "slider", 2 },
                                                              { "text", 3 }, { "colour", 4 }, { "order", 5 } };
    EXPECT_EQ (drawn, expected) << "every kind once, in order; a kind above 5 is not drawn";
    for (const auto* name : { "order_row0", "order_row1", "order_row2", "order_up", "order_down", "order_delete" })
        EXPECT_NE (findDialogItem (report.fields, name), nullptr) << name;

    EXPECT_EQ (labelsOf (report), (std::vector<std::string> { "Copy Info", "OK", "Cancel" }));
    ASSERT_EQ (report.buttons.size(), 3u);
    // Comparing right edges with the next left edges proves that the buttons neither overlap nor
    // swap places.
    EXPECT_LT (report.buttons[0].bounds.right(), report.buttons[1].bounds.x);
    EXPECT_LT (report.buttons[1].bounds.right(), report.buttons[2].bounds.x);
    EXPECT_TRUE (posted.empty()) << "drawing alone changes nothing";

    // Edits reach the owner as posted calls, each with the whole model as it is then.
    report = clickField (report, "toggle");
    ASSERT_EQ (posted.size(), 1u) << "posted, not called inside the frame";
    EXPECT_TRUE (changes.empty());
    runPosted();
    // Stops the test when the call did not arrive, since back() on an empty vector is undefined.
    ASSERT_EQ (changes.size(), 1u);
    EXPECT_EQ (changes.back().first, "toggle");
    EXPECT_TRUE (changes.back().second.getToggleOr ("toggle", false));

    // The combo opens its list; a click on a choice selects it.
    report = clickField (report, "combo");
    // The click opened the list; one more frame gives its choices positions that can be clicked.
    report = frame();
    EXPECT_TRUE (posted.empty()) << "opening the list is no edit";
    // The choice clicked has id 1. High, with id 2, was selected until now, so this counts as an
    // edit.
    report = clickField (report, "combo_choice1");
    runPosted();
    ASSERT_EQ (changes.size(), 2u);
    EXPECT_EQ (changes.back().first, "combo");
    EXPECT_EQ (changes.back().second.getChoiceOr ("combo", 0), 1);

    // A click at the slider's left end takes its minimum.
    const auto* slider = findDialogItem (report.fields, "slider");
    ASSERT_NE (slider, nullptr);
    // One pixel inside the left edge still hits the slider. The coordinates are read from the old
    // report before the new one replaces it and leaves the pointer dangling.
    report = click ({ slider->bounds.x + 1.0f, slider->bounds.y + slider->bounds.height / 2.0f });
    runPosted();
    EXPECT_EQ (changes.back().first, "slider");
    EXPECT_DOUBLE_EQ (changes.back().second.getNumberOr ("slider", -1.0), 0.0);

    // The test does not fix how many calls the slider's click posts, so the count starts afresh
    // here.
    const auto changesBefore = changes.size();
    report = clickField (report, "order_down");
    runPosted();
    ASSERT_EQ (changes.size(), changesBefore + 1);
    EXPECT_EQ (changes.back().first, "order");
    const auto* order = changes.back().second.findField ("order");
    ASSERT_NE (order, nullptr);
    EXPECT_EQ (order->choices[0].id, 2);
    EXPECT_EQ (order->choices[1].id, 1) << "the selected row moved down";
    EXPECT_EQ (order->selectedId, 1);

    // Rows are counted from 0. After the move they hold the ids 2, 1 and 3, so row 2 selects id 3.
    report = clickField (report, "order_row2");
    runPosted();
    EXPECT_EQ (changes.back().second.getChoiceOr ("order", 0), 3) << "a click selects a row";

    // Typing into the text field.
    report = clickField (report, "text");
    // The character is queued and reaches the field in the next frame. The click fell to the right
    // of the short text, so the caret stands at its end and "abc" becomes "abc!".
    ImGui::GetIO().AddInputCharacter ('!');
    report = frame();
    runPosted();
    EXPECT_EQ (changes.back().first, "text");
    EXPECT_EQ (changes.back().second.getTextOr ("text", {}), "abc!");

    // Accepting ends the dialog and posts its outcome with the edited model.
    report = clickButton (report, "OK");
    // The dialog has ended already, although its owner hears of it when the posted call runs.
    EXPECT_FALSE (presenter.isDialogPending());
    EXPECT_TRUE (outcomes.empty());
    runPosted();
    ASSERT_EQ (outcomes.size(), 1u);
    EXPECT_TRUE (outcomes.front().first);
    EXPECT_TRUE (outcomes.front().second.getToggleOr ("toggle", false));
    EXPECT_EQ (outcomes.front().second.getTextOr ("text", {}), "abc!");
    EXPECT_EQ (outcomes.front().second.getChoiceOr ("order", 0), 3);

    report = frame();
    EXPECT_FALSE (report.shown);
    // With no name and both flags, ImGui reports a popup of any id at any level, so one left open
    // by the combo's list would be noticed too.
    EXPECT_FALSE (ImGui::IsPopupOpen (nullptr, ImGuiPopupFlags_AnyPopupId | ImGuiPopupFlags_AnyPopupLevel));
    EXPECT_TRUE (posted.empty()) << "nothing more after the outcome";
}

TEST_F (CanvasDialogPresenterTest, ReorderButtonsFollowTheSelectionAndDeleteEmptiesAOneRowList)
{
    ui::GraphDialogModel model;
    model.title = "Variants";
    model.height = 330;   // a list counts 32 px in the size formula: its owner asks for the room
    auto order = presenterField (5, "order", "Order");
    order.choices = { { 4, "Only" } };
    order.selectedId = 99;   // matches no row: the first row is selected, quietly
    model.sections.push_back ({ {}, {}, { order } });
    std::vector<ui::GraphDialogModel> changes;
    // An empty outcome callback is accepted. The key is ignored because the model has a single
    // field.
    presenter.setPendingDialog (model, {}, [&] (const ui::GraphDialogModel& m, std::string_view) { changes.push_back (m); });

    frame();
    auto report = frame();
    // The fallback is written into the pending model itself: 99 has become 4.
    EXPECT_EQ (presenter.getPendingDialog().getChoiceOr ("order", 0), 4);
    EXPECT_TRUE (posted.empty()) << "the fallback selection is not an edit";

    // Up and down are disabled on a single row: clicking them changes nothing.
    report = clickField (report, "order_up");
    report = clickField (report, "order_down");
    EXPECT_TRUE (posted.empty());

    // The deletion stays possible on the last row, unlike the moves.
    report = clickField (report, "order_delete");
    runPosted();
    ASSERT_EQ (changes.size(), 1u);
    EXPECT_TRUE (changes.back().findField ("order")->choices.empty());
    // The fallback value is -1, so the 0 must come from the field's own selection.
    EXPECT_EQ (changes.back().getChoiceOr ("order", -1), 0);
    // A change of the list leaves the dialog open, as its button is still drawn.
    EXPECT_EQ (labelsOf (report), (std::vector<std::string> { "OK" })) << "no cancel or copy unless asked for";
}

TEST_F (CanvasDialogPresenterTest, CopiedShowsFor1400MsFromEveryClick)
{
    auto model = everyFieldKind();
    // Without fields the form consists of its message and its buttons.
    model.sections.clear();
    model.message = "A report to copy.";
    presenter.setPendingDialog (model, {}, {});
    frame();
    auto report = frame();

    clickButton (report, "Copy Info");   // clicked as the button is released, at 10000 ms
    ASSERT_EQ (posted.size(), 1u) << "the clipboard is written on the message thread";
    posted.clear();   // not run: it would write the real clipboard
    EXPECT_TRUE (presenter.isDialogPending()) << "copying keeps the dialog open";
    // A further frame is drawn for the label, since the one in which the click landed is not
    // checked.
    EXPECT_EQ (labelsOf (frame()).front(), "Copied!");

    // The click at 10000 ms runs until 11400. The clock stands at 11399 here and reaches 11400
    // with the next step.
    nowMs += 1399;
    EXPECT_EQ (labelsOf (frame()).front(), "Copied!");
    nowMs += 1;
    EXPECT_EQ (labelsOf (frame()).front(), "Copy Info") << "1.4 s after the click";

    // The first click comes at 11400 and would run out at 12800. The second, at 12400, moves the
    // end to 13800, so "Copied!" must still show at 13799.
    report = clickButton (frame(), "Copy Info");
    nowMs += 1000;
    // The button is found by its temporary label and can be clicked while it shows it.
    report = clickButton (frame(), "Copied!");   // a second click restarts the 1.4 s
    posted.clear();
    nowMs += 1399;
    EXPECT_EQ (labelsOf (frame()).front(), "Copied!");
    nowMs += 1;
    EXPECT_EQ (labelsOf (frame()).front(), "Copy Info");

    // Without a text to copy the button does nothing.
    model.copyText = {};
    model.copyButtonText = "Copy Nothing";
    // Replaces the dialog still on screen. Its label appears at once, so nothing of the earlier
    // confirmation may carry over.
    presenter.setPendingDialog (model, {}, {});
    frame();
    report = clickButton (frame(), "Copy Nothing");
    EXPECT_TRUE (posted.empty());
    EXPECT_EQ (labelsOf (report).front(), "Copy Nothing");
}

TEST_F (CanvasDialogPresenterTest, AConfirmationRunsItsActionOnceOnlyWhenAcceptedAfterTheFrame)
{
    // Both passes use the same presenter, so the second also shows that a finished confirmation
    // leaves no state that hinders the next.
    for (const auto accept : { true, false })
    {
        int confirmed = 0;
        // The two empty arguments are the button texts, which fall back to "Yes" and "Cancel".
        // Unlike a form's callbacks, the action takes no arguments and hears nothing of a refusal.
        presenter.requestConfirmationDialog ("Load Preset", "Discard the changes?", {}, {}, [&] { ++confirmed; });
        frame();
        auto report = frame();
        EXPECT_EQ (labelsOf (report), (std::vector<std::string> { "Yes", "Cancel" }));
        EXPECT_FLOAT_EQ (report.window.width, 390.0f);
        // The message takes one line plus 10 px below it, added to the 134 px of chrome; the line
        // height comes from the font in use.
        EXPECT_FLOAT_EQ (report.window.height, 134.0f + ImGui::GetTextLineHeight() + 10.0f) << "grown from 150 for its message";

        report = clickButton (report, accept ? "Yes" : "Cancel");
        EXPECT_EQ (confirmed, 0) << "never inside the frame";
        runPosted();
        // Running the queue after a cancel as well makes sure that no posted call starts the
        // action.
        EXPECT_EQ (confirmed, accept ? 1 : 0) << accept;
        EXPECT_FALSE (frame().shown);
    }
}

TEST_F (CanvasDialogPresenterTest, OneDialogAtATimeAndAnUntitledOneIsNoDialog)
{
    std::vector<std::string> results;
    const auto recordAs = [&] (std::string name)
    {
        // The name is captured by value because the callback outlives the call that made it, while
        // results stays a reference to the test's list. A plus marks an accepted dialog, a minus a
        // refused one.
        return [&results, name] (bool accepted, const ui::GraphDialogModel&) { results.push_back (name + (accepted ? "+" : "-")); };
    };

    ui::GraphDialogModel untitled;
    // Both callbacks are given so that a call to either would leave an entry in results.
    presenter.setPendingDialog (untitled, recordAs ("untitled"), [&] (const ui::GraphDialogModel&, std::string_view) { results.push_back ("change"); });
    EXPECT_FALSE (frame().shown);
    EXPECT_FALSE (ImGui::IsPopupOpen (nullptr, ImGuiPopupFlags_AnyPopupId | ImGuiPopupFlags_AnyPopupLevel));

    ui::GraphDialogModel first;
    first.title = "First##not an identity";
    first.acceptText = "One";
    presenter.setPendingDialog (first, recordAs ("first"), {});
    frame();
    EXPECT_EQ (labelsOf (frame()), (std::vector<std::string> { "One" }));

    // A second dialog replaces the first, whose callbacks are dropped unheard; it opens afresh.
    ui::GraphDialogModel second = first;
    second.title = "Second";
    second.acceptText = "Two";
    // Differs from the default width of 390, so a size kept from the first dialog would be
    // noticed.
    second.width = 300;
    presenter.setPendingDialog (second, recordAs ("second"), {});
    frame();
    auto report = frame();
    EXPECT_EQ (labelsOf (report), (std::vector<std::string> { "Two" }));
    EXPECT_FLOAT_EQ (report.window.width, 300.0f) << "sized as the new dialog";
    clickButton (report, "Two");
    runPosted();
    // One entry proves several things at once: the untitled dialog called nobody, the replaced one
    // was not reported as cancelled, and the second was accepted once.
    EXPECT_EQ (results, (std::vector<std::string> { "second+" }));

    // Withdrawn by an untitled model while shown: the popup closes, nobody is called.
    presenter.setPendingDialog (first, recordAs ("first"), {});
    frame();
    frame();
    // The popup is open in ImGui at this point, so the presenter has to close it in a later frame,
    // not just forget the model.
    presenter.setPendingDialog (untitled, recordAs ("untitled"), {});
    frame();
    frame();
    EXPECT_FALSE (ImGui::IsPopupOpen (nullptr, ImGuiPopupFlags_AnyPopupId | ImGuiPopupFlags_AnyPopupLevel));
    runPosted();
    // The size is still that of the one earlier entry, so neither the withdrawn dialog nor the
    // untitled one added a result.
    EXPECT_EQ (results.size(), 1u);
}

TEST_F (CanvasDialogPresenterTest, TheAboutCardMovesWithTime)
{
    ui::GraphDialogModel about;
    about.title = "About";
    about.message = "Nimbrel\nModular effects";
    about.credits = { "ONE", "TWO" };
    about.style = ui::GraphDialogStyle::aboutCard;
    presenter.setPendingDialog (about, {}, {});

    // Reduces the drawn picture to a weighted sum of all vertex positions and their number. The
    // unequal weights keep a shift in x from being cancelled by an equal and opposite one in y. It
    // must be called after a frame has ended, as the draw data belongs to the latest one.
    const auto geometry = [&]
    {
        double sum = 0.0;
        int vertices = 0;
        const auto* data = ImGui::GetDrawData();
        for (int list = 0; list < data->CmdListsCount; ++list)
            for (const auto& vertex : data->CmdLists[list]->VtxBuffer)
            {
                sum += vertex.pos.x * 0.37 + vertex.pos.y * 1.91;
                ++vertices;
            }
        return std::pair { sum, vertices };
    };

    frame();   // a popup's first frame only measures it
    const auto report = frame();
    ASSERT_TRUE (report.shown);
    const auto atOpening = geometry();
    EXPECT_FLOAT_EQ (report.window.height, 389.0f) << "the stage's 255 px with the chrome";
    frame();
    // An exact comparison is right here: equal vertices added in the same order give the same sum
    // to the last bit.
    EXPECT_DOUBLE_EQ (geometry().first, atOpening.first) << "no time passed: the same picture";

    // nowMs is left alone, so the movement must come from the high-resolution clock.
    hiResMs += 1000.0;
    frame();
    const auto later = geometry();
    EXPECT_GT (atOpening.second, 2000) << "waves, rings and the marquee are drawn";
    EXPECT_NE (later.first, atOpening.first) << "a second later the picture has moved";
}

//==============================================================================
// The canvas itself posts outcomes with a weak reference to itself: an outcome posted just before
// the editor closed must not run, since owners' callbacks may refer to the canvas.
class CanvasDialogLifetimeTest : public ComponentTest
{
protected:
    // The canvas maker has to be registered before the view is asked for a GPU canvas. The cast
    // gives null if the view made another kind, which is why each test first checks the pointer.
    void SetUp() override
    {
        ComponentTest::SetUp();
        ui::registerImGuiGraphCanvas();
        view = std::make_unique<ui::GraphViewComponent> (nullptr);
        view->setUseGpuRenderer (true);
        canvas = dynamic_cast<ui::ImGuiGraphCanvasComponent*> (view->getCanvas());
    }

    void TearDown() override
    {
        // The view goes first, and the canvas with it. The reset does nothing when a test has
        // destroyed the view already. Clearing the maker keeps the registration from reaching the
        // tests that follow.
        view.reset();
        ui::registerGraphCanvasMaker (nullptr);
    }

    // Draws just the dialog of the real canvas, with the view's model lock held for the time of
    // the drawing.
    ui::DialogFrameReport canvasFrame()
    {
        ui::DialogFrameReport report;
        imgui.frame ([&] (ImDrawList&)
        {
            const juce::ScopedLock frameLock (view->modelLock);
            report = canvas->drawImguiMessageDialog();
        });
        return report;
    }

    // Shows a dialog through the view, as its owners do, and accepts it in the canvas's frame.
    void acceptDialogWhoseOwnerTouchesTheCanvas()
    {
        ui::GraphDialogModel model;
        model.title = "Rename";
        // A copy of the pointer, because the tests set the member to null once the view is gone.
        // The callback thus keeps referring to the canvas that showed the dialog, and would reach
        // freed memory if it ran too late.
        auto* shownBy = canvas;
        view->showGraphDialog (model, [this, shownBy] (bool accepted, const ui::GraphDialogModel&)
        {
            // What the rename and variant owners do: write state of the canvas that showed it.
            outcomeFrames = accepted ? shownBy->getFramesRendered() : -1;
            ++outcomes;
        });

        canvasFrame();
        const auto report = canvasFrame();
        // In this helper an ASSERT leaves just the helper, not the calling test, but the test is
        // still marked as failed.
        ASSERT_TRUE (report.shown);
        ASSERT_EQ (report.buttons.size(), 1u);
        imgui.setPointer (dialogItemCentre (report.buttons.front().bounds));
        imgui.input().pressButton (0);
        canvasFrame();
        imgui.input().releaseButton (0);
        // The click completes in this frame, which posts the outcome to the message thread; no
        // message is pumped here, so it is still queued on return.
        canvasFrame();
    }

    ImGuiHeadless imgui;
    std::unique_ptr<ui::GraphViewComponent> view;
    ui::ImGuiGraphCanvasComponent* canvas = nullptr;
    int outcomes = 0;
    // Tells three cases apart: -2 means the callback has not run, -1 that the dialog was refused,
    // and anything from 0 up is the canvas's own frame count.
    int outcomeFrames = -2;
};

TEST_F (CanvasDialogLifetimeTest, AnOutcomeReachesItsOwnerWhileTheCanvasLives)
{
    ASSERT_NE (canvas, nullptr);
    acceptDialogWhoseOwnerTouchesTheCanvas();
    EXPECT_EQ (outcomes, 0) << "posted, not run in the frame";
    // Pumping the message loop lets the queued outcome run, and the wait ends as soon as it has.
    EXPECT_TRUE (pumpUntil ([&] { return outcomes == 1; }));
    EXPECT_EQ (outcomeFrames, 0);
}

TEST_F (CanvasDialogLifetimeTest, ACanvasClosedWithADialogShowingCallsNeitherCallback)
{
    ASSERT_NE (canvas, nullptr);
    int calls = 0;
    ui::GraphDialogModel model;
    // A title is all it takes for the model to count as a dialog.
    model.title = "Unanswered";
    view->showGraphDialog (model, [&] (bool, const ui::GraphDialogModel&) { ++calls; },
                           [&] (const ui::GraphDialogModel&, std::string_view) { ++calls; });
    EXPECT_TRUE (canvas->hasPendingDialog());
    canvasFrame();
    canvasFrame();
    // The dialog was shown but not answered, so closing must not be reported as a cancel either.
    view.reset();
    canvas = nullptr;
    // Gives a wrongly posted call time to arrive while the counter it refers to is still in scope.
    pumpFor (50);
    EXPECT_EQ (calls, 0);
}

TEST_F (CanvasDialogLifetimeTest, AnOutcomePostedBeforeTheCanvasWasDestroyedDoesNothing)
{
    ASSERT_NE (canvas, nullptr);
    acceptDialogWhoseOwnerTouchesTheCanvas();
    // Unlike in the test before, the call is already in the queue and cannot be taken back by the
    // presenter. The weak reference is what stops it when the message loop reaches it.
    view.reset();   // the editor closes, and the canvas with it, with the outcome still queued
    canvas = nullptr;
    // The queued call is delivered during this time; without pumping, the count of 0 below would
    // prove nothing.
    pumpFor (50);
    EXPECT_EQ (outcomes, 0) << "the canvas is gone: the outcome is dropped, and nothing touches freed memory";
}

} // namespace
} // namespace nimbrel::test
