// A save replaces a file whole or not at all: a full disk, a stream that fails at any step or a
// process killed between the write and the rename leaves the old file as it was, the failure
// says why, and no temporary file is left for the preset index to take for a patch.

#include "presets/UserPresetFiles.h"
#include "processors/files/DurableFileWrite.h"

#include "PrivateTmpfs.h"
#include "TestHome.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <dirent.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

namespace
{
namespace ser = Quorvane::Nimbrel::Serialization;

// A patch-like text of exactly `bytes` bytes, one line.
juce::String durableTestText (int bytes, char fill = 'x')
{
    const juce::String head = "{\"type\": \"GraphState\", \"padding\": \"";
    const juce::String tail = "\"}";
    return head + juce::String::repeatedString (juce::String::charToString (fill), bytes - head.length() - tail.length()) + tail;
}

// The names of the folder's files, hidden ones included.
juce::StringArray durableTestFileNames (const juce::File& folder)
{
    juce::StringArray names;
    for (const auto& entry : juce::RangedDirectoryIterator (folder, false, "*", juce::File::findFiles))
        names.add (entry.getFile().getFileName());
    names.sort (false);
    return names;
}

// Wraps the real stream and fails, or lies, at one step.
class DurableTestFailingStream final : public ser::DurableWriteStream
{
public:
    enum class Fault { writeFails, writeFallsShort, syncFails };

    DurableTestFailingStream (std::unique_ptr<ser::DurableWriteStream> realStream, Fault faultToShow)
        : real (std::move (realStream)), fault (faultToShow) {}

    juce::Result write (const char* data, std::size_t size) override
    {
        if (fault == Fault::syncFails)
            return real->write (data, size);

        // Half the bytes reach the file, as on a disk that fills up during the write.
        const auto written = real->write (data, size / 2);
        if (fault == Fault::writeFallsShort)
            return written;
        return juce::Result::fail ("The file could not be written: No space left on device.");
    }

    juce::Result syncAndClose() override
    {
        const auto closed = real->syncAndClose();
        if (fault == Fault::syncFails)
            return juce::Result::fail ("The file could not be flushed to the disk: Input/output error.");
        return closed;
    }

    std::int64_t bytesWritten() const override { return real->bytesWritten(); }

    juce::Result adoptOwnerAndPermissions (uid_t owner, gid_t group, mode_t permissions) override
    {
        return real->adoptOwnerAndPermissions (owner, group, permissions);
    }

    juce::Result adoptExtendedAttributes (const std::string& oldPath) override { return real->adoptExtendedAttributes (oldPath); }

private:
    std::unique_ptr<ser::DurableWriteStream> real;
    Fault fault;
};

// Writes through the real stream, then tells the parent and waits, between the flush and the
// rename, for the kill that ends its process.
class DurableTestPausingStream final : public ser::DurableWriteStream
{
public:
    DurableTestPausingStream (std::unique_ptr<ser::DurableWriteStream> realStream, int notifyDescriptor)
        : real (std::move (realStream)), notify (notifyDescriptor) {}

    juce::Result write (const char* data, std::size_t size) override { return real->write (data, size); }

    juce::Result syncAndClose() override
    {
        const auto closed = real->syncAndClose();
        [[maybe_unused]] const auto told = ::write (notify, "w", 1);
        for (;;)
            ::pause();
        return closed;
    }

    std::int64_t bytesWritten() const override { return real->bytesWritten(); }

    juce::Result adoptOwnerAndPermissions (uid_t owner, gid_t group, mode_t permissions) override
    {
        return real->adoptOwnerAndPermissions (owner, group, permissions);
    }

