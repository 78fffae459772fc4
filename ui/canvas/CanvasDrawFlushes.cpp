/*
 * Cuts a frame's draw commands into smaller pieces and puts a callback command between them. Each
 * list is rebuilt in the scratch buffer, which is then swapped with the list's own, so the
 * replaced buffer serves as scratch for the next list.
 */
#include "ui/canvas/CanvasDrawFlushes.h"

#include <algorithm>

namespace Quorvane::Nimbrel::UI
{

// Rounds down to whole triangles: 100 becomes 99, while 2 becomes 3.
CanvasDrawFlushes::CanvasDrawFlushes (ImDrawCallback flushCallback, unsigned indicesPerFlushWanted) noexcept
    // A piece ends on a whole triangle, and holds at least one.
    : flush (flushCallback), indicesPerFlush (std::max (3u, indicesPerFlushWanted / 3u * 3u))
{
}

void CanvasDrawFlushes::insertInto (ImDrawData& drawData)
{
    unsigned sinceFlush = 0;

    for (int n = 0; n < drawData.CmdListsCount; ++n)
    {
        auto* list = drawData.CmdLists[n];
        if (list == nullptr)
            continue;
        scratch.resize (0);

        for (const auto& command : list->CmdBuffer)
        {
            if (command.UserCallback != nullptr)
            {
                scratch.push_back (command);
                continue;
            }
            auto piece = command;
            auto remaining = command.ElemCount;
            while (remaining > 0)
            {
                // Checked before a piece, so a flush goes in only when more indices follow. With a
                // limit of 6, commands of 9 and 3 indices become 6, flush, 3, 3.
                if (sinceFlush == indicesPerFlush)
                {
                    auto flushCommand = command;
                    flushCommand.ElemCount = 0;
                    flushCommand.UserCallback = flush;
                    flushCommand.UserCallbackData = nullptr;
                    scratch.push_back (flushCommand);
                    sinceFlush = 0;
                }
                piece.ElemCount = std::min (remaining, indicesPerFlush - sinceFlush);
                scratch.push_back (piece);
                sinceFlush += piece.ElemCount;
                piece.IdxOffset += piece.ElemCount;
                remaining -= piece.ElemCount;
            }
        }
        list->CmdBuffer.swap (scratch);
    }
}

} // namespace Quorvane::Nimbrel::UI
