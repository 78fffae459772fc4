// The module browser: where its window goes in graph areas small and large, where Shift+Tab opens
// it, and in headless ImGui frames over the real module catalogue that it filters as the user types,
// that the arrow keys and Return queue exactly one creation of the selected module at the point it
// was opened for and close it, that a row lying under the resting pointer takes nothing from the
// keys, and that bad search texts are harmless.

#include "canvas/FakeGraphCanvasHost.h"
#include "canvas/ImGuiHeadless.h"
#include "presets/ModuleCatalog.h"
#include "processors/ProcessorRegistry.h"
#include "ui/canvas/CanvasModuleBrowser.h"

#include <gtest/gtest.h>
#include <imgui_internal.h>

namespace nimbrel::test
{
namespace
{

namespace ui = Quorvane::Nimbrel::UI;
using Quorvane::Nimbrel::Testing::FakeGraphCanvasHost;
using Quorvane::Nimbrel::Testing::ImGuiHeadless;

constexpr int browserEnterKey = 13, browserEscapeKey = 27, browserUpKey = 38, browserDownKey = 40;

TEST (CanvasModuleBrowserGeometry, TheWindowFitsTheGraphAreaLessItsMargins)
{
    struct Case
    {
        ui::CanvasRect area;
        juce::Point<float> size, position;
        ui::ModuleBrowserGeometry expected;
    };
    const Case cases[] {
        // No remembered size: the default, 10 px in from the area where the point lies further out.
        { { 0, 0, 1200, 800 }, {}, { 100, 50 }, { 100, 50, 420, 520, 340, 280, 1180, 780 } },
        // A small area: the window and its minimum are the area less 20.
        { { 0, 0, 300, 250 }, {}, { 0, 0 }, { 10, 10, 280, 230, 280, 230, 280, 230 } },
        // At most 21 px wide: 1 px wide.
        { { 0, 0, 21, 400 }, {}, { 5, 5 }, { 10, 10, 1, 380, 1, 280, 1, 380 } },
        // Opened in the bottom-right corner: right and bottom edges 10 px inside the area.
        { { 100, 60, 1000, 700 }, {}, { 1099, 759 }, { 670, 230, 420, 520, 340, 280, 980, 680 } },
        // A remembered size is kept within the limits; a size that is not finite is the default.
        { { 0, 0, 1200, 800 }, { 2000, 100 }, { 0, 0 }, { 10, 10, 1180, 280, 340, 280, 1180, 780 } },
        { { 0, 0, 1200, 800 }, { std::numeric_limits<float>::quiet_NaN(), 600 }, { 0, 0 }, { 10, 10, 420, 600, 340, 280, 1180, 780 } },
    };
    for (const auto& c : cases)
    {
        const auto g = ui::moduleBrowserGeometry (c.area, c.size, c.position);
        const auto& e = c.expected;
        EXPECT_EQ (std::tuple (g.x, g.y, g.width, g.height), std::tuple (e.x, e.y, e.width, e.height)) << c.area.width << " x " << c.area.height;
        EXPECT_EQ (std::tuple (g.minimumWidth, g.minimumHeight, g.maximumWidth, g.maximumHeight),
                   std::tuple (e.minimumWidth, e.minimumHeight, e.maximumWidth, e.maximumHeight)) << c.area.width << " x " << c.area.height;
    }
}

TEST (CanvasModuleBrowserGeometry, ShiftTabOpensAtThePointerInTheGraphAreaElseAtItsCentre)
{
    const ui::CanvasRect area { 100, 50, 600, 400 };
    EXPECT_EQ (ui::moduleBrowserOpeningPoint (area, { 900, 600 }, { 200, 100 }), juce::Point<float> (200, 100));
    EXPECT_EQ (ui::moduleBrowserOpeningPoint (area, { 900, 600 }, { 50, 100 }), juce::Point<float> (400, 250));
    EXPECT_EQ (ui::moduleBrowserOpeningPoint (area, { 900, 600 }, { 700, 100 }), juce::Point<float> (400, 250)) << "the right edge is outside";
    EXPECT_EQ (ui::moduleBrowserOpeningPoint ({}, { 900, 600 }, { 200, 100 }), juce::Point<float> (450, 300));
}

TEST (CanvasModuleBrowserSelection, TheKeysAndAMovingPointerMoveOneSelectionARestingPointerNone)
{
    struct Case
    {
        const char* what;
        int selection, rows;
        ui::ModuleBrowserSelectionStep step;
        int expected;
    };
    const Case cases[] {
        { "a resting pointer over row 4 leaves row 1", 1, 10, { false, 0, 4, false }, 1 },
        { "a moving pointer selects the row under it", 1, 10, { false, 0, 4, true }, 4 },
        { "a moving pointer over no row changes nothing", 1, 10, { false, 0, std::nullopt, true }, 1 },
        { "typing starts again at the first row", 6, 10, { true, 0, 4, false }, 0 },
        { "typing wins over a pointer moving in the same frame", 6, 10, { true, 0, 4, true }, 0 },
        { "Down steps on", 2, 10, { false, 1, 7, false }, 3 },
        { "a key wins over a pointer moving in the same frame", 2, 10, { false, -1, 7, true }, 1 },
        { "Down stops at the last row", 9, 10, { false, 1, std::nullopt, false }, 9 },
        { "Up stops at the first row", 0, 10, { false, -1, std::nullopt, false }, 0 },
        { "a list that shrank brings the selection back into it before stepping", 8, 3, { false, -1, std::nullopt, false }, 1 },
        { "no rows: 0", 5, 0, { false, 1, 2, true }, 0 },
    };
    for (const auto& c : cases)
        EXPECT_EQ (ui::nextModuleBrowserSelection (c.selection, c.rows, c.step), c.expected) << c.what;
}

//==============================================================================
class CanvasModuleBrowserFrameTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        host.layout.bounds = { 0.0f, 0.0f, 1000.0f, 800.0f };
        host.layoutAreas();
        auto& io = ImGui::GetIO();
        io.KeyMap[ImGuiKey_Enter] = browserEnterKey;
        io.KeyMap[ImGuiKey_Escape] = browserEscapeKey;
        io.KeyMap[ImGuiKey_UpArrow] = browserUpKey;
        io.KeyMap[ImGuiKey_DownArrow] = browserDownKey;
        io.MousePos = { -100.0f, -100.0f };
        ui::openModuleBrowser (state, { 200.0f, 150.0f }, opening);
    }

