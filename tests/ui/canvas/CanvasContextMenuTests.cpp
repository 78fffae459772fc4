// The canvas's context menus: which of a module's own entries the node menu shows in each view
// mode and where (top level or "Actions"), what the canvas menu takes from the view when it opens,
// and, in headless ImGui frames, that choosing an entry records exactly the request the message
// thread then carries out and closes the menu.

#include "GroupTestNodes.h"
#include "GuiTestSession.h"
#include "canvas/FakeGraphCanvasHost.h"
#include "canvas/ImGuiHeadless.h"
#include "ui/canvas/CanvasContextMenu.h"
#include "ui/components/ImGuiUserText.h"

#include <gtest/gtest.h>
#include <imgui_internal.h>

namespace nimbrel::test
{
namespace
{

namespace ui = Quorvane::Nimbrel::UI;
using Quorvane::Nimbrel::Testing::FakeGraphCanvasHost;
using Quorvane::Nimbrel::Testing::ImGuiHeadless;
using Entry = NodeContextMenuEntry;

// With only an id and a label given, the entry lands in the general section and carries every view
// mode's bit, so a test case names just what sets its entry apart.
Entry contextMenuTestEntry (std::string id, std::string label, std::uint8_t section = Entry::generalSection,
                 std::uint8_t modes = ViewModeBits::all)
{
    Entry entry;
    entry.commandId = std::move (id);
    entry.label = std::move (label);
    entry.section = section;
    entry.viewModes = modes;
    return entry;
}

// A module that offers a fixed menu: a general command, a separator, action commands (one only in
// Edit Graph, one hidden, one without a label, one destructive and ticked) and a submenu whose only
// child is for Operate.
class ContextMenuTestModule : public ScriptedNode
{
public:
    ContextMenuTestModule (Graph* owner) : ScriptedNode (owner, [] (ScriptedNode& n) { n.addBuiltinOutputPin (PinKind::audio); }, "Menu") {}

    // Offers the same seven entries on every call and never looks at the query's mode, so whatever
    // is absent from a layout was dropped by the menu's own filtering. The query is recorded for
    // the tests to check.
    void populateContextMenu (const NodeContextMenuQuery& query, std::vector<Entry>& entries) override
    {
        queries.push_back (query);
        entries.push_back (contextMenuTestEntry ("edit-curve", "Edit Curve..."));
        // No general entry is added after this separator, so once the entries are split by section
        // it ends the general list and has to be dropped.
        Entry separator;
        separator.itemKind = Entry::separator;
        entries.push_back (separator);
        entries.push_back (contextMenuTestEntry ("reset", "Reset", Entry::actionsSection, ViewModeBits::editGraph));
        // Carries every mode's bit and a label, so the cleared visible flag alone keeps it out of
        // the layout.
        auto hidden = contextMenuTestEntry ("hidden", "Hidden", Entry::actionsSection);
        hidden.visible = false;
        entries.push_back (hidden);
        // Visible in every mode, so the empty label alone keeps it out.
        entries.push_back (contextMenuTestEntry ("unlabelled", "", Entry::actionsSection));
        auto clear = contextMenuTestEntry ("clear", "Clear", Entry::actionsSection);
        // This flag is what the submenu test looks for when it searches the drawn vertices for the
        // destructive text colour.
        clear.highlighted = true;
        clear.checkMark = true;
        entries.push_back (clear);
        // The submenu itself is meant for all modes but its one child only for Operate, so in Edit
        // Graph and Layout nothing is left inside it and the submenu is expected to go too.
        auto more = contextMenuTestEntry ("more", "More", Entry::actionsSection);
        more.itemKind = Entry::submenu;
        more.children.push_back (contextMenuTestEntry ("deep", "Deep", Entry::actionsSection, ViewModeBits::operate));
        entries.push_back (more);
    }

