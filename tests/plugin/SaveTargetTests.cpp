// The processor's patch and settings saves respect what stands at the path: a pipe is refused
// and left as it is, a hard-linked file stays one file, a read-only file is refused, and a folder
// whose name is not UTF-8 is saved into. The Pd trust list shares the same writer.

#include "PluginTestSupport.h"
#include "TestHome.h"

#include "plugin/GlobalSettings.h"

#include <cstdlib>
#include <string>

#include <sys/stat.h>
#include <unistd.h>

namespace nimbrel::test
{
namespace
{

mode_t saveTargetKind (const std::string& path)
{
    struct stat info {};
    return ::lstat (path.c_str(), &info) == 0 ? (info.st_mode & S_IFMT) : 0;
}

TEST (ProcessorSaveTargets, PatchAndSettingsSavesRespectWhatStandsAtThePath)
{
    plugin::AudioPluginAudioProcessor processor;
    const auto folder = home().getChildFile ("targets");
    ASSERT_TRUE (folder.createDirectory().wasOk());
    const auto path = [&folder] (const char* name) { return folder.getChildFile (name).getFullPathName().toStdString(); };

    // A pipe where the patch is, and the settings file a link to one.
    ASSERT_EQ (::mkfifo (path ("patch.d00iri").c_str(), 0644), 0);
    EXPECT_FALSE (processor.savePreset (folder.getChildFile ("patch.d00iri")));
    EXPECT_TRUE (processor.getLastSaveError().contains ("is a pipe, not a regular file")) << processor.getLastSaveError();
    EXPECT_EQ (saveTargetKind (path ("patch.d00iri")), static_cast<mode_t> (S_IFIFO));

    const auto settingsFile = Quorvane::Nimbrel::Settings::settingsFileLocation();
    ASSERT_TRUE (settingsFile.getParentDirectory().createDirectory().wasOk());
    ASSERT_EQ (::symlink (path ("patch.d00iri").c_str(), settingsFile.getFullPathName().toRawUTF8()), 0);
    EXPECT_FALSE (processor.saveSettingsFile (processor.getGlobalSettings()));
    EXPECT_TRUE (processor.getLastSettingsError().contains ("is a pipe, not a regular file")) << processor.getLastSettingsError();
    EXPECT_EQ (saveTargetKind (path ("patch.d00iri")), static_cast<mode_t> (S_IFIFO));

    // A hard-linked patch gets the new text under both names; a read-only one is refused.
    const auto linked = folder.getChildFile ("linked.d00iri");
    ASSERT_TRUE (linked.replaceWithText ("old"));
    ASSERT_EQ (::link (path ("linked.d00iri").c_str(), path ("other-name.d00iri").c_str()), 0);
    ASSERT_TRUE (processor.savePreset (linked)) << processor.getLastSaveError();
    EXPECT_TRUE (folder.getChildFile ("other-name.d00iri").loadFileAsString().startsWith ("{"));

    ASSERT_EQ (::chmod (path ("linked.d00iri").c_str(), 0444), 0);
    EXPECT_FALSE (processor.savePreset (linked));
    EXPECT_TRUE (processor.getLastSaveError().contains ("The file is read-only.")) << processor.getLastSaveError();

    // A folder whose name is not UTF-8.
    const auto rawFolder = path ("d\xff\xfe");
    ASSERT_EQ (::mkdir (rawFolder.c_str(), 0755), 0);
    ASSERT_TRUE (processor.savePreset (juce::File (juce::String::fromUTF8 ((rawFolder + "/x.d00iri").c_str())))) << processor.getLastSaveError();
    EXPECT_EQ (saveTargetKind (rawFolder + "/x.d00iri"), static_cast<mode_t> (S_IFREG));
}

} // namespace
} // namespace nimbrel::test
