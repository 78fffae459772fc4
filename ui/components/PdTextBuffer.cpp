#include "ui/components/PdTextBuffer.h"

#include <algorithm>
#include <cstring>

namespace Quorvane::Nimbrel::UI
{

void loadPdTextBuffer (PdTextBuffer& buffer, const std::string& text)
{
    buffer.bytes.assign (std::max (pdTextBufferMinimumBytes, text.size() + pdTextBufferMinimumBytes + 1), '\0');
    std::memcpy (buffer.bytes.data(), text.data(), text.size());
    buffer.scrollX = 0.0f;
    buffer.dirty = true;
    buffer.draggingScrollbar = false;
}

std::size_t growPdTextBuffer (PdTextBuffer& buffer, std::size_t textLength)
{
    const auto size = std::max ({ pdTextBufferMinimumBytes, textLength + 1, buffer.bytes.size() * 2 });
    buffer.bytes.resize (size, '\0');
    buffer.dirty = true;
    return size;
}

std::string readPdTextBuffer (const PdTextBuffer& buffer)
{
    const auto end = std::find (buffer.bytes.begin(), buffer.bytes.end(), '\0');
    return { buffer.bytes.begin(), end };
}

int growPdTextBufferCallback (ImGuiInputTextCallbackData* data)
{
    if (data == nullptr || data->EventFlag != ImGuiInputTextFlags_CallbackResize || data->UserData == nullptr)
        return 0;

    auto& buffer = *static_cast<PdTextBuffer*> (data->UserData);
    const auto size = growPdTextBuffer (buffer, static_cast<std::size_t> (std::max (0, data->BufTextLen)));
    data->Buf = buffer.bytes.data();
    data->BufSize = static_cast<int> (size);
    return 0;
}

} // namespace Quorvane::Nimbrel::UI
