#pragma once

struct ImFont;
struct ImFontAtlas;

namespace Quorvane::Nimbrel::UI
{

// The canvas's fonts, baked once per process into one ImGui font atlas that every canvas's ImGui
// context shares: baking the four sizes and the italic face is a large share of a context's
// start, and they never change. Each OpenGL context still uploads the atlas's pixels into a
// texture of its own (textures are not shared between the canvases' contexts), so a canvas names
// its own texture in the atlas before it builds a frame.
//
// The bake runs on a thread of its own, started as soon as an editor is about to draw with the
// canvas, so that it overlaps the renderer check and the window's appearance instead of adding to
// the first context's start. The atlas lives until JUCE shuts down (the plug-in's last instance
// unloaded), which frees it; a later start bakes it again.
//
// Thread contract: the bake holds the canvas interface lock
// (`ImGuiGraphCanvasComponent::getInterfaceLock`), as every use of ImGui in the process does;
// `sharedCanvasFontAtlas` must be called without it (it may wait for the bake).
struct CanvasFontAtlas
{
    ImFontAtlas* atlas = nullptr;
    ImFont* regular = nullptr;   // the default font (13 px)
    ImFont* italic = nullptr;    // 13 px italic; null when the face is missing
};

// Starts the bake on its own thread, unless one was started already. Any thread.
void startBakingCanvasFonts();
// The baked atlas: waits for the bake under way, or starts it and waits. Any thread, without the
// interface lock.
[[nodiscard]] CanvasFontAtlas sharedCanvasFontAtlas();
// How many times this process baked the canvas's fonts (diagnostics).
[[nodiscard]] int canvasFontAtlasBakes() noexcept;

} // namespace Quorvane::Nimbrel::UI
