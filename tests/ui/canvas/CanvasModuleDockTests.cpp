// The module dock: its category buttons, a row dragged onto the graph (created where it is
// dropped, nothing outside the graph area), and in headless ImGui frames over the real catalogue
// that double-clicked rows are created at the dock's creation point, each 20, 20 further on, that
// the category buttons and the clear button do what they show, that closing it ends a drag, and
// that its search field, focused again but not edited, leaves Ctrl+Z to the graph.

#include "canvas/FakeGraphCanvasHost.h"
#include "canvas/ImGuiHeadless.h"
#include "presets/ModuleCatalog.h"
#include "ui/canvas/CanvasKeyRouting.h"
#include "ui/canvas/CanvasModuleBrowser.h"
#include "ui/canvas/CanvasModuleDock.h"

#include <gtest/gtest.h>
#include <imgui_internal.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <cstring>

namespace nimbrel::test
{
namespace
{

namespace ui = Quorvane::Nimbrel::UI;
namespace presets = Quorvane::Nimbrel::Presets;
using Quorvane::Nimbrel::Testing::FakeGraphCanvasHost;
using Quorvane::Nimbrel::Testing::ImGuiHeadless;

presets::PresetRecord dockSavedSubmodule (std::string id, bool available)
{
    presets::PresetRecord record;
    record.id = std::move (id);
    record.title = "Saved";
    record.kind = presets::PresetKind::Submodule;
    record.resourceName = available ? "factory-submodule" : "";
    return record;
}

class CanvasModuleDockTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        host.layout.bounds = { 0.0f, 0.0f, 1000.0f, 800.0f };
        host.layoutAreas();
        host.layout.moduleDock = { 0.0f, 54.0f, 321.0f, 746.0f };
        host.layout.graphArea = { 321.0f, 54.0f, 679.0f, 746.0f };
        host.moduleDockVisible = true;
    }

    FakeGraphCanvasHost host;
    ui::CanvasModuleDockState state;
    ui::CanvasDeferredRequests requests { [] (std::function<void()>) {} };
};

TEST_F (CanvasModuleDockTest, CategoryButtonsAreTheCategoriesThatOfferAModuleThenSavedSubmodules)
{
    auto sources = ui::moduleListSourcesOf (host);
    const auto names = ui::dockCategoryNames (sources);
    ASSERT_GE (names.size(), 3u);
    const auto& categories = presets::getModuleCatalog().categories();
    EXPECT_EQ (names.front(), categories.front().name) << "catalogue order";

    // A category none of whose modules the shown graph takes has no button.
    const auto& first = *std::find_if (categories.begin(), categories.end(), [&] (const auto& c) { return c.name == names.front(); });
    for (const auto& module : first.modules)
        host.refusedModuleTypes.insert (module.className);
    EXPECT_EQ (ui::dockCategoryNames (sources).size(), names.size() - 1);

    // "Saved Submodules" needs one that can be made.
    presets::PresetList saved { dockSavedSubmodule ("a", false) };
    sources.presets = &saved;
    EXPECT_EQ (ui::dockCategoryNames (sources).size(), names.size() - 1);
    saved.push_back (dockSavedSubmodule ("b", true));
    EXPECT_EQ (ui::dockCategoryNames (sources).back(), "Saved Submodules");
}

