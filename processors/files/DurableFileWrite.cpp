#include "processors/files/DurableFileWrite.h"

#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

namespace Quorvane::Nimbrel::Serialization
{

namespace
{
    constexpr auto durableTemporarySuffix = ".saving";

    // A save takes seconds; a temporary file this old is left over whoever wrote it (a process
    // id taken over by another process, or a file written from another machine).
    constexpr auto durableTemporaryMaximumAge = std::chrono::hours (1);

    // Target names are cut to this many characters in the temporary name, which stays within
    // the file systems' 255-byte name limit with its prefix and suffix.
    constexpr int durableTemporaryNameCharacters = 100;

    // The kernel's own limit on the links one path may pass through (Linux's MAXSYMLINKS).
    constexpr int durableMaximumLinkHops = 40;

    // How deep below a folder the stale temporary files are looked for: a diagnostics bundle
    // holds one level of subfolders, and a bound keeps a strange tree from costing the start-up.
    constexpr int durableTemporarySearchDepth = 4;

    juce::Result durableFailure (const juce::String& what, int errorNumber)
    {
        return juce::Result::fail (what + ": " + juce::String (std::strerror (errorNumber)) + ".");
    }

    std::string parentPathOf (const std::string& path)
    {
        const auto slash = path.find_last_of ('/');
        return slash == 0 || slash == std::string::npos ? std::string ("/") : path.substr (0, slash);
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

    // The path a save of `file` must replace so that the user's links keep working: `file`
    // itself, or the file its chain of symbolic links ends at (which need not exist yet), named
    // inside the folder that really holds it, so that the temporary file is made beside it and
    // the rename never crosses a file system nor replaces a link.
    juce::Result resolveSaveTarget (const juce::File& file, juce::File& target)
    {
        auto current = file.getFullPathName().toStdString();

        for (int hop = 0; hop <= durableMaximumLinkHops; ++hop)
        {
            struct stat info {};
            if (::lstat (current.c_str(), &info) != 0 || ! S_ISLNK (info.st_mode))
            {
                target = juce::File (juce::String::fromUTF8 (current.c_str()));
                return juce::Result::ok();
            }

            std::vector<char> linked (static_cast<std::size_t> (PATH_MAX) + 1);
            const auto length = ::readlink (current.c_str(), linked.data(), linked.size() - 1);
            if (length <= 0)
                return durableFailure ("The link " + file.getFullPathName() + " could not be read", length < 0 ? errno : ENOENT);

            // A relative target counts from the folder that really holds the link, as the kernel's.
            const std::string linkedPath (linked.data(), static_cast<std::size_t> (length));
            const auto linkFolder = physicalFolder (parentPathOf (current));
            const auto named = linkedPath.front() == '/' ? linkedPath : linkFolder.value_or ("") + "/" + linkedPath;
            const auto folder = physicalFolder (parentPathOf (named));

            if (! linkFolder.has_value() || ! folder.has_value())
                return juce::Result::fail ("The link " + file.getFullPathName() + " names " + juce::String::fromUTF8 (linkedPath.c_str())
                                           + ", whose folder does not exist.");

            current = (*folder == "/" ? std::string() : *folder) + "/" + named.substr (named.find_last_of ('/') + 1);
        }

        return durableFailure ("The link " + file.getFullPathName() + " could not be followed", ELOOP);
    }

    // The permission bits of the file being replaced, which the new file keeps (a private patch
    // stays private); nothing for a new file.
    std::optional<mode_t> permissionsOf (const juce::File& file)
    {
        struct stat info {};
        if (::stat (file.getFullPathName().toRawUTF8(), &info) != 0 || ! S_ISREG (info.st_mode))
            return std::nullopt;
        return static_cast<mode_t> (info.st_mode & 0777);
    }

    class PosixDurableWriteStream final : public DurableWriteStream
    {
    public:
        explicit PosixDurableWriteStream (int openDescriptor) : descriptor (openDescriptor) {}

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
            const bool synced = ::fsync (descriptor) == 0;
            const int syncError = errno;
            const bool closed = ::close (descriptor) == 0;   // a network file system may report a failed write only here
            const int closeError = errno;
            descriptor = -1;

            if (! synced)
                return durableFailure ("The file could not be flushed to the disk", syncError);
            if (! closed)
                return durableFailure ("The file could not be closed", closeError);
            return juce::Result::ok();
        }

        std::int64_t bytesWritten() const override { return count; }

    private:
        int descriptor = -1;
        std::int64_t count = 0;
    };

