#pragma once

#include <imgui.h>

#include <cstddef>

namespace Quorvane::Nimbrel::UI
{

// Room in a draw list, in vertices and indices.
struct DrawListRoom
{
    int vertices = 0, indices = 0;
};

// What an Edit Graph frame can put into its draw list when all of `modules` and `cables` are in
// view (a large patch zoomed out): a generous share per module (shadow, body, title strip,
// outline, pins, name) and per cable (its three strokes at full length), with the background, the
// top bar and the panels besides; capped, so that a patch of absurd size reserves no more than a
// frame of a few million vertices.
[[nodiscard]] DrawListRoom graphFrameDrawListRoom (std::size_t modules, std::size_t cables) noexcept;

// A frame that zooms out over thousands of modules grows its draw list's buffers step by step
// while it holds the view's model lock, each step a fresh block of memory that the system maps in
// page by page as the frame fills it: tens of megabytes, a quarter of a second on a virtual
// machine, with the message thread waiting. Between frames the canvas gives the list the room the
// whole graph can take, in two steps:
//
// Grows the vertex and index buffers to at least `room` (their contents stay); nothing when they
// are large enough. Under the interface lock: it allocates through ImGui. Returns whether it grew.
bool reserveDrawListRoom (ImDrawList& list, DrawListRoom room);

// Writes over the buffers' storage past their contents, so that its pages are mapped now rather
// than when a frame fills them. Calls nothing of ImGui, so it can run without the interface lock,
// on the one thread that builds the list's frames.
void mapDrawListStorage (ImDrawList& list) noexcept;

} // namespace Quorvane::Nimbrel::UI
