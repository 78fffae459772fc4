#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace Quorvane::Nimbrel::UI
{

// `text` cut to at most `maximumBytes` bytes at a UTF-8 code-point boundary, for the fixed buffers
// ImGui edits text in: a sequence is never split.
[[nodiscard]] std::string cutUtf8ToBytes (std::string_view text, std::size_t maximumBytes);

} // namespace Quorvane::Nimbrel::UI
