/*
 * Computes new positions for graph nodes, either in columns that follow the cables or in a single
 * row or column. The column layout runs in fixed stages over shared per-box arrays: layers by
 * longest path, a fallback for boxes a cycle holds back, grouping into columns, reordering within
 * them, and finally coordinates. Boxes are handled by index throughout, so results can be written
 * back in the caller's order. Nothing here moves a node; callers receive positions.
 */
#include "ui/graph_view/GraphAutoLayout.h"

#include <algorithm>
#include <cmath>
#include <deque>
#include <map>
#include <numeric>

namespace Quorvane::Nimbrel::UI
{

namespace
{
    constexpr float layoutMargin = 40.0f;
    constexpr float layoutColumnGap = 112.0f;
    constexpr float layoutRowGap = 30.0f;
    constexpr float layoutAlignGap = 24.0f;
    constexpr double layoutCycleColumnWidth = 220.0;
    constexpr float layoutPositionTolerance = 0.001f;
    constexpr int layoutCrossingPasses = 4;
    // A cycle node far out to the right still gets a column; beyond this many the columns would
    // only be empty gaps.
    constexpr double layoutMaximumCycleColumn = 1.0e6;

    // The column counterpart of isBeforeInPositionOrder: y decides first, and x only when the two
    // heights lie within the tolerance.
    bool isAboveInColumnOrder (juce::Point<float> a, juce::Point<float> b) noexcept
    {
        if (std::abs (a.y - b.y) > layoutPositionTolerance)
            return a.y < b.y;
        return a.x < b.x;
    }

    // One run of the column layout over the boxes' indices.
    class ColumnArranger
    {
    public:
        // Sorting the ids by position first gives the later stages a starting order taken from
        // where the boxes stand; input order only settles ties.
        ColumnArranger (const std::vector<LayoutBox>& boxesToPlace, const std::vector<LayoutLink>& links)
            : boxes (boxesToPlace), successors (boxes.size()), predecessors (boxes.size()),
              inDegree (boxes.size(), 0), layer (boxes.size(), 0), columnIndex (boxes.size(), 0)
        {
            ids.resize (boxes.size());
            std::iota (ids.begin(), ids.end(), std::size_t { 0 });
            sortInPositionOrder (ids);

            for (const auto& link : links)
            {
                // A self-link would keep its box's in-degree above zero for good, and an index
                // past the end would reach outside the per-box arrays.
                if (link.from == link.to || link.from >= boxes.size() || link.to >= boxes.size())
                    continue;
                // A doubled cable is entered twice here and counted twice in the in-degree, so the
                // two decrements in assignLayers still bring it to zero.
                successors[link.from].push_back (link.to);
                predecessors[link.to].push_back (link.from);
                ++inDegree[link.to];
            }
        }

        // Each stage reads what the one before it left behind, so the order is fixed. With column
        // 0 alone there are no neighbouring columns to compare, and the crossing passes are
        // skipped.
        std::vector<juce::Point<float>> run()
        {
            if (boxes.empty())
                return {};
            assignLayers();
            placeNodesBehindCycles();
            buildColumns();
            if (! columns.empty() && columns.rbegin()->first > 0)
                reduceCrossings();
            return place();
        }

    private:
        template <typename Container>
        void sortInPositionOrder (Container& indices) const
        {
            std::stable_sort (indices.begin(), indices.end(), [this] (std::size_t a, std::size_t b)
                              { return isBeforeInPositionOrder (boxes[a].position, boxes[b].position); });
        }

        // Longest path from a source, taking nodes in position order whenever several are ready.
        void assignLayers()
        {
            // A box becomes ready once all its predecessors are processed, so its layer is final
            // when it is taken. With A to B, B to C and A to C, C first gets layer 1 from A, then
            // 2 from B. Boxes on a cycle, or fed by one, never reach in-degree zero and stay
            // unprocessed.
            std::deque<std::size_t> ready;
            for (const auto id : ids)
                if (inDegree[id] == 0)
                    ready.push_back (id);

            processed.assign (boxes.size(), false);
            while (! ready.empty())
            {
                sortInPositionOrder (ready);
                const auto head = ready.front();
                ready.pop_front();
                processed[head] = true;
                ++processedCount;
                for (const auto next : successors[head])
                {
                    layer[next] = std::max (layer[next], layer[head] + 1);
                    if (inDegree[next] > 0 && --inDegree[next] == 0)
                        ready.push_back (next);
                }
            }
        }