    juce::Result adoptExtendedAttributes (const std::string& oldPath) override { return real->adoptExtendedAttributes (oldPath); }

private:
    std::unique_ptr<ser::DurableWriteStream> real;
    int notify;
};

//==============================================================================
// Measured on a 64 KB file system filled after a first good save: the file was replaced by an
// empty one and the save reported success. With 12 KB free, a 22 KB save was cut to 12 KB.
TEST (DurableFileWrite, AFullFileSystemKeepsTheOldFileAndSaysWhy)
{
    nimbrel::test::PrivateTmpfs disk (nimbrel::test::home().getChildFile ("full-disk"), 64);
    if (! disk.available())
        GTEST_SKIP() << "no private mount namespace for a small file system here";

    const auto target = disk.folder().getChildFile ("target.d00iri");
    const auto filler = disk.folder().getChildFile ("filler");
    const auto old = durableTestText (1343);
    ASSERT_TRUE (ser::replaceTextFileDurably (target, old, "\r\n").wasOk());

    struct Case { const char* what; std::size_t freeBytes; int newBytes; };
    for (const auto& c : { Case { "full", 0, 2000 }, Case { "12 KB free", 12 * 1024, 22022 } })
    {
        SCOPED_TRACE (c.what);
        ASSERT_TRUE (nimbrel::test::PrivateTmpfs::fill (filler, c.freeBytes));

        const auto saved = ser::replaceTextFileDurably (target, durableTestText (c.newBytes, 'y'), "\r\n");
        EXPECT_FALSE (saved.wasOk());
        EXPECT_TRUE (saved.getErrorMessage().contains ("No space left on device")) << saved.getErrorMessage();
        EXPECT_EQ (target.loadFileAsString(), old);
        EXPECT_EQ (durableTestFileNames (disk.folder()), (juce::StringArray { "filler", "target.d00iri" }));
    }

    // With room again, the save goes through.
    ASSERT_TRUE (filler.deleteFile());
    const auto newer = durableTestText (22022, 'z');
    EXPECT_TRUE (ser::replaceTextFileDurably (target, newer, "\r\n").wasOk());
    EXPECT_EQ (target.loadFileAsString(), newer);
}

TEST (DurableFileWrite, AStreamFailingAtAnyStepKeepsTheOldFileAndSaysWhy)
{
    using Fault = DurableTestFailingStream::Fault;
    struct Case { const char* what; std::optional<Fault> fault; const char* message; };
    const Case cases[] {
        { "write fails", Fault::writeFails, "The file could not be written: No space left on device." },
        { "write falls short", Fault::writeFallsShort, "Only 500 of 1000 bytes could be written." },
        { "flush fails", Fault::syncFails, "The file could not be flushed to the disk: Input/output error." },
        { "not made", std::nullopt, "The file could not be created: Read-only file system." },
    };

    const auto folder = nimbrel::test::home().getChildFile ("saves");
    ASSERT_TRUE (folder.createDirectory().wasOk());
    const auto target = folder.getChildFile ("settings.json");
    const auto old = durableTestText (300);
    ASSERT_TRUE (ser::replaceTextFileDurably (target, old, nullptr).wasOk());

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        const auto opener = [&c] (const juce::File& temporary, ser::DurableWriteMode mode, juce::String& error) -> std::unique_ptr<ser::DurableWriteStream>
        {
            if (! c.fault.has_value())
            {
                error = "The file could not be created: Read-only file system.";
                return nullptr;
            }
            auto real = ser::openDurableWriteStream (temporary, mode, error);
            return real != nullptr ? std::make_unique<DurableTestFailingStream> (std::move (real), *c.fault) : nullptr;
        };

        const auto saved = ser::replaceTextFileDurably (target, durableTestText (1000, 'n'), nullptr, opener);
        EXPECT_FALSE (saved.wasOk());
        EXPECT_EQ (saved.getErrorMessage(), c.message);
        EXPECT_EQ (target.loadFileAsString(), old);
        EXPECT_EQ (durableTestFileNames (folder), juce::StringArray { "settings.json" }) << "the temporary file is removed";
    }
}

TEST (DurableFileWrite, AProcessKilledBetweenWriteAndRenameLeavesTheOldFileWhole)
{
    const auto folder = nimbrel::test::home().getChildFile ("Presets");
    ASSERT_TRUE (folder.createDirectory().wasOk());
    const auto target = folder.getChildFile ("target.d00iri");
    const auto old = durableTestText (1343);
    const auto newer = durableTestText (4000, 'k');
    ASSERT_TRUE (ser::replaceTextFileDurably (target, old, "\r\n").wasOk());

    int toParent[2];
    ASSERT_EQ (::pipe (toParent), 0);
    const pid_t child = ::fork();
    ASSERT_GE (child, 0);

    if (child == 0)
    {
        ::close (toParent[0]);
        const auto opener = [&toParent] (const juce::File& temporary, ser::DurableWriteMode mode, juce::String& error) -> std::unique_ptr<ser::DurableWriteStream>
        {
            auto real = ser::openDurableWriteStream (temporary, mode, error);
            return real != nullptr ? std::make_unique<DurableTestPausingStream> (std::move (real), toParent[1]) : nullptr;
        };
        (void) ser::replaceTextFileDurably (target, newer, "\r\n", opener);
        ::_exit (1);   // only when the write failed before the pause
    }

    ::close (toParent[1]);
    char told = 0;
    const auto heard = ::read (toParent[0], &told, 1);
    ::close (toParent[0]);
    ::kill (child, SIGKILL);
    int status = 0;
    ASSERT_EQ (::waitpid (child, &status, 0), child);
    ASSERT_EQ (heard, 1) << "the child reached the pause between the write and the rename";

    EXPECT_EQ (target.loadFileAsString(), old);
    const auto names = durableTestFileNames (folder);
    ASSERT_EQ (names.size(), 2);
    const auto leftover = folder.getChildFile (names[0]);
    EXPECT_TRUE (ser::isDurableWriteTemporary (leftover.getFileName())) << leftover.getFileName();
    EXPECT_EQ (leftover.loadFileAsString(), newer) << "written whole, never renamed";

    // The preset index does not take it for a patch, and removes it since its writer is gone.
    const auto listed = Quorvane::Nimbrel::Presets::findUserPresetFiles (folder, {});
    EXPECT_EQ (listed, std::vector<juce::File> { target });
    EXPECT_FALSE (leftover.exists());
}

