#include "processors/files/DurableFileWrite.h"

#include "processors/files/FilePathBytes.h"

#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

namespace Quorvane::Nimbrel::Serialization
{

namespace
{
    constexpr auto durableTemporarySuffix = ".saving";
    constexpr auto durableBackupSuffix = ".backup";

    // A save takes seconds; a temporary file this old is left over whoever wrote it (a process
    // id taken over by another process, or a file written from another machine).
    constexpr auto durableTemporaryMaximumAge = std::chrono::hours (1);

    // Target names are cut to this many bytes (at a character's start) in the temporary name,
    // which stays within the file systems' 255-byte name limit with its prefix and suffix.
    constexpr std::size_t durableTemporaryNameBytes = 100;

    // The kernel's own limit on the links one path may pass through (Linux's MAXSYMLINKS).
    constexpr int durableMaximumLinkHops = 40;

    // How deep below a folder the stale temporary files are looked for: a diagnostics bundle
    // holds one level of subfolders, and a bound keeps a strange tree from costing the start-up.
    constexpr int durableTemporarySearchDepth = 4;

    // The chunk in which a hard-linked file's bytes are copied aside and back.
    constexpr std::size_t durableCopyChunkBytes = 64 * 1024;

    juce::Result durableFailure (const juce::String& what, int errorNumber)
    {
        return juce::Result::fail (what + ": " + juce::String (std::strerror (errorNumber)) + ".");
    }

    std::string joinedPath (const std::string& folder, const std::string& name)
    {
        return (folder == "/" ? std::string() : folder) + "/" + name;
    }

    // The folder as the kernel reaches it, its links followed; nothing when it does not exist.
    std::optional<std::string> physicalFolder (const std::string& folder)
    {
        char* resolved = ::realpath (folder.c_str(), nullptr);
        if (resolved == nullptr)
            return std::nullopt;
        std::string path (resolved);
        std::free (resolved);
        return path;
    }

    // The path a save of `requested` must replace so that the user's links keep working: the
    // path itself, or the file its chain of symbolic links ends at (which need not exist yet),
    // named inside the folder that really holds it, so that the temporary file is made beside
    // it and the rename never crosses a file system nor replaces a link.
    juce::Result resolveSaveTarget (const std::string& requested, std::string& target)
    {
        auto current = requested;

        for (int hop = 0; hop <= durableMaximumLinkHops; ++hop)
        {
            struct stat info {};
            if (::lstat (current.c_str(), &info) != 0 || ! S_ISLNK (info.st_mode))
            {
                target = current;
                return juce::Result::ok();
            }

            std::vector<char> linked (static_cast<std::size_t> (PATH_MAX) + 1);
            const auto length = ::readlink (current.c_str(), linked.data(), linked.size() - 1);
            if (length <= 0)
                return durableFailure ("The link " + displayedPath (requested) + " could not be read", length < 0 ? errno : ENOENT);

            // A relative target counts from the folder that really holds the link, as the kernel's.
            const std::string linkedPath (linked.data(), static_cast<std::size_t> (length));
            const auto linkFolder = physicalFolder (parentPathBytesOf (current));
            const auto named = linkedPath.front() == '/' ? linkedPath : linkFolder.value_or ("") + "/" + linkedPath;
            const auto folder = physicalFolder (parentPathBytesOf (named));

            if (! linkFolder.has_value() || ! folder.has_value())
                return juce::Result::fail ("The link " + displayedPath (requested) + " names " + displayedPath (linkedPath)
                                           + ", whose folder does not exist.");

            current = joinedPath (*folder, fileNameBytesOf (named));
        }

        return durableFailure ("The link " + displayedPath (requested) + " could not be followed", ELOOP);
    }

    // Makes `folder` and each missing folder above it; 0, else the errno of the step that failed.
    int makeFolderChain (const std::string& folder)
    {
        struct stat info {};
        if (::stat (folder.c_str(), &info) == 0)
            return S_ISDIR (info.st_mode) ? 0 : ENOTDIR;
        if (errno != ENOENT)
            return errno;

        if (const auto parent = parentPathBytesOf (folder); parent != folder)
            if (const auto error = makeFolderChain (parent); error != 0)
                return error;

        if (::mkdir (folder.c_str(), 0777) == 0)
            return 0;
        // Another process may have made it since the look above.
        const auto error = errno;
        return error == EEXIST && ::stat (folder.c_str(), &info) == 0 && S_ISDIR (info.st_mode) ? 0 : error;
    }