        // Nodes the layering never reached keep any layer their processed predecessors gave them
        // and otherwise follow their current x.
        void placeNodesBehindCycles()
        {
            if (processedCount == boxes.size())
                return;
            float minX = boxes[ids.front()].position.x;
            for (const auto& box : boxes)
                minX = std::min (minX, box.position.x);

            for (std::size_t id = 0; id < boxes.size(); ++id)
            {
                if (processed[id])
                    continue;
                // Counted from the leftmost box of the whole set: with minX 100, a box at x 430
                // gives 330 / 220 = 1.5, which rounds to column 2.
                const double column = std::round ((static_cast<double> (boxes[id].position.x) - minX) / layoutCycleColumnWidth);
                // Bounded while still a double, because converting a NaN or an out-of-range value
                // to int is undefined. A non-finite column becomes 0.
                const double bounded = std::isfinite (column) ? std::clamp (column, 0.0, layoutMaximumCycleColumn) : 0.0;
                // The larger value wins: layer 3 from a processed predecessor stands against an x
                // that gives column 1.
                layer[id] = std::max (layer[id], static_cast<int> (bounded));
            }
        }

        // Only columns that hold nodes are kept; an empty column would change nothing but the x.
        void buildColumns()
        {
            for (const auto id : ids)
                columns[std::max (layer[id], 0)].push_back (id);
            reindexColumns();
        }

        // Must run after every change of order, since barycentre reads the rows of neighbouring
        // boxes from columnIndex.
        void reindexColumns()
        {
            for (const auto& [key, column] : columns)
                for (std::size_t i = 0; i < column.size(); ++i)
                    columnIndex[column[i]] = static_cast<int> (i);
        }

        // The mean row of the neighbours, whichever columns they are in: rows 0 and 3 give 1.5. A
        // doubled cable weighs twice, so rows 0, 3 and 3 give 2.
        float barycentre (std::size_t id, const std::vector<std::vector<std::size_t>>& neighbours) const
        {
            const auto& list = neighbours[id];
            if (list.empty())
                return boxes[id].position.y;
            double sum = 0.0;
            for (const auto other : list)
                sum += columnIndex[other];
            return static_cast<float> (sum / static_cast<double> (list.size()));
        }

        void sortByBarycentre (std::vector<std::size_t>& column, const std::vector<std::vector<std::size_t>>& neighbours)
        {
            // All keys are taken before the column is rewritten, so each is measured against the
            // same order. Equal keys keep their current order.
            std::vector<std::pair<float, std::size_t>> keyed;
            keyed.reserve (column.size());
            for (const auto id : column)
                keyed.emplace_back (barycentre (id, neighbours), id);
            std::stable_sort (keyed.begin(), keyed.end(), [] (const auto& a, const auto& b) { return a.first < b.first; });
            for (std::size_t i = 0; i < keyed.size(); ++i)
                column[i] = keyed[i].second;
            reindexColumns();
        }

        // Each pass sweeps rightwards, ordering columns by their predecessors, then leftwards by
        // their successors. Column 0 sits out the first sweep and the last column the second. Only
        // the order inside a column changes, never the column a box belongs to.
        void reduceCrossings()
        {
            const int maxLayer = columns.rbegin()->first;
            for (int pass = 0; pass < layoutCrossingPasses; ++pass)
            {
                for (auto& [key, column] : columns)
                    if (key >= 1)
                        sortByBarycentre (column, predecessors);
                for (auto it = columns.rbegin(); it != columns.rend(); ++it)
                    if (it->first <= maxLayer - 1)
                        sortByBarycentre (it->second, successors);
            }
        }

