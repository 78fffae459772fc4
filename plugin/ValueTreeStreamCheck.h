#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

namespace Quorvane::Nimbrel::Plugin
{

// Checks bytes that claim to hold the framework's binary value-tree stream before the framework
// reads them. Its reader trusts every count it meets: a damaged count makes it reserve gigabytes,
// loop for minutes over an exhausted stream or build millions of empty array entries, and a cut
// stream comes back as a smaller tree that looks whole. This walks the stream without building
// anything and accepts it only when one tree is complete: every text terminated and well-formed
// UTF-8 (the framework's string iteration runs past a cut character), every count
// non-negative and backed by bytes that follow, every value of a known kind and exactly as long as
// its stored size says, and children nested at most `maximumValueTreeDepth` deep.
//
// Returns the length of that tree from the start of `data` (bytes after it are ignored), or none.
// Any thread; bounded by the input's length.
[[nodiscard]] std::optional<std::size_t> measureValueTreeStream (const void* data, std::size_t sizeInBytes) noexcept;

inline constexpr int maximumValueTreeDepth = 512;

} // namespace Quorvane::Nimbrel::Plugin
