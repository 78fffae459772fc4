/*
 * Implements an ImGui multi-line text box with its own horizontal scrollbar. The text lives in a
 * zero-terminated byte vector that ImGui edits directly and that grows through a resize callback.
 * A frame measures the widest line if needed, handles the scrollbar's mouse input, runs the text
 * input and then draws the bar. That order matters: a drag must be known before the input runs, so
 * that the input can be given the new scroll and kept from seeing the mouse.
 */
#include "ui/components/PdTextBuffer.h"

#include <imgui_internal.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstring>

namespace Quorvane::Nimbrel::UI
{

void loadPdTextBuffer (PdTextBuffer& buffer, const std::string& text)
{
    // A text of 10 bytes gets 10 + 4096 + 1 = 4107 bytes. Filling with zeros also supplies the
    // terminator, so the copy below need not add one.
    buffer.bytes.assign (std::max (pdTextBufferMinimumBytes, text.size() + pdTextBufferMinimumBytes + 1), '\0');
    std::memcpy (buffer.bytes.data(), text.data(), text.size());
    buffer.scrollX = 0.0f;
    buffer.dirty = true;
    buffer.draggingScrollbar = false;
}

std::size_t growPdTextBuffer (PdTextBuffer& buffer, std::size_t textLength)
{
    // From 4096 bytes, a text of 5000 gives the largest of 4096, 5001 and 8192, which is 8192.
    // Doubling keeps steady typing from reallocating at every step.
    const auto size = std::max ({ pdTextBufferMinimumBytes, textLength + 1, buffer.bytes.size() * 2 });
    // The resize may move the bytes, so pointers taken from the buffer earlier must not be used
    // after it.
    buffer.bytes.resize (size, '\0');
    buffer.dirty = true;
    return size;
}

std::string readPdTextBuffer (const PdTextBuffer& buffer)
{
    // Stopping at the first zero leaves out the free room and any remains of a longer text behind
    // the terminator.
    const auto end = std::find (buffer.bytes.begin(), buffer.bytes.end(), '\0');
    return { buffer.bytes.begin(), end };
}

int growPdTextBufferCallback (ImGuiInputTextCallbackData* data)
{
    if (data == nullptr || data->EventFlag != ImGuiInputTextFlags_CallbackResize || data->UserData == nullptr)
        return 0;

    auto& buffer = *static_cast<PdTextBuffer*> (data->UserData);
    const auto size = growPdTextBuffer (buffer, static_cast<std::size_t> (std::max (0, data->BufTextLen)));
    // ImGui goes on writing through these fields after the callback returns, so they must describe
    // the storage as it is after growing.
    data->Buf = buffer.bytes.data();
    data->BufSize = static_cast<int> (size);
    return 0;
}

PdScrollbarLayout layoutHorizontalScrollbar (float barLeft, float barWidth, float barHeight, float padding, float grabMinimum,
                                             float visibleWidth, float maximumScroll, float scrollX) noexcept
{
    // For a bar at 100, 200 wide and 14 high, with padding 2, least grab 12, visible width 180,
    // maximum scroll 180 and scroll 90: the inset is 2, the track runs from 102 for 196, half the
    // text shows so the grab is 98 long, 98 remain free, and the grab starts at 102 + 49 = 151.
    PdScrollbarLayout bar;
    bar.inset = std::floor (std::min (std::min (barWidth, barHeight) * 0.5f, padding));
    bar.trackStart = barLeft + bar.inset;
    bar.trackLength = std::max (1.0f, barWidth - 2.0f * bar.inset);
    const auto r = bar.trackLength;
    const auto shownShare = visibleWidth / std::max (visibleWidth + maximumScroll, 1.0f);
    // The least grab size is itself capped by the track, so a track of 8 with a minimum of 12
    // gives a grab of 8 and no free travel.
    bar.grabLength = std::floor (std::max (std::min (grabMinimum, r), std::min (r, shownShare * r)));
    bar.freeLength = std::max (0.0f, r - bar.grabLength);
    // Without anything to scroll the grab rests at the track's start, which also avoids dividing
    // by zero.
    const auto along = maximumScroll > 0.0f ? std::clamp (scrollX / maximumScroll, 0.0f, 1.0f) : 0.0f;
    bar.grabStart = bar.trackStart + along * bar.freeLength;
    return bar;
}

namespace
{
    // The bar's inset around its grab: this ImGui's own scrollbars keep 2 px, and its style has no
    // field for it.
    constexpr float pdScrollbarPadding = 2.0f;

