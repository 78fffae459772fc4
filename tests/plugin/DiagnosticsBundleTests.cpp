// The diagnostics bundle: its files, the report's keys in order, crash-file copies, a busy
// graph, folders that never collide and failures that are not reported as success.

#include "PluginTestSupport.h"
#include "TestHome.h"

#include "plugin/DiagnosticsBundle.h"

#include <regex>

namespace nimbrel::test
{
namespace
{

// Exports a diagnostics bundle into a throwaway folder and reads the written files back from disk,
// so the tests check what a user would actually send rather than values in memory. An export
// returns a result with a success flag, a folder and an error text, and tests check the flag
// before reading from the folder. Report rules that need no processor are tested by passing a
// facts struct straight to the JSON function. The XML test has an empty fixture of its own and
// checks the state text twice, with a small regex scanner and with JUCE's parser.
class DiagnosticsBundle : public ProcessorTest
{
protected:
    // Each test starts with a home of its own, so the diagnostics folder starts out missing.
    std::unique_ptr<plugin::AudioPluginAudioProcessor> processor = std::make_unique<plugin::AudioPluginAudioProcessor>();
    const juce::File parent = home().getChildFile ("bundles");
};

TEST_F (DiagnosticsBundle, WritesItsFilesWithTheReportKeysInOrder)
{
    // The five nodes and three edges expected in the report below are this graph's.
    buildPassThroughGraph (processor->getGraph());
    // The export does not wait for a busy graph; let the compiler finish with it first.
    for (int wait = 0; wait < 4000 && ! compilerIsIdle (*processor); ++wait)
        std::this_thread::sleep_for (std::chrono::milliseconds (5));
    // The wait gives up after 4000 sleeps of 5 ms, about 20 seconds, without failing by itself; a
    // graph still busy then shows up below as graphLocked being true and counts of -1.
    const auto result = processor->exportDiagnosticBundle ("manual_export", parent);

    ASSERT_TRUE (result.succeeded) << result.error;
    EXPECT_EQ (result.folder.getParentDirectory(), parent);
    EXPECT_TRUE (result.folder.getFileName().startsWith ("Nimbrel_Diagnostic_"));

    juce::MemoryBlock lastActions;
    // Read as raw bytes, because the CR LF ending is part of what is compared.
    result.folder.getChildFile ("last_actions.txt").loadFileAsData (lastActions);
    EXPECT_EQ (lastActions.toString(), "Automatic diagnostic recording is disabled in this build.\r\n");

    EXPECT_TRUE (juce::JSON::parse (result.folder.getChildFile ("patch.json").loadFileAsString()).isObject());
    EXPECT_TRUE (result.folder.getChildFile ("processor_state.xml").loadFileAsString().startsWith ("<?xml"));
    // With no crash files in the home, the folder is left out altogether rather than made empty.
    EXPECT_FALSE (result.folder.getChildFile ("recent_crashes").exists());

    const auto report = juce::JSON::parse (result.folder.getChildFile ("report.json").loadFileAsString());
    juce::StringArray keys;
    // JUCE keeps an object's properties in the order they were parsed, so the joined string fails
    // on a moved key as well as on an added or missing one.
    for (const auto& property : report.getDynamicObject()->getProperties())
        keys.add (property.name.toString());
    EXPECT_EQ (keys.joinIntoString (","),
               "version,buildConfig,gitCommit,gitBranch,gitDirty,reason,createdUtc,product,manufacturer,juceDebug,"
               "platform,sampleRate,blockSize,hostInputChannels,hostOutputChannels,currentPresetFile,graphLocked,"
               "nodeCount,edgeCount,pinCount,globalSettings,patchSettings");
    EXPECT_EQ (report["reason"].toString(), "manual_export");
    // This test does not call prepareToPlay; the report then gives 44100 Hz with a block size of
    // 0.
    EXPECT_EQ (static_cast<double> (report["sampleRate"]), 44100.0);
    EXPECT_EQ (static_cast<int> (report["blockSize"]), 0);
    EXPECT_FALSE (static_cast<bool> (report["graphLocked"]));
    EXPECT_EQ (static_cast<int> (report["nodeCount"]), 5);
    EXPECT_EQ (static_cast<int> (report["edgeCount"]), 3);
    EXPECT_EQ (static_cast<int> (report["globalSettings"]["version"]), 10);
    EXPECT_EQ (report["globalSettings"].getDynamicObject()->getProperties().size(), 11);
}

// The build gives the report the revision it was built from, or says it does not know it.
TEST_F (DiagnosticsBundle, TheBuildIdentifiersNameTheSourceRevision)
{
    const auto report = juce::JSON::parse (plugin::diagnosticReportJson ({}));
    const auto commit = report["gitCommit"].toString();
    const auto branch = report["gitBranch"].toString();

    // Twelve lowercase hex digits that are not all zero: 3fa92c41d07b counts as a revision,
    // 000000000000 does not.
    const bool revision = commit.length() == 12 && commit.containsOnly ("0123456789abcdef")
                          && ! commit.containsOnly ("0");
    EXPECT_TRUE (revision || commit == "unknown") << commit;
    // The version carries the first eight digits, so commit 3fa92c41d07b gives 0.9.0+3fa92c41.
    EXPECT_EQ (report["version"].toString(), "0.9.0+" + (revision ? commit.substring (0, 8) : juce::String ("unknown")));
    // The emptiness check is needed because containsOnly is true for an empty string.
    EXPECT_TRUE (branch.isNotEmpty() && branch.containsOnly ("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789._/+-"))
        << branch;
    // An unknown commit requires an unknown branch, but not the other way round.
    if (! revision)
    {
        EXPECT_EQ (branch, "unknown");
    }
    EXPECT_TRUE (report["gitDirty"].isBool());
}

TEST_F (DiagnosticsBundle, ABusyGraphIsReportedWithCountsOfMinusOne)
{
    plugin::DiagnosticFacts facts;
    facts.hasGraph = true;
    facts.graphLocked = true;
    // Filled in so that the lock has something to override: 9 must come out as -1, not as a count.
    facts.nodeCount = 9;
    const auto report = juce::JSON::parse (plugin::diagnosticReportJson (facts));
    EXPECT_TRUE (static_cast<bool> (report["graphLocked"]));
    EXPECT_EQ (static_cast<int> (report["nodeCount"]), -1);
    EXPECT_EQ (static_cast<int> (report["pinCount"]), -1);

    const auto withoutGraph = juce::JSON::parse (plugin::diagnosticReportJson ({}));
    // Without a graph the key is absent, which a reader can tell apart from a graph that is not
    // locked.
    EXPECT_FALSE (withoutGraph.hasProperty ("graphLocked"));
    EXPECT_EQ (static_cast<int> (withoutGraph["blockSize"]), 0);
}

// Element and attribute names that are XML names, and no character XML 1.0 cannot hold.
std::vector<std::string> xmlFaults (const std::string& text)
{
    std::vector<std::string> faults;
    const std::regex name ("^[A-Za-z_][A-Za-z0-9_.-]*$");
    // Excluding / ? and ! right after the bracket skips closing tags, the XML declaration and
    // comments.
    const std::regex tag ("<([^\\s/>?!]+)");
    const std::regex attribute ("\\s([^\\s=<>\"]+)=\"");
    const std::regex reference ("&#([0-9]+);");

    // The iterators keep pointers to the pattern and the text, so both must outlive the loop; a
    // default-constructed iterator marks the end.
    for (const auto* pattern : { &tag, &attribute })
        for (std::sregex_iterator match (text.begin(), text.end(), *pattern), end; match != end; ++match)
            if (! std::regex_match ((*match)[1].str(), name))
                faults.push_back ("bad name " + (*match)[1].str());

    // Below 32, XML 1.0 allows tab, line feed and carriage return: &#9; passes, &#7; is reported.
    for (std::sregex_iterator match (text.begin(), text.end(), reference), end; match != end; ++match)
        if (const auto code = std::stoi ((*match)[1].str()); code < 32 && code != 9 && code != 10 && code != 13)
            faults.push_back ("bad character " + (*match)[0].str());

    return faults;
}

// Not a DiagnosticsBundle test: those empty the shared diagnostics folder first, and this one
// writes only into a folder of its own.
class DiagnosticsXml : public ProcessorTest
{
};

TEST_F (DiagnosticsXml, TheProcessorStateIsWellFormedXml)
{
    juce::ValueTree state ("parameters-1.0.0");
    juce::ValueTree descriptor ("0d5c3e7a-1111-4222-8333-944445555666");   // descriptors are typed by identity
    descriptor.setProperty ("inputs[1].gain", 1.5, nullptr);
    descriptor.setProperty ("inputs 1 gain", 2.5, nullptr);
    // The hex escape ends at the t, which is no hex digit; a following letter from a to f would be
    // read as part of it.
    descriptor.setProperty ("label", juce::String ("bell\x07tab\tend"), nullptr);
    state.appendChild (descriptor, nullptr);

    const auto text = plugin::diagnosticStateXmlText (state).toStdString();
    EXPECT_TRUE (text.starts_with ("<?xml"));
    EXPECT_EQ (xmlFaults (text), std::vector<std::string> {}) << text;
    // A control for the scanner: the same tree in JUCE's own text must yield faults, or the empty
    // list above would prove nothing.
    EXPECT_FALSE (xmlFaults (state.createXml()->toString().toStdString()).empty()) << "the framework's own text is not";

    const auto parsed = juce::parseXML (juce::String (text));
    ASSERT_NE (parsed, nullptr);
    const auto* element = parsed->getFirstChildElement();
    ASSERT_NE (element, nullptr);
    // An XML name cannot start with a digit, so an underscore goes in front; the hyphens are legal
    // and stay.
    EXPECT_EQ (element->getTagName(), "_0d5c3e7a-1111-4222-8333-944445555666");
    // Each illegal character becomes one underscore, which keeps this name distinct from the next:
    // the closing bracket leaves one before the dot.
    EXPECT_EQ (element->getStringAttribute ("inputs_1_.gain"), "1.5");
    EXPECT_EQ (element->getStringAttribute ("inputs_1_gain"), "2.5");
    // The bell is dropped with nothing in its place, while the tab survives the round trip.
    EXPECT_EQ (element->getStringAttribute ("label"), "belltab\tend");

    plugin::AudioPluginAudioProcessor processor;
    // createTempFile picks an unused path without creating anything, so the export has to make the
    // folder itself.
    const auto parent = juce::File::createTempFile ("xml-bundles");
    const auto result = processor.exportDiagnosticBundle ("manual_export", parent);
    ASSERT_TRUE (result.succeeded) << result.error;
    EXPECT_EQ (xmlFaults (result.folder.getChildFile ("processor_state.xml").loadFileAsString().toStdString()),
               std::vector<std::string> {});
    parent.deleteRecursively();
}

TEST_F (DiagnosticsBundle, TwoExportsInOneSecondGetTheirOwnFolders)
{
    const auto first = processor->exportDiagnosticBundle ("first", parent);
    const auto second = processor->exportDiagnosticBundle ("second", parent);
    ASSERT_TRUE (first.succeeded && second.succeeded);
    EXPECT_NE (first.folder, second.folder);
    // Read after the second export, so a second bundle written over the first would show up as the
    // wrong reason.
    EXPECT_EQ (juce::JSON::parse (first.folder.getChildFile ("report.json").loadFileAsString())["reason"].toString(), "first");
}

TEST_F (DiagnosticsBundle, KeepsTheLastFourCrashFilesInNameOrder)
{
    const auto crashes = plugin::diagnosticsFolder().getChildFile ("Crashes");
    // Name order is plain text order, which puts crash_10 between crash_1 and crash_2, so the last
    // four are 2 to 5. The file other.txt sorts after them all and must still be passed over.
    for (const auto* name : { "crash_1.txt", "crash_2.txt", "crash_3.txt", "crash_4.txt", "crash_5.txt", "crash_10.txt",
                              "other.txt" })
        ASSERT_TRUE (plugin::writeDiagnosticTextFile (crashes.getChildFile (name), name));

    // With no parent given, the bundle goes to Bundles inside the diagnostics folder.
    const auto result = processor->exportDiagnosticBundle ("manual_export");
    ASSERT_TRUE (result.succeeded);
    EXPECT_EQ (result.folder.getParentDirectory(), plugin::diagnosticsFolder().getChildFile ("Bundles"));

    juce::StringArray copied;
    for (const auto& file : result.folder.getChildFile ("recent_crashes").findChildFiles (juce::File::findFiles, false))
        copied.add (file.getFileName());
    // Directory listings come in no guaranteed order, so the names are sorted before comparing.
    copied.sort (false);
    EXPECT_EQ (copied.joinIntoString (","), "crash_2.txt,crash_3.txt,crash_4.txt,crash_5.txt");
}

TEST_F (DiagnosticsBundle, AFolderThatCannotBeMadeIsAFailureWithoutAFolder)
{
    // A regular file at this path makes creating a folder beneath it fail whatever the permissions
    // are.
    ASSERT_TRUE (parent.replaceWithText ("a file where the folder should be"));
    const auto result = processor->exportDiagnosticBundle ("manual_export", parent.getChildFile ("inside"));
    EXPECT_FALSE (result.succeeded);
    // The folder must be empty on failure, so a caller is not pointed at a bundle that does not
    // exist.
    EXPECT_EQ (result.folder, juce::File());
    EXPECT_TRUE (result.error.isNotEmpty());
}

} // namespace
} // namespace nimbrel::test