        std::vector<juce::Point<float>> place() const
        {
            std::vector<juce::Point<float>> positions (boxes.size());
            float tallest = 0.0f;
            for (const auto& [key, column] : columns)
                tallest = std::max (tallest, columnHeight (column));

            float widthsBefore = 0.0f;
            for (const auto& [key, column] : columns)
            {
                // The gap is multiplied by the column number, so an unused number still leaves its
                // 112 units: column 2 straight after a column 0 of width 100 starts at 40 + 224 +
                // 100 = 364.
                const float x = layoutMargin + layoutColumnGap * static_cast<float> (key) + widthsBefore;
                float columnWidth = 0.0f;
                // If the tallest column is 230 high, one of height 100 starts at 65 + 40 = 105,
                // while the tallest itself starts at the margin.
                const float centred = (tallest - columnHeight (column)) * 0.5f;
                float y = centred > 0.0f ? centred + layoutMargin : layoutMargin;
                for (const auto id : column)
                {
                    positions[id] = { x, y };
                    y += boxes[id].height + layoutRowGap;
                    columnWidth = std::max (columnWidth, boxes[id].width);
                }
                widthsBefore += columnWidth;
            }
            return positions;
        }

        float columnHeight (const std::vector<std::size_t>& column) const
        {
            float height = 0.0f;
            for (const auto id : column)
                height += boxes[id].height;
            // Gaps lie only between boxes, one fewer than there are boxes. The empty case is split
            // off because size() - 1 would wrap around there.
            return column.empty() ? 0.0f : height + layoutRowGap * static_cast<float> (column.size() - 1);
        }

        // A reference to the caller's vector, which has to outlive the arranger.
        const std::vector<LayoutBox>& boxes;
        std::vector<std::size_t> ids;
        std::vector<std::vector<std::size_t>> successors, predecessors;
        // assignLayers counts inDegree down as it goes, so an arranger is good for a single run.
        std::vector<int> inDegree, layer, columnIndex;
        std::vector<bool> processed;
        std::size_t processedCount = 0;
        // The map keeps its keys ascending: rbegin is the last column, and place can add up widths
        // from left to right.
        std::map<int, std::vector<std::size_t>> columns;
    };
} // namespace

bool isBeforeInPositionOrder (juce::Point<float> a, juce::Point<float> b) noexcept
{
    if (std::abs (a.x - b.x) > layoutPositionTolerance)
        return a.x < b.x;
    return a.y < b.y;
}

std::vector<juce::Point<float>> arrangeInColumns (const std::vector<LayoutBox>& boxes, const std::vector<LayoutLink>& links)
{
    return ColumnArranger (boxes, links).run();
}

std::vector<juce::Point<float>> alignInLine (const std::vector<LayoutBox>& boxes, int axis)
{
    std::vector<juce::Point<float>> positions;
    positions.reserve (boxes.size());
    for (const auto& box : boxes)
        positions.push_back (box.position);
    if (boxes.size() < 2)
        return positions;

    // Only this index list is sorted; positions stay in the caller's order.
    std::vector<std::size_t> order (boxes.size());
    std::iota (order.begin(), order.end(), std::size_t { 0 });
    std::stable_sort (order.begin(), order.end(), [&boxes, axis] (std::size_t a, std::size_t b)
                      {
                          return axis == 0 ? isBeforeInPositionOrder (boxes[a].position, boxes[b].position)
                                           : isAboveInColumnOrder (boxes[a].position, boxes[b].position);
                      });

    float minX = boxes.front().position.x, minY = boxes.front().position.y;
    for (const auto& box : boxes)
    {
        minX = std::min (minX, box.position.x);
        minY = std::min (minY, box.position.y);
    }

    // Starts at the smallest coordinate along the axis and advances by each box's size plus the
    // gap. For a row with boxes 50 wide at x 10 and 200, the second moves to 10 + 50 + 24 = 84. On
    // the other axis all boxes share the minimum.
    float cursor = axis == 0 ? minX : minY;
    for (const auto index : order)
    {
        if (axis == 0)
        {
            positions[index] = { cursor, minY };
            cursor += boxes[index].width + layoutAlignGap;
        }
        else
        {
            positions[index] = { minX, cursor };
            cursor += boxes[index].height + layoutAlignGap;
        }
    }
    return positions;
}

} // namespace Quorvane::Nimbrel::UI