    // What a node that cannot hold a file's text is, for the refusal.
    juce::String durableNodeKind (mode_t mode)
    {
        if (S_ISFIFO (mode))
            return "a pipe";
        if (S_ISCHR (mode) || S_ISBLK (mode))
            return "a device";
        if (S_ISSOCK (mode))
            return "a socket";
        return "not a regular file";
    }

    // Gives a file we made the old file's owner and group: root may give any, a user only a group
    // it belongs to (and its own user id), so a refusal of either leaves the file the writer's.
    juce::Result adoptOwner (int descriptor, uid_t owner, gid_t group)
    {
        struct stat mine {};
        if (::fstat (descriptor, &mine) != 0)
            return durableFailure ("The new file could not be examined", errno);
        if (mine.st_uid == owner && mine.st_gid == group)
            return juce::Result::ok();

        if (::fchown (descriptor, owner, group) == 0)
            return juce::Result::ok();
        auto error = errno;
        // Not allowed (EPERM), or an id this process's user namespace cannot name (EINVAL).
        if ((error == EPERM || error == EINVAL) && mine.st_gid != group)
            error = ::fchown (descriptor, static_cast<uid_t> (-1), group) == 0 ? 0 : errno;
        if (error == 0 || error == EPERM || error == EINVAL)
            return juce::Result::ok();
        return durableFailure ("The new file could not keep the old file's owner", error);
    }

    // The names of the extended attributes of the file at `path` (not following a link); false
    // with errno set when they could not be listed.
    bool listExtendedAttributes (const std::string& path, std::vector<std::string>& names)
    {
        // The list may grow between the call that sizes it and the one that reads it.
        for (int attempt = 0; attempt < 3; ++attempt)
        {
            const auto size = ::llistxattr (path.c_str(), nullptr, 0);
            if (size <= 0)
                return size == 0;
            std::vector<char> listed (static_cast<std::size_t> (size));
            const auto got = ::llistxattr (path.c_str(), listed.data(), listed.size());
            if (got < 0 && errno == ERANGE)
                continue;
            if (got < 0)
                return false;
            for (ssize_t at = 0; at < got; at += static_cast<ssize_t> (std::strlen (listed.data() + at)) + 1)
                names.emplace_back (listed.data() + at);
            return true;
        }
        errno = ERANGE;
        return false;
    }

    // The value of one attribute; nothing when it is gone or cannot be read.
    std::optional<std::vector<char>> extendedAttributeValue (const std::string& path, const std::string& name)
    {
        for (int attempt = 0; attempt < 3; ++attempt)
        {
            const auto size = ::lgetxattr (path.c_str(), name.c_str(), nullptr, 0);
            if (size < 0)
                return std::nullopt;
            std::vector<char> value (static_cast<std::size_t> (size));
            const auto got = ::lgetxattr (path.c_str(), name.c_str(), value.data(), value.size());
            if (got >= 0)
            {
                value.resize (static_cast<std::size_t> (got));
                return value;
            }
            if (errno != ERANGE)
                return std::nullopt;
        }
        return std::nullopt;
    }

    // A refusal that means "not this attribute here" rather than a failing disk: not allowed
    // (trusted.* and security.* need privileges) or not held by the new file's file system.
    bool isAttributeRefusal (int error)
    {
        return error == EPERM || error == EACCES || error == ENOTSUP || error == EOPNOTSUPP || error == EINVAL;
    }

    // Copies the old file's extended attributes (the access list is one: system.posix_acl_access)
    // to the file we made; an attribute the process may not set is left out, as an owner is.
    juce::Result adoptAttributes (const std::string& oldPath, int descriptor)
    {
        std::vector<std::string> names;
        if (! listExtendedAttributes (oldPath, names))
            return isAttributeRefusal (errno) ? juce::Result::ok() : durableFailure ("The old file's extended attributes could not be read", errno);

        for (const auto& name : names)
        {
            const auto value = extendedAttributeValue (oldPath, name);
            if (value.has_value() && ::fsetxattr (descriptor, name.c_str(), value->data(), value->size(), 0) != 0 && ! isAttributeRefusal (errno))
                return durableFailure ("The new file could not keep the old file's extended attributes", errno);
        }
        return juce::Result::ok();
    }

