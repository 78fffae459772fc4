#include "engine/Utf8TextCut.h"

namespace Quorvane::Loomwork
{

std::string cutUtf8ToBytes (std::string_view text, std::size_t maximumBytes)
{
    if (text.size() <= maximumBytes)
        return std::string (text);

    auto end = maximumBytes;
    // Step back over continuation bytes (10xxxxxx) to the start of the sequence that would be cut.
    while (end > 0 && (static_cast<unsigned char> (text[end]) & 0xC0u) == 0x80u)
        --end;
    return std::string (text.substr (0, end));
}

} // namespace Quorvane::Loomwork