TEST (DurableFileWrite, OnlyTemporaryFilesWhoseWriterIsGoneOrThatAreOldAreRemoved)
{
    const auto folder = nimbrel::test::home().getChildFile ("leftovers");
    ASSERT_TRUE (folder.createDirectory().wasOk());
    const auto target = folder.getChildFile ("trusted-pd-patches.txt");

    const auto live = ser::durableWriteTemporaryFor (target);   // this process's: a save in progress
    const auto old = ser::durableWriteTemporaryFor (target);
    const auto ended = folder.getChildFile (".trusted-pd-patches.txt.999999999-00000000deadbeef.saving");
    const auto userFile = folder.getChildFile ("notes.saving");
    for (const auto& file : { live, old, ended, userFile, target })
        ASSERT_TRUE (file.replaceWithText ("x"));
    ASSERT_TRUE (old.setLastModificationTime (juce::Time::getCurrentTime() - juce::RelativeTime::hours (2)));

    EXPECT_TRUE (ser::isDurableWriteTemporary (live.getFileName()));
    EXPECT_FALSE (ser::isDurableWriteTemporary (userFile.getFileName()));
    EXPECT_FALSE (ser::isDurableWriteTemporary (target.getFileName()));

    EXPECT_EQ (ser::removeStaleDurableWriteTemporaries (folder), 2);
    EXPECT_TRUE (live.exists());
    EXPECT_FALSE (old.exists());
    EXPECT_FALSE (ended.exists());
    EXPECT_TRUE (userFile.exists());
    EXPECT_TRUE (target.exists());
}

} // namespace

namespace
{
namespace ser = Quorvane::Nimbrel::Serialization;

mode_t durableTestMode (const juce::File& file)
{
    struct stat info {};
    return ::stat (file.getFullPathName().toRawUTF8(), &info) == 0 ? (info.st_mode & 07777) : 0;
}

bool durableTestIsLink (const juce::File& file)
{
    struct stat info {};
    return ::lstat (file.getFullPathName().toRawUTF8(), &info) == 0 && S_ISLNK (info.st_mode);
}

// A dotfiles folder links the settings file, a patch or the trust file from elsewhere: the save
// writes the file the link names, its temporary file beside that file, and the link stays.
TEST (DurableFileWrite, ASaveThroughALinkWritesTheLinkedFileAndKeepsTheLink)
{
    const auto root = nimbrel::test::home().getChildFile ("links");
    const auto dotfiles = root.getChildFile ("dotfiles");
    const auto config = root.getChildFile ("config");
    ASSERT_TRUE (dotfiles.createDirectory().wasOk());
    ASSERT_TRUE (config.createDirectory().wasOk());
    ASSERT_TRUE (config.getChildFile ("inner").createDirectory().wasOk());

    struct Case { const char* what; const char* linkText; juce::File linked; };
    const Case cases[] {
        { "absolute", nullptr, dotfiles.getChildFile ("settings.json") },
        { "relative, up a folder", "../dotfiles/relative.json", dotfiles.getChildFile ("relative.json") },
        { "to a link", "chain-middle", dotfiles.getChildFile ("chained.json") },
        { "to a file not made yet", nullptr, dotfiles.getChildFile ("new.json") },
    };
    ASSERT_EQ (::symlink (dotfiles.getChildFile ("chained.json").getFullPathName().toRawUTF8(),
                          config.getChildFile ("chain-middle").getFullPathName().toRawUTF8()), 0);

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        const auto link = config.getChildFile (juce::String (c.what).removeCharacters (" ,") + ".json");
        const auto linkText = c.linkText != nullptr ? juce::String (c.linkText) : c.linked.getFullPathName();
        ASSERT_EQ (::symlink (linkText.toRawUTF8(), link.getFullPathName().toRawUTF8()), 0);
        if (c.linked != dotfiles.getChildFile ("new.json"))
        {
            ASSERT_TRUE (c.linked.replaceWithText ("old"));
        }

        ASSERT_TRUE (ser::replaceTextFileDurably (link, "new", nullptr).wasOk());
        EXPECT_TRUE (durableTestIsLink (link)) << "the link is kept";
        EXPECT_EQ (c.linked.loadFileAsString(), "new");
        EXPECT_EQ (link.loadFileAsString(), "new");
    }
    EXPECT_EQ (durableTestFileNames (dotfiles).size(), 4) << "no temporary file is left beside the linked files";

