// The front panel's layout inspector in headless ImGui frames against a fake graph view, pressed
// with the pointer where it drew its widgets: each edit is one undo step with its name, pages with
// hostile names stay apart, and the panel's values are brought into range as they are shown.

#include "canvas/FakeGraphCanvasHost.h"
#include "canvas/ImGuiHeadless.h"
#include "ui/canvas/CanvasNavigationKeys.h"
#include "ui/canvas/FrontPanelEditGesture.h"
#include "ui/canvas/FrontPanelLayoutInspector.h"
#include "ui/canvas/FrontPanelView.h"
#include "ui/graph_view/GraphViewComponent.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace
{
namespace ui = Quorvane::Nimbrel::UI;
namespace ser = Quorvane::Nimbrel::Serialization;
using Quorvane::Nimbrel::Testing::FakeGraphCanvasHost;
using Quorvane::Nimbrel::Testing::ImGuiHeadless;

// The numbers the inspector's buttons send are the view's own commands.
using ViewGraphAction = ui::GraphViewComponent::GraphAction;
// Presses the layout inspector's widgets with a simulated pointer and checks both the panel and
// the undo steps that result. The fixture joins a fake host, a panel, a selection and a gesture to
// a real view, which calls the inspector through drawInspector while it draws in Layout. A test
// looks up a widget in widgetRects from an earlier frame, clicks its centre, then reads the panel
// and the step names in host.frontPanelCommits. After a direct change to the panel or the
// selection, a frame must be drawn before the widgets reflect it. These assertions stop the build
// if the command numbers and the view's action list drift apart.
static_assert (ui::frontPanelShowSelectionCommand == ui::GraphViewComponent::firstGraphActionId + static_cast<int> (ViewGraphAction::showInFrontPanel));
static_assert (ui::frontPanelFitEditorCommand == ui::GraphViewComponent::firstGraphActionId + static_cast<int> (ViewGraphAction::fitEditorToFrontPanel));

// The target name is made from the id, such as "Missing c0", and these tests add no module of that
// name, so the edits have to work on controls that show nothing.
ser::FrontPanelItem inspectedItem (juce::String id, int order, ser::FrontPanelItemKind kind = ser::FrontPanelItemKind::control)
{
    ser::FrontPanelItem item;
    item.id = id;
    item.order = order;
    item.kind = kind;
    item.targetNodeName = "Missing " + id;
    return item;
}

// The host, the view's callback and the environment hold addresses of sibling members, so
// everything they refer to lives exactly as long as the fixture. Four controls, c0 to c3 with
// orders 0 to 3, are there when a test starts.
class FrontPanelLayoutInspectorTest : public ::testing::Test
{
protected:
    FrontPanelLayoutInspectorTest() : imgui ({ 1200.0f, 1100.0f })
    {
        host.layout.bounds = { 0.0f, 0.0f, 1200.0f, 1100.0f };
        host.layoutAreas();
        const auto graph = host.layout.graphArea;
        // The main area gives up 260 on the right and the side panel takes 238 of it, which leaves
        // a gap of 22 between the two.
        host.layout.mainArea = graph.withTrimmedRight (260.0f);
        host.layout.sidePanelArea = { graph.getRight() - 238.0f, graph.getY(), 238.0f, graph.getHeight() };
        host.frontPanel = &panel;
        host.viewMode = ui::EditorViewMode::layout;

        auto& io = ImGui::GetIO();
        ui::mapCanvasNavigationKeys (io);
        // pressKey passes the ImGuiKey_ value itself as the key index, so these keys are mapped to
        // their own numbers. Without them a field could be neither confirmed with Enter nor
        // emptied with Backspace.
        io.KeyMap[ImGuiKey_Enter] = ImGuiKey_Enter;
        io.KeyMap[ImGuiKey_Backspace] = ImGuiKey_Backspace;

        for (int i = 0; i < 4; ++i)
            panel.items.push_back (inspectedItem ("c" + juce::String (i), i));

        // The environment is built again on each call from the fixture's members. Graph commands
        // are only collected in requestedCommands, so a test can compare their numbers and order.
        view.drawInspector = [this] (const ui::CanvasRect& rect)
        {
            ui::FrontPanelInspectorEnvironment env;
            env.host = &host;
            env.selection = &selection;
            env.gesture = &gesture;
            env.view = &view;
            env.requestGraphCommand = [this] (int id) { requestedCommands.push_back (id); };
            inspector.draw (env, rect);
        };
        // Fills widgetRects once, so that a test can look up its first widget straight away.
        frame();
    }

    void frame() { imgui.frame ([&] (ImDrawList&) { view.draw (host, selection, gesture); }); }

    // A widget that was not drawn fails the test and yields a point off the screen, so the click
    // that follows hits nothing and the end iterator is not dereferenced.
    ImVec2 centreOf (const std::string& widget)
    {
        const auto found = inspector.widgetRects.find (widget);
        EXPECT_NE (found, inspector.widgetRects.end()) << widget;
        if (found == inspector.widgetRects.end())
            return { -100.0f, -100.0f };
        const auto& r = found->second;
        return { r.x + r.width * 0.5f, r.y + r.height * 0.5f };
    }

    // Moving, pressing and releasing each get a frame, because ImGui compares the input of one
    // frame with that of the last: the widget must be hovered before the press, and a press and
    // release within one frame could be missed. The final frame draws the panel as the edit left
    // it, so the rectangles a test reads next are current.
    void click (const std::string& widget)
    {
        imgui.setPointer (centreOf (widget));
        frame();
        imgui.input().pressButton (0);
        frame();
        imgui.input().releaseButton (0);
        frame();
        frame();
    }

    // Sends one character a frame to the field that has the keyboard, so a click on that field
    // must come first. Each byte is passed on as a whole character, which holds for plain ASCII
    // only.
    void type (const char* text)
    {
        for (const auto* c = text; *c != 0; ++c)
        {
            ImGui::GetIO().AddInputCharacter (static_cast<unsigned int> (*c));
            frame();
        }
    }

    // Clicks far from every widget: a field being typed in lets go.
    void clickAway()
    {
        // Still inside the 1200 by 1100 display, so ImGui takes it as a click on empty space.
        imgui.setPointer ({ 1195.0f, 1095.0f });
        frame();
        imgui.input().pressButton (0);
        frame();
        imgui.input().releaseButton (0);
        frame();
        frame();
    }

    // Down and up are seen in separate frames, so calling this repeatedly gives separate presses,
    // as erasing a name with Backspace needs.
    void pressKey (ImGuiKey_ key)
    {
        imgui.input().pressKey (key);
        frame();
        imgui.input().releaseKey (key);
        frame();
    }

    // Declared first, so it is built before the other members and destroyed after them; the
    // constructor's body already relies on ImGui::GetIO.
    ImGuiHeadless imgui;
    FakeGraphCanvasHost host;
    // The host points to this panel. Tests also write to it directly to set up a case, which
    // records no undo step.
    ser::FrontPanelState panel;
    ui::FrontPanelSelection selection;
    ui::FrontPanelEditGesture gesture;
    ui::FrontPanelView view;
    ui::FrontPanelLayoutInspector inspector;
    std::vector<int> requestedCommands;
};

TEST_F (FrontPanelLayoutInspectorTest, AddAndDeletePageAreOneNamedUndoStepEachAndMainCannotGo)
{
    ASSERT_TRUE (inspector.widgetRects.count ("front-panel-add-page")) << "the window is drawn in Layout";

    click ("front-panel-delete-page");
    EXPECT_TRUE (host.frontPanelCommits.empty()) << "the only page, \"main\", cannot be deleted";

    // Something has to be selected before the page is added, or the check that the selection is
    // emptied would prove nothing.
    selection.selectFrontPanelItem ("c1", true);
    click ("front-panel-add-page");
    ASSERT_EQ (host.frontPanelCommits, (std::vector<juce::String> { "Add Front Panel Page" }));
    EXPECT_EQ (host.frontPanelCommitsBefore.back().pages.size(), 1u) << "the step starts from the panel before";
    ASSERT_EQ (panel.pages.size(), 2u);
    EXPECT_EQ (panel.activePageId, "page2");
    EXPECT_TRUE (selection.primaryId.empty()) << "the selection belonged to the page left";

    // Two controls on the new page, then the page goes: they follow "main"'s own.
    panel.items[1].pageId = "page2";
    panel.items[3].pageId = "page2";
    frame();
    click ("front-panel-delete-page");
    ASSERT_EQ (host.frontPanelCommits.size(), 2u);
    EXPECT_EQ (host.frontPanelCommits.back(), "Delete Front Panel Page");
    EXPECT_EQ (panel.pages.size(), 1u);
    EXPECT_EQ (panel.activePageId, "main");
    EXPECT_EQ (panel.items.size(), 4u);
    // c0 and c2 stayed on "main" with orders 0 and 2, so the two that arrive are numbered on from
    // there: c1 gets 3 and c3 gets 4, keeping their order between them.
    EXPECT_EQ (panel.items[1].order, 3) << "behind c2, main's last";
    EXPECT_EQ (panel.items[3].order, 4);

    click ("front-panel-delete-page");
    EXPECT_EQ (host.frontPanelCommits.size(), 2u);
}

TEST_F (FrontPanelLayoutInspectorTest, PagesWithHashesInTitleAndIdAreSeparateEntries)
{
    // ImGui builds a widget's ID only from "###" onwards when a label contains it. Used as labels,
    // both ids and both titles would come down to "###same", and the two rows would share one ID.
    for (const auto* id : { "p###same", "q###same" })
    {
        auto& page = panel.pages.emplace_back();
        page.id = id;
        page.title = "Twin##hidden###same";
        // The new page is already counted in the size, so with "main" present the two get 2 and 3,
        // which puts q below p.
        page.order = static_cast<int> (panel.pages.size());
    }
    frame();
    frame();

    const auto p = inspector.widgetRects.at ("page:p###same");
    const auto q = inspector.widgetRects.at ("page:q###same");
    EXPECT_GT (q.y, p.y) << "two rows, not one";

    click ("page:q###same");
    EXPECT_EQ (panel.activePageId, "q###same");
    click ("page:p###same");
    EXPECT_EQ (panel.activePageId, "p###same");
    EXPECT_TRUE (host.frontPanelCommits.empty()) << "choosing a page is not an edit";
}

TEST_F (FrontPanelLayoutInspectorTest, AnEmptiedPageNameConfirmedWithEnterBecomesTheIdInOneStep)
{
    click ("front-panel-add-page");
    // Adding the page was a step of its own; it is dropped here so that only the rename is counted
    // below.
    host.frontPanelCommits.clear();

    click ("front-panel-page-name");
    // Backspace does nothing in an empty field, so the count only has to reach the length of the
    // name.
    for (int i = 0; i < 8; ++i)
        pressKey (ImGuiKey_Backspace);
    pressKey (ImGuiKey_Enter);
    // Two more frames give a second step, recorded when the field lets go, the chance to show up.
    frame();
    frame();

    EXPECT_EQ (panel.pages.back().title, "page2");
    EXPECT_EQ (host.frontPanelCommits, (std::vector<juce::String> { "Rename Front Panel Page" }))
        << "Enter and the field's deactivation make one step";
}

TEST_F (FrontPanelLayoutInspectorTest, GroupingTwoNeighboursIsOneStepAndSkippingAControlIsRefused)
{
    // With false an item joins those already selected, which is how a selection of several is
    // built.
    selection.selectFrontPanelItem ("c0", false);
    selection.selectFrontPanelItem ("c2", false);
    frame();
    click ("front-panel-group-selected");
    EXPECT_TRUE (host.frontPanelCommits.empty()) << "c1 lies between them";
    EXPECT_EQ (panel.items[0].groupId, 0);

    // Emptied first, because c0 and c2 are still selected and false would only add to them.
    selection = {};
    selection.selectFrontPanelItem ("c0", false);
    selection.selectFrontPanelItem ("c1", false);
    frame();
    // Read before the click, because grouping is to store the position the control had on screen
    // at that moment.
    const auto drawnAt = view.itemRects.at ("c1");
    click ("front-panel-group-selected");
    ASSERT_EQ (host.frontPanelCommits, (std::vector<juce::String> { "Group Front Panel Controls" }));
    // 0 means no group, and the first group made gets 1.
    EXPECT_EQ (panel.items[0].groupId, 1);
    EXPECT_EQ (panel.items[1].groupId, 1);
    EXPECT_EQ (panel.items[2].groupId, 0);
    EXPECT_TRUE (panel.items[1].manualPosition);
    // itemRects are in screen coordinates while an item's x counts from the panel's inner origin,
    // so the origin is taken off.
    EXPECT_FLOAT_EQ (panel.items[1].x, drawnAt.x - view.innerOrigin.x) << "pinned where it was drawn";

    selection = {};
    // Only one member is selected, to show that ungrouping reaches the whole group through its
    // number.
    selection.selectFrontPanelItem ("c1", true);
    frame();
    click ("front-panel-ungroup-selected");
    EXPECT_EQ (host.frontPanelCommits.back(), "Ungroup Front Panel Controls");
    EXPECT_EQ (panel.items[0].groupId, 0) << "the unselected member too";
}

TEST_F (FrontPanelLayoutInspectorTest, DeleteIsNamedByHowManyControlsGo)
{
    selection.selectFrontPanelItem ("c0", false);
    selection.selectFrontPanelItem ("c2", false);
    frame();
    click ("front-panel-remove-selected");
    ASSERT_EQ (host.frontPanelCommits, (std::vector<juce::String> { "Delete Front Panel Controls" }));
    EXPECT_EQ (panel.items.size(), 2u);
    EXPECT_TRUE (selection.selectedIds.empty());

    selection.selectFrontPanelItem ("c1", true);
    frame();
    click ("front-panel-remove-selected");
    EXPECT_EQ (host.frontPanelCommits.back(), "Delete Front Panel Control");

    // The Delete key names its step the same way.
    panel.items.push_back (inspectedItem ("d0", 10));
    panel.items.push_back (inspectedItem ("d1", 11));
    selection.selectFrontPanelItem ("d0", false);
    selection.selectFrontPanelItem ("d1", false);
    // Takes the pointer off the button pressed before, so that the key is not pressed with an
    // inspector widget hovered.
    imgui.setPointer ({ 5.0f, 5.0f });
    frame();
    pressKey (ImGuiKey_Delete);
    EXPECT_EQ (host.frontPanelCommits.back(), "Delete Front Panel Controls");
    // c0, c2 and c1 went by the button and d0 and d1 by the key, which leaves c3.
    EXPECT_EQ (panel.items.size(), 1u);
}

TEST_F (FrontPanelLayoutInspectorTest, MovingToAnotherPageFromThePanelChoiceShowsThatPage)
{
    panel.pages.push_back ({ "two", "Two", 1, true, false, std::nullopt });
    selection.selectFrontPanelItem ("c2", true);
    frame();
    // This click only opens the choice; its last frame draws the entries, whose rectangles can
    // then be looked up.
    click ("front-panel-item-page");
    ASSERT_TRUE (inspector.widgetRects.count ("move-to-page:two")) << "the choice lists the pages";
    click ("move-to-page:two");

    // Switching to the other page comes with the move and is not recorded as a step of its own.
    EXPECT_EQ (host.frontPanelCommits, (std::vector<juce::String> { "Move Front Panel Control to Page" }));
    EXPECT_EQ (panel.items[2].pageId, "two");
    EXPECT_EQ (panel.activePageId, "two");
    EXPECT_TRUE (selection.primaryId.empty());
}

TEST_F (FrontPanelLayoutInspectorTest, AControlsNameIsTrimmedAndATextBlocksTextKeepsItsSpaces)
{
    selection.selectFrontPanelItem ("c0", true);
    frame();
    click ("front-panel-name");
    type ("  Drive  ");
    pressKey (ImGuiKey_Enter);
    frame();
    EXPECT_EQ (panel.items[0].labelOverride, "Drive");
    ASSERT_EQ (host.frontPanelCommits, (std::vector<juce::String> { "Rename Front Panel Control" }));

    // An empty override means the control goes by its graph name again, so the reset clears the
    // text instead of copying a name into it.
    click ("front-panel-use-graph-name");
    EXPECT_TRUE (panel.items[0].labelOverride.isEmpty());
    EXPECT_EQ (host.frontPanelCommits.back(), "Reset Front Panel Control Name");

    panel.items.push_back (inspectedItem ("note", 9, ser::FrontPanelItemKind::text));
    // One character to begin with, so that a single Backspace empties the field and the typed text
    // becomes the whole value.
    panel.items.back().text = "x";
    selection.selectFrontPanelItem ("note", true);
    frame();
    ASSERT_TRUE (inspector.widgetRects.count ("front-panel-text-widget-text")) << "a text block's own settings";
    click ("front-panel-text-widget-text");
    pressKey (ImGuiKey_Backspace);
    type ("  spaced  ");
    // Leaving the field is what ends the edit here, so the step is recorded without Enter.
    clickAway();
    EXPECT_EQ (panel.items.back().text, "  spaced  ");
    EXPECT_EQ (host.frontPanelCommits.back(), "Edit Front Panel Text");
    // The rename, the reset and this edit make three; the Backspace and the ten typed characters
    // add none of their own.
    EXPECT_EQ (host.frontPanelCommits.size(), 3u);
}

TEST_F (FrontPanelLayoutInspectorTest, TitleColourResetsAndMeterOrientationAreNamedSteps)
{
    panel.items[0].titleColor = "FF204060";
    selection.selectFrontPanelItem ("c0", true);
    frame();
    click ("front-panel-item-title-color-default");
    EXPECT_TRUE (panel.items[0].titleColor.isEmpty());
    ASSERT_EQ (host.frontPanelCommits, (std::vector<juce::String> { "Reset Front Panel Title Color" }));
    // Another frame rebuilds the rectangles from the changed item, and a control without a title
    // colour gets no reset button.
    frame();
    EXPECT_FALSE (inspector.widgetRects.count ("front-panel-item-title-color-default")) << "nothing left to reset";

    panel.items[0].titleColor = "FF204060";
    panel.items[1].titleColor = "FF102030";
    // c1 joins c0, so two controls are selected: the step takes its plural name and the colour of
    // each is to go.
    selection.selectFrontPanelItem ("c1", false);
    frame();
    click ("front-panel-item-title-color-default");
    EXPECT_EQ (host.frontPanelCommits.back(), "Reset Front Panel Text Colors");
    EXPECT_TRUE (panel.items[1].titleColor.isEmpty());

    panel.items.push_back (inspectedItem ("meter", 9, ser::FrontPanelItemKind::inputMeter));
    selection.selectFrontPanelItem ("meter", true);
    frame();
    click ("front-panel-meter-orientation");
    // The entries are reached from the closed combo's rectangle, as the list opens beneath it. One
    // and a half rows below its bottom edge, plus 4, lands in the second row: with a combo 20
    // high, that is 34 below the edge.
    const auto combo = inspector.widgetRects.at ("front-panel-meter-orientation");
    // The second entry of the opened list, one row below the first.
    imgui.setPointer ({ combo.x + 20.0f, combo.bottom() + combo.height * 1.5f + 4.0f });
    frame();
    imgui.input().pressButton (0);
    frame();
    imgui.input().releaseButton (0);
    frame();
    EXPECT_EQ (panel.items.back().meterOrientation, ser::FrontPanelMeterOrientation::horizontal);
    EXPECT_EQ (host.frontPanelCommits.back(), "Change Front Panel Meter Orientation");
}

TEST_F (FrontPanelLayoutInspectorTest, APrimaryItemOnAnotherPageClearsTheSelection)
{
    panel.pages.push_back ({ "two", "Two", 1, true, false, std::nullopt });
    panel.items[3].pageId = "two";
    // The selection takes only an id and knows nothing of pages, so it accepts c3 although its
    // page is not shown. The next frame finds the mismatch and clears it, without an undo step.
    selection.selectFrontPanelItem ("c3", true);
    frame();
    EXPECT_TRUE (selection.primaryId.empty());
    EXPECT_FALSE (inspector.widgetRects.count ("front-panel-remove-selected"));
    EXPECT_TRUE (host.frontPanelCommits.empty());
}

TEST_F (FrontPanelLayoutInspectorTest, DraggingACanvasSizeIsOneStepWhenLetGo)
{
    const auto field = inspector.widgetRects.at ("front-panel-canvas-width");
    ImVec2 at { field.x + field.width * 0.5f, field.y + field.height * 0.5f };
    imgui.setPointer (at);
    frame();
    imgui.input().pressButton (0);
    frame();
    // Six moves of 5 make 30 in all, well past the distance at which ImGui starts to treat a press
    // as a drag, and each is drawn so that the value follows in small parts.
    for (int i = 0; i < 6; ++i)
    {
        at.x += 5.0f;
        imgui.setPointer (at);
        frame();
    }
    EXPECT_GT (panel.canvas.width, 900.0f) << "the panel follows the drag at once";
    EXPECT_TRUE (host.frontPanelCommits.empty()) << "nothing recorded while dragging";
    imgui.input().releaseButton (0);
    frame();
    frame();

    ASSERT_EQ (host.frontPanelCommits, (std::vector<juce::String> { "Resize Front Panel Canvas" }));
    // The panel has already changed over several frames when the step is recorded, so the state
    // before it must have been kept from the start of the drag; 900 is the width the panel began
    // with.
    EXPECT_EQ (host.frontPanelCommitsBefore.front().canvas.width, 900.0f) << "the step starts before the drag";
}

TEST_F (FrontPanelLayoutInspectorTest, SnappingTogglesAreStepsThatCancelAndOddValuesAreShownInRange)
{
    click ("front-panel-snap-to-grid");
    click ("front-panel-snap-to-grid");
    EXPECT_EQ (host.frontPanelCommits,
               (std::vector<juce::String> { "Toggle Front Panel Snapping", "Toggle Front Panel Snapping" }));
    // Snapping starts off, the first click turns it on and the second turns it off again.
    EXPECT_FALSE (panel.snap.layoutEnabled);
    EXPECT_TRUE (host.frontPanelCommitsBefore[1].snap.layoutEnabled) << "the second undoes the first";

    panel.snap.layoutGridSize = std::numeric_limits<float>::quiet_NaN();
    panel.canvas.width = 5000.0f;
    panel.canvas.height = std::numeric_limits<float>::infinity();
    // Drawing alone corrects the values. Those that are not finite have nothing to be cut to and
    // are replaced, by 10 for the grid and 520 for the height, while the finite 5000 is cut to the
    // upper limit of 4096.
    frame();
    EXPECT_EQ (panel.snap.layoutGridSize, 10.0f);
    EXPECT_EQ (panel.canvas.width, 4096.0f);
    EXPECT_EQ (panel.canvas.height, 520.0f);
    panel.snap.layoutGridSize = 900.0f;
    frame();
    EXPECT_EQ (panel.snap.layoutGridSize, 256.0f);
}

TEST_F (FrontPanelLayoutInspectorTest, UseCurrentViewportTakesTheAreaAndTheGraphButtonsRunTheirCommands)
{
    click ("front-panel-canvas-use-current");
    ASSERT_EQ (host.frontPanelCommits, (std::vector<juce::String> { "Resize Front Panel Canvas" }));
    EXPECT_EQ (panel.canvas.width, host.layout.mainArea.getWidth());
    EXPECT_EQ (panel.canvas.height, host.layout.mainArea.getHeight());

    // The disabled button is still drawn and has a rectangle, so the click does land on it and
    // must ask for nothing.
    click ("front-panel-expose-selected");
    EXPECT_TRUE (requestedCommands.empty()) << "disabled while no graph control is selected";
    host.frontPanelMenu.enabled = true;
    frame();
    click ("front-panel-expose-selected");
    click ("front-panel-canvas-fit-editor");
    EXPECT_EQ (requestedCommands, (std::vector<int> { ui::frontPanelShowSelectionCommand, ui::frontPanelFitEditorCommand }));
}

TEST_F (FrontPanelLayoutInspectorTest, NothingIsDrawnOutsideLayoutOrWithoutAPanel)
{
    host.viewMode = ui::EditorViewMode::operate;
    // Emptied by hand, so that a rectangle found afterwards can only come from the frame in
    // operate mode and not from an earlier one.
    inspector.widgetRects.clear();
    frame();
    EXPECT_TRUE (inspector.widgetRects.empty());

    host.viewMode = ui::EditorViewMode::layout;
    frame();
    EXPECT_FALSE (inspector.widgetRects.empty());

    // requestGraphCommand is left unset here, so the inspector must get through this frame without
    // calling it.
    ui::FrontPanelInspectorEnvironment env;
    env.host = &host;
    env.selection = &selection;
    env.gesture = &gesture;
    env.view = &view;
    host.frontPanel = nullptr;
    // Calls the inspector directly, past the view, to reach its own handling of a missing panel.
    // It must also drop the rectangles of the frame before, which were just seen to be there.
    imgui.frame ([&] (ImDrawList&) { inspector.draw (env, { 0.0f, 0.0f, 200.0f, 400.0f }); });
    EXPECT_TRUE (inspector.widgetRects.empty());
}

} // namespace
