// The diagnostics bundle: its files, the report's keys in order, crash-file copies, a busy
// graph, folders that never collide and failures that are not reported as success.

#include "PluginTestSupport.h"
#include "TestHome.h"

#include "plugin/DiagnosticsBundle.h"

namespace nimbrel::test
{
namespace
{

class DiagnosticsBundle : public ProcessorTest
{
protected:
    // Each test starts with a home of its own, so the diagnostics folder starts out missing.
    std::unique_ptr<plugin::AudioPluginAudioProcessor> processor = std::make_unique<plugin::AudioPluginAudioProcessor>();
    const juce::File parent = home().getChildFile ("bundles");
};

TEST_F (DiagnosticsBundle, WritesItsFilesWithTheReportKeysInOrder)
{
    buildPassThroughGraph (processor->getGraph());
    // The export does not wait for a busy graph; let the compiler finish with it first.
    for (int wait = 0; wait < 4000 && ! compilerIsIdle (*processor); ++wait)
        std::this_thread::sleep_for (std::chrono::milliseconds (5));
    const auto result = processor->exportDiagnosticBundle ("manual_export", parent);

    ASSERT_TRUE (result.succeeded) << result.error;
    EXPECT_EQ (result.folder.getParentDirectory(), parent);
    EXPECT_TRUE (result.folder.getFileName().startsWith ("Nimbrel_Diagnostic_"));

    juce::MemoryBlock lastActions;
    result.folder.getChildFile ("last_actions.txt").loadFileAsData (lastActions);
    EXPECT_EQ (lastActions.toString(), "Automatic diagnostic recording is disabled in this build.\r\n");

    EXPECT_TRUE (juce::JSON::parse (result.folder.getChildFile ("patch.json").loadFileAsString()).isObject());
    EXPECT_TRUE (result.folder.getChildFile ("processor_state.xml").loadFileAsString().startsWith ("<?xml"));
    EXPECT_FALSE (result.folder.getChildFile ("recent_crashes").exists());

    const auto report = juce::JSON::parse (result.folder.getChildFile ("report.json").loadFileAsString());
    juce::StringArray keys;
    for (const auto& property : report.getDynamicObject()->getProperties())
        keys.add (property.name.toString());
    EXPECT_EQ (keys.joinIntoString (","),
               "version,buildConfig,gitCommit,gitBranch,gitDirty,reason,createdUtc,product,manufacturer,juceDebug,"
               "platform,sampleRate,blockSize,hostInputChannels,hostOutputChannels,currentPresetFile,graphLocked,"
               "nodeCount,edgeCount,pinCount,globalSettings,patchSettings");
    EXPECT_EQ (report["reason"].toString(), "manual_export");
    EXPECT_EQ (static_cast<double> (report["sampleRate"]), 44100.0);
    EXPECT_EQ (static_cast<int> (report["blockSize"]), 0);
    EXPECT_FALSE (static_cast<bool> (report["graphLocked"]));
    EXPECT_EQ (static_cast<int> (report["nodeCount"]), 5);
    EXPECT_EQ (static_cast<int> (report["edgeCount"]), 3);
    EXPECT_EQ (static_cast<int> (report["globalSettings"]["version"]), 10);
    EXPECT_EQ (report["globalSettings"].getDynamicObject()->getProperties().size(), 11);
}

TEST_F (DiagnosticsBundle, ABusyGraphIsReportedWithCountsOfMinusOne)
{
    plugin::DiagnosticFacts facts;
    facts.hasGraph = true;
    facts.graphLocked = true;
    facts.nodeCount = 9;
    const auto report = juce::JSON::parse (plugin::diagnosticReportJson (facts));
    EXPECT_TRUE (static_cast<bool> (report["graphLocked"]));
    EXPECT_EQ (static_cast<int> (report["nodeCount"]), -1);
    EXPECT_EQ (static_cast<int> (report["pinCount"]), -1);

    const auto withoutGraph = juce::JSON::parse (plugin::diagnosticReportJson ({}));
    EXPECT_FALSE (withoutGraph.hasProperty ("graphLocked"));
    EXPECT_EQ (static_cast<int> (withoutGraph["blockSize"]), 0);
}

TEST_F (DiagnosticsBundle, TwoExportsInOneSecondGetTheirOwnFolders)
{
    const auto first = processor->exportDiagnosticBundle ("first", parent);
    const auto second = processor->exportDiagnosticBundle ("second", parent);
    ASSERT_TRUE (first.succeeded && second.succeeded);
    EXPECT_NE (first.folder, second.folder);
    EXPECT_EQ (juce::JSON::parse (first.folder.getChildFile ("report.json").loadFileAsString())["reason"].toString(), "first");
}

TEST_F (DiagnosticsBundle, KeepsTheLastFourCrashFilesInNameOrder)
{
    const auto crashes = plugin::diagnosticsFolder().getChildFile ("Crashes");
    for (const auto* name : { "crash_1.txt", "crash_2.txt", "crash_3.txt", "crash_4.txt", "crash_5.txt", "crash_10.txt",
                              "other.txt" })
        ASSERT_TRUE (plugin::writeDiagnosticTextFile (crashes.getChildFile (name), name));

    const auto result = processor->exportDiagnosticBundle ("manual_export");
    ASSERT_TRUE (result.succeeded);
    EXPECT_EQ (result.folder.getParentDirectory(), plugin::diagnosticsFolder().getChildFile ("Bundles"));

    juce::StringArray copied;
    for (const auto& file : result.folder.getChildFile ("recent_crashes").findChildFiles (juce::File::findFiles, false))
        copied.add (file.getFileName());
    copied.sort (false);
    EXPECT_EQ (copied.joinIntoString (","), "crash_2.txt,crash_3.txt,crash_4.txt,crash_5.txt");
}

TEST_F (DiagnosticsBundle, AFolderThatCannotBeMadeIsAFailureWithoutAFolder)
{
    ASSERT_TRUE (parent.replaceWithText ("a file where the folder should be"));
    const auto result = processor->exportDiagnosticBundle ("manual_export", parent.getChildFile ("inside"));
    EXPECT_FALSE (result.succeeded);
    EXPECT_EQ (result.folder, juce::File());
    EXPECT_TRUE (result.error.isNotEmpty());
}

} // namespace
} // namespace nimbrel::test