    // A loop of links and a link into a folder that does not exist are refused with a reason.
    const auto loop = config.getChildFile ("loop.json");
    ASSERT_EQ (::symlink ("loop.json", loop.getFullPathName().toRawUTF8()), 0);
    const auto looped = ser::replaceTextFileDurably (loop, "x", nullptr);
    EXPECT_TRUE (looped.getErrorMessage().contains ("could not be followed: Too many levels of symbolic links")) << looped.getErrorMessage();

    const auto nowhere = config.getChildFile ("nowhere.json");
    ASSERT_EQ (::symlink ("/nonexistent-folder-of-this-test/x.json", nowhere.getFullPathName().toRawUTF8()), 0);
    const auto refused = ser::replaceTextFileDurably (nowhere, "x", nullptr);
    EXPECT_TRUE (refused.getErrorMessage().contains ("whose folder does not exist")) << refused.getErrorMessage();
    EXPECT_TRUE (durableTestIsLink (loop) && durableTestIsLink (nowhere));
}

TEST (DurableFileWrite, TheNewFileKeepsTheOldFilesPermissions)
{
    const auto folder = nimbrel::test::home().getChildFile ("modes");
    ASSERT_TRUE (folder.createDirectory().wasOk());

    // Read-only modes are refused (see AFileMadeReadOnlyIsRefused); a write bit for anyone is enough.
    for (const mode_t mode : { 0600, 0640, 0755, 0620, 0464 })
    {
        SCOPED_TRACE (mode);
        const auto target = folder.getChildFile ("patch" + juce::String (static_cast<int> (mode)) + ".d00iri");
        ASSERT_TRUE (target.replaceWithText ("old"));
        ASSERT_EQ (::chmod (target.getFullPathName().toRawUTF8(), mode), 0);

        ASSERT_TRUE (ser::replaceTextFileDurably (target, "new", nullptr).wasOk());
        EXPECT_EQ (durableTestMode (target), mode);
        EXPECT_EQ (target.loadFileAsString(), "new");
    }

    // A new file gets the usual mode (the umask's), as before.
    const auto fresh = folder.getChildFile ("fresh.d00iri");
    const auto mask = ::umask (0);
    ::umask (mask);
    ASSERT_TRUE (ser::replaceTextFileDurably (fresh, "new", nullptr).wasOk());
    EXPECT_EQ (durableTestMode (fresh), 0666 & ~mask);
}

// An export killed mid-write leaves its temporary file inside the bundle's own subfolder.
TEST (DurableFileWrite, StaleTemporaryFilesAreFoundInSubfoldersButNotThroughLinks)
{
    const auto root = nimbrel::test::home().getChildFile ("Diagnostics");
    const auto bundle = root.getChildFile ("Bundles").getChildFile ("Nimbrel_Diagnostic_1");
    const auto elsewhere = nimbrel::test::home().getChildFile ("elsewhere");
    ASSERT_TRUE (bundle.createDirectory().wasOk());
    ASSERT_TRUE (elsewhere.createDirectory().wasOk());
    ASSERT_EQ (::symlink (elsewhere.getFullPathName().toRawUTF8(), root.getChildFile ("linked").getFullPathName().toRawUTF8()), 0);

    const auto staleName = ".report.json.999999999-00000000deadbeef.saving";
    for (const auto& folder : { root, bundle, elsewhere })
        ASSERT_TRUE (folder.getChildFile (staleName).replaceWithText ("x"));

    EXPECT_EQ (ser::removeStaleDurableWriteTemporariesBelow (root), 2);
    EXPECT_FALSE (root.getChildFile (staleName).exists());
    EXPECT_FALSE (bundle.getChildFile (staleName).exists());
    EXPECT_TRUE (elsewhere.getChildFile (staleName).exists()) << "a link leads out of the plug-in's folder";
}

} // namespace

