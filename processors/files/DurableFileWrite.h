#pragma once

#include <juce_core/juce_core.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include <sys/types.h>

namespace Quorvane::Nimbrel::Serialization
{

// The one way the plug-in writes a file of its own (patches, submodule files, settings, the list
// of allowed Pd patches, diagnostics), so that neither a crash nor a full disk loses the previous
// file: the bytes go to a temporary file beside the target through a stream that checks every
// write, the temporary file is flushed to the disk and only then renamed over the target, and
// the folder is flushed after the rename so that the rename itself survives. Any failure before
// the rename removes the temporary file, leaves the old file untouched and says why.
// A save onto a symbolic link writes the file the link names (the link stays, so a linked
// settings file keeps getting the updates), and the new file keeps the old file's permission bits
// and, where the process may give them (as root, or a group the user belongs to), its owner and
// group, so that a user's file saved by root stays the user's; its access list and its other
// extended attributes go with it in the same way.
// What stands at the path is respected: a pipe, device, socket or folder there (or at the end of
// the link) is refused and left as it is, and so is a file the user made read-only (no write bit
// for anyone; root would otherwise write it anyway). A file with more than one hard link is
// written in place, so that all its names stay one file: a copy of its old bytes is made and
// flushed beside it first, put back if the write fails, and removed once the new bytes are on
// the disk. Paths are taken as bytes, so a folder whose name is not UTF-8 is written into too.

// Where the writer puts the bytes of its temporary file (or of the target written in place). Each
// call reports whether every byte got there; the writer stops at the first that did not.
class DurableWriteStream
{
public:
    virtual ~DurableWriteStream() = default;

    // Writes all `size` bytes, or says why not.
    [[nodiscard]] virtual juce::Result write (const char* data, std::size_t size) = 0;
    // Flushes what was written to the disk and closes the file, or says why that failed.
    [[nodiscard]] virtual juce::Result syncAndClose() = 0;
    // Bytes that reached the file so far.
    [[nodiscard]] virtual std::int64_t bytesWritten() const = 0;
    // Gives a new file the permission bits of the file it replaces and, where the process may,
    // its owner and group (not being allowed to is no failure: the file then stays the writer's).
    // Called before the first write.
    [[nodiscard]] virtual juce::Result adoptOwnerAndPermissions (uid_t owner, gid_t group, mode_t permissions) = 0;
    // Gives a new file the extended attributes of the file at `oldPath` (its access list, its
    // user attributes), as far as the process may set them: an attribute the process may not set
    // or the file system does not hold is left out, as an owner is. Called after the owner and
    // the permissions, before the first write.
    [[nodiscard]] virtual juce::Result adoptExtendedAttributes (const std::string& oldPath) = 0;
};

// How a stream reaches its file: a new temporary file beside the target (never an existing one,
// never through a link), or the target itself, written from its start and cut to the new length
// when synced (a file with several hard links).
enum class DurableWriteMode { newTemporaryFile, inPlace };

// The plug-in's stream on `file`. Null, with `error` saying why, when it cannot be opened. Never
// blocks: a pipe swapped in for the target is refused, not waited on.
[[nodiscard]] std::unique_ptr<DurableWriteStream> openDurableWriteStream (const juce::File& file, DurableWriteMode mode, juce::String& error);

using DurableWriteStreamOpener = std::function<std::unique_ptr<DurableWriteStream> (const juce::File& file, DurableWriteMode mode, juce::String& error)>;

// Replaces `file` with `text` (UTF-8, no byte-order mark; each line break written as
// `lineEndings`, "\n" or "\r\n", or left as it is when null). On failure the result's message is
// the reason, a short sentence for the user ("No space left on device.", "The file is
// read-only."); the old file is then as it was and no temporary file is left. The folder flush
// is best effort (some file systems cannot flush a folder), since the new file is in place by
// then. The opener is for tests.
[[nodiscard]] juce::Result replaceTextFileDurably (const juce::File& file, const juce::String& text, const char* lineEndings);
[[nodiscard]] juce::Result replaceTextFileDurably (const juce::File& file, const juce::String& text, const char* lineEndings,
                                                   const DurableWriteStreamOpener& openStream);

// Makes the folder that is to hold `file`, and each missing folder above it, taking the path as
// bytes (juce::File::createDirectory walks up by characters and so cannot make a folder below one
// whose name is not UTF-8). Another process making the same folders at the same moment is no
// failure. On failure the result's message is the system's reason ("Not a directory").
[[nodiscard]] juce::Result createFolderFor (const juce::File& file);

// Temporary files are hidden and end in ".saving", so that no folder listing (the preset index
// included) takes one for a patch: ".<target name>.<writer's process id>-<random>.saving".
[[nodiscard]] juce::File durableWriteTemporaryFor (const juce::File& target);
// The copy a hard-linked file's old bytes get beside it is named the same way but ends in
// ".backup"; one left behind (the writer was killed during the write) is never removed by the
// plug-in, since it may be the only whole copy of the file.
[[nodiscard]] bool isDurableWriteTemporary (const juce::String& fileName);

// A temporary file is stale when the process that wrote it has ended (a crash or a kill between
// the write and the rename), or when it is older than any save could take. Removes `file` when it
// is a stale temporary file; true when it was removed.
bool removeStaleDurableWriteTemporary (const juce::File& file);
// Removes the stale temporary files directly in `folder`; returns how many.
int removeStaleDurableWriteTemporaries (const juce::File& folder);
// The same in `folder` and its subfolders a few levels down (links to folders are not followed),
// for folders whose writers make subfolders of their own (diagnostics bundles).
int removeStaleDurableWriteTemporariesBelow (const juce::File& folder);

} // namespace Quorvane::Nimbrel::Serialization
