#pragma once

#include <juce_core/juce_core.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace Quorvane::Nimbrel::Serialization
{

// The one way text from outside (patch and submodule files, presets, the settings file, graph
// documents) becomes JSON values. The framework's parser recurses once per nesting level,
// accumulates integers in fixed-width words without overflow checks and walks characters as if
// they were valid UTF-8: each of those would let a damaged or hostile file crash the host, so the
// text is checked and made safe first.

// Larger texts are refused unread. A patch may embed background images (an asset of at most
// 32 MiB in Base64), so the cap leaves room for one and the graph.
inline constexpr std::size_t maximumDocumentTextBytes = 64 * 1024 * 1024;

// Deeper texts are refused: real patches stay far below (each submodule level adds three).
inline constexpr int maximumJsonNesting = 512;

// The framework keeps an object's keys (a value tree's property names) in a list searched on every
// insertion and pools every distinct name in one sorted array: an object of n keys costs n * n,
// and n distinct names cost n * n as well (200,000 distinct keys in 2.7 MB take half a minute).
// A patch's largest objects are its variants' module maps, one key per module, so documents and
// host states beyond these budgets are refused.
inline constexpr std::size_t maximumDocumentDistinctNames = 20000;
inline constexpr std::uint64_t maximumDocumentNameListWork = std::uint64_t { 1 } << 28;   // sum over objects of keys squared

enum class GuardedJsonProblem
{
    none,
    empty,       // nothing but white space
    tooLarge,    // more bytes than the caller's cap
    notUtf8,
    tooDeep,     // nested deeper than maximumJsonNesting
    tooManyKeys, // beyond maximumDocumentDistinctNames or maximumDocumentNameListWork
    notJson      // the parser refused it
};

struct GuardedJson
{
    juce::var value;
    GuardedJsonProblem problem = GuardedJsonProblem::none;

    [[nodiscard]] bool isUsable() const noexcept { return problem == GuardedJsonProblem::none; }
};

// Parses UTF-8 bytes that came from outside (a leading byte-order mark is skipped). Never throws for bad
// input; `value` is void unless the text is usable. The escape \u0000 is dropped from strings:
// the parser would refuse the whole text for it, and no text of ours can hold a zero character.
[[nodiscard]] GuardedJson parseGuardedJson (std::string_view utf8, std::size_t maximumBytes = maximumDocumentTextBytes);
[[nodiscard]] GuardedJson parseGuardedJson (const juce::String& text, std::size_t maximumBytes = maximumDocumentTextBytes);

// A sentence for the user saying why the text could not be read.
[[nodiscard]] juce::String describeGuardedJsonProblem (GuardedJsonProblem problem);

// The whole content of a regular file of at most `maximumBytes`, or nothing for anything else
// (missing, a folder, a FIFO or device, unreadable, larger). Never blocks on a special file.
[[nodiscard]] std::optional<std::string> readRegularFileCapped (const juce::File& file, std::size_t maximumBytes);
// The same for a file of any size: its first `maximumBytes` at most, `cut` telling whether more
// followed. For lists read entry by entry, where a list grown past its cap still holds entries.
[[nodiscard]] std::optional<std::string> readRegularFileHead (const juce::File& file, std::size_t maximumBytes, bool& cut);

// A document file's bytes as text, cleaned as module names are: each byte that does not belong
// to a well-formed UTF-8 sequence becomes U+FFFD and zero bytes are dropped, so that one bad byte
// in a label costs that label a character instead of the whole patch.
[[nodiscard]] juce::String documentTextFromBytes (std::string_view bytes);

// The length of the well-formed UTF-8 sequence at the start of `text` (no overlong forms, no
// surrogates, nothing above U+10FFFF), or 0 when none starts there.
[[nodiscard]] std::size_t wellFormedUtf8Length (std::string_view text) noexcept;

// A sentence for the user saying why `readRegularFileCapped` gives nothing for `file`: missing,
// not a regular file, larger than `maximumBytes`, or unreadable.
[[nodiscard]] juce::String describeUnreadableFile (const juce::File& file, std::size_t maximumBytes);

} // namespace Quorvane::Nimbrel::Serialization