    // Grows with each call that fills a menu; the tests read the last element, which belongs to
    // the latest opening.
    std::vector<NodeContextMenuQuery> queries;
};

// Keeps the order and writes a separator as "|", so a stray one fails the comparison instead of
// going unnoticed. Children of a submenu are not listed.
std::vector<std::string> contextMenuEntryIds (const std::vector<const Entry*>& entries)
{
    std::vector<std::string> ids;
    for (const auto* entry : entries)
        ids.push_back (entry->itemKind == Entry::separator ? "|" : entry->commandId);
    return ids;
}

class CanvasContextMenuTest : public ComponentTest
{
protected:
    // The module is initialised before it joins the graph, and the component is built after both
    // because it takes the module and the host's theme.
    void SetUp() override
    {
        ComponentTest::SetUp();
        module = std::make_shared<ContextMenuTestModule> (&graph);
        initialiseNewNode (*module);
        graph.addNode (module);
        node = std::make_unique<ui::NodeComponent> (host.theme, module);
        // Keyed by command id. The canvas menu copies its undo and redo texts from here when it
        // opens, so a test that changes a name must do so before opening.
        host.graphActionNames = { { ui::contextMenuUndoCommand, "Undo Move" }, { ui::contextMenuRedoCommand, "Redo" } };
    }

    Graph graph;
    FakeGraphCanvasHost host;
    std::shared_ptr<ContextMenuTestModule> module;
    // Declared after the host and the module, so it is destroyed before them; it was built from
    // the host's theme.
    std::unique_ptr<ui::NodeComponent> node;
    ui::CanvasContextMenuState state;
};

TEST_F (CanvasContextMenuTest, TheNodeMenuShowsTheModulesEntriesMeantForTheViewMode)
{
    struct Case
    {
        // The mode set on the host, the bit the module's query must then carry, and the ids
        // expected in each part of the menu. For instance "reset" has only the Edit Graph bit, so
        // it appears in the first case alone.
        ui::EditorViewMode mode;
        std::uint8_t bit;
        std::vector<std::string> general, actions;
    };
    const Case cases[] {
        { ui::EditorViewMode::editGraph, ViewModeBits::editGraph, { "edit-curve" }, { "reset", "clear" } },
        { ui::EditorViewMode::layout, ViewModeBits::layout, { "edit-curve" }, { "clear" } },
        { ui::EditorViewMode::operate, ViewModeBits::operate, { "edit-curve" }, { "clear", "more" } },
        // The preset browser's mode has no bit: the query's 0 means "none", so nothing is offered.
        { ui::EditorViewMode::presetBrowser, 0, {}, {} },
    };
    for (const auto& c : cases)
    {
        host.viewMode = c.mode;
        // The same state object serves all four cases, so each opening must leave nothing of the
        // one before; the last case would otherwise still show the entries of Operate.
        ui::openNodeContextMenu (state, host, node.get(), { 300.0f, 200.0f });
        ASSERT_FALSE (module->queries.empty());
        EXPECT_EQ (module->queries.back().viewModeBit, c.bit);
        EXPECT_EQ (module->queries.back().nodeId, module->id);
        const auto layout = ui::layoutNodeMenu (state);
        EXPECT_EQ (contextMenuEntryIds (layout.generalEntries), c.general) << static_cast<int> (c.mode) << ": a trailing separator is dropped";
        EXPECT_EQ (contextMenuEntryIds (layout.actionEntries), c.actions) << static_cast<int> (c.mode);
        // True in the three modes that offer entries and false for the preset browser, where Clone
        // and Delete have nothing above them to be set apart from.
        EXPECT_EQ (layout.separatorBeforeCloneAndDelete, ! c.general.empty() || ! c.actions.empty());
        EXPECT_EQ (state.kind, ui::CanvasContextMenuKind::node);
        EXPECT_TRUE (state.openRequested);
        EXPECT_EQ (state.nodeId, module->id);
        EXPECT_EQ (state.graphPosition, host.viewToGraph ({ 300.0f, 200.0f }));
    }
}

TEST_F (CanvasContextMenuTest, ANodeWithoutModuleOrEntriesGetsOnlyCloneAndDeleteAndTheFrontPanelPages)
{
    // Only Delete is listed as disabled, so Clone has to stay enabled; this shows the two states
    // are read separately.
    host.disabledGraphActions = { ui::contextMenuDeleteCommand };
    ui::openNodeContextMenu (state, host, nullptr, { 10.0f, 10.0f });
    EXPECT_TRUE (state.items.empty());
    EXPECT_TRUE (state.nodeId.is_nil());
    EXPECT_TRUE (state.cloneEnabled);
    EXPECT_FALSE (state.deleteEnabled) << "taken from the view when the menu opened";
    EXPECT_FALSE (ui::layoutNodeMenu (state).separatorBeforeCloneAndDelete);

    // Pages are offered only while a selected module can go on the front panel.
    host.frontPanelMenu.entries = { { 1200, "main", "Main" }, { 1201, "fx", "Effects" } };
    // The menu is opened again after every change to the host, because the layout is worked out
    // from the state captured at opening and not from the host.
    ui::openNodeContextMenu (state, host, nullptr, { 10.0f, 10.0f });
    EXPECT_FALSE (ui::layoutNodeMenu (state).frontPanelSubmenu);
    host.frontPanelMenu.enabled = true;
    ui::openNodeContextMenu (state, host, nullptr, { 10.0f, 10.0f });
    EXPECT_TRUE (ui::layoutNodeMenu (state).frontPanelSubmenu);
    // The pages alone are enough to bring the separator, with no module entry present.
    EXPECT_TRUE (ui::layoutNodeMenu (state).separatorBeforeCloneAndDelete);
}

TEST_F (CanvasContextMenuTest, TheCanvasMenuTakesTheUndoAndRedoTextsAndStatesWhenItOpens)
{
    host.disabledGraphActions = { ui::contextMenuRedoCommand };
    // The node menu goes first so that the canvas menu has an earlier state to replace.
    ui::openNodeContextMenu (state, host, node.get(), { 10.0f, 10.0f });
    ui::openCanvasContextMenu (state, host, { 120.0f, 140.0f });
    EXPECT_EQ (state.kind, ui::CanvasContextMenuKind::canvas);
    EXPECT_TRUE (state.items.empty()) << "opening another menu replaces the whole state";
    EXPECT_EQ (state.undoLabel, "Undo Move");
    EXPECT_EQ (state.redoLabel, "Redo");
    EXPECT_TRUE (state.undoEnabled);
    EXPECT_FALSE (state.redoEnabled);
}

//==============================================================================
class CanvasContextMenuFrameTest : public CanvasContextMenuTest
{
protected:
    void SetUp() override
    {
        CanvasContextMenuTest::SetUp();
        ImGui::GetIO().MousePos = { 300.0f, 200.0f };
    }

