#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace Quorvane::Nimbrel::Processors
{

// The file a Pd engine opens: in a folder of its own, inside a private folder of the user
// ("nimbrel-pd-<uid>" in the temporary folder, mode 0700, owned by the user, never reached
// through a symbolic link). Each engine gets a fresh folder, so two engines never share or
// overwrite a file, and the folder goes with the engine.
class PdScratchFolder
{
public:
    PdScratchFolder() = default;
    ~PdScratchFolder();
    PdScratchFolder (const PdScratchFolder&) = delete;
    PdScratchFolder& operator= (const PdScratchFolder&) = delete;

    // Writes the patch text with CR LF line ends. On false `error` holds the message to show.
    bool write (const std::string& patchText, const std::string& manifestFileName, std::string& error);
    void remove();

    [[nodiscard]] const std::filesystem::path& folder() const noexcept { return engineFolder; }
    [[nodiscard]] const std::filesystem::path& patchFile() const noexcept { return patchPath; }

    // The manifest's file name made safe: trimmed, "patch.pd" when empty, no path separators
    // or characters that are not allowed in file names, ending in ".pd".
    [[nodiscard]] static std::string scratchFileName (const std::string& manifestFileName);
    // The user's private folder, created and checked; nothing when it is not safe to use. The
    // first call of a process also removes the folders that engines of ended processes left
    // behind (a host that crashed).
    [[nodiscard]] static std::optional<std::filesystem::path> privateRoot (std::string& error);
    // Removes the engine folders in `root` whose owning process has ended; returns how many.
    static int removeAbandonedFolders (const std::filesystem::path& root);

private:
    std::filesystem::path engineFolder;
    std::filesystem::path patchPath;
};

} // namespace Quorvane::Nimbrel::Processors
