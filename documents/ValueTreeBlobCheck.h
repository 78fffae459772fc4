#pragma once

#include <cstddef>

namespace Quorvane::Nimbrel::Serialization
{

// True when the bytes are exactly one value tree in the framework's binary form: every string
// ends inside the data and is well-formed UTF-8, every count fits the bytes that are left,
// nesting stays within `maximumDepth`, the names stay within the budgets of parsing
// (maximumDocumentDistinctNames, maximumDocumentNameListWork), and nothing is missing or left over.
//
// The framework's reader trusts the counts it reads: random bytes can make it reserve gigabytes,
// loop for billions of entries or recurse until the stack runs out, and a cut-off block quietly
// reads as a smaller tree. Hosts hand us whatever bytes they have, so they are checked first.
[[nodiscard]] bool isCompleteValueTreeBlob (const void* data, std::size_t sizeInBytes, int maximumDepth = 512) noexcept;

} // namespace Quorvane::Nimbrel::Serialization
