// The processor's saves onto a full disk: the patch file and the settings file each keep their
// previous content, and the user is told why the save failed.

#include "PluginTestSupport.h"
#include "PrivateTmpfs.h"
#include "TestHome.h"

#include "plugin/GlobalSettings.h"

#include <cstdlib>

namespace nimbrel::test
{
namespace
{

// Points a variable elsewhere for the test's duration.
class FullDiskScopedVariable
{
public:
    FullDiskScopedVariable (const char* variableName, const juce::String& value)
        : name (variableName), previous (juce::SystemStats::getEnvironmentVariable (variableName, {}))
    {
        ::setenv (name, value.toRawUTF8(), 1);
    }
    ~FullDiskScopedVariable() { ::setenv (name, previous.toRawUTF8(), 1); }

private:
    const char* name;
    juce::String previous;
};

// Measured before: the patch file went from 1,343 B to 0 B with `savePreset` true and no
// message; settings.json went to 0 B and the next start read the defaults.
TEST (FullDiskSaves, ThePatchAndTheSettingsKeepTheirOldFilesAndTheUserIsToldWhy)
{
    PrivateTmpfs disk (home().getChildFile ("full-disk"), 64);
    if (! disk.available())
        GTEST_SKIP() << "no private mount namespace for a small file system here";

    // The settings folder lies on the small file system too.
    const FullDiskScopedVariable homeOnTheDisk ("HOME", disk.folder().getFullPathName());
    const auto settingsFile = Quorvane::Nimbrel::Settings::settingsFileLocation();
    ASSERT_TRUE (settingsFile.isAChildOf (disk.folder()));

    plugin::AudioPluginAudioProcessor processor;
    const auto patch = disk.folder().getChildFile ("first.d00iri");
    ASSERT_TRUE (processor.saveGlobalSettings()) << processor.getLastSettingsError();
    ASSERT_TRUE (processor.savePreset (patch)) << processor.getLastSaveError();
    const auto oldPatch = patch.loadFileAsString();
    const auto oldSettings = settingsFile.loadFileAsString();

    ASSERT_TRUE (PrivateTmpfs::fill (disk.folder().getChildFile ("filler")));
    addRegistered (processor.getGraph(), "GainProcessor");

    EXPECT_FALSE (processor.savePreset (patch));
    EXPECT_TRUE (processor.getLastSaveError().contains ("No space left on device")) << processor.getLastSaveError();
    EXPECT_TRUE (processor.getLastSaveError().contains ("previous file was left unchanged"));
    EXPECT_EQ (patch.loadFileAsString(), oldPatch);

    auto changed = processor.getGlobalSettings();
    changed.useLinearKnobDrag = ! changed.useLinearKnobDrag;
    EXPECT_FALSE (processor.saveSettingsFile (changed));
    EXPECT_TRUE (processor.getLastSettingsError().contains ("No space left on device")) << processor.getLastSettingsError();
    EXPECT_EQ (settingsFile.loadFileAsString(), oldSettings);

    // No temporary file stays beside either.
    EXPECT_EQ (disk.folder().getNumberOfChildFiles (juce::File::findFiles, "*"), 2);
    EXPECT_EQ (settingsFile.getParentDirectory().getNumberOfChildFiles (juce::File::findFiles, "*"), 1);
}

} // namespace
} // namespace nimbrel::test
