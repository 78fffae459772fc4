#pragma once

#include <imgui.h>

#include <cstddef>
#include <string>
#include <vector>

namespace Quorvane::Nimbrel::UI
{

// The state of one multi-line text box of the Pd panel's face: the text as NUL-terminated UTF-8
// with free room behind it (the immediate-mode input edits it in place), and the box's own
// horizontal scrolling. Render thread only.
struct PdTextBuffer
{
    std::vector<char> bytes;
    ImFont* cachedFont = nullptr;
    float cachedFontSize = 0.0f;
    float widestLine = 0.0f;      // pixels, measured with the cached font
    float scrollX = 0.0f;         // pixels
    float grabOffset = 0.0f;      // pointer offset inside the scrollbar grab while dragging
    bool dirty = true;            // widestLine must be measured again
    bool draggingScrollbar = false;
};

// The least room a box ever has, in bytes.
inline constexpr std::size_t pdTextBufferMinimumBytes = 4096;

// Fills the box with `text`: at least 4096 bytes, and always 4096 free bytes behind the text.
void loadPdTextBuffer (PdTextBuffer& buffer, const std::string& text);

// Makes room for a text of `textLength` bytes: the new size is the largest of 4096, the text and
// its terminator, and twice the current size. The text already there survives. Returns the size.
std::size_t growPdTextBuffer (PdTextBuffer& buffer, std::size_t textLength);

// The text up to its first zero byte (all of it when there is none).
[[nodiscard]] std::string readPdTextBuffer (const PdTextBuffer& buffer);

// The horizontal scrollbar under a text box, in screen pixels: the track inset from the bar's ends,
// and the grab that shows which part of the widest line is in view.
struct PdScrollbarLayout
{
    float inset = 0.0f;
    float trackStart = 0.0f, trackLength = 1.0f;
    float grabStart = 0.0f, grabLength = 0.0f;
    float freeLength = 0.0f;   // how far the grab can travel
};
// `barLeft`/`barWidth`/`barHeight`: the bar; `padding` and `grabMinimum`: the style's scrollbar
// padding and least grab size; `visibleWidth` of the text and `maximumScroll` (above 0); `scrollX`.
[[nodiscard]] PdScrollbarLayout layoutHorizontalScrollbar (float barLeft, float barWidth, float barHeight, float padding,
                                                           float grabMinimum, float visibleWidth, float maximumScroll,
                                                           float scrollX) noexcept;

// What one frame of a text box did.
struct PdTextEditorFrame
{
    bool edited = false;           // the text changed
    bool scrollbarShown = false;   // the widest line is wider than the box
    float textAreaHeight = 0.0f;   // the input's height (the box less the bar when it is shown)
};

// A multi-line text box of `size` at the cursor, editing `buffer` in place (growing it as the
// text grows), with a horizontal scrollbar of its own below the text while the widest line does
// not fit. Render thread, inside a frame.
PdTextEditorFrame drawPdTextEditor (const char* label, PdTextBuffer& buffer, ImVec2 size);

// The immediate-mode input's resize callback: answers only the resize event, growing the buffer
// that `data->UserData` points to and handing its new address and size back.
int growPdTextBufferCallback (ImGuiInputTextCallbackData* data);

} // namespace Quorvane::Nimbrel::UI
