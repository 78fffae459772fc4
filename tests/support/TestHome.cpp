// Gives every test its own home folder (see TestHome.h). Compiled into every test binary through
// the nimbrel_test_support target; the listener installs itself before main() runs.

#include "TestHome.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <stdexcept>
#include <string>

#include <stdlib.h>

namespace nimbrel::test
{
namespace
{
    namespace fs = std::filesystem;

    // Where the homes are made. Read once, before TMPDIR is pointed into a test's home.
    const fs::path& homesRoot()
    {
        static const fs::path root = []
        {
            if (const char* path = std::getenv ("NIMBREL_TEST_HOME_ROOT"); path != nullptr && *path != '\0')
                return fs::absolute (path);
            return fs::temp_directory_path() / "nimbrel-test-homes";
        }();
        return root;
    }

    void setVariable (const char* name, const fs::path& value)
    {
        if (::setenv (name, value.c_str(), 1) != 0)
            throw std::runtime_error (std::string ("could not set ") + name);
    }

    // Everything that names a per-user folder. Runs only between tests, while no test thread reads
    // the environment.
    void pointHomeAt (const fs::path& folder)
    {
        const auto temporary = folder / "tmp";
        fs::create_directories (temporary);
        setVariable ("HOME", folder);
        setVariable ("XDG_CONFIG_HOME", folder / ".config");
        setVariable ("XDG_DATA_HOME", folder / ".local/share");
        setVariable ("XDG_CACHE_HOME", folder / ".cache");
        setVariable ("XDG_STATE_HOME", folder / ".local/state");
        setVariable ("TMPDIR", temporary);
    }

    // Removes the folder even when a test left part of it read-only.
    void removeFolder (const fs::path& folder)
    {
        std::error_code error;
        fs::remove_all (folder, error);
        if (! error)
            return;

        fs::permissions (folder, fs::perms::owner_all, fs::perm_options::add, error);
        for (auto entry = fs::recursive_directory_iterator (folder, fs::directory_options::skip_permission_denied, error);
             ! error && entry != fs::recursive_directory_iterator(); entry.increment (error))
            if (! entry->is_symlink (error))
                fs::permissions (entry->path(), fs::perms::owner_all, fs::perm_options::add, error);

        fs::remove_all (folder, error);
        if (error)
            std::cerr << "Could not remove the test home " << folder << ": " << error.message() << '\n';
    }

    class TestHomeListener : public ::testing::EmptyTestEventListener
    {
    public:
        static fs::path current;   // written between tests only

    private:
        void OnTestProgramStart (const ::testing::UnitTest&) override
        {
            processHome = makeFolder ("process");
            use (processHome);
        }

        void OnTestStart (const ::testing::TestInfo&) override
        {
            testHome = makeFolder ("test");
            use (testHome);
        }

        void OnTestEnd (const ::testing::TestInfo& info) override
        {
            use (processHome);

            if (info.result() != nullptr && info.result()->Failed())
                std::cout << "[   HOME   ] kept for inspection: " << testHome.string() << std::endl;
            else
                removeFolder (testHome);
        }

        void OnTestProgramEnd (const ::testing::UnitTest&) override { removeFolder (processHome); }

        static fs::path makeFolder (const char* prefix)
        {
            return makeUniqueFolder (juce::File (homesRoot().string()), prefix).getFullPathName().toStdString();
        }

        static void use (const fs::path& folder)
        {
            pointHomeAt (folder);
            current = folder;
        }

        fs::path processHome, testHome;
    };

    fs::path TestHomeListener::current;

    [[maybe_unused]] const bool listenerInstalled = []
    {
        ::testing::UnitTest::GetInstance()->listeners().Append (new TestHomeListener());
        return true;
    }();
} // namespace

juce::File home()
{
    if (TestHomeListener::current.empty())
        throw std::runtime_error ("no test home yet: the test listener has not started");
    return juce::File (TestHomeListener::current.string());
}

juce::File makeUniqueFolder (const juce::File& parent, const juce::String& prefix)
{
    const fs::path parentPath (parent.getFullPathName().toStdString());
    std::error_code error;
    fs::create_directories (parentPath, error);   // no error when another process made it first
    if (error)
        throw std::runtime_error ("cannot make " + parentPath.string() + ": " + error.message());

    // mkdtemp picks the name and makes the folder in one step.
    auto pattern = (parentPath / (prefix.toStdString() + "-XXXXXX")).string();
    if (::mkdtemp (pattern.data()) == nullptr)
        throw std::runtime_error ("cannot make a folder in " + parentPath.string() + ": " + std::strerror (errno));
    return juce::File (juce::String::fromUTF8 (pattern.c_str()));
}
} // namespace nimbrel::test