    class PosixDurableWriteStream final : public DurableWriteStream
    {
    public:
        PosixDurableWriteStream (int openDescriptor, bool cutWhenSynced) : descriptor (openDescriptor), cutToLength (cutWhenSynced) {}

        ~PosixDurableWriteStream() override
        {
            if (descriptor >= 0)
                ::close (descriptor);
        }

        juce::Result write (const char* data, std::size_t size) override
        {
            for (std::size_t done = 0; done < size;)
            {
                const auto written = ::write (descriptor, data + done, size - done);

                if (written < 0 && errno == EINTR)
                    continue;
                if (written < 0)
                    return durableFailure ("The file could not be written", errno);
                if (written == 0)
                    return durableFailure ("The file could not be written", ENOSPC);

                done += static_cast<std::size_t> (written);
                count += written;
            }
            return juce::Result::ok();
        }

        juce::Result syncAndClose() override
        {
            // A file written in place keeps its old bytes past the new end until it is cut.
            const bool cut = ! cutToLength || ::ftruncate (descriptor, static_cast<off_t> (count)) == 0;
            const int cutError = errno;
            const bool synced = ::fsync (descriptor) == 0;
            const int syncError = errno;
            const bool closed = ::close (descriptor) == 0;   // a network file system may report a failed write only here
            const int closeError = errno;
            descriptor = -1;

            if (! cut)
                return durableFailure ("The file could not be cut to its new length", cutError);
            if (! synced)
                return durableFailure ("The file could not be flushed to the disk", syncError);
            if (! closed)
                return durableFailure ("The file could not be closed", closeError);
            return juce::Result::ok();
        }

        std::int64_t bytesWritten() const override { return count; }

        juce::Result adoptOwnerAndPermissions (uid_t owner, gid_t group, mode_t permissions) override
        {
            // The owner first: a change of owner by a user clears the set-id bits, and the mode
            // is given whole after it.
            if (const auto owned = adoptOwner (descriptor, owner, group); owned.failed())
                return owned;
            if (::fchmod (descriptor, permissions) != 0)
                return durableFailure ("The new file could not keep the old file's permissions", errno);
            return juce::Result::ok();
        }

        juce::Result adoptExtendedAttributes (const std::string& oldPath) override
        {
            return adoptAttributes (oldPath, descriptor);
        }

    private:
        int descriptor = -1;
        bool cutToLength = false;
        std::int64_t count = 0;
    };

