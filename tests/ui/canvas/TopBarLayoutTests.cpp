// The canvas top bar's layout at a wide, a middle and a narrow width, with and without variants.

#include "ui/canvas/TopBarLayout.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace
{
namespace ui = Quorvane::Nimbrel::UI;

// Checks the top bar's geometry and its title fitting by exact numbers, without drawing anything.
// layoutFor() turns a width and two switches into the input of the layout function, with a bar 54
// high and a right limit 10 px inside its end. The tests then follow the items from the left end
// and from the right limit to where the two sides meet. The title test supplies its own text
// measure, so its results do not depend on a font.
ui::TopBarLayout layoutFor (float width, bool variants, bool editGraph)
{
    ui::TopBarLayoutInput input;
    input.bar = { 0.0f, 0.0f, width, 54.0f };
    // Held at zero for bars narrower than 10 px: a width of 5 gives 0 and not -5.
    input.rightLimit = std::max (width - 10.0f, 0.0f);
    input.hasVariantSelector = variants;
    input.isEditGraphView = editGraph;
    return ui::computeTopBarLayout (input);
}

TEST (CanvasTopBarLayout, WideBarInTheGraphViewWithVariants)
{
    const auto layout = layoutFor (1200.0f, true, true);
    EXPECT_FLOAT_EQ (layout.centreY, 27.0f);
    EXPECT_EQ (layout.menuButton, (ui::CanvasRect { 10.0f, 11.0f, 80.0f, 32.0f }));
    // The group starts 6 px after the menu button and ends at 401. The dock toggle follows 4 px
    // later at 405, and another 4 px after it the left end is 405 + 30 + 4 = 439.
    EXPECT_EQ (layout.titleGroup, (ui::CanvasRect { 96.0f, 0.0f, 305.0f, 54.0f }));
    EXPECT_EQ (layout.dockToggle, (ui::CanvasRect { 405.0f, 12.0f, 30.0f, 30.0f }));
    EXPECT_FLOAT_EQ (layout.leftEnd, 439.0f);
    // The right limit is 1190, and the right cluster takes 315 px from it: 1190 - 315 = 875.
    EXPECT_FLOAT_EQ (layout.rightClusterLeft, 875.0f);
    EXPECT_FLOAT_EQ (layout.toolbarRight - layout.leftEnd, 436.0f) << "12 toolbar slots";
    EXPECT_TRUE (layout.showsTitleGroup());
    EXPECT_TRUE (layout.showsToolbar());

    // The first button is 12 px inside the cluster, 875 + 12, and the others follow at steps of
    // 36, a 30 px button and a 6 px gap.
    const float viewModeX[] = { 887.0f, 923.0f, 959.0f, 995.0f };
    for (size_t i = 0; i < 4; ++i)
        EXPECT_EQ (layout.viewModeButtons[i], (ui::CanvasRect { viewModeX[i], 12.0f, 30.0f, 30.0f })) << i;
    EXPECT_EQ (layout.killDspButton, (ui::CanvasRect { 1037.0f, 12.0f, 30.0f, 30.0f }));
    EXPECT_EQ (layout.bypassButton, (ui::CanvasRect { 1081.0f, 12.0f, 30.0f, 30.0f }));
    // At 34 px it is taller than the buttons, so centring it on 27 puts its top at 10 where theirs
    // is 12.
    EXPECT_EQ (layout.mixKnob, (ui::CanvasRect { 1117.0f, 10.0f, 34.0f, 34.0f }));
    EXPECT_EQ (layout.mixLabel, (ui::CanvasRect { 1152.0f, 11.0f, 34.0f, 32.0f }));
}

TEST (CanvasTopBarLayout, MiddleWidthOutsideTheGraphViewWithoutVariants)
{
    const auto layout = layoutFor (700.0f, false, false);
    EXPECT_FALSE (layout.dockToggle.hasArea()) << "no dock toggle outside the graph view";
    // Without variants the group is 165 px wide instead of 305. It ends at 96 + 165 = 261, and
    // with no dock toggle the left end comes 4 px later.
    EXPECT_FLOAT_EQ (layout.titleGroup.width, 165.0f);
    EXPECT_FLOAT_EQ (layout.leftEnd, 265.0f);
    EXPECT_FLOAT_EQ (layout.rightClusterLeft, 375.0f);
    EXPECT_FLOAT_EQ (layout.toolbarRight, 375.0f);
    EXPECT_TRUE (layout.showsToolbar()) << "110 px: three slots";
    EXPECT_TRUE (layout.showsTitleGroup());
}

TEST (CanvasTopBarLayout, NarrowBarsDropTheToolbarThenTheTitleGroup)
{
    const auto noToolbar = layoutFor (600.0f, true, false);   // left end 405, right cluster at 275
    // The cluster begins at 275, left of the left end at 405, so the toolbar's right edge is held
    // at its left one and its width is zero, not negative.
    EXPECT_FLOAT_EQ (noToolbar.toolbarRight, noToolbar.leftEnd) << "the toolbar never runs backwards";
    EXPECT_FALSE (noToolbar.showsToolbar());
    EXPECT_FALSE (noToolbar.showsTitleGroup()) << "the title group ends past R - 315";

    // The width is 726, so the right limit is 716 and 716 - 315 = 401, just where the title group
    // ends. One pixel less would hide it.
    const auto justFits = layoutFor (401.0f + 315.0f + 10.0f, true, false);
    EXPECT_TRUE (justFits.showsTitleGroup()) << "ending exactly at R - 315 still shows";

    const auto tiny = layoutFor (5.0f, false, true);
    // With the right limit held at 0 the cluster starts at -315 and the first button 12 px further
    // on. A limit of -5 would give -308.
    EXPECT_FLOAT_EQ (tiny.viewModeButtons[0].x, -303.0f) << "the right limit never passes the bar's left";
    EXPECT_FALSE (tiny.showsTitleGroup());
}

} // namespace