//==============================================================================
// What stands at the path: only a regular file that may be written is replaced, the owner is
// kept, hard links stay one file, and a folder's name need not be UTF-8.
namespace
{
namespace ser = Quorvane::Nimbrel::Serialization;

struct stat durableTestNode (const std::string& path)
{
    struct stat info {};
    if (::lstat (path.c_str(), &info) != 0)
        info.st_mode = 0;
    return info;
}

std::string durableTestPath (const juce::File& file)
{
    return file.getFullPathName().toStdString();
}

// The names in a folder as bytes (a juce listing would not keep a name that is not UTF-8).
std::vector<std::string> durableTestRawNames (const std::string& folder)
{
    std::vector<std::string> names;
    if (DIR* listing = ::opendir (folder.c_str()))
    {
        while (const auto* entry = ::readdir (listing))
            if (std::strcmp (entry->d_name, ".") != 0 && std::strcmp (entry->d_name, "..") != 0)
                names.emplace_back (entry->d_name);
        ::closedir (listing);
    }
    std::sort (names.begin(), names.end());
    return names;
}

std::string durableTestRead (const std::string& path)
{
    std::string bytes;
    if (std::FILE* file = std::fopen (path.c_str(), "rb"))
    {
        char chunk[4096];
        for (std::size_t got; (got = std::fread (chunk, 1, sizeof (chunk), file)) > 0;)
            bytes.append (chunk, got);
        std::fclose (file);
    }
    return bytes;
}

// Measured before: a pipe, or a link to one, where the file was became a regular file of the
// saved text and the save reported success; as root, a link to a device replaced the device.
// The system's /dev/null row comes last and only runs once every earlier refusal held, so that
// a writer that replaces nodes cannot reach it.
TEST (DurableFileWrite, OnlyARegularFileIsReplacedAndAnyOtherNodeIsLeftAsItIs)
{
    const auto folder = nimbrel::test::home().getChildFile ("nodes");
    ASSERT_TRUE (folder.createDirectory().wasOk());
    const auto at = [&folder] (const char* name) { return durableTestPath (folder.getChildFile (name)); };

    ASSERT_EQ (::mkfifo (at ("pipe").c_str(), 0644), 0);
    ASSERT_EQ (::symlink ("pipe", at ("link-to-pipe").c_str()), 0);
    ASSERT_TRUE (folder.getChildFile ("folder").createDirectory().wasOk());
    ASSERT_EQ (::symlink ("folder", at ("link-to-folder").c_str()), 0);
    ASSERT_EQ (::symlink ("/dev/null", at ("link-to-dev-null").c_str()), 0);
    ASSERT_TRUE (folder.getChildFile ("regular").replaceWithText ("old"));

    struct Case { const char* name; std::string node; mode_t kind; const char* reason; };
    const Case cases[] {
        { "regular", at ("regular"), S_IFREG, nullptr },
        { "pipe", at ("pipe"), S_IFIFO, "is a pipe, not a regular file, so it was left as it is." },
        { "link-to-pipe", at ("pipe"), S_IFIFO, "is a pipe, not a regular file, so it was left as it is." },
        { "folder", at ("folder"), S_IFDIR, "A folder of that name is in the way." },
        { "link-to-folder", at ("folder"), S_IFDIR, "A folder of that name is in the way." },
        { "link-to-dev-null", "/dev/null", S_IFCHR, "/dev/null is a device, not a regular file, so it was left as it is." },
    };
    const auto devNullBefore = durableTestNode ("/dev/null");
    ASSERT_TRUE (S_ISCHR (devNullBefore.st_mode));

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto saved = ser::replaceTextFileDurably (folder.getChildFile (c.name), "new", nullptr);
        const auto node = durableTestNode (c.node);
        EXPECT_EQ (node.st_mode & S_IFMT, c.kind) << "the node is of the same kind as before";

        if (c.reason == nullptr)
        {
            EXPECT_TRUE (saved.wasOk()) << saved.getErrorMessage();
            EXPECT_EQ (durableTestRead (c.node), "new");
            continue;
        }
        ASSERT_FALSE (saved.wasOk()) << "a save that replaced the node stops the test before it reaches /dev/null";
        EXPECT_TRUE (saved.getErrorMessage().endsWith (c.reason)) << saved.getErrorMessage();
    }