    // The widest line of the text up to its first zero byte, in the current font.
    float widestPdTextLine (const PdTextBuffer& buffer, ImFont& font, float fontSize)
    {
        const auto* begin = buffer.bytes.data();
        const auto* end = std::find (begin, begin + buffer.bytes.size(), '\0');
        float widest = 0.0f;
        for (const auto* line = begin; line < end;)
        {
            const auto* lineEnd = std::find (line, end, '\n');
            // `FLT_MAX` and a wrap width of 0 turn off cutting and wrapping, so the full line is
            // measured.
            widest = std::max (widest, font.CalcTextSizeA (fontSize, FLT_MAX, 0.0f, line, lineEnd).x);
            line = lineEnd + 1;
        }
        return widest;
    }

    // Mouse input the text field must not see while the scrollbar is dragged.
    struct HiddenPdTextMouse
    {
        explicit HiddenPdTextMouse (bool hide) : hidden (hide)
        {
            if (! hidden)
                return;
            auto& io = ImGui::GetIO();
            down = io.MouseDown[0];
            clicked = io.MouseClicked[0];
            released = io.MouseReleased[0];
            doubleClicked = io.MouseDoubleClicked[0];
            clickCount = io.MouseClickedCount[0];
            delta = io.MouseDelta;
            io.MouseDown[0] = io.MouseClicked[0] = io.MouseReleased[0] = io.MouseDoubleClicked[0] = false;
            io.MouseClickedCount[0] = 0;
            io.MouseDelta = { 0.0f, 0.0f };
        }

        ~HiddenPdTextMouse()
        {
            if (! hidden)
                return;
            auto& io = ImGui::GetIO();
            io.MouseDown[0] = down;
            io.MouseClicked[0] = clicked;
            io.MouseReleased[0] = released;
            io.MouseDoubleClicked[0] = doubleClicked;
            io.MouseClickedCount[0] = clickCount;
            io.MouseDelta = delta;
        }

