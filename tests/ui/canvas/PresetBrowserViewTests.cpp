// The preset browser as drawn in a headless ImGui frame: arrow keys step and load without
// wrapping, clicks load patches but only select submodules, a double click on a submodule loads
// it and leaves, the search field's clear button, and a library far larger than any real one.

#include "canvas/ImGuiHeadless.h"
#include "documents/FrontPanelState.h"
#include "ui/canvas/CanvasNavigationKeys.h"
#include "ui/canvas/PresetBrowserView.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

namespace
{
namespace ui = Quorvane::Nimbrel::UI;
namespace presets = Quorvane::Nimbrel::Presets;
namespace ser = Quorvane::Nimbrel::Serialization;
using Quorvane::Nimbrel::Testing::ImGuiHeadless;

// Drives the preset browser view through headless ImGui frames with injected pointer and key
// input. The fixture's use() puts a preset list into a stub index that merely counts requests,
// builds a model over it and hands that model to the view; frame() then draws the view with
// callbacks that append to `loads` and count `closes`. Row rectangles come from the last frame
// drawn, so a test draws once before it aims at a row. Model, view, `loads` and `closes` last for
// the whole test, so what one step leaves behind is the start of the next.
struct ViewTestIndex final : presets::PresetIndexSource
{
    void requestIndexing() override { ++indexingRequests; }
    void requestRescan() override { ++rescans; }
    presets::PresetIndexSnapshot getSnapshot() const override { return snapshot; }
    presets::PresetIndexSnapshot snapshot;
    int indexingRequests = 0;
    int rescans = 0;
};

// The id also serves as patch id and resource name stem, so "a" gives "a_d00iri". `kind` stays at
// its default, which viewSubmodule overwrites to get the other sort of row.
presets::PresetRecord viewPatch (std::string id, std::string title)
{
    presets::PresetRecord r;
    r.id = id;
    r.patchId = id;
    r.title = std::move (title);
    r.source = presets::PresetSource::Factory;
    r.sourceLabel = "Factory";
    r.resourceName = id + "_d00iri";
    return r;
}

presets::PresetRecord viewSubmodule (std::string id, std::string title)
{
    auto r = viewPatch (std::move (id), std::move (title));
    r.kind = presets::PresetKind::Submodule;
    return r;
}

class PresetBrowserViewTest : public ::testing::Test
{
protected:
    // The tests aim at fixed points and limits that follow from 1000 by 600, such as x = 1000 - 60
    // for "Rescan" and y < 600 for a row in view. Another size means changing those too.
    explicit PresetBrowserViewTest (ImVec2 display = { 1000.0f, 600.0f }) : imgui (display) {}

    void SetUp() override
    {
        // ImGui finds its navigation keys through the KeyMap of the current context, so this must
        // follow the construction of `imgui`. The key indices pressed by the tests are the
        // ImGuiKey values themselves.
        ui::mapCanvasNavigationKeys (ImGui::GetIO());
        // Escape reaches the canvas's frames with the typed keys, on an index of its own.
        ImGui::GetIO().KeyMap[ImGuiKey_Escape] = ImGuiKey_Escape;
        // Listed by title: the submodule between the first two patches.
        use ({ viewPatch ("a", "A Alpha"), viewSubmodule ("s", "B Sub"), viewPatch ("b", "C Beta"), viewPatch ("c", "D Gamma") });
    }

    // Can be called again within a test to swap the library, as the missing-file tests do. The
    // view object stays, and with it whatever it remembers from earlier frames; `loads` and
    // `closes` are not reset either.
    void use (presets::PresetList list)
    {
        index = std::make_shared<ViewTestIndex>();
        index->snapshot.presets = std::make_shared<const presets::PresetList> (std::move (list));
        index->snapshot.generation = 1;
        index->snapshot.ready = true;
        // The snapshot has to be complete before this point, because the model is built over the
        // index and refreshed from it on the next line.
        model = std::make_unique<presets::PresetBrowserModel> (index);
        model->refreshSnapshot();
        // The view holds a plain pointer. Assigning the new model destroyed the former one, so the
        // pointer has to be moved on before another frame is drawn.
        view.model = model.get();
    }

    // Both callbacks only record: `loads` keeps the ids in the order they were asked for, so a
    // test can check the number and the order of loads at once.
    void frame()
    {
        imgui.frame ([&] (ImDrawList&) {
            view.draw ([this] (const presets::PresetRecord& r) { loads.push_back (r.id); }, [this] { ++closes; });
        });
    }