TEST_F (CanvasModuleDockTest, ADroppedRowIsCreatedWhereItLandsInTheGraphAreaOnly)
{
    ui::openModuleDock (state, true, { 5.0f, 5.0f });
    state.dragActive = true;
    state.dragTypeName = "GainProcessor";
    const juce::Point<float> inside { 600.0f, 400.0f };
    EXPECT_TRUE (ui::dropDockModule (state, host, requests, inside));
    const auto created = requests.getPendingModuleCreate();
    ASSERT_TRUE (created.has_value());
    EXPECT_EQ (created->typeName, "GainProcessor");
    EXPECT_EQ (created->graphPosition, host.viewToGraph (inside));
    EXPECT_EQ (state.createPosition, host.viewToGraph (inside) + juce::Point<float> (20.0f, 20.0f));
    EXPECT_FALSE (state.dragActive);
    EXPECT_TRUE (state.dragTypeName.empty());

    // Released over the dock itself: the drag ends, nothing is made, the creation point stays.
    ui::CanvasDeferredRequests fresh { [] (std::function<void()>) {} };
    state.dragActive = true;
    state.dragTypeName = "GainProcessor";
    const auto before = state.createPosition;
    EXPECT_FALSE (ui::dropDockModule (state, host, fresh, { 100.0f, 400.0f }));
    EXPECT_FALSE (fresh.getPendingModuleCreate().has_value());
    EXPECT_FALSE (state.dragActive);
    EXPECT_EQ (state.createPosition, before);

    // A saved submodule whose file went meanwhile is not made, but the creation point moves on.
    state.dragActive = true;
    state.dragIsSubmodule = true;
    state.dragRecord = dockSavedSubmodule ("gone", false);
    EXPECT_FALSE (ui::dropDockModule (state, host, fresh, inside));
    EXPECT_FALSE (fresh.getPendingModuleCreate().has_value());
    EXPECT_EQ (state.createPosition, host.viewToGraph (inside) + juce::Point<float> (20.0f, 20.0f));
    EXPECT_FALSE (state.dragRecord.has_value());
}

TEST_F (CanvasModuleDockTest, TheSearchFieldsKeysMoveTheSelectionCreateTheSelectedRowAndClearTheSearch)
{
    ui::openModuleDock (state, true, { 40.0f, 60.0f });
    const auto sources = ui::moduleListSourcesOf (host);
    std::strncpy (state.search.data(), "delay", state.search.size() - 1);
    const auto rows = [&] {
        int n = 0;
        for (const auto& item : ui::buildModuleList (sources, std::string_view (state.search.data()), state.category))
            n += ui::isModuleDockRow (item) ? 1 : 0;
        return n;
    }();
    ASSERT_GE (rows, 2) << "more than one module matches \"delay\"";

    // Down stops at the last row, Up at the first; each asks for the row to be brought into view.
    for (int i = 0; i < rows + 3; ++i)
        ui::stepModuleDockSelection (state, sources, +1);
    EXPECT_EQ (state.selection, rows - 1);
    EXPECT_TRUE (state.scrollToSelection);
    ui::stepModuleDockSelection (state, sources, -1);
    EXPECT_EQ (state.selection, rows - 2);

    // Return makes the selected row's module at the creation point, twice in a row 20, 20 apart.
    ui::createModuleDockSelection (state, sources, requests);
    const auto first = requests.getPendingModuleCreate();
    ASSERT_TRUE (first.has_value());
    EXPECT_EQ (first->graphPosition, juce::Point<float> (40.0f, 60.0f));
    requests.flushAll();
    ui::createModuleDockSelection (state, sources, requests);
    const auto second = requests.getPendingModuleCreate();
    ASSERT_TRUE (second.has_value());
    EXPECT_EQ (second->typeName, first->typeName);
    EXPECT_EQ (second->graphPosition, juce::Point<float> (60.0f, 80.0f));
    EXPECT_EQ (state.createPosition, juce::Point<float> (80.0f, 100.0f));

    // Escape empties the search; with nothing listed the arrows leave the selection at 0 and
    // Return makes nothing and keeps the creation point.
    ui::clearModuleDockSearch (state);
    EXPECT_EQ (std::string (state.search.data()), "");
    EXPECT_EQ (state.selection, 0);
    std::strncpy (state.search.data(), "no module is called this", state.search.size() - 1);
    requests.flushAll();
    ui::stepModuleDockSelection (state, sources, +1);
    EXPECT_EQ (state.selection, 0);
    ui::createModuleDockSelection (state, sources, requests);
    EXPECT_FALSE (requests.getPendingModuleCreate().has_value());
    EXPECT_EQ (state.createPosition, juce::Point<float> (80.0f, 100.0f));
}

