#include "processors/pd/PdScratchFolder.h"

#include <juce_core/juce_core.h>

#include <cerrno>
#include <cstdlib>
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
    return root;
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

    const auto content = scratchCrLfText (patchText);
    const int fd = ::open (patchPath.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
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

    if (! written)
    {
        error = "Could not write Pd patch file: " + patchPath.string();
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