    const auto devNullAfter = durableTestNode ("/dev/null");
    EXPECT_TRUE (S_ISCHR (devNullAfter.st_mode));
    EXPECT_EQ (devNullAfter.st_rdev, devNullBefore.st_rdev);
    EXPECT_EQ (devNullAfter.st_ino, devNullBefore.st_ino);
    EXPECT_TRUE (S_ISLNK (durableTestNode (at ("link-to-pipe")).st_mode));
    EXPECT_EQ (durableTestRawNames (durableTestPath (folder)),
               (std::vector<std::string> { "folder", "link-to-dev-null", "link-to-folder", "link-to-pipe", "pipe", "regular" }))
        << "no temporary file is left";
}

// Measured before: a user's 0600 file saved by root became root's, and the user could no
// longer read it.
TEST (DurableFileWrite, ASaveByRootKeepsTheFilesOwnerAndGroup)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "only root may give a file another user's id; this test runs as uid " << ::geteuid();

    constexpr uid_t otherUser = 4242;
    constexpr gid_t otherGroup = 4343;
    const auto folder = nimbrel::test::home().getChildFile ("owners");
    ASSERT_TRUE (folder.createDirectory().wasOk());

    // A plain file, and one reached through a link (the linked file keeps its owner).
    const auto file = folder.getChildFile ("settings.json");
    const auto link = folder.getChildFile ("link.json");
    ASSERT_TRUE (file.replaceWithText ("old"));
    ASSERT_EQ (::chown (durableTestPath (file).c_str(), otherUser, otherGroup), 0);
    ASSERT_EQ (::chmod (durableTestPath (file).c_str(), 0600), 0);
    ASSERT_EQ (::symlink ("settings.json", durableTestPath (link).c_str()), 0);

    for (const auto& saved : { file, link })
    {
        SCOPED_TRACE (saved.getFileName());
        ASSERT_TRUE (ser::replaceTextFileDurably (saved, "new " + saved.getFileName(), nullptr).wasOk());
        const auto node = durableTestNode (durableTestPath (file));
        EXPECT_EQ (node.st_uid, otherUser);
        EXPECT_EQ (node.st_gid, otherGroup);
        EXPECT_EQ (node.st_mode & 07777, 0600u);
        EXPECT_EQ (file.loadFileAsString(), "new " + saved.getFileName());
    }

    // A new file is the writer's.
    const auto fresh = folder.getChildFile ("fresh.json");
    ASSERT_TRUE (ser::replaceTextFileDurably (fresh, "new", nullptr).wasOk());
    EXPECT_EQ (durableTestNode (durableTestPath (fresh)).st_uid, 0u);
}

// Every extended attribute of a file, name to value, as the kernel lists them.
std::map<std::string, std::string> durableTestAttributes (const std::string& path)
{
    std::map<std::string, std::string> attributes;
    std::vector<char> names (64 * 1024);
    const auto listed = ::llistxattr (path.c_str(), names.data(), names.size());
    for (ssize_t at = 0; at < listed; at += static_cast<ssize_t> (std::strlen (names.data() + at)) + 1)
    {
        const std::string name (names.data() + at);
        std::vector<char> value (64 * 1024);
        const auto size = ::lgetxattr (path.c_str(), name.c_str(), value.data(), value.size());
        attributes[name] = size < 0 ? std::string ("<unreadable>") : std::string (value.data(), static_cast<std::size_t> (size));
    }
    return attributes;
}

// An access list as the kernel stores it: the owner, one more user and the mask read and write,
// the group read, others nothing.
std::string durableTestAccessList (uid_t extraUser)
{
    struct Entry { std::uint16_t tag, permissions; std::uint32_t id; };
    constexpr std::uint32_t version = 2, noId = 0xffffffffu;
    const Entry entries[] { { 0x01, 6, noId }, { 0x02, 6, extraUser }, { 0x04, 4, noId }, { 0x10, 6, noId }, { 0x20, 0, noId } };
    std::string bytes (reinterpret_cast<const char*> (&version), sizeof (version));
    bytes.append (reinterpret_cast<const char*> (entries), sizeof (entries));
    return bytes;
}