    bool frame()
    {
        bool open = true;
        imgui.frame ([&] (ImDrawList&)
        {
            open = ui::drawModuleBrowser (state, host, ui::moduleListSourcesOf (host), requests, indexing);
        });
        return open;
    }

    void type (const char* text)
    {
        for (const char* c = text; *c != 0; ++c)
            ImGui::GetIO().AddInputCharacter (static_cast<unsigned char> (*c));
        frame();
    }

    void key (int index)
    {
        imgui.input().pressKey (index);
        frame();
        imgui.input().releaseKey (index);
        frame();
    }

    std::vector<ui::ModuleListItem> listFor (std::string_view search) { return ui::buildModuleList (ui::moduleListSourcesOf (host), search, {}); }

    // The rows live in the results child of the content child.
    static ImGuiWindow* resultsWindow()
    {
        for (auto* window : ImGui::GetCurrentContext()->Windows)
            if (std::string_view (window->Name).find ("##module-results") != std::string_view::npos)
                return window;
        return nullptr;
    }

    FakeGraphCanvasHost host;
    ImGuiHeadless imgui { { 1000.0f, 800.0f } };
    ui::CanvasModuleBrowserState state;
    ui::CanvasDeferredRequests requests { [] (std::function<void()>) {} };
    juce::Point<float> opening { 480.0f, 360.0f };
    bool indexing = false;
};

TEST_F (CanvasModuleBrowserFrameTest, ItListsEveryAddableCatalogueModuleAndTheViewsFilterRemovesTypes)
{
    std::size_t addable = 0;
    std::string someType;
    for (const auto& category : Quorvane::Nimbrel::Presets::getModuleCatalog().categories())
        for (const auto& module : category.modules)
            if (Quorvane::Nimbrel::Processors::isProcessorTypeRegistered (module.className))
            {
                ++addable;
                someType = module.className;
            }
    ASSERT_GT (addable, 10u);
    EXPECT_EQ (listFor ("").size(), addable);

    host.refusedModuleTypes = { someType };
    EXPECT_EQ (listFor ("").size(), addable - 1) << "the shown graph does not take " << someType;
}

TEST_F (CanvasModuleBrowserFrameTest, TypingFiltersAndReturnCreatesTheSelectedModuleWhereTheBrowserWasOpened)
{
    frame();
    frame();
    EXPECT_TRUE (state.rect.hasArea());
    type ("delay");
    EXPECT_STREQ (state.search.data(), "delay");
    const auto matches = listFor ("delay");
    ASSERT_GE (matches.size(), 2u);
    EXPECT_EQ (state.selection, 0) << "typing selects the first row";

    key (browserDownKey);
    EXPECT_EQ (state.selection, 1);
    key (browserUpKey);
    key (browserUpKey);
    EXPECT_EQ (state.selection, 0) << "held at the first row";
    key (browserDownKey);

    imgui.input().pressKey (browserEnterKey);
    EXPECT_FALSE (frame()) << "Return closes the browser";
    imgui.input().releaseKey (browserEnterKey);

    const auto created = requests.getPendingModuleCreate();
    ASSERT_TRUE (created.has_value());
    EXPECT_EQ (created->typeName, matches[1].entry->className);
    EXPECT_EQ (created->graphPosition, opening);
    EXPECT_FALSE (state.open);
    EXPECT_EQ (state.search[0], 0) << "closing forgets the search";
    EXPECT_FALSE (state.rect.hasArea());
}

