#include "ui/canvas/CanvasDrawListRoom.h"

#include <algorithm>
#include <cstring>

namespace Quorvane::Nimbrel::UI
{

namespace
{
    // Shares measured on the canvas's own drawing, with room to spare: a module with a few pins is
    // about 200 vertices and 400 indices at any zoom; a cable is at most three strokes of 24
    // segments, 200 vertices and 720 indices. The frame around the graph stays well within the base.
    constexpr int roomPerModuleVertices = 256, roomPerModuleIndices = 768;
    constexpr int roomPerCableVertices = 208, roomPerCableIndices = 720;
    constexpr int roomBaseVertices = 16384, roomBaseIndices = 49152;
    constexpr std::size_t largestRoomItems = 8192;

    template <typename Element>
    void writeOverSpareStorage (ImVector<Element>& buffer) noexcept
    {
        if (buffer.Data != nullptr && buffer.Capacity > buffer.Size)
            std::memset (static_cast<void*> (buffer.Data + buffer.Size), 0,
                         sizeof (Element) * static_cast<std::size_t> (buffer.Capacity - buffer.Size));
    }
} // namespace

DrawListRoom graphFrameDrawListRoom (std::size_t modules, std::size_t cables) noexcept
{
    const auto m = static_cast<int> (std::min (modules, largestRoomItems));
    const auto c = static_cast<int> (std::min (cables, largestRoomItems));
    return { roomBaseVertices + m * roomPerModuleVertices + c * roomPerCableVertices,
             roomBaseIndices + m * roomPerModuleIndices + c * roomPerCableIndices };
}

bool reserveDrawListRoom (ImDrawList& list, DrawListRoom room)
{
    bool grew = false;
    if (room.vertices > list.VtxBuffer.Capacity)
    {
        list.VtxBuffer.reserve (room.vertices);
        grew = true;
    }
    if (room.indices > list.IdxBuffer.Capacity)
    {
        list.IdxBuffer.reserve (room.indices);
        grew = true;
    }
    return grew;
}

void mapDrawListStorage (ImDrawList& list) noexcept
{
    writeOverSpareStorage (list.VtxBuffer);
    writeOverSpareStorage (list.IdxBuffer);
}

} // namespace Quorvane::Nimbrel::UI