//==============================================================================
class CanvasModuleDockFrameTest : public CanvasModuleDockTest
{
protected:
    void SetUp() override
    {
        CanvasModuleDockTest::SetUp();
        ImGui::GetIO().MousePos = { -100.0f, -100.0f };
        ui::openModuleDock (state, true, { 40.0f, 60.0f });
    }

    bool frame()
    {
        bool open = true;
        imgui.frame ([&] (ImDrawList&) { open = ui::drawModuleDock (state, host, ui::moduleListSourcesOf (host), requests, false, nullptr); });
        return open;
    }

    static ImGuiWindow* windowNamed (const char* part)
    {
        for (auto* window : ImGui::GetCurrentContext()->Windows)
            if (std::string_view (window->Name).find (part) != std::string_view::npos)
                return window;
        return nullptr;
    }

    // Moves the pointer down a window at `x` until the item is hovered.
    std::optional<ImVec2> hover (ImGuiWindow* window, ImGuiID id, float x)
    {
        if (window == nullptr)
            return std::nullopt;
        for (float y = window->Pos.y; y < window->Pos.y + window->Size.y; y += 2.0f)
        {
            imgui.setPointer ({ x, y });
            frame();
            if (ImGui::GetCurrentContext()->HoveredId == id)
                return ImVec2 { x, y };
        }
        return std::nullopt;
    }

    std::optional<ImVec2> rowOf (const std::string& className)
    {
        auto* results = windowNamed ("##module-dock-results");
        if (results == nullptr)
            return std::nullopt;
        const auto row = ImHashStr ("##module-dock-row", 0, ImHashStr (("processor:" + className).c_str(), 0, results->ID));
        return hover (results, row, results->Pos.x + 30.0f);
    }

    // Presses at `at` and moves right to x = 600 with the button held, a frame per step.
    void pressAndDragRight (ImVec2 at)
    {
        imgui.setPointer (at);
        imgui.input().pressButton (0);
        frame();
        for (float x = at.x; x < 600.0f; x += 40.0f)
        {
            imgui.setPointer ({ x, at.y });
            frame();
        }
    }

    void click (ImVec2 at)
    {
        imgui.setPointer (at);
        imgui.input().pressButton (0);
        frame();
        imgui.input().releaseButton (0);
        frame();
    }

    ImGuiHeadless imgui { { 1000.0f, 800.0f } };
};

TEST_F (CanvasModuleDockFrameTest, DoubleClickedRowsAreAddedAtTheCreationPointEachTwentyFurtherOn)
{
    frame();
    EXPECT_EQ (state.rect, (ui::CanvasRect { 0.0f, 54.0f, 321.0f, 746.0f }));
    const auto list = ui::buildModuleList (ui::moduleListSourcesOf (host), "", "");
    ASSERT_GE (list.size(), 3u);

    for (int k = 0; k < 3; ++k)
    {
        const auto row = rowOf (list[static_cast<std::size_t> (k)].entry->className);
        ASSERT_TRUE (row.has_value()) << k;
        click (*row);
        click (*row);
        const auto created = requests.getPendingModuleCreate();
        ASSERT_TRUE (created.has_value());
        EXPECT_EQ (created->typeName, list[static_cast<std::size_t> (k)].entry->className);
        const auto offset = 20.0f * static_cast<float> (k);
        EXPECT_EQ (created->graphPosition, juce::Point<float> (40.0f + offset, 60.0f + offset)) << k;
        EXPECT_EQ (state.selection, k);
    }
    EXPECT_EQ (state.createPosition, juce::Point<float> (100.0f, 120.0f));
}

