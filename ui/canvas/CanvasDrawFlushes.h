#pragma once

#include <imgui.h>

namespace Quorvane::Nimbrel::UI
{

// Cuts a frame's draw commands into pieces of at most `indicesPerFlush` indices with a flush
// between them. A software OpenGL renderer bins every triangle of a frame before it rasterizes
// any: a large graph then holds tens of megabytes of binned triangles, which the C library hands
// back and the next frame maps in afresh, page by page, and the rasterizer threads idle while the
// render thread bins. Flushed in pieces, one piece is rasterized while the next is binned, and the
// memory of a rasterized piece serves the next. The triangles and their order are unchanged, so
// the picture is too; a hardware driver only submits its commands a few times more per frame.
// Render thread; keeps its scratch between frames so that a frame allocates nothing once grown.
class CanvasDrawFlushes
{
public:
    // About 20,000 triangles a piece: on the software renderer, fewer flushes left the frame's
    // memory churning and more cost more than they saved.
    static constexpr unsigned defaultIndicesPerFlush = 60000;

    explicit CanvasDrawFlushes (ImDrawCallback flush, unsigned indicesPerFlush = defaultIndicesPerFlush) noexcept;

    // Rewrites the command lists in place: commands are split at whole triangles wherever the
    // indices since the last flush would pass the limit, and a command calling `flush` goes in
    // between. The count runs on across commands and lists; commands that call back are kept as
    // they are and do not count. No flush follows the last piece: the frame's end flushes anyway.
    void insertInto (ImDrawData& drawData);

private:
    ImDrawCallback flush;
    unsigned indicesPerFlush;
    ImVector<ImDrawCmd> scratch;
};

} // namespace Quorvane::Nimbrel::UI