namespace
{
TEST (CanvasTopBarTitle, ALongTitleKeepsItsStartAndEndsWithEllipsisWhileAShortOneStaysWhole)
{
    // Ten pixels a code point at the font's size; at the smallest size, 7.6.
    const auto measure = [] (std::string_view text)
    {
        // Counts the bytes that do not continue a UTF-8 sequence, so a two-byte "Ä" measures 10 px
        // like any ASCII letter.
        return 10.0f * static_cast<float> (std::count_if (text.begin(), text.end(), [] (char c) { return (static_cast<unsigned char> (c) & 0xc0) != 0x80; }));
    };
    const std::string title = "Cathedral Reverb for Vocal Ensembles";

    // At 7.6 px a code point, 150 px hold 19, which is "Cathedral Reverb" and three dots. 32 px
    // hold four, one letter and the dots; 20 px hold two, too few even for the dots, so nothing is
    // shown.
    struct Case { float width; const char* shown; };
    for (const auto& [width, shown] : { Case { 400.0f, "Cathedral Reverb for Vocal Ensembles" },   // 360 px at full size
                                        Case { 274.0f, "Cathedral Reverb for Vocal Ensembles" },   // 273.6 px at the smallest
                                        Case { 150.0f, "Cathedral Reverb..." },
                                        Case { 32.0f, "C..." },
                                        Case { 20.0f, "" } })
    {
        const auto fitted = ui::fitTopBarTitle (title, width, measure);
        EXPECT_EQ (fitted, shown) << width;
        // What is shown fits the band at the smallest size: nothing is cut by the clip.
        EXPECT_LE (measure (fitted) * ui::topBarTitleMinimumScale, width) << width;
    }

    // Code points are never split: each of these is two bytes.
    EXPECT_EQ (ui::fitTopBarTitle ("ÄÖÜÄÖÜÄÖÜÄÖÜ", 50.0f, measure), "ÄÖÜ...");
}
} // namespace
