#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace Quorvane::Loomwork
{

// The most bytes a name or label read from a document keeps: module names, front-panel labels
// and titles, variant names. Far more than a band on screen shows, and small enough that nothing
// drawn or looked up every frame costs more with a hostile file than with a typed name.
inline constexpr std::size_t maximumNameBytes = 256;

// `text` cut to at most `maximumBytes` bytes at a UTF-8 code-point boundary, for the fixed buffers
// ImGui edits text in and for the caps on names read from documents: a sequence is never split.
[[nodiscard]] std::string cutUtf8ToBytes (std::string_view text, std::size_t maximumBytes);

} // namespace Quorvane::Loomwork
