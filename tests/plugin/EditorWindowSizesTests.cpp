// The editor window's size rules: the window's limits, fitting a front-panel canvas, the size
// slot of each view mode and what the processor meters for each view.

#include "documents/FrontPanelState.h"
#include "ui/editor/EditorWindowSizes.h"

#include <gtest/gtest.h>

#include <limits>

namespace
{

namespace editor = Quorvane::Nimbrel::Plugin;
namespace ser = Quorvane::Nimbrel::Serialization;
using Quorvane::Nimbrel::UI::EditorViewMode;

// Each axis has its own range, width 800 to 8192 and height 100 to 8192: 10000 x 50 becomes 8192 x
// 100, and -5 x 9000 becomes 800 x 8192.
TEST (EditorWindowSizes, RequestsAreKeptWithinWhatTheWindowAllows)
{
    struct Case
    {
        editor::EditorWindowSize requested, expected;
    };

    for (const auto& c : { Case { { 10000, 50 }, { 8192, 100 } },
                           Case { { 700, 400 }, { 800, 400 } },   // the processor's default last size
                           Case { { 1200, 700 }, { 1200, 700 } },
                           Case { { -5, 9000 }, { 800, 8192 } } })
        EXPECT_EQ (editor::clampEditorWindowSize (c.requested), c.expected) << c.requested.width << " x " << c.requested.height;
}

// The canvas is limited first, to 320 to 4096 wide and 220 to 4096 high, then 54 is added to the
// height for the top bar: 300 x 100 gives 320 x 274. Fractions round to the nearest whole number,
// so 600.6 becomes 601 and the height 655.
TEST (EditorWindowSizes, AFittedWindowShowsTheCanvasUnderTheTopBar)
{
    // Each axis falls back by itself: -inf x 5000 takes the default width of 900, while its height
    // still goes through the limit, 4096 + 54 = 4150.
    constexpr auto nan = std::numeric_limits<float>::quiet_NaN();
    constexpr auto inf = std::numeric_limits<float>::infinity();

    struct Case
    {
        float width, height;
        // The two differ only for the 300 x 100 canvas, where the window's minimum width lifts 320
        // to 800.
        editor::EditorWindowSize fitted, shown;   // before and after the window's limits
    };

    const Case cases[] = {
        { 900.0f, 520.0f, { 900, 574 }, { 900, 574 } },
        { 300.0f, 100.0f, { 320, 274 }, { 800, 274 } },
        { 5000.0f, 5000.0f, { 4096, 4150 }, { 4096, 4150 } },
        { nan, inf, { 900, 574 }, { 900, 574 } },   // not finite: the default 900 x 520 canvas
        { -inf, 5000.0f, { 900, 4150 }, { 900, 4150 } },
        { 1000.4f, 600.6f, { 1000, 655 }, { 1000, 655 } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << c.width << " x " << c.height);
        const auto fitted = editor::frontPanelFitSize (c.width, c.height);
        EXPECT_EQ (fitted, c.fitted);
        EXPECT_EQ (editor::clampEditorWindowSize (fitted), c.shown);
    }
}

TEST (EditorWindowSizes, EachModeHasItsSlotAndThePresetBrowserItsRoom)
{
    EXPECT_EQ (editor::editorSizeSlot (EditorViewMode::operate), 0);
    EXPECT_EQ (editor::editorSizeSlot (EditorViewMode::layout), 1);
    EXPECT_EQ (editor::editorSizeSlot (EditorViewMode::editGraph), 2);
    EXPECT_EQ (editor::editorSizeSlot (EditorViewMode::presetBrowser), 3);
    // 9 matches none of the modes above and falls back to the slot of operate.
    EXPECT_EQ (editor::editorSizeSlot (static_cast<EditorViewMode> (9)), 0);

    // Each side is raised to at least 980 x 620 and a larger one is kept: 1200 stays, 500 becomes
    // 620.
    EXPECT_EQ (editor::presetBrowserSizeFrom ({ 1200, 500 }), (editor::EditorWindowSize { 1200, 620 }));
    EXPECT_EQ (editor::presetBrowserSizeFrom ({ 800, 400 }), (editor::EditorWindowSize { 980, 620 }));
    // One side at zero or below is enough for the size to count as not set.
    EXPECT_FALSE ((editor::EditorWindowSize { 0, 400 }).isSet());
    EXPECT_FALSE ((editor::EditorWindowSize { 400, -1 }).isSet());
}

// For operate and layout the meters on the active page decide, not the flag: true still gives 0 on
// "main", and false gives 1 on "second". For editGraph, with the same panel, the flag decides
// between 2 and 0.
TEST (EditorWindowSizes, FrontPanelModesMeterOnlyForMetersOnTheActivePage)
{
    ser::FrontPanelState panel;
    panel.activePageId = "main";
    ser::FrontPanelItem knob;
    knob.pageId = "main";
    ser::FrontPanelItem meter;
    meter.pageId = "second";
    meter.kind = ser::FrontPanelItemKind::outputMeter;
    panel.items = { knob, meter };

    EXPECT_EQ (editor::meteringModeFor (EditorViewMode::operate, true, &panel), 0);
    panel.activePageId = "second";
    EXPECT_EQ (editor::meteringModeFor (EditorViewMode::operate, false, &panel), 1);
    EXPECT_EQ (editor::meteringModeFor (EditorViewMode::layout, false, &panel), 1);
    // The panel holds its own copies of the items, so the kind has to change in items[1]; changing
    // the local meter would not reach it.
    panel.items[1].kind = ser::FrontPanelItemKind::inputMeter;
    EXPECT_EQ (editor::meteringModeFor (EditorViewMode::operate, false, &panel), 1);

    EXPECT_EQ (editor::meteringModeFor (EditorViewMode::operate, true, nullptr), 0);
    EXPECT_EQ (editor::meteringModeFor (EditorViewMode::editGraph, true, &panel), 2);
    EXPECT_EQ (editor::meteringModeFor (EditorViewMode::editGraph, false, &panel), 0);
    EXPECT_EQ (editor::meteringModeFor (EditorViewMode::presetBrowser, true, &panel), 0);
}

} // namespace