// The release reaches the message thread (which drops the row) before the frame that sees it: the
// frames in between still show ImGui's drag source. They must not arm the drag again, or the next
// click anywhere would make a second module.
TEST_F (CanvasModuleDockFrameTest, ARowDroppedBeforeTheFrameSeesTheReleaseIsMadeOnce)
{
    frame();
    const auto list = ui::buildModuleList (ui::moduleListSourcesOf (host), "", "");
    ASSERT_FALSE (list.empty());
    const auto row = rowOf (list.front().entry->className);
    ASSERT_TRUE (row.has_value());
    pressAndDragRight (*row);
    ASSERT_TRUE (state.dragActive) << "the row is being dragged";

    const juce::Point<float> dropped { 600.0f, 400.0f };
    EXPECT_TRUE (ui::dropDockModule (state, host, requests, dropped));
    requests.flushAll();
    frame();
    frame();
    EXPECT_FALSE (state.dragActive) << "frames that still see the button held do not arm the drag again";
    imgui.input().releaseButton (0);
    frame();
    EXPECT_FALSE (ui::dropDockModule (state, host, requests, { 700.0f, 300.0f })) << "a later click makes nothing";
    EXPECT_FALSE (requests.getPendingModuleCreate().has_value());

    // The next drag out of the dock is armed again.
    pressAndDragRight (*row);
    EXPECT_TRUE (state.dragActive);
    imgui.input().releaseButton (0);
    frame();
}

TEST_F (CanvasModuleDockFrameTest, ACategoryButtonSelectsItsCategoryAndTheClearButtonEmptiesTheSearch)
{
    frame();
    const auto names = ui::dockCategoryNames (ui::moduleListSourcesOf (host));
    auto* categories = windowNamed ("##module-dock-categories");
    ASSERT_NE (categories, nullptr);
    const auto label = names.front() + "##module-category-" + names.front();
    std::optional<ImVec2> button;
    for (float x = categories->Pos.x + 10.0f; ! button && x < categories->Pos.x + categories->Size.x; x += 24.0f)
        button = hover (categories, ImHashStr (label.c_str(), 0, categories->ID), x);
    ASSERT_TRUE (button.has_value());
    state.selection = 2;
    click (*button);
    EXPECT_EQ (state.category, names.front());
    EXPECT_EQ (state.selection, 0);

    // A search text brings the clear button; a click on it empties the text and keeps the focus there.
    std::strcpy (state.search.data(), "delay");
    frame();
    auto* dock = windowNamed ("Modules###NimbrelGpuModuleDock");
    ASSERT_NE (dock, nullptr);
    const auto clear = ImHashStr ("##clear-search", 0, ImHashStr ("##module-dock-search", 0, dock->ID));
    const auto at = hover (dock, clear, dock->Pos.x + dock->Size.x - 20.0f);
    ASSERT_TRUE (at.has_value());
    click (*at);
    EXPECT_EQ (state.search[0], 0);
    EXPECT_EQ (state.category, names.front()) << "the category stays";
}

TEST_F (CanvasModuleDockFrameTest, TheInformationPopupSaysWhenThereIsNoDescription)
{
    EXPECT_EQ (ui::dockInfoText (""), "No detailed description is available yet.");
    EXPECT_EQ (ui::dockInfoText ("Delays."), "Delays.");

    frame();
    auto* results = windowNamed ("##module-dock-results");
    ASSERT_NE (results, nullptr);
    const auto list = ui::buildModuleList (ui::moduleListSourcesOf (host), "", "");
    const auto rowSeed = ImHashStr (("processor:" + list.front().entry->className).c_str(), 0, results->ID);
    const auto info = hover (results, ImHashStr ("i##module-info", 0, rowSeed), results->Pos.x + results->Size.x - 30.0f);
    ASSERT_TRUE (info.has_value());
    click (*info);
    frame();
    EXPECT_EQ (state.infoTitle, list.front().name);
    EXPECT_EQ (state.infoText, ui::dockInfoText (list.front().description));
    EXPECT_EQ (ImGui::GetCurrentContext()->OpenPopupStack.Size, 1) << "the popup is open";
}

