/*
 * Checks how CanvasDrawFlushes cuts ImGui draw data into pieces of limited index count with a
 * flush callback between them. A DrawDataFixture turns a table of command shapes into draw lists
 * built by hand, insertInto rewrites those lists in place, and describe() reads them back as text
 * to compare. No frame is rendered, so the callbacks serve just as markers. The fixture owns the
 * lists that the draw data points to and has to outlive the checks.
 */
#include "ui/canvas/CanvasDrawFlushes.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace
{

using Quorvane::Nimbrel::UI::CanvasDrawFlushes;

// Empty because describe() recognises a flush by this function's address alone.
void countedFlush (const ImDrawList*, const ImDrawCmd*) {}
void otherCallback (const ImDrawList*, const ImDrawCmd*) {}

struct CommandShape
{
    unsigned indices = 0;
    ImDrawCallback callback = nullptr;
};
using ListShapes = std::vector<std::vector<CommandShape>>;

// Draw data of lists made of the given commands, each with its own clip rectangle, texture and
// vertex offset so that a piece can be traced to the command it came from.
struct DrawDataFixture
{
    explicit DrawDataFixture (const ListShapes& lists)
    {
        // Runs on across lists, so a command's tag is unique in the whole draw data: with one
        // command in each of two lists, the second has tag 1.
        int tag = 0;
        for (const auto& shapes : lists)
        {
            auto list = std::make_unique<ImDrawList> (nullptr);
            unsigned offset = 0;
            for (const auto& shape : shapes)
            {
                ImDrawCmd command;
                command.ClipRect = { static_cast<float> (tag), 0.0f, 100.0f, 100.0f };
                command.TextureId = reinterpret_cast<ImTextureID> (static_cast<intptr_t> (tag + 1));
                command.VtxOffset = static_cast<unsigned> (tag) * 1000u;
                command.IdxOffset = offset;
                command.ElemCount = shape.indices;
                command.UserCallback = shape.callback;
                list->CmdBuffer.push_back (command);
                offset += shape.indices;
                ++tag;
            }
            pointers.push_back (list.get());
            owned.push_back (std::move (list));
        }
        drawData.Valid = true;
        // Points into the vector's storage, so pointers must not grow or shrink once this is set.
        drawData.CmdLists = pointers.data();
        drawData.CmdListsCount = static_cast<int> (pointers.size());
    }

    // Each list as text: a piece is "tag:offset+count", a flush "F", another callback "C".
    [[nodiscard]] std::vector<std::string> describe() const
    {
        std::vector<std::string> out;
        for (const auto* list : pointers)
        {
            std::string text;
            for (const auto& command : list->CmdBuffer)
            {
                if (! text.empty())
                    text += ' ';
                if (command.UserCallback == countedFlush)
                    text += 'F';
                else if (command.UserCallback != nullptr)
                    text += 'C';
                else
                    text += std::to_string (static_cast<int> (command.ClipRect.x)) + ':' + std::to_string (command.IdxOffset) + '+'
                          + std::to_string (command.ElemCount);
            }
            out.push_back (text);
        }
        return out;
    }

    std::vector<std::unique_ptr<ImDrawList>> owned;
    std::vector<ImDrawList*> pointers;
    ImDrawData drawData;
};

struct FlushCase
{
    const char* name;
    unsigned indicesPerFlush;
    ListShapes lists;
    std::vector<std::string> expected;
};

TEST (CanvasDrawFlushes, CutsTheCommandsIntoPiecesWithAFlushBetween)
{
    // A piece ends where the running count reaches the limit, and the flush is placed only when
    // more indices follow. With 21 and 21 at limit 30, the second command gives 9 to fill the
    // first batch, then comes a flush, then its other 12 from offset 30.
    const std::vector<FlushCase> cases {
        { "small commands stay whole", 30, { { { 6 }, { 9 } } }, { "0:0+6 1:6+9" } },
        { "exactly the limit needs no flush", 30, { { { 30 } } }, { "0:0+30" } },
        { "a long command is cut at the limit", 30, { { { 75 } } }, { "0:0+30 F 0:30+30 F 0:60+15" } },
        { "the count runs on across commands", 30, { { { 21 }, { 21 } } }, { "0:0+21 1:21+9 F 1:30+12" } },
        { "and across lists", 30, { { { 24 } }, { { 12 } } }, { "0:0+24", "1:0+6 F 1:6+6" } },
        { "a flush lands between commands that meet the limit", 30, { { { 30 }, { 3 } } }, { "0:0+30 F 1:30+3" } },
        { "callbacks are kept and not counted", 30, { { { 24 }, { 0, otherCallback }, { 12 } } }, { "0:0+24 C 2:24+6 F 2:30+6" } },
        { "a limit that is not whole triangles rounds down", 10, { { { 12 } } }, { "0:0+9 F 0:9+3" } },
        { "a limit under a triangle still draws one a piece", 1, { { { 6 } } }, { "0:0+3 F 0:3+3" } },
        { "empty lists and draw data", 30, { {}, {} }, { "", "" } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        DrawDataFixture fixture (c.lists);
        CanvasDrawFlushes flushes (countedFlush, c.indicesPerFlush);
        flushes.insertInto (fixture.drawData);
        EXPECT_EQ (fixture.describe(), c.expected);
    }
}

TEST (CanvasDrawFlushes, PiecesKeepTheirCommandsClipTextureAndVertexOffset)
{
    DrawDataFixture fixture (ListShapes { { { 90 } } });
    // The fixture gives the first command vertex offset 0, which a piece with a lost offset would
    // show as well; 65536 tells the two apart.
    fixture.owned[0]->CmdBuffer[0].VtxOffset = 65536;
    CanvasDrawFlushes flushes (countedFlush, 30);
    flushes.insertInto (fixture.drawData);

    unsigned covered = 0;
    for (const auto& command : fixture.owned[0]->CmdBuffer)
    {
        // These three checks run on the inserted flushes too, so a flush must carry the same clip,
        // texture and vertex offset as the pieces around it.
        EXPECT_EQ (command.ClipRect.x, 0.0f);
        EXPECT_EQ (command.TextureId, reinterpret_cast<ImTextureID> (intptr_t { 1 }));
        EXPECT_EQ (command.VtxOffset, 65536u);
        if (command.UserCallback == nullptr)
            covered += command.ElemCount;
        else
            EXPECT_EQ (command.ElemCount, 0u);
    }
    EXPECT_EQ (covered, 90u);
}

TEST (CanvasDrawFlushes, FramesThatGrowAndShrinkAreEachCutAfresh)
{
    // One object serves all four frames. The 60-index frame ends with a full batch of 30, so a
    // count carried over would put a flush before the 3 indices that follow.
    CanvasDrawFlushes flushes (countedFlush, 30);
    for (const auto& [indices, expected] : std::vector<std::pair<unsigned, std::string>> {
             { 60, "0:0+30 F 0:30+30" }, { 3, "0:0+3" }, { 96, "0:0+30 F 0:30+30 F 0:60+30 F 0:90+6" }, { 0, "" } })
    {
        DrawDataFixture fixture (ListShapes { { { indices } } });
        // The last frame's command has no indices and no callback; the empty text shows that it is
        // dropped, as a kept one would read 0:0+0.
        flushes.insertInto (fixture.drawData);
        EXPECT_EQ (fixture.describe(), std::vector<std::string> { expected });
    }
}

} // namespace