    // A key press in one frame, released in the next; the pointer rests over the list.
    void pressKey (ImGuiKey_ key)
    {
        // The rectangle is that of the previous frame. Tests that need the pointer away from the
        // list press and release the key themselves instead of calling this.
        imgui.setPointer (rowCentre (0));
        imgui.input().pressKey (static_cast<int> (key));
        frame();
        imgui.input().releaseKey (static_cast<int> (key));
        frame();
    }

    // `row` counts the rows laid out in the last frame, not the presets of the library. For a row
    // that was not laid out, or before the first frame, a fixed point is returned instead of
    // reading past the end.
    ImVec2 rowCentre (std::size_t row) const
    {
        if (row >= view.rowRects.size())
            return { 500.0f, 100.0f };
        const auto& r = view.rowRects[row];
        return { r.x + r.width * 0.5f, r.y + r.height * 0.5f };
    }

    // Press and release fall into separate frames, so the view sees the button go down and come
    // up. The pointer stays at `at`, which lets a test turn this click into a double click by
    // pressing again at once.
    void click (ImVec2 at)
    {
        imgui.setPointer (at);
        imgui.input().pressButton (0);
        frame();
        imgui.input().releaseButton (0);
        frame();
    }

    std::string selected() const { return model->selectedPresetId().value_or ("(none)"); }