    void flushFolderToDisk (const juce::File& folder)
    {
        const int descriptor = ::open (folder.getFullPathName().toRawUTF8(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (descriptor < 0)
            return;
        ::fsync (descriptor);
        ::close (descriptor);
    }

    // The process id in a temporary file's name, or 0.
    pid_t durableTemporaryWriter (const juce::String& fileName)
    {
        const auto stem = fileName.dropLastCharacters (static_cast<int> (std::strlen (durableTemporarySuffix)));
        const auto owner = stem.fromLastOccurrenceOf (".", false, false).upToFirstOccurrenceOf ("-", false, false);
        return owner.containsOnly ("0123456789") && owner.isNotEmpty() ? static_cast<pid_t> (owner.getLargeIntValue()) : 0;
    }

    bool durableTemporaryWriterIsGone (pid_t writer)
    {
        return writer <= 0 || (::kill (writer, 0) != 0 && errno == ESRCH);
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
} // namespace

std::unique_ptr<DurableWriteStream> openDurableWriteStream (const juce::File& temporary, juce::String& error)
{
    const int descriptor = ::open (temporary.getFullPathName().toRawUTF8(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);

    if (descriptor < 0)
    {
        error = durableFailure ("The file could not be created", errno).getErrorMessage();
        return nullptr;
    }
    return std::make_unique<PosixDurableWriteStream> (descriptor);
}

juce::Result replaceTextFileDurably (const juce::File& file, const juce::String& text, const char* lineEndings)
{
    return replaceTextFileDurably (file, text, lineEndings, openDurableWriteStream);
}

juce::Result replaceTextFileDurably (const juce::File& requested, const juce::String& text, const char* lineEndings,
                                     const DurableWriteStreamOpener& openStream)
{
    juce::File file;
    if (const auto resolved = resolveSaveTarget (requested, file); resolved.failed())
        return resolved;

    const auto folder = file.getParentDirectory();

    if (! folder.isDirectory())
        return juce::Result::fail (folder.exists() ? "A file is where the folder " + folder.getFullPathName() + " should be."
                                                   : "The folder " + folder.getFullPathName() + " does not exist.");
    if (file.isDirectory())
        return juce::Result::fail ("A folder of that name is in the way.");

    // Whatever an earlier save of this folder left behind when its process was killed.
    removeStaleDurableWriteTemporaries (folder);

    // The bytes are made in memory first, so that the file's size is known before it is written.
    juce::MemoryOutputStream bytes;
    bytes.writeText (text, false, false, lineEndings);

    const auto temporary = durableWriteTemporaryFor (file);
    juce::String error;
    auto stream = openStream (temporary, error);

    if (stream == nullptr)
        return juce::Result::fail (error.isNotEmpty() ? error : juce::String ("The file could not be created."));

    // Given before the bytes, so that the flush that makes them durable covers the mode too.
    auto written = juce::Result::ok();
    if (const auto mode = permissionsOf (file); mode.has_value() && ::chmod (temporary.getFullPathName().toRawUTF8(), *mode) != 0)
        written = durableFailure ("The new file could not keep the old file's permissions", errno);

    if (written.wasOk())
        written = writeAndSync (*stream, bytes);
    stream.reset();

    if (written.failed())
    {
        temporary.deleteFile();
        return written;
    }

    if (std::rename (temporary.getFullPathName().toRawUTF8(), file.getFullPathName().toRawUTF8()) != 0)
    {
        const int renameError = errno;
        temporary.deleteFile();
        return durableFailure ("The new file could not replace the old one", renameError);
    }

    flushFolderToDisk (folder);
    return juce::Result::ok();
}

juce::File durableWriteTemporaryFor (const juce::File& target)
{
    const auto random = juce::String::toHexString (juce::Random::getSystemRandom().nextInt64()).paddedLeft ('0', 16);
    return target.getSiblingFile ("." + target.getFileName().substring (0, durableTemporaryNameCharacters) + "."
                                  + juce::String (static_cast<int> (::getpid())) + "-" + random + durableTemporarySuffix);
}

bool isDurableWriteTemporary (const juce::String& fileName)
{
    return fileName.startsWithChar ('.') && fileName.endsWith (durableTemporarySuffix) && durableTemporaryWriter (fileName) > 0;
}

bool removeStaleDurableWriteTemporary (const juce::File& file)
{
    const auto name = file.getFileName();

    if (! isDurableWriteTemporary (name) || ! file.existsAsFile() || file.isSymbolicLink())
        return false;

    const auto age = juce::Time::getCurrentTime() - file.getLastModificationTime();
    const bool old = age.inSeconds() > static_cast<double> (std::chrono::seconds (durableTemporaryMaximumAge).count());

    if (! old && ! durableTemporaryWriterIsGone (durableTemporaryWriter (name)))
        return false;
    return file.deleteFile();
}

int removeStaleDurableWriteTemporaries (const juce::File& folder)
{
    int removed = 0;
    for (const auto& entry : juce::RangedDirectoryIterator (folder, false, "*" + juce::String (durableTemporarySuffix), juce::File::findFiles))
        removed += removeStaleDurableWriteTemporary (entry.getFile()) ? 1 : 0;
    return removed;
}

int removeStaleDurableWriteTemporariesBelow (const juce::File& folder)
{
    std::vector<std::pair<juce::File, int>> pending { { folder, 0 } };
    int removed = 0;

    while (! pending.empty())
    {
        const auto [current, depth] = pending.back();
        pending.pop_back();
        removed += removeStaleDurableWriteTemporaries (current);

        if (depth >= durableTemporarySearchDepth)
            continue;
        for (const auto& entry : juce::RangedDirectoryIterator (current, false, "*", juce::File::findDirectories))
            if (! entry.getFile().isSymbolicLink())   // only the plug-in's own tree, never where a link leads
                pending.emplace_back (entry.getFile(), depth + 1);
    }
    return removed;
}

} // namespace Quorvane::Nimbrel::Serialization