// A module added from the module browser gives the focus back to the dock's window, and ImGui gives
// it back to the search field in it: the field is focused, but no longer edited. Ctrl+Z then is
// the graph's undo, not the field's, right away.
TEST_F (CanvasModuleDockFrameTest, CtrlZUndoesRightAfterAModuleIsAddedFromTheBrowserAboveTheDock)
{
    constexpr int enterKey = 13;
    ImGui::GetIO().KeyMap[ImGuiKey_Enter] = enterKey;
    ui::CanvasModuleBrowserState browser;
    const auto bothFrame = [&]
    {
        imgui.frame ([&] (ImDrawList&)
        {
            const auto sources = ui::moduleListSourcesOf (host);
            ui::drawModuleDock (state, host, sources, requests, false, nullptr);
            ui::drawModuleBrowser (browser, host, sources, requests, false);
        });
    };
    const auto ctrlZ = [&]
    {
        ui::CanvasKeyState keys;
        keys.editGraphView = true;
        keys.moduleDockVisible = true;
        keys.moduleBrowserOpen = browser.open;
        keys.dockSearchFocused = state.searchFocused;
        keys.dockSearchHasText = state.search[0] != 0;
        keys.imguiWantsTextInput = ImGui::GetIO().WantTextInput;
        keys.imguiWantsKeyboard = ImGui::GetIO().WantCaptureKeyboard;
        return ui::routeCanvasKey ({ 'Z', false, true, false, 0 }, keys, {}).action;
    };

    bothFrame();
    bothFrame();
    ASSERT_TRUE (state.searchFocused) << "the dock opens with its search field being edited";
    EXPECT_NE (ctrlZ(), ui::CanvasKeyAction::undo) << "while it is edited, Ctrl+Z is the field's";

    ui::openModuleBrowser (browser, { 500.0f, 200.0f }, { 10.0f, 10.0f });
    bothFrame();
    bothFrame();
    for (const char* c = "gain"; *c != 0; ++c)
        ImGui::GetIO().AddInputCharacter (static_cast<unsigned char> (*c));
    bothFrame();
    imgui.input().pressKey (enterKey);
    bothFrame();
    imgui.input().releaseKey (enterKey);
    ASSERT_FALSE (browser.open);
    ASSERT_TRUE (requests.getPendingModuleCreate().has_value()) << "the module is added";
    bothFrame();
    bothFrame();

    auto* dock = windowNamed ("Modules###NimbrelGpuModuleDock");
    ASSERT_NE (dock, nullptr);
    ASSERT_EQ (ImGui::GetCurrentContext()->NavWindow, dock) << "the dock's window has the focus again";
    EXPECT_FALSE (state.searchFocused) << "a search field that is not being edited does not take the keys";
    EXPECT_EQ (ctrlZ(), ui::CanvasKeyAction::undo);
}

TEST_F (CanvasModuleDockFrameTest, HiddenOrWithoutRoomItDrawsNothingAndClosingItEndsADrag)
{
    host.moduleDockVisible = false;
    EXPECT_TRUE (frame());
    EXPECT_FALSE (state.rect.hasArea());
    host.moduleDockVisible = true;
    host.layout.moduleDock = {};
    EXPECT_TRUE (frame());
    EXPECT_FALSE (state.rect.hasArea());

    host.layout.moduleDock = { 0.0f, 54.0f, 321.0f, 746.0f };
    frame();
    state.dragActive = true;
    state.dragTypeName = "GainProcessor";
    auto* dock = windowNamed ("Modules###NimbrelGpuModuleDock");
    ASSERT_NE (dock, nullptr);
    const auto closeId = ImHashStr ("#CLOSE", 0, dock->ID);
    const auto at = hover (dock, closeId, dock->Pos.x + dock->Size.x - 12.0f);
    ASSERT_TRUE (at.has_value());
    imgui.setPointer (*at);
    imgui.input().pressButton (0);
    frame();
    imgui.input().releaseButton (0);
    EXPECT_FALSE (frame()) << "the close button asks the caller to hide the dock";
    EXPECT_FALSE (state.dragActive);
    EXPECT_FALSE (ui::dropDockModule (state, host, requests, { 600.0f, 400.0f })) << "the drag is over: a release creates nothing";
    EXPECT_FALSE (requests.getPendingModuleCreate().has_value());
}

} // namespace
} // namespace nimbrel::test