// Measured before: a save dropped the file's access list and its user attributes (a download's
// origin, a tag), since the new file got only the old one's owner and mode.
TEST (DurableFileWrite, TheNewFileKeepsTheOldFilesAccessListAndExtendedAttributes)
{
    const auto folder = nimbrel::test::home().getChildFile ("attributes");
    ASSERT_TRUE (folder.createDirectory().wasOk());
    const auto file = folder.getChildFile ("patch.d00iri");
    const auto link = folder.getChildFile ("link.d00iri");
    const auto path = durableTestPath (file);
    ASSERT_TRUE (file.replaceWithText ("old"));
    ASSERT_EQ (::symlink ("patch.d00iri", durableTestPath (link).c_str()), 0);

    const std::string origin = "downloaded", binary ("a\0b\xff", 4);
    for (const auto& [name, value] : { std::pair { "user.origin", origin }, std::pair { "user.binary", binary }, std::pair { "user.empty", std::string() } })
        if (::setxattr (path.c_str(), name, value.data(), value.size(), 0) != 0)
            GTEST_SKIP() << "the test's file system refuses user attributes: " << std::strerror (errno);
    const auto accessList = durableTestAccessList (4242);
    if (::setxattr (path.c_str(), "system.posix_acl_access", accessList.data(), accessList.size(), 0) != 0)
        GTEST_SKIP() << "the test's file system refuses access lists: " << std::strerror (errno);

    const auto attributes = durableTestAttributes (path);
    const auto mode = durableTestNode (path).st_mode & 07777;
    ASSERT_EQ (attributes.count ("system.posix_acl_access"), 1u);
    ASSERT_EQ (attributes.at ("user.binary"), binary);

    for (const auto& saved : { file, link })
    {
        SCOPED_TRACE (saved.getFileName());
        ASSERT_TRUE (ser::replaceTextFileDurably (saved, "new " + saved.getFileName(), nullptr).wasOk());
        EXPECT_EQ (durableTestAttributes (path), attributes);
        EXPECT_EQ (durableTestNode (path).st_mode & 07777, mode);
        EXPECT_EQ (file.loadFileAsString(), "new " + saved.getFileName());
    }

    // A new file gets none.
    const auto fresh = folder.getChildFile ("fresh.d00iri");
    ASSERT_TRUE (ser::replaceTextFileDurably (fresh, "new", nullptr).wasOk());
    EXPECT_EQ (durableTestAttributes (durableTestPath (fresh)).count ("user.origin"), 0u);
}

// Measured before: the saved name got the new text and the other name kept the old one, two
// files from then on, without a word.
TEST (DurableFileWrite, AHardLinkedFileIsWrittenInPlaceAndAFailedWritePutsTheOldBytesBack)
{
    const auto folder = nimbrel::test::home().getChildFile ("hard-links");
    ASSERT_TRUE (folder.createDirectory().wasOk());
    const auto first = folder.getChildFile ("patch.d00iri");
    const auto second = folder.getChildFile ("same-patch.d00iri");
    ASSERT_TRUE (first.replaceWithText ("old"));
    ASSERT_EQ (::chmod (durableTestPath (first).c_str(), 0640), 0);
    ASSERT_EQ (::link (durableTestPath (first).c_str(), durableTestPath (second).c_str()), 0);
    const auto inode = durableTestNode (durableTestPath (first)).st_ino;

    const auto expectOneFile = [&] (const std::string& content)
    {
        const auto a = durableTestNode (durableTestPath (first));
        const auto b = durableTestNode (durableTestPath (second));
        EXPECT_EQ (a.st_ino, inode);
        EXPECT_EQ (b.st_ino, inode);
        EXPECT_EQ (a.st_nlink, 2u);
        EXPECT_EQ (a.st_mode & 07777, 0640u);
        EXPECT_EQ (durableTestRead (durableTestPath (second)), content);
        EXPECT_EQ (durableTestRawNames (durableTestPath (folder)), (std::vector<std::string> { "patch.d00iri", "same-patch.d00iri" }))
            << "the copy beside the file is removed";
    };

    // Longer and shorter than the old bytes: the file is cut to the new length.
    for (const auto& text : { durableTestText (3000, 'l'), durableTestText (300, 's') })
    {
        ASSERT_TRUE (ser::replaceTextFileDurably (first, text, nullptr).wasOk());
        expectOneFile (text.toStdString());
    }
    ASSERT_TRUE (ser::replaceTextFileDurably (second, "through the other name", nullptr).wasOk());
    expectOneFile ("through the other name");

    // A write that fails after half its bytes went over the old ones (longer than they were).
    const auto old = durableTestText (300, 'o');
    ASSERT_TRUE (ser::replaceTextFileDurably (first, old, nullptr).wasOk());

    using Fault = DurableTestFailingStream::Fault;
    struct Case { const char* what; std::optional<Fault> fault; const char* message; };
    const Case cases[] {
        { "write fails", Fault::writeFails, "The file could not be written: No space left on device." },
        { "write falls short", Fault::writeFallsShort, "Only 500 of 1000 bytes could be written." },
        { "flush fails", Fault::syncFails, "The file could not be flushed to the disk: Input/output error." },
        { "not opened", std::nullopt, "The file could not be opened for writing: Permission denied." },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        auto openedInPlace = false;
        const auto opener = [&c, &openedInPlace] (const juce::File& file, ser::DurableWriteMode mode, juce::String& error) -> std::unique_ptr<ser::DurableWriteStream>
        {
            openedInPlace = mode == ser::DurableWriteMode::inPlace;
            if (! c.fault.has_value())
            {
                error = "The file could not be opened for writing: Permission denied.";
                return nullptr;
            }
            auto real = ser::openDurableWriteStream (file, mode, error);
            return real != nullptr ? std::make_unique<DurableTestFailingStream> (std::move (real), *c.fault) : nullptr;
        };

        const auto saved = ser::replaceTextFileDurably (first, durableTestText (1000, 'n'), nullptr, opener);
        EXPECT_TRUE (openedInPlace);
        EXPECT_EQ (saved.getErrorMessage(), c.message);
        expectOneFile (old.toStdString());
    }
}

