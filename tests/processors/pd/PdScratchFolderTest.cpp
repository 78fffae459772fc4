// The Pd engine's scratch folder on a disk that cannot take its files.

#include "PrivateTmpfs.h"
#include "TestHome.h"

#include "processors/pd/PdScratchFolder.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

using Quorvane::Nimbrel::Processors::PdScratchFolder;

namespace
{
    // Counts the engine folders in the private root.
    int pdScratchEngineFolders (const std::filesystem::path& root)
    {
        int count = 0;
        std::error_code error;
        for (std::filesystem::directory_iterator entry (root, error), end; ! error && entry != end; entry.increment (error))
            count += entry->path().filename().string().rfind ("engine-", 0) == 0 ? 1 : 0;
        return count;
    }
} // namespace

// Measured before: the owner line went through an unchecked stream, so on a full disk the folder
// was kept with an empty owner file (which another process's clean-up reads as abandoned) and the
// message named only the patch file.
TEST (PdScratchFolder, AnOwnerFileThatCannotBeWrittenIsReportedAndNothingIsLeft)
{
    nimbrel::test::PrivateTmpfs disk (nimbrel::test::home().getChildFile ("full-disk"), 64);
    if (! disk.available())
        GTEST_SKIP() << "no private mount namespace for a small file system here";

    const std::string previousTemporary = std::getenv ("TMPDIR") != nullptr ? std::getenv ("TMPDIR") : "";
    ::setenv ("TMPDIR", disk.folder().getFullPathName().toRawUTF8(), 1);

    std::string error;
    const auto root = PdScratchFolder::privateRoot (error);
    ASSERT_TRUE (root.has_value()) << error;
    ASSERT_TRUE (nimbrel::test::PrivateTmpfs::fill (disk.folder().getChildFile ("filler")));

    PdScratchFolder scratch;
    EXPECT_FALSE (scratch.write ("#N canvas;\n", "patch.pd", error));
    EXPECT_EQ (error.rfind ("Could not write Pd scratch owner file: ", 0), 0u) << error;
    EXPECT_TRUE (scratch.folder().empty());
    EXPECT_EQ (pdScratchEngineFolders (*root), 0) << "the half-made folder is removed at once";

    ::setenv ("TMPDIR", previousTemporary.c_str(), 1);
}
