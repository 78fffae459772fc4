#pragma once

#include <juce_core/juce_core.h>

#include <string>

namespace Quorvane::Nimbrel::Serialization
{

// A path is a string of bytes to the kernel, and a folder's name need not be UTF-8 (one unpacked
// from an old archive or copied from another system). A juce::String made from such bytes keeps
// them as they are, but its character functions step over a stray byte differently from one
// another, so juce::File's parent folder, file name and sibling files of such a path come out
// wrong: the parent of ".../d\xff\xfe/in/x.d00iri" came out as ".../d\xff\xfe/in/x.". Whatever
// derives one path from another where a user's path may lead goes through these, which work on
// the bytes.

// The path's bytes, exactly as the kernel takes them.
[[nodiscard]] std::string pathBytesOf (const juce::File& file);
// A juce::File that holds exactly these bytes (an absolute path).
[[nodiscard]] juce::File fileAtPathBytes (const std::string& path);

// The folder part of an absolute path ("/" for a file at the root) and the name after its last
// slash.
[[nodiscard]] std::string parentPathBytesOf (const std::string& path);
[[nodiscard]] std::string fileNameBytesOf (const std::string& path);

// As juce::File::withFileExtension (the name's part from its last dot replaced by `extension`,
// ".d00iri" or "d00iri"), with every other byte of the path kept.
[[nodiscard]] juce::File withFileExtensionKeepingBytes (const juce::File& file, const std::string& extension);

// The file's name without its extension (from the name's last dot, unless that starts the name),
// as a title shows it (see displayedPath).
[[nodiscard]] juce::String displayedFileStem (const juce::File& file);

// The path as a message shows it: its UTF-8 text as it is and each byte that is not part of a
// well-formed UTF-8 sequence as "\xNN", so that the message names the path the user can find and
// never carries bytes a text view cannot draw.
[[nodiscard]] juce::String displayedPath (const std::string& path);
[[nodiscard]] juce::String displayedPath (const juce::File& file);

} // namespace Quorvane::Nimbrel::Serialization