TEST_F (CanvasModuleBrowserFrameTest, HoveringSelectsARowAndAClickQueuesOneCreationAndClosesAtOnce)
{
    frame();
    frame();
    type ("delay");
    const auto matches = listFor ("delay");
    ASSERT_GE (matches.size(), 3u);

    auto* results = resultsWindow();
    ASSERT_NE (results, nullptr);
    const auto rowId = ImHashStr ("##module-row", 0, ImHashStr (("processor:" + matches[2].entry->className).c_str(), 0, results->ID));
    std::optional<ImVec2> row;
    for (float y = results->Pos.y; ! row && y < results->Pos.y + results->Size.y; y += 3.0f)
    {
        imgui.setPointer ({ results->Pos.x + 40.0f, y });
        frame();
        if (ImGui::GetCurrentContext()->HoveredId == rowId)
            row = ImVec2 { results->Pos.x + 40.0f, y };
    }
    ASSERT_TRUE (row.has_value());
    EXPECT_EQ (state.selection, 2) << "hovering selects the row";

    imgui.input().pressButton (0);
    frame();
    imgui.input().releaseButton (0);
    EXPECT_FALSE (frame()) << "closed in the frame of the click";
    const auto created = requests.getPendingModuleCreate();
    ASSERT_TRUE (created.has_value());
    EXPECT_EQ (created->typeName, matches[2].entry->className);
    EXPECT_EQ (created->graphPosition, opening);
}

// The browser opens where the pointer rests, so a row lies under it. Typing, the arrows and Return
// act on the row they show, whatever row rests under the pointer; moving the pointer selects again.
TEST_F (CanvasModuleBrowserFrameTest, ARowUnderTheRestingPointerLeavesTheKeysSelectionAlone)
{
    frame();
    auto* results = resultsWindow();
    ASSERT_NE (results, nullptr);
    const ImVec2 resting { results->Pos.x + 40.0f, results->Pos.y + 150.0f };
    imgui.setPointer (resting);
    frame();
    frame();
    ASSERT_NE (ImGui::GetCurrentContext()->HoveredId, 0u) << "a row lies under the pointer";

    type ("gain");
    const auto matches = listFor ("gain");
    ASSERT_GE (matches.size(), 3u);
    frame();
    frame();
    EXPECT_EQ (state.selection, 0) << "the first match stays selected under a resting pointer";

    key (browserDownKey);
    key (browserDownKey);
    frame();
    EXPECT_EQ (state.selection, 2) << "the arrows move the selection";

    imgui.input().pressKey (browserEnterKey);
    EXPECT_FALSE (frame());
    imgui.input().releaseKey (browserEnterKey);
    const auto created = requests.getPendingModuleCreate();
    ASSERT_TRUE (created.has_value());
    EXPECT_EQ (created->typeName, matches[2].entry->className) << "Return adds the row the keys selected";

    // Opened again under the same resting pointer, typing selects the first row; a move of the
    // pointer then selects the row it comes to, and Return adds that one.
    requests.flushAll();
    ui::openModuleBrowser (state, { 200.0f, 150.0f }, opening);
    frame();
    frame();
    type ("gain");
    frame();
    EXPECT_EQ (state.selection, 0);
    imgui.setPointer ({ resting.x, resting.y + 2.0f });
    frame();
    const auto hovered = state.selection;
    EXPECT_GT (hovered, 0) << "the moved pointer selected the row under it";
    frame();
    EXPECT_EQ (state.selection, hovered);
    imgui.input().pressKey (browserEnterKey);
    EXPECT_FALSE (frame());
    imgui.input().releaseKey (browserEnterKey);
    ASSERT_TRUE (requests.getPendingModuleCreate().has_value());
    EXPECT_EQ (requests.getPendingModuleCreate()->typeName, matches[static_cast<std::size_t> (hovered)].entry->className);
}

TEST_F (CanvasModuleBrowserFrameTest, NoMatchAndEscapeCreateNothing)
{
    frame();
    frame();
    type ("zzqqxxj");
    key (browserEnterKey);
    EXPECT_TRUE (state.open) << "Return on an empty list does nothing";
    EXPECT_FALSE (requests.getPendingModuleCreate().has_value());

    imgui.input().pressKey (browserEscapeKey);
    EXPECT_FALSE (frame());
    EXPECT_FALSE (state.open);
    EXPECT_FALSE (requests.getPendingModuleCreate().has_value());
}

TEST_F (CanvasModuleBrowserFrameTest, ALongOrMalformedSearchTextIsHarmless)
{
    indexing = true;
    // Bytes that are no UTF-8 at all, up to the field's end.
    for (std::size_t i = 0; i + 1 < state.search.size(); ++i)
        state.search[i] = static_cast<char> (i % 2 == 0 ? 0xC3 : 0xFF);
    state.focusSearch = false;
    EXPECT_TRUE (frame());
    EXPECT_TRUE (frame());

    // A thousand characters typed: the field keeps what fits, the list answers.
    ui::openModuleBrowser (state, { 200.0f, 150.0f }, opening);
    frame();
    frame();
    std::string thousand (1000, 'e');
    type (thousand.c_str());
    EXPECT_LT (std::strlen (state.search.data()), state.search.size());
    EXPECT_TRUE (frame());
}

} // namespace
} // namespace nimbrel::test