    // Declared first, so the ImGui context exists before the other members are built and goes
    // after them. In the same way `view` is destroyed before the `model` it points to.
    ImGuiHeadless imgui;
    std::shared_ptr<ViewTestIndex> index;
    std::unique_ptr<presets::PresetBrowserModel> model;
    ui::PresetBrowserView view;
    std::vector<std::string> loads;
    int closes = 0;
};

TEST_F (PresetBrowserViewTest, DownAndUpStepThroughLoadablePatchesAndStopAtBothEnds)
{
    // The first frame fills `rowRects`. The order is a, s, b, c, by title and not by id, so index
    // 1 is the submodule.
    frame();
    ASSERT_EQ (view.rowRects.size(), 4u);
    ASSERT_EQ (selected(), "a") << "the model starts on the first row";

    pressKey (ImGuiKey_DownArrow);
    EXPECT_EQ (selected(), "b") << "the submodule is not stepped onto";
    pressKey (ImGuiKey_DownArrow);
    EXPECT_EQ (selected(), "c");
    // The selection is already on the last patch, so this press must neither move it nor add a
    // third load.
    pressKey (ImGuiKey_DownArrow);
    EXPECT_EQ (selected(), "c") << "no wrap at the end";
    EXPECT_EQ (loads, (std::vector<std::string> { "b", "c" })) << "each step loads, the refused one does not";

    pressKey (ImGuiKey_UpArrow);
    pressKey (ImGuiKey_UpArrow);
    // From "c" the first two presses reach "b" and "a"; the third has nowhere to go and leaves no
    // entry in `loads`.
    pressKey (ImGuiKey_UpArrow);
    EXPECT_EQ (selected(), "a") << "no wrap at the start";
    EXPECT_EQ (loads, (std::vector<std::string> { "b", "c", "b", "a" }));
}

TEST_F (PresetBrowserViewTest, FromASelectedSubmoduleDownTakesTheFirstPatchAndUpTheLast)
{
    // The submodule lies between "a" and "b", so stepping to its neighbours would give "b" for
    // Down and "a" for Up. The expected values tell that apart from starting at the ends of the
    // patch list.
    for (const auto& [key, expected] : { std::pair { ImGuiKey_DownArrow, "a" }, std::pair { ImGuiKey_UpArrow, "c" } })
    {
        // Both passes share one model, so the submodule is selected again and the loads are
        // emptied before each key.
        model->setSelectedPresetId ("s");
        loads.clear();
        frame();
        pressKey (key);
        EXPECT_EQ (selected(), expected);
        EXPECT_EQ (loads, (std::vector<std::string> { expected }));
    }
}

TEST_F (PresetBrowserViewTest, ArrowKeysOutsideTheListDoNothing)
{
    frame();
    imgui.setPointer ({ 5.0f, 590.0f });   // below the panes, nothing focused
    // Pressed by hand, because pressKey would first move the pointer onto a row and so into the
    // list.
    imgui.input().pressKey (ImGuiKey_DownArrow);
    frame();
    imgui.input().releaseKey (ImGuiKey_DownArrow);
    frame();
    EXPECT_EQ (selected(), "a");
    EXPECT_TRUE (loads.empty());
}

TEST_F (PresetBrowserViewTest, ArrowKeysStepWhileTheSearchFieldHasTheKeysAsAfterOpening)
{
    view.markOpened();
    frame();
    // The focus asked for by markOpened takes hold a frame after the field is first drawn, so one
    // frame would not be enough for the check below.
    frame();
    ASSERT_TRUE (ImGui::IsAnyItemActive()) << "the search field has the keyboard";

    // The pointer is nowhere near the list, and no row was clicked.
    for (const auto key : { ImGuiKey_DownArrow, ImGuiKey_DownArrow, ImGuiKey_UpArrow })
    {
        // The pointer is kept off the list for each press, so the steps can only come from the
        // search field having the keyboard. From "a" they run b, c and back to b.
        imgui.setPointer ({ 5.0f, 590.0f });
        imgui.input().pressKey (key);
        frame();
        imgui.input().releaseKey (key);
        frame();
    }
    EXPECT_EQ (loads, (std::vector<std::string> { "b", "c", "b" }));
    EXPECT_EQ (selected(), "b");
    EXPECT_TRUE (ImGui::IsAnyItemActive()) << "the field keeps the keys for more typing";
}

TEST_F (PresetBrowserViewTest, AClickLoadsAPatchButOnlySelectsASubmoduleWhichADoubleClickLoadsAndLeaves)
{
    frame();
    click (rowCentre (2));
    EXPECT_EQ (selected(), "b");
    EXPECT_EQ (loads, (std::vector<std::string> { "b" }));

    // This press follows the previous click at once but on another row, so it counts as a first
    // click. That is why one load and no close are expected.
    click (rowCentre (1));
    EXPECT_EQ (selected(), "s");
    EXPECT_EQ (loads.size(), 1u) << "a submodule is only selected by one click";
    EXPECT_EQ (closes, 0);

    // The second click of a double click, while the first still counts.
    imgui.input().pressButton (0);
    // The pointer has not moved and no idle frame went by, so ImGui counts this press as the
    // second one of a double click.
    frame();
    imgui.input().releaseButton (0);
    frame();
    EXPECT_EQ (loads, (std::vector<std::string> { "b", "s" }));
    EXPECT_EQ (closes, 1);
}

TEST_F (PresetBrowserViewTest, ADoubleClickOnAPatchLoadsItOnceAndLeaves)
{
    frame();
    // The first click already loads the patch. The second press then has only to close the
    // browser, which is why one load and one close are expected together.
    click (rowCentre (2));
    imgui.input().pressButton (0);
    frame();
    imgui.input().releaseButton (0);
    frame();
    EXPECT_EQ (loads, (std::vector<std::string> { "b" })) << "the second click's release does not load it again";
    EXPECT_EQ (closes, 1);

    // ImGui starts counting afresh after a double click, so this third press is a first click
    // again although no time was left in between.
    click (rowCentre (2));
    EXPECT_EQ (loads, (std::vector<std::string> { "b", "b" })) << "a later click loads as any click does";
}

TEST_F (PresetBrowserViewTest, APresetWhoseFileWentAwayIsSelectedButNeverLoaded)
{
    auto gone = viewPatch ("g", "Gone");
    gone.source = presets::PresetSource::User;
    // Without a resource name and with the source set to User, the file named on the next line is
    // what the preset depends on, and no such file is created here.
    gone.resourceName.clear();
    gone.file = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("never-there.d00iri");
    use ({ viewPatch ("a", "Alpha"), gone });
    frame();
    ASSERT_EQ (view.rowRects.size(), 2u);
    click (rowCentre (1));
    EXPECT_EQ (selected(), "g");
    EXPECT_TRUE (loads.empty());
    // The selection "g" is not among the loadable presets, so there is no place to step from. Up
    // then takes the last loadable one, which here is also the only one, "a".
    pressKey (ImGuiKey_UpArrow);
    EXPECT_EQ (selected(), "a") << "from a selection that cannot load, Up takes the last loadable one";
    EXPECT_EQ (loads, (std::vector<std::string> { "a" }));
}

// Measured before: a double click on a patch whose file was gone closed the browser with nothing
// loaded and nothing said (its first click had loaded nothing), and one on such a submodule did
// nothing at all.
TEST_F (PresetBrowserViewTest, ADoubleClickOnAPresetWhoseFileWentAwaySaysSoAndStays)
{
    std::vector<std::string> notices;
    // Set once for both passes, since use() keeps the view. The callback refers to the local
    // `notices`, so no frame may be drawn after this test body ends.
    view.reportCannotLoad = [&notices] (const std::string& text) { notices.push_back (text); };
    const auto missing = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("never-there.d00iri");

    // The two kinds behave differently on a single click, a patch tries to load and a submodule is
    // only selected, yet the double click must end the same way for both.
    for (const auto kind : { presets::PresetKind::Submodule, presets::PresetKind::Patch })
    {
        SCOPED_TRACE (kind == presets::PresetKind::Patch ? "patch" : "submodule");
        auto gone = viewPatch ("g", "Gone");
        gone.kind = kind;
        gone.source = presets::PresetSource::User;
        gone.resourceName.clear();
        gone.file = missing;
        use ({ viewPatch ("a", "Alpha"), gone });
        loads.clear();
        notices.clear();
        closes = 0;
        // Both passes click the same spot. Without the idle frames the first click of the second
        // pass could count as the second half of a double click.
        for (int idle = 0; idle < 60; ++idle)   // past the double-click time of the pass before
            frame();
        ASSERT_EQ (view.rowRects.size(), 2u);

        click (rowCentre (1));
        imgui.input().pressButton (0);
        frame();
        imgui.input().releaseButton (0);
        frame();
        EXPECT_TRUE (loads.empty());
        EXPECT_EQ (closes, 0) << "the browser stays open";
        EXPECT_EQ (selected(), "g");
        // Two clicks give one notice in total. It names the title and the bare file name, not the
        // id "g" or the full path, so the text does not depend on where the temporary directory
        // is.
        EXPECT_EQ (notices, (std::vector<std::string> { "\"Gone\" was not loaded: its file never-there.d00iri is no longer there." }));
    }
}

TEST_F (PresetBrowserViewTest, TheClearButtonEmptiesTheSearchRefiltersAndAsksForTheFocus)
{
    std::strcpy (view.searchText, "alp");
    // The view's text buffer and the model's filter are separate copies, so the test sets both to
    // the state that typing would have left. "alp" matches "A Alpha" alone.
    model->setSearchText ("alp");
    frame();
    frame();
    ASSERT_EQ (view.rowRects.size(), 1u);
    view.focusSearchRequested = false;

    // The clear button sits at the right end of the search field, at the top of the window.
    const auto fieldRight = 1000.0f - 110.0f - ImGui::GetStyle().WindowPadding.x;
    bool cleared = false;
    // The test probes for the button instead of knowing its rectangle. With a window padding of 8
    // the field ends at 882, so the clicks go to 878, 874 and on down to 854, and stop at the
    // first that empties the text.
    for (float x = fieldRight - 4.0f; x > fieldRight - 30.0f && ! cleared; x -= 4.0f)
    {
        click ({ x, 16.0f });
        cleared = view.searchText[0] == '\0';
    }
    EXPECT_TRUE (cleared);
    EXPECT_EQ (model->searchText(), "");
    // The row rectangles still belong to the filtered list until another frame is drawn.
    frame();
    EXPECT_EQ (view.rowRects.size(), 4u);
}

TEST_F (PresetBrowserViewTest, EscapeLeavesTheBrowserButFirstLetsGoOfTheSearchField)
{
    view.focusSearchRequested = true;
    frame();
    frame();
    ASSERT_TRUE (ImGui::IsAnyItemActive()) << "the search field has the keyboard";
    // pressKey moves the pointer over the list but does not click, so the field still has the
    // keyboard and takes this first Escape. Only the second one reaches the browser.
    pressKey (ImGuiKey_Escape);
    EXPECT_EQ (closes, 0);
    pressKey (ImGuiKey_Escape);
    EXPECT_EQ (closes, 1);
    EXPECT_TRUE (loads.empty());
}

TEST_F (PresetBrowserViewTest, RescanAsksTheIndexForANewPass)
{
    frame();
    // Read after the first frame, so a rescan asked for on drawing would not be mistaken for the
    // click's.
    const auto before = index->rescans;
    // "Rescan" is right of the search field.
    click ({ 1000.0f - 60.0f, 14.0f });
    EXPECT_EQ (index->rescans, before + 1);
}

TEST_F (PresetBrowserViewTest, TenThousandPresetsWithThousandCharacterTitlesDrawAndStep)
{
    presets::PresetList many;
    many.reserve (10000);
    // The letter repeats after 26 presets, so p0 and p26 have equal titles, as do some 385 presets
    // for each letter. The position of a preset in the list therefore cannot be read from its
    // number.
    for (int i = 0; i < 10000; ++i)
        many.push_back (viewPatch ("p" + std::to_string (i), std::string (1000, static_cast<char> ('a' + i % 26))));
    use (std::move (many));

    frame();
    // The cost of a frame is what fits in the list, not what the library holds.
    const auto rowsInView = view.rowRects.size();
    EXPECT_GT (rowsInView, 10u);
    EXPECT_LT (rowsInView, 50u) << "only the rows in view are laid out";
    // The two vectors run in parallel: entry i of `rowListPositions` is the place in the whole
    // filtered list of the row drawn at `rowRects[i]`.
    ASSERT_EQ (view.rowListPositions.size(), rowsInView);
    EXPECT_EQ (view.rowListPositions.front(), 0u);
    // At four vertices a glyph, ten thousand titles of a thousand characters would come to 40
    // million, so the limit fails clearly if rows or text out of view were drawn.
    EXPECT_LT (ImGui::GetDrawData()->TotalVtxCount, 100000) << "the vertices of a screenful";

    // Maps a list position to an index into presets(). The test takes the expected ids from here,
    // as the second row need not be p1.
    const auto& visible = model->visibleIndices();
    const auto second = model->presets()[visible[1]].id;
    pressKey (ImGuiKey_DownArrow);
    EXPECT_EQ (selected(), second);
    EXPECT_EQ (loads, (std::vector<std::string> { second }));

    // Stepping past the last row in view lays the stepped-to row out and scrolls it into view.
    const auto steps = rowsInView + 5;
    for (std::size_t i = 1; i < steps; ++i)
        pressKey (ImGuiKey_DownArrow);
    EXPECT_EQ (selected(), model->presets()[visible[steps]].id);
    frame();
    const auto shown = std::find (view.rowListPositions.begin(), view.rowListPositions.end(), steps);
    ASSERT_NE (shown, view.rowListPositions.end()) << "the selected row is laid out";
    // The offset of the found entry carries over to `rowRects` because both vectors have the same
    // order.
    const auto& rect = view.rowRects[static_cast<std::size_t> (shown - view.rowListPositions.begin())];
    EXPECT_GT (rect.y, view.rowRects.front().y);
    EXPECT_LT (rect.y + rect.height, 600.0f) << "and lies inside the list";
    EXPECT_LT (view.rowRects.size(), 50u);
}

TEST_F (PresetBrowserViewTest, TheDetailsPaneShowsTheHoveredPresetOverTheSelection)
{
    frame();
    model->setSelectedPresetId ("a");
    // Row 3 is "c", while "a" stays selected, so the hovered id and the selected one can be told
    // apart.
    imgui.setPointer (rowCentre (3));
    frame();
    ASSERT_TRUE (view.hoveredPresetId.has_value());
    EXPECT_EQ (*view.hoveredPresetId, "c");
    imgui.setPointer ({ 5.0f, 590.0f });
    frame();
    EXPECT_FALSE (view.hoveredPresetId.has_value()) << "hover lasts one frame";
    // Hovering "c" has not moved the selection, so "a" is what remains once the pointer has left.
    ASSERT_NE (view.findSelectedPreset(), nullptr);
    EXPECT_EQ (view.findSelectedPreset()->title, "A Alpha");
}

TEST (PresetBrowserReturn, ItReturnsToEditGraphOrToAFrontPanelThatShowsSomething)
{
    ser::FrontPanelState shown;
    // A default item counts as visible; the hidden panel below differs from this one in that flag
    // alone, so the result turns on visibility and not on having items.
    shown.items.emplace_back();
    ser::FrontPanelState hidden;
    hidden.items.emplace_back().visible = false;

    struct Case
    {
        ui::EditorViewMode from;
        const ser::FrontPanelState* panel;
        ui::EditorViewMode expected;
    };
    // Operate is kept only with a panel that has something visible; a hidden item or a null panel
    // falls back to the graph. Coming from the browser itself also gives the graph, so leaving
    // cannot lead straight back into it.
    const Case cases[] = {
        { ui::EditorViewMode::editGraph, &shown, ui::EditorViewMode::editGraph },
        { ui::EditorViewMode::operate, &shown, ui::EditorViewMode::operate },
        { ui::EditorViewMode::layout, &shown, ui::EditorViewMode::layout },
        { ui::EditorViewMode::operate, &hidden, ui::EditorViewMode::editGraph },
        { ui::EditorViewMode::operate, nullptr, ui::EditorViewMode::editGraph },
        { ui::EditorViewMode::presetBrowser, &shown, ui::EditorViewMode::editGraph },
    };
    for (const auto& c : cases)
        EXPECT_EQ (ui::presetBrowserReturnViewMode (c.from, c.panel), c.expected) << static_cast<int> (c.from);
}

} // namespace
