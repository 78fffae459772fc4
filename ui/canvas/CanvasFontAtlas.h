#pragma once

struct ImFont;
struct ImFontAtlas;

namespace Quorvane::Nimbrel::UI
{

// The canvas's fonts, baked once per process into one ImGui font atlas that every canvas's ImGui
// context shares: baking the four sizes and the italic face (with 2 x 2 oversampling) is a large
// share of a context's start, and they never change. Each OpenGL context still uploads the
// atlas's pixels into a texture of its own (textures are not shared between the canvases'
// contexts), so a canvas names its own texture in the atlas before it builds a frame.
//
// Thread contract: under the canvas interface lock (`ImGuiGraphCanvasComponent::getInterfaceLock`),
// which every use of ImGui in the process holds; the atlas lives until the process ends.
struct CanvasFontAtlas
{
    ImFontAtlas* atlas = nullptr;
    ImFont* regular = nullptr;   // the default font (13 px)
    ImFont* italic = nullptr;    // 13 px italic; null when the face is missing
};

// The baked atlas, baked by the first call.
[[nodiscard]] CanvasFontAtlas sharedCanvasFontAtlas();

// How many times this process baked the canvas's fonts (diagnostics; under the interface lock).
[[nodiscard]] int canvasFontAtlasBakes() noexcept;

} // namespace Quorvane::Nimbrel::UI
