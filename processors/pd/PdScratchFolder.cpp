#include "processors/pd/PdScratchFolder.h"

#include <juce_core/juce_core.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <signal.h>
#include <sstream>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace Quorvane::Nimbrel::Processors
{

namespace
{
    // True when `path` is a real folder (not a link) owned by this user and closed to others.
    bool scratchFolderIsPrivate (const std::filesystem::path& path)
    {
        struct stat info {};
        if (::lstat (path.c_str(), &info) != 0)
            return false;
        return S_ISDIR (info.st_mode) && info.st_uid == ::getuid() && (info.st_mode & 077) == 0;
    }

    constexpr const char* scratchOwnerFileName = "owner";

    // A process's start time in clock ticks since boot (field 22 of /proc/<pid>/stat), which
    // tells a process from a later one that was given the same number; 0 when there is none.
    unsigned long long scratchProcessStart (pid_t pid)
    {
        std::ifstream stat ("/proc/" + std::to_string (pid) + "/stat");
        std::string text;
        if (! std::getline (stat, text))
            return 0;
        const auto nameEnd = text.rfind (')');   // the name may hold spaces and parentheses
        if (nameEnd == std::string::npos)
            return 0;
        std::istringstream fields (text.substr (nameEnd + 1));
        std::string field;
        for (int i = 3; i <= 22 && fields >> field; ++i)
            if (i == 22)
                return std::strtoull (field.c_str(), nullptr, 10);
        return 0;
    }

    // "<pid> <start time>": who made the folder.
    std::string scratchOwnerText()
    {
        const auto pid = ::getpid();
        return std::to_string (pid) + " " + std::to_string (scratchProcessStart (pid)) + "\n";
    }

    bool scratchOwnerIsGone (const std::filesystem::path& folder)
    {
        std::ifstream owner (folder / scratchOwnerFileName);
        long long pid = 0;
        unsigned long long start = 0;
        if (! (owner >> pid >> start))
        {
            // No owner yet (being made right now) or from an older version: gone once it is
            // clearly stale.
            std::error_code error;
            const auto written = std::filesystem::last_write_time (folder, error);
            return ! error && std::filesystem::file_time_type::clock::now() - written > std::chrono::hours (1);
        }
        if (pid <= 0)
            return true;
        if (::kill (static_cast<pid_t> (pid), 0) != 0 && errno == ESRCH)
            return true;
        const auto current = scratchProcessStart (static_cast<pid_t> (pid));
        return current != 0 && current != start;
    }

    std::string scratchCrLfText (const std::string& text)
    {
        std::string converted;
        converted.reserve (text.size() + text.size() / 16);
        for (std::size_t i = 0; i < text.size(); ++i)
        {
            const char c = text[i];
            if (c == '\r')
            {
                converted += "\r\n";
                if (i + 1 < text.size() && text[i + 1] == '\n')
                    ++i;
            }
            else if (c == '\n')
            {
                converted += "\r\n";
            }
            else
            {
                converted += c;
            }
        }
        return converted;
    }

    // Makes `path` (never an existing file, never through a link), private to the user, holding
    // all of `content`; false when any byte did not get there.
    bool writeNewScratchFile (const std::filesystem::path& path, const std::string& content)
    {
        const int fd = ::open (path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        bool written = fd >= 0;
        for (std::size_t done = 0; written && done < content.size();)
        {
            const auto n = ::write (fd, content.data() + done, content.size() - done);
            if (n < 0 && errno == EINTR)
                continue;
            written = n > 0;
            done += written ? static_cast<std::size_t> (n) : 0;
        }
        if (fd >= 0 && ::close (fd) != 0)
            written = false;
        return written;
    }
} // namespace

PdScratchFolder::~PdScratchFolder() { remove(); }

std::optional<std::filesystem::path> PdScratchFolder::privateRoot (std::string& error)
{
    const char* temporary = std::getenv ("TMPDIR");
    const std::filesystem::path base = temporary != nullptr && *temporary == '/' ? temporary : "/tmp";
    const auto root = base / ("nimbrel-pd-" + std::to_string (::getuid()));

    if (::mkdir (root.c_str(), 0700) != 0 && errno != EEXIST)
    {
        error = "Could not create Pd scratch directory: " + root.string();
        return std::nullopt;
    }
    if (! scratchFolderIsPrivate (root))
    {
        // Someone else's folder, a link, or open to others: not used.
        error = "Could not create Pd scratch directory: " + root.string() + " (not a private folder)";
        return std::nullopt;
    }

    static std::once_flag cleaned;
    std::call_once (cleaned, [&root] { removeAbandonedFolders (root); });
    return root;
}

int PdScratchFolder::removeAbandonedFolders (const std::filesystem::path& root)
{
    int removed = 0;
    std::error_code error;
    for (std::filesystem::directory_iterator entry (root, error), end; ! error && entry != end; entry.increment (error))
    {
        const auto name = entry->path().filename().string();
        if (name.rfind ("engine-", 0) != 0 || ! entry->is_directory (error) || entry->is_symlink (error))
            continue;
        if (scratchOwnerIsGone (entry->path()))
        {
            std::error_code ignored;
            removed += std::filesystem::remove_all (entry->path(), ignored) > 0 ? 1 : 0;
        }
    }
    return removed;
}

std::string PdScratchFolder::scratchFileName (const std::string& manifestFileName)
{
    auto name = juce::String (manifestFileName).trim();
    if (name.isEmpty())
        name = "patch.pd";
    name = juce::File::createLegalFileName (name);
    // Never a hidden file nor "." or "..".
    while (name.startsWithChar ('.'))
        name = name.substring (1);
    if (name.isEmpty())
        name = "patch.pd";
    if (! name.endsWithIgnoreCase (".pd"))
        name += ".pd";
    return name.toStdString();
}

bool PdScratchFolder::write (const std::string& patchText, const std::string& manifestFileName, std::string& error)
{
    remove();
    const auto root = privateRoot (error);
    if (! root)
        return false;

    auto pattern = (*root / "engine-XXXXXX").string();
    if (::mkdtemp (pattern.data()) == nullptr)
    {
        error = "Could not create Pd scratch directory: " + root->string();
        return false;
    }
    engineFolder = pattern;
    patchPath = engineFolder / scratchFileName (manifestFileName);

    // Without its owner line the folder would read as abandoned by another process's clean-up.
    if (! writeNewScratchFile (engineFolder / scratchOwnerFileName, scratchOwnerText()))
    {
        error = "Could not write Pd scratch owner file: " + (engineFolder / scratchOwnerFileName).string();
        remove();
        return false;
    }

    if (! writeNewScratchFile (patchPath, scratchCrLfText (patchText)))
    {
        error = "Could not write Pd patch file: " + patchPath.string();
        remove();
        return false;
    }
    return true;
}

void PdScratchFolder::remove()
{
    if (engineFolder.empty())
        return;
    std::error_code ignored;
    std::filesystem::remove_all (engineFolder, ignored);
    engineFolder.clear();
    patchPath.clear();
}

} // namespace Quorvane::Nimbrel::Processors
