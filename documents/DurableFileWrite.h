#pragma once

#include <juce_core/juce_core.h>

namespace Quorvane::Nimbrel::Serialization
{

// Replaces `file` with `text` (UTF-8, no byte-order mark; each line break written as
// `lineEndings`, "\n" or "\r\n", or left as it is when null) so that a crash or power cut at any
// moment leaves either the old file or the whole new one: the text goes to a temporary file beside
// it, which is flushed to the disk before it is renamed over the target, and the folder is flushed
// after the rename so that the rename itself survives. False, with the old file untouched, when
// the text could not be written and flushed; the folder flush is best effort (some file systems
// cannot flush a folder), since the new file is in place by then.
[[nodiscard]] bool replaceTextFileDurably (const juce::File& file, const juce::String& text, const char* lineEndings);

} // namespace Quorvane::Nimbrel::Serialization
