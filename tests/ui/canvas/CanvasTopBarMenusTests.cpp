// The top bar's actions menu: what each view mode offers with which keys shown, when the alignment,
// variant and graph-layout entries are there, that a chosen command is performed at the menu
// button's graph point, that graph snapping and the grid size are undoable front-panel edits (one
// step per toggle, one per drag, none for a click without a change), and the grid size kept in range.

#include "canvas/FakeGraphCanvasHost.h"
#include "canvas/ImGuiHeadless.h"
#include "documents/FrontPanelState.h"
#include "ui/canvas/CanvasTopBarMenus.h"
#include "ui/components/ImGuiUserText.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace nimbrel::test
{
namespace
{
namespace ui = Quorvane::Nimbrel::UI;
namespace ser = Quorvane::Nimbrel::Serialization;
using Quorvane::Nimbrel::Testing::FakeGraphCanvasHost;
using Quorvane::Nimbrel::Testing::ImGuiHeadless;

// Checks the actions menu in three stages: the flat entry list built from an input, the effect run
// for a chosen entry, and the grid size field drawn in headless ImGui frames. The list marks
// submenus with begin and end entries, so the helpers here search it by label or walk it by depth.
// The fixture supplies a status in which every command is named and enabled, and tests switch off
// what they need. Effects and edits are observed through recording callbacks and through the
// commits kept by the fake host.
ui::TopBarStatus statusWithEveryCommand()
{
    // The position is the action's index, which the expected labels and command numbers rely on:
    // "Clear" is at 3, so its label ends in "action-3" and its queued command is 103. Inserting a
    // name in the middle shifts every later one.
    static const char* names[] = { "Load...", "Save", "Save As...", "Clear", "Settings...", "Auto Arrange",
                                   "Align Selection Horizontally", "Align Selection Vertically", "Export Diagnostic Bundle...",
                                   "About...", "Safety Output Clamp", "Panic Mute Output", "Disable DSP", "Preset Browser",
                                   "Show in Front Panel", "Operate View", "Layout View", "Edit Graph View",
                                   "Save Submodule As...", "Kill DSP on Transport Stop", "Automation Manager", "Show Badges",
                                   "Fit Editor to Front Panel", "Undo Add Module", "Redo", "Clone", "Delete" };
    ui::TopBarStatus status;
    // Runs over the actions, not the names, so the table needs a name for each action.
    for (std::size_t i = 0; i < status.graphActions.size(); ++i)
        status.graphActions[i] = { true, false, names[i] };
    return status;
}

// Gives the first entry at any depth whose label begins with the text, or null if there is none.
// The pointer leads into the vector, so it must not outlive it.
const ui::TopBarMenuEntry* findEntry (const std::vector<ui::TopBarMenuEntry>& entries, const std::string& labelStart)
{
    // Searching backwards from position 0 can match only at the start, so "Module Browser" does
    // not find "Legacy Module Browser...".
    for (const auto& entry : entries)
        if (entry.label.rfind (labelStart, 0) == 0)
            return &entry;
    return nullptr;
}

// The labels inside the submenu of that name, in order.
std::vector<std::string> submenuLabels (const std::vector<ui::TopBarMenuEntry>& entries, const std::string& name)
{
    std::vector<std::string> labels;
    // -1 means the submenu has not been reached, 0 is its own level, and higher values are
    // submenus nested in it.
    int depth = -1;
    for (const auto& entry : entries)
    {
        if (depth < 0)
        {
            if (entry.kind == ui::TopBarMenuEntryKind::beginMenu && entry.label == name)
                depth = 0;
            // Skips the opening entry itself, so it does not count as a nested submenu.
            continue;
        }
        // Raised before the label test below, so a nested submenu leaves out its own title as well
        // as its contents.
        if (entry.kind == ui::TopBarMenuEntryKind::beginMenu)
            ++depth;
        // The depth is compared before it drops: at 0 this end closes the wanted submenu and the
        // walk stops, while at 1 it closes a nested one and returns to 0.
        if (entry.kind == ui::TopBarMenuEntryKind::endMenu && depth-- == 0)
            break;
        if (depth == 0 && entry.kind != ui::TopBarMenuEntryKind::endMenu)
            labels.push_back (entry.kind == ui::TopBarMenuEntryKind::separator ? "-" : entry.label);
    }
    return labels;
}

class CanvasTopBarMenusTest : public ::testing::Test
{
protected:
    ui::TopBarMenuInput input (bool editGraph)
    {
        ui::TopBarMenuInput in;
        in.editGraphView = editGraph;
        // Points at the fixture's status, so a later change to it shows in the next menu built
        // from the same input.
        in.status = &status;
        in.hasVariantHooks = true;
        in.canRevertVariant = true;
        in.hasFrontPanel = true;
        return in;
    }

    // GoogleTest builds a new fixture for each test, so commands disabled in one do not stay
    // disabled in another.
    ui::TopBarStatus status = statusWithEveryCommand();
};

TEST_F (CanvasTopBarMenusTest, TheGraphViewOffersTheModuleBrowserGraphLayoutDebugAndClearAndTheOthersDoNot)
{
    // ImGui hides everything from "###" on and takes the identity from that part alone, so a
    // command can change its visible name and remain the same item.
    const std::vector<std::string> graphOnly { "Module Browser", "Legacy Module Browser...", "Graph Layout", "Debug",
                                               "Clear###top-bar-action-3" };
    const auto inGraph = ui::buildTopBarMenu (input (true));
    const auto inOperate = ui::buildTopBarMenu (input (false));
    for (const auto& label : graphOnly)
    {
        EXPECT_NE (findEntry (inGraph, label), nullptr) << label;
        EXPECT_EQ (findEntry (inOperate, label), nullptr) << label;
    }

    // Both views: the keys each entry stands for are shown beside it.
    EXPECT_EQ (submenuLabels (inOperate, "Edit"),
               (std::vector<std::string> { "Undo Add Module###top-bar-action-23", "Redo###top-bar-action-24", "-",
                                           "Reset all parameters to default" }));
    EXPECT_EQ (findEntry (inOperate, "Undo Add Module")->shortcut, "Ctrl+Z");
    // The "##" ties the match to the whole visible name, so a longer name that merely begins with
    // "Redo" would not do.
    EXPECT_EQ (findEntry (inOperate, "Redo##")->shortcut, "Ctrl+Y");
    EXPECT_EQ (findEntry (inGraph, "Module Browser")->shortcut, "Tab");
    EXPECT_EQ (findEntry (inGraph, "Legacy Module Browser...")->shortcut, "Shift+Tab");
    EXPECT_EQ (submenuLabels (inGraph, "Graph Layout"),
               (std::vector<std::string> { "Snap nodes to grid##top-bar-snap-to-grid", "", "-", "Auto Arrange###top-bar-action-5",
                                           "-", "Align Selection Horizontally###top-bar-action-6",
                                           "Align Selection Vertically###top-bar-action-7" }));

    // The order of the top level in the graph view.
    std::vector<std::string> topLevel;
    int depth = 0;
    for (const auto& entry : inGraph)
    {
        // Tested before the depth changes, so a submenu's title is listed at its outer level.
        // Cutting at "##" turns "Clear###top-bar-action-3" into "Clear"; a label without it is
        // kept whole, because find then gives npos.
        if (depth == 0 && entry.kind != ui::TopBarMenuEntryKind::endMenu)
            topLevel.push_back (entry.kind == ui::TopBarMenuEntryKind::separator ? "-" : entry.label.substr (0, entry.label.find ("##")));
        depth += entry.kind == ui::TopBarMenuEntryKind::beginMenu ? 1 : entry.kind == ui::TopBarMenuEntryKind::endMenu ? -1 : 0;
    }
    EXPECT_EQ (topLevel, (std::vector<std::string> { "Load...", "Save", "Save As...", "Save Submodule As...", "Preset Browser",
                                                     "Automation Manager", "Variants", "Edit", "Module Browser",
                                                     "Legacy Module Browser...", "Show Badges", "-", "Front Panel", "Graph Layout",
                                                     "-", "Safety Output Clamp", "Kill DSP on Transport Stop", "Panic Mute Output",
                                                     "-", "Settings...", "About...", "Debug", "-", "Clear" }));
}

TEST_F (CanvasTopBarMenusTest, EntriesFollowTheSelectionTheHooksTheFrontPanelAndTheViewsRules)
{
    // One input is carried through the whole test, so each change adds to the earlier ones.
    auto in = input (true);
    in.selectedNodeCount = 1;
    // The menu is a temporary that lives to the end of this statement, which is long enough to
    // read through the pointer.
    EXPECT_FALSE (findEntry (ui::buildTopBarMenu (in), "Align Selection Horizontally")->enabled) << "one module: nothing to align";
    in.selectedNodeCount = 2;
    EXPECT_TRUE (findEntry (ui::buildTopBarMenu (in), "Align Selection Vertically")->enabled);

    // No variant hooks: no Variants submenu, and nothing to reset to.
    in.hasVariantHooks = false;
    // The two entries react differently: the Variants submenu disappears, while the reset entry
    // stays listed but disabled.
    in.canRevertVariant = false;
    auto entries = ui::buildTopBarMenu (in);
    EXPECT_EQ (findEntry (entries, "Variants"), nullptr);
    EXPECT_FALSE (findEntry (entries, "Reset all parameters")->enabled);

    // No front panel: the graph layout has only the arrangement.
    in.hasFrontPanel = false;
    // The snap toggle, the size field and the separator after them go; the alignment entries stay
    // because two modules are still selected.
    EXPECT_EQ (submenuLabels (ui::buildTopBarMenu (in), "Graph Layout"),
               (std::vector<std::string> { "Auto Arrange###top-bar-action-5", "-", "Align Selection Horizontally###top-bar-action-6",
                                           "Align Selection Vertically###top-bar-action-7" }));

    // The view's own enable rules; a command without a name is not listed; the dock's tick.
    status.graphActions[23].enabled = false;
    // Index 18 is "Save Submodule As..." and index 9, below, is "About...".
    status.graphActions[18].enabled = false;
    status.graphActions[9].name = {};
    in.moduleDockVisible = true;
    entries = ui::buildTopBarMenu (in);
    EXPECT_FALSE (findEntry (entries, "Undo Add Module")->enabled);
    EXPECT_FALSE (findEntry (entries, "Save Submodule As...")->enabled);
    EXPECT_EQ (findEntry (entries, "About..."), nullptr);
    EXPECT_TRUE (findEntry (entries, "Module Browser")->checked);
    // With the dock showing, the same entry hides it instead of opening it.
    EXPECT_EQ (findEntry (entries, "Module Browser")->effect, ui::TopBarMenuEffect::hideModuleDock);

    // Front-panel pages: only the title shows, and a "##" in it changes neither what shows nor the identity.
    in.frontPanelPages.enabled = true;
    // Each page has a number, an id and a title. The second title would lose its "B" if ImGui read
    // its "##" as a marker, so the label is expected with a space between the two signs.
    in.frontPanelPages.entries = { { 1200, "main", "Main" }, { 1201, "fx", "A##B" } };
    entries = ui::buildTopBarMenu (in);
    EXPECT_EQ (submenuLabels (entries, "Show in front panel"),
               (std::vector<std::string> { "Main###top-bar-show-on-page", "A# #B###top-bar-show-on-page" }));
    const auto* page = findEntry (entries, "A# #B");
    // Both page labels end in the same "###" identity, so the pushed id, a number made from the
    // page id, is what keeps them apart.
    EXPECT_EQ (page->pushedId, std::to_string (ui::imguiIdOfText ("fx"))) << "a page id's \"###\" cannot join two entries";
    EXPECT_EQ (page->value, 1201);
}

TEST_F (CanvasTopBarMenusTest, AChosenEntryActsAtTheMenuButtonsGraphPoint)
{
    FakeGraphCanvasHost host;
    ui::FrontPanelEditGesture gesture;
    // The graph point is unlike the view centre expected further down, so mixing up the two would
    // fail the test.
    ui::TopBarMenuFrame frame { host, gesture, { 12.0f, -30.0f } };
    std::vector<std::pair<int, juce::Point<float>>> queued;
    std::vector<juce::Point<float>> docks, browsers;
    std::vector<int> widgets;
    int reverts = 0, hides = 0;
    frame.queueGraphCommand = [&] (int id, juce::Point<float> at) { queued.push_back ({ id, at }); };
    // Only the view point is recorded; the second argument is ignored here and in the browser
    // callback.
    frame.openModuleDock = [&] (juce::Point<float> view, juce::Point<float>) { docks.push_back (view); };
    frame.openModuleBrowser = [&] (juce::Point<float> view, juce::Point<float>) { browsers.push_back (view); };
    frame.hideModuleDock = [&] { ++hides; };
    frame.revertVariant = [&] { ++reverts; };
    frame.addFrontPanelWidget = [&] (int kind) { widgets.push_back (kind); };

    auto in = input (true);
    // Kept in a variable because the loop dereferences pointers into it.
    const auto entries = ui::buildTopBarMenu (in);
    for (const auto* label : { "Clear##", "Undo Add Module", "Module Browser", "Legacy Module Browser...", "Reset all parameters",
                               "Output Meter" })
        ui::runTopBarMenuEffect (*findEntry (entries, label), frame);

    // Command numbers are 100 plus the action index: Clear is 3 and undo is 23, giving 103 and
    // 123, in the order chosen.
    EXPECT_EQ (queued, (std::vector<std::pair<int, juce::Point<float>>> { { 103, { 12.0f, -30.0f } }, { 123, { 12.0f, -30.0f } } }));
    // The dock and the browser open at the middle of the graph area, not at the button's graph
    // point.
    const auto centre = host.layout.graphArea.getCentre();
    EXPECT_EQ (docks, std::vector<juce::Point<float>> { centre });
    EXPECT_EQ (browsers, std::vector<juce::Point<float>> { centre });
    EXPECT_EQ (reverts, 1);
    EXPECT_EQ (widgets, std::vector<int> { 4 });
    // The input does not report a visible dock, so "Module Browser" must open it and never hide
    // it.
    EXPECT_EQ (hides, 0);
}

TEST_F (CanvasTopBarMenusTest, GraphSnappingIsOneUndoableEditPerToggleAndTheGridSizeIsKeptInRange)
{
    FakeGraphCanvasHost host;
    ui::toggleGraphSnapping (host);   // no front panel: nothing
    EXPECT_TRUE (host.frontPanelCommits.empty());

    ser::FrontPanelState panel;
    host.frontPanel = &panel;
    ui::toggleGraphSnapping (host);
    ui::toggleGraphSnapping (host);
    EXPECT_EQ (host.frontPanelCommits, (std::vector<juce::String> { "Toggle Graph Snapping", "Toggle Graph Snapping" }));
    ASSERT_EQ (host.frontPanelCommitsBefore.size(), 2u);
    // Each commit keeps the state before its edit: off before the first toggle, on before the
    // second, and the panel ends off again.
    EXPECT_FALSE (host.frontPanelCommitsBefore[0].snap.graphEnabled);
    EXPECT_TRUE (host.frontPanelCommitsBefore[1].snap.graphEnabled);
    EXPECT_FALSE (panel.snap.graphEnabled);

    // Pairs of stored and expected size. Zero, negative and NaN fall back to 20, while positive
    // sizes are limited to 2 through 256, so 1 becomes 2 and 1000 becomes 256.
    const std::vector<std::pair<float, float>> sizes { { 0.0f, 20.0f }, { std::numeric_limits<float>::quiet_NaN(), 20.0f },
                                                       { -4.0f, 20.0f }, { 1.0f, 2.0f }, { 1000.0f, 256.0f }, { 32.0f, 32.0f } };
    for (const auto& [stored, shown] : sizes)
    {
        panel.snap.graphGridSize = stored;
        EXPECT_EQ (ui::sanitiseGraphGridSize (panel), shown) << stored;
        EXPECT_EQ (panel.snap.graphGridSize, shown) << "written back";
    }
}

// The grid size field in headless frames: a drag is one undo step, a click without a change none.
TEST_F (CanvasTopBarMenusTest, DraggingTheGridSizeIsOneStepAndAClickWithoutAChangeIsNone)
{
    FakeGraphCanvasHost host;
    ser::FrontPanelState panel;
    panel.snap.graphGridSize = 0.0f;   // shown and stored as 20
    host.frontPanel = &panel;
    ui::FrontPanelEditGesture gesture;
    // No callbacks are set, since the only entry drawn edits the panel through the host and the
    // gesture.
    const ui::TopBarMenuFrame frame { host, gesture, {} };
    std::vector<ui::TopBarMenuEntry> field (1);
    field.front().kind = ui::TopBarMenuEntryKind::gridSizeEdit;

    ImGuiHeadless imgui;
    ImVec2 fieldCentre {};
    const auto frameAt = [&] (ImVec2 pointer, bool held)
    {
        // Pointer and button are set before the frame starts, because ImGui works out hovering,
        // clicks and drags from them at that point.
        imgui.setPointer (pointer);
        if (held)
            imgui.input().pressButton (0);
        else
            imgui.input().releaseButton (0);
        imgui.frame ([&] (ImDrawList&)
        {
            ui::drawTopBarMenus (field, frame);
            // ImGui reports the rectangle of the last item drawn, so this must directly follow the
            // field and stay inside the frame.
            fieldCentre = { (ImGui::GetItemRectMin().x + ImGui::GetItemRectMax().x) * 0.5f,
                            (ImGui::GetItemRectMin().y + ImGui::GetItemRectMax().y) * 0.5f };
        });
    };

    // The first frame keeps the pointer off the field and serves to find out where it is drawn.
    frameAt ({ -100.0f, -100.0f }, false);
    EXPECT_EQ (panel.snap.graphGridSize, 20.0f) << "kept in range as soon as it is shown";
    // A copy, because fieldCentre is written again in every frame.
    const auto start = fieldCentre;

    // A click: pressed and released in place.
    frameAt (start, false);
    // The pointer has already rested on the field for a frame, so the press lands on a hovered
    // item.
    frameAt (start, true);
    frameAt (start, true);
    frameAt (start, false);
    frameAt (start, false);
    EXPECT_TRUE (host.frontPanelCommits.empty());

    // A drag to the right by 30 pixels at one step a pixel, pressed long enough after the click
    // not to be its double click.
    for (int i = 0; i < 30; ++i)
        frameAt (start, false);
    frameAt (start, true);
    // Six held frames of 5 pixels each change the value repeatedly within one press.
    for (int dx = 5; dx <= 30; dx += 5)
        frameAt ({ start.x + static_cast<float> (dx), start.y }, true);
    frameAt ({ start.x + 30.0f, start.y }, false);
    // An idle frame after the release, which must not add a second commit.
    frameAt ({ start.x + 30.0f, start.y }, false);

    // Thirty pixels from 20 give at most 50; the lower bound leaves room for movement the field
    // does not count.
    EXPECT_GT (panel.snap.graphGridSize, 40.0f);
    EXPECT_LE (panel.snap.graphGridSize, 50.0f);
    EXPECT_EQ (host.frontPanelCommits, std::vector<juce::String> { "Change Graph Grid Size" });
    ASSERT_EQ (host.frontPanelCommitsBefore.size(), 1u);
    // It is 20 and not the 0 first stored, because the size was corrected when the field was first
    // shown, without a commit of its own.
    EXPECT_EQ (host.frontPanelCommitsBefore[0].snap.graphGridSize, 20.0f) << "the step's state from before the drag";
    EXPECT_FALSE (host.documentNotices.empty());
}

} // namespace
} // namespace nimbrel::test