    void frame()
    {
        // Draws the menu and nothing else, so any popup or request found afterwards comes from it.
        imgui.frame ([this] (ImDrawList&) { ui::drawCanvasContextMenu (state, host, requests); });
    }

    // The innermost open popup window, or null.
    static ImGuiWindow* topPopup()
    {
        // ImGui puts a popup on this stack when it is opened but fills in its window only once it
        // is begun, so null means either that none is open or that it has not been drawn yet.
        auto& stack = ImGui::GetCurrentContext()->OpenPopupStack;
        return stack.empty() ? nullptr : stack.back().Window;
    }

    // Moves the pointer down the innermost popup until the item with this label is hovered.
    std::optional<ImVec2> hoverItem (const std::string& label)
    {
        auto* popup = topPopup();
        if (popup == nullptr)
            return std::nullopt;
        // The same hash ImGui gives an item submitted directly in the popup, with the window's id
        // as seed. ImGui restarts the hash at "###", so for such a label only the part from there
        // on counts.
        const auto id = ImHashStr (label.c_str(), 0, popup->ID);
        // Hovering is only known after a frame has been drawn, hence one frame per step of two
        // pixels. On success the pointer stays on the item, which the submenu tests rely on.
        for (float y = popup->Pos.y; y < popup->Pos.y + popup->Size.y; y += 2.0f)
        {
            imgui.setPointer ({ popup->Pos.x + 20.0f, y });
            frame();
            if (ImGui::GetCurrentContext()->HoveredId == id)
                return ImVec2 { popup->Pos.x + 20.0f, y };
        }
        return std::nullopt;
    }