    void flushFolderToDisk (const std::string& folder)
    {
        const int descriptor = ::open (folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (descriptor < 0)
            return;
        ::fsync (descriptor);
        ::close (descriptor);
    }

    // The process id in a temporary file's name, or 0.
    pid_t durableTemporaryWriter (const std::string& fileName)
    {
        const auto suffixLength = std::strlen (durableTemporarySuffix);
        if (fileName.size() <= suffixLength)
            return 0;
        const auto stem = fileName.substr (0, fileName.size() - suffixLength);
        const auto dot = stem.find_last_of ('.');
        if (dot == std::string::npos)
            return 0;
        const auto owner = stem.substr (dot + 1, stem.find ('-', dot + 1) - (dot + 1));
        if (owner.empty() || owner.size() > 9 || owner.find_first_not_of ("0123456789") != std::string::npos)
            return 0;
        return static_cast<pid_t> (std::stol (owner));
    }

    bool isDurableTemporaryName (const std::string& fileName)
    {
        const auto suffixLength = std::strlen (durableTemporarySuffix);
        return fileName.size() > suffixLength && fileName.front() == '.'
            && fileName.compare (fileName.size() - suffixLength, suffixLength, durableTemporarySuffix) == 0
            && durableTemporaryWriter (fileName) > 0;
    }

    bool durableTemporaryWriterIsGone (pid_t writer)
    {
        return writer <= 0 || (::kill (writer, 0) != 0 && errno == ESRCH);
    }

    bool removeStaleTemporaryAt (const std::string& path)
    {
        const auto name = fileNameBytesOf (path);
        struct stat info {};

        if (! isDurableTemporaryName (name) || ::lstat (path.c_str(), &info) != 0 || ! S_ISREG (info.st_mode))
            return false;

        const auto age = std::chrono::system_clock::now() - std::chrono::system_clock::from_time_t (info.st_mtime);
        if (age <= durableTemporaryMaximumAge && ! durableTemporaryWriterIsGone (durableTemporaryWriter (name)))
            return false;
        return ::unlink (path.c_str()) == 0;
    }

    // The names in a folder (not "." and ".."), as bytes.
    std::vector<std::string> durableFolderNames (const std::string& folder)
    {
        std::vector<std::string> names;
        DIR* listing = ::opendir (folder.c_str());
        if (listing == nullptr)
            return names;
        while (const auto* entry = ::readdir (listing))
            if (std::strcmp (entry->d_name, ".") != 0 && std::strcmp (entry->d_name, "..") != 0)
                names.emplace_back (entry->d_name);
        ::closedir (listing);
        return names;
    }

    int removeStaleTemporariesIn (const std::string& folder)
    {
        int removed = 0;
        for (const auto& name : durableFolderNames (folder))
            removed += isDurableTemporaryName (name) && removeStaleTemporaryAt (joinedPath (folder, name)) ? 1 : 0;
        return removed;
    }

    // A hidden name beside `target`: ".<target name>.<process id>-<random><suffix>".
    std::string durableSiblingPath (const std::string& target, const char* suffix)
    {
        // Cut at a character's first byte, never inside one.
        auto name = fileNameBytesOf (target);
        if (name.size() > durableTemporaryNameBytes)
        {
            auto cut = durableTemporaryNameBytes;
            while (cut > 0 && (static_cast<unsigned char> (name[cut]) & 0xc0) == 0x80)
                --cut;
            name.resize (cut);
        }
        const auto random = juce::String::toHexString (juce::Random::getSystemRandom().nextInt64()).paddedLeft ('0', 16);
        return joinedPath (parentPathBytesOf (target),
                           "." + name + "." + std::to_string (static_cast<int> (::getpid())) + "-" + random.toStdString() + suffix);
    }

    juce::Result writeAndSync (DurableWriteStream& stream, const juce::MemoryOutputStream& bytes)
    {
        const auto size = bytes.getDataSize();
        auto result = stream.write (static_cast<const char*> (bytes.getData()), size);

        if (result.wasOk() && stream.bytesWritten() != static_cast<std::int64_t> (size))
            result = juce::Result::fail ("Only " + juce::String (stream.bytesWritten()) + " of " + juce::String (static_cast<std::int64_t> (size))
                                         + " bytes could be written.");

        // Closed in any case: the temporary file is removed after a failure.
        const auto closed = stream.syncAndClose();
        return result.wasOk() ? closed : result;
    }

    // Copies all of `from`'s bytes to `to` from the start of each; false with errno set when a
    // read or write fails.
    bool copyDescriptorBytes (int from, int to)
    {
        std::vector<char> chunk (durableCopyChunkBytes);
        if (::lseek (from, 0, SEEK_SET) != 0 || ::lseek (to, 0, SEEK_SET) != 0)
            return false;

        for (;;)
        {
            const auto got = ::read (from, chunk.data(), chunk.size());
            if (got < 0 && errno == EINTR)
                continue;
            if (got < 0)
                return false;
            if (got == 0)
                return true;

            for (ssize_t done = 0; done < got;)
            {
                const auto put = ::write (to, chunk.data() + done, static_cast<std::size_t> (got - done));
                if (put < 0 && errno == EINTR)
                    continue;
                if (put <= 0)
                {
                    errno = put == 0 ? ENOSPC : errno;
                    return false;
                }
                done += put;
            }
        }
    }

    // Opens an existing regular file without following a link and without waiting on a pipe
    // swapped in for it; -1 with errno set otherwise.
    int openExistingRegularFile (const std::string& path, int access)
    {
        const int descriptor = ::open (path.c_str(), access | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        if (descriptor < 0)
            return -1;

        struct stat info {};
        if (::fstat (descriptor, &info) != 0 || ! S_ISREG (info.st_mode))
        {
            ::close (descriptor);
            errno = EINVAL;
            return -1;
        }
        // Regular files never block; the flag is dropped for the writes that follow.
        ::fcntl (descriptor, F_SETFL, ::fcntl (descriptor, F_GETFL) & ~O_NONBLOCK);
        return descriptor;
    }

    // Makes the copy of the hard-linked file `path` (described by `old`) at `backup`, with its
    // owner and mode, flushed to the disk.
    juce::Result copyAside (const std::string& path, const struct stat& old, const std::string& backup)
    {
        const int source = openExistingRegularFile (path, O_RDONLY);
        if (source < 0)
            return durableFailure ("The file could not be read to keep a copy of it", errno);

        const int copy = ::open (backup.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (copy < 0)
        {
            const auto error = errno;
            ::close (source);
            return durableFailure ("A copy of the old file could not be made beside it", error);
        }

        auto copied = copyDescriptorBytes (source, copy) ? juce::Result::ok() : durableFailure ("A copy of the old file could not be made beside it", errno);
        if (copied.wasOk())
            copied = adoptOwner (copy, old.st_uid, old.st_gid);
        if (copied.wasOk() && ::fchmod (copy, old.st_mode & 0777) != 0)
            copied = durableFailure ("A copy of the old file could not be made beside it", errno);
        if (copied.wasOk() && ::fsync (copy) != 0)
            copied = durableFailure ("A copy of the old file could not be flushed to the disk", errno);

        ::close (source);
        if (::close (copy) != 0 && copied.wasOk())
            copied = durableFailure ("A copy of the old file could not be made beside it", errno);
        if (copied.failed())
            ::unlink (backup.c_str());
        return copied;
    }

    // Writes the copy's bytes back over the file in place after a failed write; true when the
    // file holds them whole again, on the disk.
    bool putCopyBack (const std::string& backup, const std::string& path)
    {
        const int copy = openExistingRegularFile (backup, O_RDONLY);
        const int target = openExistingRegularFile (path, O_WRONLY);
        struct stat info {};
        bool restored = copy >= 0 && target >= 0 && ::fstat (copy, &info) == 0 && copyDescriptorBytes (copy, target)
                     && ::ftruncate (target, info.st_size) == 0 && ::fsync (target) == 0;
        if (copy >= 0)
            ::close (copy);
        if (target >= 0)
            restored = ::close (target) == 0 && restored;
        return restored;
    }

    // A file with more than one hard link: its names must stay one file, so it is written in
    // place, guarded by a flushed copy of its old bytes beside it.
    juce::Result replaceInPlace (const std::string& path, const struct stat& old, const juce::MemoryOutputStream& bytes,
                                 const DurableWriteStreamOpener& openStream)
    {
        const auto backup = durableSiblingPath (path, durableBackupSuffix);
        if (const auto copied = copyAside (path, old, backup); copied.failed())
            return copied;

        juce::String error;
        auto stream = openStream (fileAtPathBytes (path), DurableWriteMode::inPlace, error);
        if (stream == nullptr)
        {
            ::unlink (backup.c_str());
            return juce::Result::fail (error.isNotEmpty() ? error : juce::String ("The file could not be opened for writing."));
        }

        const auto written = writeAndSync (*stream, bytes);
        stream.reset();

        if (written.failed() && ! putCopyBack (backup, path))
            return juce::Result::fail (written.getErrorMessage() + " The old content could not be put back; it is kept in "
                                       + displayedPath (backup) + ".");

        ::unlink (backup.c_str());
        flushFolderToDisk (parentPathBytesOf (path));
        return written;
    }

    // Writes a new file beside the target and renames it over the target.
    juce::Result replaceByRename (const std::string& path, const std::optional<struct stat>& old, const juce::MemoryOutputStream& bytes,
                                  const DurableWriteStreamOpener& openStream)
    {
        const auto temporary = durableSiblingPath (path, durableTemporarySuffix);
        juce::String error;
        auto stream = openStream (fileAtPathBytes (temporary), DurableWriteMode::newTemporaryFile, error);

        if (stream == nullptr)
            return juce::Result::fail (error.isNotEmpty() ? error : juce::String ("The file could not be created."));

        // Given before the bytes, so that the flush that makes them durable covers them too.
        auto written = juce::Result::ok();
        if (old.has_value())
            written = stream->adoptOwnerAndPermissions (old->st_uid, old->st_gid, old->st_mode & 0777);
        if (old.has_value() && written.wasOk())
            written = stream->adoptExtendedAttributes (path);

        if (written.wasOk())
            written = writeAndSync (*stream, bytes);
        stream.reset();

        if (written.failed())
        {
            ::unlink (temporary.c_str());
            return written;
        }

        if (std::rename (temporary.c_str(), path.c_str()) != 0)
        {
            const int renameError = errno;
            ::unlink (temporary.c_str());
            return durableFailure ("The new file could not replace the old one", renameError);
        }

        flushFolderToDisk (parentPathBytesOf (path));
        return juce::Result::ok();
    }
} // namespace

std::unique_ptr<DurableWriteStream> openDurableWriteStream (const juce::File& file, DurableWriteMode mode, juce::String& error)
{
    const auto path = pathBytesOf (file);
    const int descriptor = mode == DurableWriteMode::inPlace
                             ? openExistingRegularFile (path, O_WRONLY)
                             : ::open (path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);

    if (descriptor < 0)
    {
        error = durableFailure (mode == DurableWriteMode::inPlace ? "The file could not be opened for writing" : "The file could not be created",
                                errno).getErrorMessage();
        return nullptr;
    }
    return std::make_unique<PosixDurableWriteStream> (descriptor, mode == DurableWriteMode::inPlace);
}

juce::Result replaceTextFileDurably (const juce::File& file, const juce::String& text, const char* lineEndings)
{
    return replaceTextFileDurably (file, text, lineEndings, openDurableWriteStream);
}

juce::Result replaceTextFileDurably (const juce::File& requested, const juce::String& text, const char* lineEndings,
                                     const DurableWriteStreamOpener& openStream)
{
    std::string path;
    if (const auto resolved = resolveSaveTarget (pathBytesOf (requested), path); resolved.failed())
        return resolved;

    const auto folder = parentPathBytesOf (path);
    struct stat folderInfo {};

    if (::stat (folder.c_str(), &folderInfo) != 0)
        return juce::Result::fail ("The folder " + displayedPath (folder) + " does not exist.");
    if (! S_ISDIR (folderInfo.st_mode))
        return juce::Result::fail ("A file is where the folder " + displayedPath (folder) + " should be.");

    // The resolved path is no link: what stands there is what a save would replace. Only a
    // regular file is replaced, and not one the user made read-only (root could write it).
    std::optional<struct stat> old;
    if (struct stat info {}; ::lstat (path.c_str(), &info) == 0)
        old = info;

    if (old.has_value() && S_ISDIR (old->st_mode))
        return juce::Result::fail ("A folder of that name is in the way.");
    if (old.has_value() && ! S_ISREG (old->st_mode))
        return juce::Result::fail (displayedPath (path) + " is " + durableNodeKind (old->st_mode)
                                   + ", not a regular file, so it was left as it is.");
    if (old.has_value() && (old->st_mode & 0222) == 0)
        return juce::Result::fail ("The file is read-only.");

    // Whatever an earlier save of this folder left behind when its process was killed.
    removeStaleTemporariesIn (folder);

    // The bytes are made in memory first, so that the file's size is known before it is written.
    juce::MemoryOutputStream bytes;
    bytes.writeText (text, false, false, lineEndings);

    if (old.has_value() && old->st_nlink > 1)
        return replaceInPlace (path, *old, bytes, openStream);
    return replaceByRename (path, old, bytes, openStream);
}

juce::Result createFolderFor (const juce::File& file)
{
    const auto error = makeFolderChain (parentPathBytesOf (pathBytesOf (file)));
    return error == 0 ? juce::Result::ok() : juce::Result::fail (std::strerror (error));
}

juce::File durableWriteTemporaryFor (const juce::File& target)
{
    return fileAtPathBytes (durableSiblingPath (pathBytesOf (target), durableTemporarySuffix));
}

bool isDurableWriteTemporary (const juce::String& fileName)
{
    return isDurableTemporaryName (fileName.toStdString());
}

bool removeStaleDurableWriteTemporary (const juce::File& file)
{
    return removeStaleTemporaryAt (pathBytesOf (file));
}

int removeStaleDurableWriteTemporaries (const juce::File& folder)
{
    return removeStaleTemporariesIn (pathBytesOf (folder));
}

int removeStaleDurableWriteTemporariesBelow (const juce::File& folder)
{
    std::vector<std::pair<std::string, int>> pending { { pathBytesOf (folder), 0 } };
    int removed = 0;

    while (! pending.empty())
    {
        const auto [current, depth] = pending.back();
        pending.pop_back();
        removed += removeStaleTemporariesIn (current);

        if (depth >= durableTemporarySearchDepth)
            continue;
        for (const auto& name : durableFolderNames (current))
        {
            // Only the plug-in's own tree, never where a link leads.
            const auto child = joinedPath (current, name);
            if (struct stat info {}; ::lstat (child.c_str(), &info) == 0 && S_ISDIR (info.st_mode))
                pending.emplace_back (child, depth + 1);
        }
    }
    return removed;
}

} // namespace Quorvane::Nimbrel::Serialization