// Measured before: a 0444 file was replaced without a question, keeping its mode.
TEST (DurableFileWrite, AFileMadeReadOnlyIsRefused)
{
    const auto folder = nimbrel::test::home().getChildFile ("read-only");
    ASSERT_TRUE (folder.createDirectory().wasOk());

    for (const mode_t mode : { 0444, 0400, 0555, 0000 })
    {
        SCOPED_TRACE (mode);
        const auto file = folder.getChildFile ("patch" + juce::String (static_cast<int> (mode)) + ".d00iri");
        const auto link = folder.getChildFile ("link" + juce::String (static_cast<int> (mode)) + ".d00iri");
        ASSERT_TRUE (file.replaceWithText ("old"));
        ASSERT_EQ (::chmod (durableTestPath (file).c_str(), mode), 0);
        ASSERT_EQ (::symlink (file.getFileName().toRawUTF8(), durableTestPath (link).c_str()), 0);

        for (const auto& saved : { file, link })
        {
            const auto refused = ser::replaceTextFileDurably (saved, "new", nullptr);
            EXPECT_EQ (refused.getErrorMessage(), "The file is read-only.");
        }
        ASSERT_EQ (::chmod (durableTestPath (file).c_str(), 0600), 0);
        EXPECT_EQ (file.loadFileAsString(), "old");
    }
    EXPECT_EQ (durableTestRawNames (durableTestPath (folder)).size(), 8u) << "no temporary file is left";
}

// Measured before: a save into ".../d\xff\xfe/in" was refused as "The folder .../d\xff\xfe/in/x.
// does not exist.": the path's parent was taken by characters that do not match its bytes.
TEST (DurableFileWrite, AFolderWhoseNameIsNotUtf8IsSavedIntoAndNamedRightly)
{
    const auto home = durableTestPath (nimbrel::test::home());
    const auto folder = home + "/d\xff\xfe/in";
    ASSERT_EQ (::mkdir ((home + "/d\xff\xfe").c_str(), 0755), 0);
    ASSERT_EQ (::mkdir (folder.c_str(), 0755), 0);

    // The path as a chooser or a caller gives it: a string made from its bytes, or one folder
    // at a time.
    const auto whole = juce::File (juce::String::fromUTF8 ((folder + "/x.d00iri").c_str()));
    const auto stepwise = nimbrel::test::home().getChildFile (juce::String::fromUTF8 ("d\xff\xfe")).getChildFile ("in").getChildFile ("y.d00iri");

    for (const auto& file : { whole, stepwise })
    {
        SCOPED_TRACE (file.getFileName());
        const auto saved = ser::replaceTextFileDurably (file, "new", nullptr);
        EXPECT_TRUE (saved.wasOk()) << saved.getErrorMessage();
        EXPECT_EQ (durableTestRead (durableTestPath (file)), "new");
        ASSERT_TRUE (ser::replaceTextFileDurably (file, "newer", nullptr).wasOk());
        EXPECT_EQ (durableTestRead (durableTestPath (file)), "newer");
    }
    EXPECT_EQ (durableTestRawNames (folder), (std::vector<std::string> { "x.d00iri", "y.d00iri" }));

    // A folder that is missing is named as it is, its stray bytes written out.
    const auto missing = juce::File (juce::String::fromUTF8 ((home + "/d\xff\xfe/missing/x.d00iri").c_str()));
    const auto refused = ser::replaceTextFileDurably (missing, "new", nullptr);
    EXPECT_EQ (refused.getErrorMessage(), "The folder " + juce::String::fromUTF8 (home.c_str()) + "/d\\xff\\xfe/missing does not exist.");
}

} // namespace