    void click (ImVec2 at)
    {
        // Press and release fall in separate frames so that ImGui sees both changes. The third
        // frame is the first one drawn without the menu, in which its state is reset.
        imgui.setPointer (at);
        imgui.input().pressButton (0);
        frame();
        imgui.input().releaseButton (0);
        frame();
        frame();
    }

    ImGuiHeadless imgui;
    // The callable throws away the function it is handed, so nothing is carried out and the tests
    // can read what is pending.
    ui::CanvasDeferredRequests requests { [] (std::function<void()>) {} };
};

TEST_F (CanvasContextMenuFrameTest, AddModuleOpensTheDockWithAnEmptySearchAtTheClickedPoint)
{
    ui::openCanvasContextMenu (state, host, { 300.0f, 200.0f });
    frame();
    ASSERT_NE (topPopup(), nullptr) << "the popup opens on the frame after the request";
    const auto item = hoverItem ("Add Module...");
    ASSERT_TRUE (item.has_value());
    click (*item);

    const auto dock = requests.getPendingModuleDockOpen();
    ASSERT_TRUE (dock.has_value());
    EXPECT_TRUE (dock->clearSearch);
    // The point where the menu was opened, not the place further down where the entry was clicked.
    EXPECT_EQ (dock->graphPosition, host.viewToGraph ({ 300.0f, 200.0f }));
    EXPECT_FALSE (requests.getPendingGraphContextAction().has_value());
    EXPECT_EQ (topPopup(), nullptr) << "a chosen entry closes the menu";
    EXPECT_EQ (state.kind, ui::CanvasContextMenuKind::none) << "and the first frame without it resets the state";
}

// The vertices the open canvas menu draws with this undo step name: its glyphs tell what shows.
TEST_F (CanvasContextMenuFrameTest, AnUndoStepNameShowsWholeAndKeepsTheEntrysIdentity)
{
    const auto verticesWithUndoName = [this] (const juce::String& name)
    {
        host.graphActionNames[ui::contextMenuUndoCommand] = name;
        ui::openCanvasContextMenu (state, host, { 300.0f, 200.0f });
        // Well away from the menu at (300, 200), so no highlighted entry adds vertices of its own
        // to the count.
        imgui.setPointer ({ 10.0f, 10.0f });
        // The popup gets a few frames to settle its size, so that the count covers its full
        // contents.
        for (int i = 0; i < 3; ++i)
            frame();
        auto* popup = topPopup();
        EXPECT_NE (popup, nullptr);
        const auto vertices = popup != nullptr ? popup->DrawList->VtxBuffer.Size : 0;
        click ({ 10.0f, 10.0f });   // outside: the menu closes
        EXPECT_EQ (topPopup(), nullptr);
        return vertices;
    };

    // "A##B" and "A#x#B" draw as many glyphs once the "##" is broken up by a space (a space draws
    // none); a hidden "B" would draw fewer.
    EXPECT_EQ (verticesWithUndoName ("Undo Rename A##B"), verticesWithUndoName ("Undo Rename A#xB"));

    host.graphActionNames[ui::contextMenuUndoCommand] = "Undo Rename x###y";
    ui::openCanvasContextMenu (state, host, { 300.0f, 200.0f });
    frame();
    // Searching by the "###" part alone finds the entry without knowing how the step's name was
    // rewritten for display.
    EXPECT_TRUE (hoverItem ("###canvas-context-undo").has_value()) << "the entry is Undo whatever the step's name holds";
}

TEST_F (CanvasContextMenuFrameTest, TheMenuOpensWhereItWasAskedForWhereverThePointerHasGone)
{
    // The pointer moved on between the click and the frame that opens the menu.
    imgui.setPointer ({ 40.0f, 500.0f });
    ui::openNodeContextMenu (state, host, node.get(), { 300.0f, 200.0f });
    frame();
    auto* popup = topPopup();
    ASSERT_NE (popup, nullptr);
    EXPECT_EQ (popup->Pos.x, 300.0f);
    EXPECT_EQ (popup->Pos.y, 200.0f);
}

TEST_F (CanvasContextMenuFrameTest, CloneQueuesTheViewsCloneCommand)
{
    ui::openNodeContextMenu (state, host, node.get(), { 300.0f, 200.0f });
    frame();
    const auto clone = hoverItem ("Clone");
    ASSERT_TRUE (clone.has_value());
    click (*clone);
    const auto action = requests.getPendingGraphContextAction();
    ASSERT_TRUE (action.has_value());
    EXPECT_EQ (action->commandId, ui::contextMenuCloneCommand);
    EXPECT_EQ (action->position, host.viewToGraph ({ 300.0f, 200.0f }));
}

TEST_F (CanvasContextMenuFrameTest, AModuleCommandInTheActionsSubmenuQueuesItsIdWithTheQuery)
{
    // "Reset" is offered in Edit Graph only, so the mode must be set before the menu opens.
    host.viewMode = ui::EditorViewMode::editGraph;
    ui::openNodeContextMenu (state, host, node.get(), { 300.0f, 200.0f });
    frame();
    ASSERT_TRUE (hoverItem ("Actions").has_value());
    for (int i = 0; i < 3; ++i)
        frame();   // the submenu opens under the pointer
    // With the submenu open, the innermost popup is now the submenu, so the next hoverItem call
    // searches there and not in the node menu.
    auto* submenu = topPopup();
    ASSERT_NE (submenu, nullptr);
    // The destructive "Clear" is drawn in its own colour.
    const auto& vertices = submenu->DrawList->VtxBuffer;
    EXPECT_TRUE (std::any_of (vertices.begin(), vertices.end(),
                              [] (const ImDrawVert& v) { return v.col == ui::contextMenuDestructiveText; }));
    const auto reset = hoverItem ("Reset###node-context-actions/reset");
    ASSERT_TRUE (reset.has_value()) << "a command's identity is its path, whatever its label";
    click (*reset);

    const auto command = requests.getPendingModuleContextAction();
    ASSERT_TRUE (command.has_value());
    EXPECT_EQ (command->node, module->id);
    EXPECT_EQ (command->commandId, "reset");
    // The query made at opening travels with the command, so the module can be told which mode the
    // entry was chosen in.
    EXPECT_EQ (command->query.viewModeBit, ViewModeBits::editGraph);
    EXPECT_FALSE (requests.getPendingGraphContextAction().has_value());
}

TEST_F (CanvasContextMenuFrameTest, AFrontPanelPageQueuesItsCommandWhateverItsTitleSays)
{
    host.frontPanelMenu.enabled = true;
    host.frontPanelMenu.entries = { { 1200, "main", "Main" }, { 1201, "fx", "Mix##es" } };
    ui::openNodeContextMenu (state, host, node.get(), { 300.0f, 200.0f });
    frame();
    ASSERT_TRUE (hoverItem ("Show in front panel").has_value());
    for (int i = 0; i < 3; ++i)
        frame();
    auto* pages = topPopup();
    ASSERT_NE (pages, nullptr);
    // Each page's entry sits under an integer id made from the page's own id, so the hash has one
    // more level than hoverItem computes: popup, then page key, then label. The hash restarts at
    // "###", leaving "###page" the same for every page, and the key alone tells them apart.
    const int pageKey = ui::imguiIdOfText ("fx");
    const auto seed = ImHashData (&pageKey, sizeof (pageKey), pages->ID);
    const auto id = ImHashStr ("Mix# #es###page", 0, seed);
    std::optional<ImVec2> at;
    // The search stops as soon as a point is stored, so the click lands on the row that was
    // hovered and not on the next step.
    for (float y = pages->Pos.y; ! at && y < pages->Pos.y + pages->Size.y; y += 2.0f)
    {
        imgui.setPointer ({ pages->Pos.x + 20.0f, y });
        frame();
        if (ImGui::GetCurrentContext()->HoveredId == id)
            at = ImVec2 { pages->Pos.x + 20.0f, y };
    }
    ASSERT_TRUE (at.has_value()) << "the page is found by its id, not by its title";
    click (*at);
    const auto action = requests.getPendingGraphContextAction();
    ASSERT_TRUE (action.has_value());
    // The command number listed with "fx"; 1200 would mean the first page had been taken instead.
    EXPECT_EQ (action->commandId, 1201);
}

} // namespace
} // namespace nimbrel::test
