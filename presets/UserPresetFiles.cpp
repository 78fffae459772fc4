/*
 * Walks a preset folder depth first, sorts the files it meets into patches and submodules, and
 * gives the size, time and content of single files. One FolderSearch carries the state of a walk,
 * the folders already entered and the two result lists, through its recursive calls. File types
 * come from stat, which follows links and opens nothing, so the walk passes over pipes and devices
 * without touching them.
 */
#include "presets/UserPresetFiles.h"

#include "processors/files/DurableFileWrite.h"
#include "processors/files/GuardedJson.h"

#include <algorithm>
#include <filesystem>
#include <set>
#include <utility>

#include <sys/stat.h>

namespace Quorvane::Nimbrel::Presets
{

namespace
{
    namespace fs = std::filesystem;

    constexpr std::string_view patchExtension = ".d00iri";
    constexpr std::string_view submoduleExtension = ".subd00iri";

    using FolderKey = std::pair<dev_t, ino_t>;

    // The size test comes first because the unsigned subtraction would wrap for a text shorter
    // than the suffix.
    bool endsWith (std::string_view text, std::string_view suffix)
    {
        return text.size() >= suffix.size() && text.substr (text.size() - suffix.size()) == suffix;
    }

    // Fractions of a millisecond are cut off: 5 s and 250999999 ns give 5250.
    std::int64_t millisecondsOf (const struct stat& info)
    {
        return static_cast<std::int64_t> (info.st_mtim.tv_sec) * 1000 + info.st_mtim.tv_nsec / 1000000;
    }

    struct FolderSearch
    {
        const StopRequest& shouldStop;
        std::set<FolderKey> visitedFolders;
        std::vector<juce::File> patches;
        std::vector<juce::File> submodules;

        bool stopped() const { return shouldStop && shouldStop(); }

        // Marks the folder as visited; false when it was reached before (through a link).
        bool enter (const struct stat& info)
        {
            return visitedFolders.insert ({ info.st_dev, info.st_ino }).second;
        }

        void search (const fs::path& folder, int depth)
        {
            std::error_code error;
            std::vector<fs::path> entries;

            // The listing is finished and its handle closed before any recursion, so nested
            // folders do not pile up open handles. An error ends it with the entries read so far.
            for (fs::directory_iterator it (folder, error), end; ! error && it != end; it.increment (error))
                entries.push_back (it->path());

            std::sort (entries.begin(), entries.end());

            for (const auto& entry : entries)
            {
                // Leaves this level only; the levels above ask again before their next entry.
                if (stopped())
                    return;

                struct stat info {};

                if (::stat (entry.c_str(), &info) != 0)
                    continue;   // vanished, dangling link or no permission

                if (S_ISDIR (info.st_mode))
                {
                    // Depth is tested before enter, so a folder skipped as too deep is not marked
                    // and can still be searched through a shorter path.
                    if (depth < maxPresetFolderDepth && enter (info))
                        search (entry, depth + 1);
                }
                else if (S_ISREG (info.st_mode))
                {
                    const auto name = entry.filename().string();

                    // These two suffixes cannot both match: ".subd00iri" has a b where ".d00iri"
                    // needs its dot.
                    if (endsWith (name, patchExtension))
                        patches.emplace_back (juce::String (entry.string()));
                    else if (endsWith (name, submoduleExtension))
                        submodules.emplace_back (juce::String (entry.string()));
                    else if (Serialization::isDurableWriteTemporary (juce::String (name)))
                        Serialization::removeStaleDurableWriteTemporary (juce::File (juce::String (entry.string())));
                }
            }
        }
    };
} // namespace

//==============================================================================
std::vector<juce::File> findUserPresetFiles (const juce::File& root, const StopRequest& shouldStop)
{
    const fs::path rootPath (root.getFullPathName().toStdString());
    struct stat info {};

    if (root == juce::File() || ::stat (rootPath.c_str(), &info) != 0 || ! S_ISDIR (info.st_mode))
        return {};

    FolderSearch search { shouldStop, {}, {}, {} };
    // The root is marked too, or a link back to it would be searched as a new folder.
    search.enter (info);
    search.search (rootPath, 0);

    auto files = std::move (search.patches);
    files.insert (files.end(), search.submodules.begin(), search.submodules.end());
    return files;
}

std::optional<PresetFileInfo> regularFileInfo (const juce::File& file)
{
    struct stat info {};

    if (::stat (file.getFullPathName().toRawUTF8(), &info) != 0 || ! S_ISREG (info.st_mode))
        return std::nullopt;

    return PresetFileInfo { std::max<std::int64_t> (0, info.st_size), millisecondsOf (info) };
}

std::optional<std::string> readPresetFileCapped (const juce::File& file)
{
    return Serialization::readRegularFileCapped (file, static_cast<std::size_t> (maxPresetFileBytes));
}

} // namespace Quorvane::Nimbrel::Presets