        // Fixed at construction, so the destructor restores exactly when the constructor saved.
        const bool hidden;
        bool down = false, clicked = false, released = false, doubleClicked = false;
        ImU16 clickCount = 0;
        ImVec2 delta;
    };
} // namespace

PdTextEditorFrame drawPdTextEditor (const char* label, PdTextBuffer& buffer, ImVec2 size)
{
    PdTextEditorFrame frame;
    if (buffer.bytes.empty())
        buffer.bytes.assign (pdTextBufferMinimumBytes, '\0');

    auto* font = ImGui::GetFont();
    const auto fontSize = ImGui::GetFontSize();
    // Measuring walks the whole text, so the width is kept until the text, font or size changes.
    // An edit made below sets `dirty` after this point and is therefore measured in the next
    // frame.
    if (buffer.dirty || font != buffer.cachedFont || fontSize != buffer.cachedFontSize)
    {
        buffer.widestLine = font != nullptr ? widestPdTextLine (buffer, *font, fontSize) : 0.0f;
        buffer.cachedFont = font;
        buffer.cachedFontSize = fontSize;
        buffer.dirty = false;
    }

    const auto& style = ImGui::GetStyle();
    const auto padding = style.FramePadding.x;
    const auto barHeight = style.ScrollbarSize;
    // Besides the padding, one scrollbar thickness is set aside for a vertical bar. A box 400 wide
    // with padding 4 and bar size 14 shows 378; a widest line of 600 then gives a maximum scroll
    // of 4 + 600 - 378 = 226.
    const auto visibleWidth = std::max (1.0f, size.x - 2.0f * padding - barHeight);
    const auto maximumScroll = padding + buffer.widestLine - visibleWidth;
    frame.scrollbarShown = maximumScroll > 0.5f;
    frame.textAreaHeight = frame.scrollbarShown ? std::max (1.0f, size.y - barHeight) : size.y;
    // The maximum is negative when the text fits, so it is raised to 0 to keep the clamp's bounds
    // in order. This also pulls the scroll back after the text got narrower.
    buffer.scrollX = std::clamp (buffer.scrollX, 0.0f, std::max (0.0f, maximumScroll));

    const auto topLeft = ImGui::GetCursorScreenPos();
    const ImVec2 barMin { topLeft.x, topLeft.y + frame.textAreaHeight };
    const ImVec2 barMax { topLeft.x + size.x, barMin.y + barHeight };
    PdScrollbarLayout bar;
    bool barHovered = false;
    if (frame.scrollbarShown)
    {
        bar = layoutHorizontalScrollbar (barMin.x, size.x, barHeight, pdScrollbarPadding,
                                         style.GrabMinSize, visibleWidth, maximumScroll, buffer.scrollX);
        const auto pointer = ImGui::GetIO().MousePos;
        // The flag is needed because the text field is usually the active item while someone
        // edits, and ImGui would otherwise report the window as not hovered.
        barHovered = ImGui::IsMouseHoveringRect (barMin, barMax) && ImGui::IsWindowHovered (ImGuiHoveredFlags_AllowWhenBlockedByActiveItem);
        if (barHovered)
            ImGui::SetMouseCursor (ImGuiMouseCursor_Arrow);
        if (barHovered && ImGui::IsMouseClicked (0))
        {
            buffer.draggingScrollbar = true;
            const bool onGrab = pointer.x >= bar.grabStart && pointer.x < bar.grabStart + bar.grabLength;
            // A press on the grab keeps the pointer's place within it; a press elsewhere on the
            // track centres the grab under the pointer. With the grab at 151 and 98 long, a press
            // at 161 stores 10, and one at 250 stores 49.
            buffer.grabOffset = onGrab ? pointer.x - bar.grabStart : bar.grabLength * 0.5f;
        }
        // Tested without regard to hovering, so a drag continues when the pointer leaves the bar
        // and ends when the button is let go.
        if (buffer.draggingScrollbar && ! ImGui::IsMouseDown (0))
            buffer.draggingScrollbar = false;
        if (buffer.draggingScrollbar && bar.freeLength > 0.0f)
        {
            const auto grabAt = std::clamp (pointer.x - buffer.grabOffset, bar.trackStart, bar.trackStart + bar.freeLength);
            // The inverse of the layout's mapping. A press at 250 with offset 49 asks for 201, is
            // held at 102 + 98 = 200, and scrolls to the maximum.
            buffer.scrollX = (grabAt - bar.trackStart) / bar.freeLength * maximumScroll;
            bar.grabStart = grabAt;
        }
    }
    else
    {
        buffer.draggingScrollbar = false;
    }

    const auto id = ImGui::GetID (label);
    // The id must be made in the same window and id stack as the input below, or the state would
    // not be found. Setting the scroll before the input runs makes it take effect in this frame,
    // and clearing `CursorFollow` stops the input from jumping back to its cursor.
    if (auto* state = ImGui::GetInputTextState (id); state != nullptr && buffer.draggingScrollbar)
    {
        state->ScrollX = buffer.scrollX;
        state->CursorFollow = false;
    }
    {
        const HiddenPdTextMouse hidden (buffer.draggingScrollbar);
        frame.edited = ImGui::InputTextMultiline (label, buffer.bytes.data(), buffer.bytes.size(), { size.x, frame.textAreaHeight },
                                                  ImGuiInputTextFlags_AllowTabInput | ImGuiInputTextFlags_CallbackResize,
                                                  &growPdTextBufferCallback, &buffer);
    }
    if (frame.edited)
        buffer.dirty = true;

    // Looked up again because the input may have become active during the call above. The state
    // can outlive the focus, hence the extra test of the active id.
    auto* state = ImGui::GetInputTextState (id);
    if (state != nullptr && ImGui::GetActiveID() == id)
    {
        if (buffer.draggingScrollbar)
            state->ScrollX = buffer.scrollX;
        else
            buffer.scrollX = std::clamp (state->ScrollX, 0.0f, std::max (0.0f, maximumScroll));
    }
    else if (! buffer.draggingScrollbar)
    {
        buffer.scrollX = 0.0f;
    }

    if (frame.scrollbarShown)
    {
        auto* drawList = ImGui::GetWindowDrawList();
        drawList->AddRectFilled (barMin, barMax, ImGui::GetColorU32 (ImGuiCol_ScrollbarBg), style.ScrollbarRounding);
        const auto grabColour = buffer.draggingScrollbar ? ImGuiCol_ScrollbarGrabActive
                                                         : (barHovered ? ImGuiCol_ScrollbarGrabHovered : ImGuiCol_ScrollbarGrab);
        drawList->AddRectFilled ({ bar.grabStart, barMin.y + bar.inset }, { bar.grabStart + bar.grabLength, barMax.y - bar.inset },
                                 ImGui::GetColorU32 (grabColour), style.ScrollbarRounding);
        ImGui::SetCursorScreenPos (barMin);
        // Reserves the bar's space in ImGui's layout, so input and bar together take up `size`:
        // for a height of 149 and a bar of 14, that is 135 + 14.
        ImGui::Dummy ({ size.x, barHeight });
    }
    return frame;
}

} // namespace Quorvane::Nimbrel::UI
