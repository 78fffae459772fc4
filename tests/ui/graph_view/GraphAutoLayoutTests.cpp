// The column layout and the alignment on plain boxes and links, without components.

#include "ui/graph_view/GraphAutoLayout.h"

#include <gtest/gtest.h>

namespace nimbrel::test
{
namespace
{

namespace ui = Quorvane::Nimbrel::UI;
using Point = juce::Point<float>;

ui::LayoutBox layoutBox (float x, float y, float width = 100.0f, float height = 50.0f)
{
    return { { x, y }, width, height };
}

TEST (GraphAutoLayout, NothingToArrangeGivesNothingAndOneNodeGoesToTheMargin)
{
    EXPECT_TRUE (ui::arrangeInColumns ({}, {}).empty());

    const auto single = ui::arrangeInColumns ({ layoutBox (700, -300) }, {});
    ASSERT_EQ (single.size(), 1u);
    EXPECT_EQ (single[0], Point (40.0f, 40.0f));
}

TEST (GraphAutoLayout, AChainRunsLeftToRightCentredAgainstTheTallestColumn)
{
    // P -> Q -> R, placed out of order before; Q is the tallest.
    const std::vector<ui::LayoutBox> boxes { layoutBox (300, 0, 100, 50), layoutBox (500, 10, 80, 90), layoutBox (0, 20, 120, 60) };
    const auto placed = ui::arrangeInColumns (boxes, { { 0, 1 }, { 1, 2 } });

    EXPECT_EQ (placed[0], Point (40.0f, 60.0f));
    EXPECT_EQ (placed[1], Point (40.0f + 100.0f + 112.0f, 40.0f));
    EXPECT_EQ (placed[2], Point (252.0f + 80.0f + 112.0f, 55.0f));
}

TEST (GraphAutoLayout, SourcesShareTheFirstColumnInPositionOrderAndTheLongestPathWins)
{
    // A and B feed T; x within 0.001 counts as equal, so A (higher) comes first.
    {
        const std::vector<ui::LayoutBox> boxes { layoutBox (0.0005f, 0), layoutBox (0, 100), layoutBox (-400, 500) };
        const auto placed = ui::arrangeInColumns (boxes, { { 0, 2 }, { 1, 2 } });
        EXPECT_EQ (placed[0], Point (40.0f, 40.0f));
        EXPECT_EQ (placed[1], Point (40.0f, 120.0f));
        EXPECT_EQ (placed[2].x, 252.0f);
        EXPECT_EQ (placed[2].y, 80.0f) << "centred against the column of two";
    }
    // A -> B -> C -> D and A -> D: D follows C in column 3, not A in column 1.
    {
        const std::vector<ui::LayoutBox> boxes { layoutBox (0, 0), layoutBox (10, 0), layoutBox (20, 0), layoutBox (30, 0) };
        const auto placed = ui::arrangeInColumns (boxes, { { 0, 3 }, { 0, 1 }, { 1, 2 }, { 2, 3 } });
        for (std::size_t i = 0; i < 4; ++i)
            EXPECT_EQ (placed[i], Point (40.0f + 212.0f * static_cast<float> (i), 40.0f)) << i;
    }
}

TEST (GraphAutoLayout, NodesOnACycleArePlacedByTheirCurrentX)
{
    struct CycleCase { float qX; int column; };
    // 220 units a column from the leftmost node, halves rounded up.
    for (const auto& c : { CycleCase { 500.0f, 2 }, CycleCase { 330.0f, 2 }, CycleCase { 109.0f, 0 }, CycleCase { 110.0f, 1 } })
    {
        // P <-> Q with no other input: neither is ever ready.
        const std::vector<ui::LayoutBox> boxes { layoutBox (-50, 0), layoutBox (c.qX - 50.0f, 200) };
        const auto placed = ui::arrangeInColumns (boxes, { { 0, 1 }, { 1, 0 } });
        EXPECT_EQ (placed[0], Point (40.0f, 40.0f)) << c.qX;
        // Empty columns in between add only their gap.
        const float expectedX = c.column == 0 ? 40.0f : 40.0f + 100.0f + 112.0f * static_cast<float> (c.column);
        EXPECT_EQ (placed[1].x, expectedX) << c.qX;
    }

    // S feeds P of the cycle P <-> Q: P keeps the column S gave it although its x says 0.
    const std::vector<ui::LayoutBox> fed { layoutBox (0, 0), layoutBox (0, 100), layoutBox (230, 0) };
    const auto placed = ui::arrangeInColumns (fed, { { 0, 1 }, { 1, 2 }, { 2, 1 } });
    EXPECT_EQ (placed[0].x, 40.0f);
    EXPECT_EQ (placed[1].x, 252.0f);
    EXPECT_EQ (placed[2].x, 252.0f) << "Q's x gives column 1 too";
}

TEST (GraphAutoLayout, UnconnectedNodesSortByTheirYAgainstTheBarycentres)
{
    // A -> T1 and B -> T2 in two columns; U stands alone in column 0. The barycentres of A and
    // B are their targets' indices 0 and 1; U's is its y.
    struct LooseCase { float uY; std::size_t uRank; };
    for (const auto& c : { LooseCase { 60.0f, 2 }, LooseCase { 0.0f, 0 }, LooseCase { 0.5f, 1 }, LooseCase { 300.0f, 2 } })
    {
        const std::vector<ui::LayoutBox> boxes { layoutBox (0, 10), layoutBox (0, 110), layoutBox (300, 0), layoutBox (300, 100),
                                                 layoutBox (0, c.uY) };
        const auto placed = ui::arrangeInColumns (boxes, { { 0, 2 }, { 1, 3 } });
        const float uTop = 40.0f + 80.0f * static_cast<float> (c.uRank);
        EXPECT_EQ (placed[4], Point (40.0f, uTop)) << c.uY;
        EXPECT_LT (placed[0].y, placed[1].y) << c.uY;
        EXPECT_LT (placed[2].y, placed[3].y) << c.uY;
    }
}

TEST (GraphAutoLayout, TwoCablesBetweenOnePairWeighTwiceInTheOrderButNotInTheColumns)
{
    // A and B in column 0; X (fed by A and B) above Y (fed by A twice and B) in column 1. Y's
    // barycentre is 1/3, X's 1/2, so Y moves up; counted once each they would tie and keep order.
    const std::vector<ui::LayoutBox> boxes { layoutBox (0, 0), layoutBox (0, 100), layoutBox (300, 0), layoutBox (300, 100) };
    const auto placed = ui::arrangeInColumns (boxes, { { 0, 2 }, { 1, 2 }, { 0, 3 }, { 0, 3 }, { 1, 3 } });
    EXPECT_EQ (placed[3], Point (252.0f, 40.0f));
    EXPECT_EQ (placed[2], Point (252.0f, 120.0f));
    EXPECT_EQ (placed[0], Point (40.0f, 40.0f));
    EXPECT_EQ (placed[1], Point (40.0f, 120.0f));

    // A cable from a node to itself does not hold it back.
    const auto looped = ui::arrangeInColumns ({ layoutBox (0, 0), layoutBox (900, 0) }, { { 0, 0 }, { 0, 1 } });
    EXPECT_EQ (looped[1].x, 252.0f);
}

TEST (GraphAutoLayout, AlignmentLinesBoxesUpFromTheirCommonCorner)
{
    // Widths 100, 60 and 80 from left to right, given out of order.
    const std::vector<ui::LayoutBox> boxes { layoutBox (400, 90, 80, 30), layoutBox (10, 50, 100, 40), layoutBox (200, 20, 60, 70) };
    const auto row = ui::alignInLine (boxes, 0);
    EXPECT_EQ (row[1], Point (10.0f, 20.0f));
    EXPECT_EQ (row[2], Point (10.0f + 124.0f, 20.0f));
    EXPECT_EQ (row[0], Point (10.0f + 208.0f, 20.0f));

    // Top to bottom by height: 70 (y 20), 40 (y 50), 30 (y 90).
    const auto column = ui::alignInLine (boxes, 1);
    EXPECT_EQ (column[2], Point (10.0f, 20.0f));
    EXPECT_EQ (column[1], Point (10.0f, 20.0f + 94.0f));
    EXPECT_EQ (column[0], Point (10.0f, 20.0f + 94.0f + 64.0f));
}

TEST (GraphAutoLayout, AlignmentBreaksNearTiesByTheOtherAxisAndLeavesOneBoxAlone)
{
    const std::vector<ui::LayoutBox> stacked { layoutBox (5.0008f, 100, 50), layoutBox (5, 0, 70) };
    const auto row = ui::alignInLine (stacked, 0);
    EXPECT_EQ (row[1], Point (5.0f, 0.0f)) << "x within 0.001: the higher box first";
    EXPECT_EQ (row[0], Point (5.0f + 94.0f, 0.0f));

    const std::vector<ui::LayoutBox> level { layoutBox (300, 7.0005f, 50, 10), layoutBox (0, 7, 50, 20) };
    const auto column = ui::alignInLine (level, 1);
    EXPECT_EQ (column[1], Point (0.0f, 7.0f)) << "y within 0.001: the left box first";
    EXPECT_EQ (column[0], Point (0.0f, 7.0f + 44.0f));

    for (const int axis : { 0, 1 })
        EXPECT_EQ (ui::alignInLine ({ layoutBox (33, 44) }, axis), std::vector<Point> { Point (33.0f, 44.0f) }) << axis;
}

} // namespace
} // namespace nimbrel::test
