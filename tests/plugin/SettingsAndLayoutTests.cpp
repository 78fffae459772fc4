/*
 * Checks how the plugin's settings are read, sanitised and written, how they shape the bus layout,
 * and how a whole processor picks them up. The settings tests plant JSON text or raw bytes below
 * the test home folder, read them back and compare the result with sanitised values or defaults.
 * The bus and channel map tests use no files and run tables of channel counts against expected
 * names and numbers. The processor tests join both parts: a settings file found through HOME is
 * read at construction, and applied settings are written back for the next instance. HOME is state
 * shared by the whole process, so tests that redirect it restore it at their end.
 */
#include "PluginTestSupport.h"
#include "TestHome.h"

#include "plugin/BusLayout.h"
#include "plugin/GlobalSettings.h"
#include "plugin/HostChannelMap.h"
#include "plugin/HostParameters.h"

#include <cstdio>
#include <cstdlib>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace
{

using namespace nimbrel::test;
namespace settings = Quorvane::Nimbrel::Settings;

// Gives each call a file of its own, so that one case never reads the text of another. The text
// goes through a juce::String; the tests for damaged files write raw bytes instead.
juce::File writeSettings (const juce::String& json)
{
    auto file = home().getChildFile ("settings-cases").getNonexistentChildFile ("settings", ".json");
    file.getParentDirectory().createDirectory();
    file.replaceWithText (json);
    return file;
}

// One row of the sanitising table: the text of a settings file and the expectations on what is
// read from it. The generic lambdas in the table take the settings by auto&, which becomes a const
// reference here.
struct SettingsCase
{
    const char* json;
    std::function<void (const settings::GlobalSettings&)> check;
};

// Runs each text through the file reader rather than calling the sanitiser alone, so that parsing,
// key names and clamping are checked together. Keys absent from a text keep their defaults.
TEST (GlobalSettingsFile, ReadingSanitisesEveryField)
{
    // Three rules are mixed here. Ranges clamp: velurinMode 7 becomes 2 and a memory budget of 3
    // becomes 64. Choices fall back: 3 input channels become 2, and an unknown style becomes flat.
    // An older key fills in for a newer one: velurinModeEnabled alone gives mode 1, but
    // velurinMode wins when both are there. The colour 16711680 is 0x00ff0000 and gains full
    // alpha, giving 0xffff0000, while 4294920252, or 0xffff483c, reads as no colour chosen.
    const std::vector<SettingsCase> cases {
        { R"({"inputChannels": 3, "outputChannels": 32})", [] (auto& s) { EXPECT_EQ (s.inputChannels, 2); EXPECT_EQ (s.outputChannels, 32); } },
        { R"({"inputChannels": 1})", [] (auto& s) { EXPECT_EQ (s.inputChannels, 1); } },
        { R"({"fineTuningFactor": 5})", [] (auto& s) { EXPECT_FLOAT_EQ (s.fineTuningFactor, 1.0f); } },
        { R"({"knobWheelSensitivity": 0.001})", [] (auto& s) { EXPECT_FLOAT_EQ (s.knobWheelSensitivity, 0.01f); } },
        { R"({"undoNotificationScale": 0.5})", [] (auto& s) { EXPECT_FLOAT_EQ (s.undoNotificationScale, 0.75f); } },
        { R"({"undoNotificationDurationSeconds": 60})", [] (auto& s) { EXPECT_FLOAT_EQ (s.undoNotificationDurationSeconds, 10.0f); } },
        { R"({"cableActivityDecay": 0.1, "cableActivityIntensity": 500})", [] (auto& s)
          { EXPECT_FLOAT_EQ (s.cableActivityDecay, 0.8f); EXPECT_FLOAT_EQ (s.cableActivityIntensity, 100.0f); } },
        { R"({"velurinModeEnabled": true})", [] (auto& s) { EXPECT_EQ (s.velurinMode, 1); } },
        { R"({"velurinMode": 7, "velurinModeEnabled": false})", [] (auto& s) { EXPECT_EQ (s.velurinMode, 2); } },
        { R"({"relativityGridMode": -3, "relativityGridVisibility": -1, "relativityGridStrength": 4})", [] (auto& s)
          { EXPECT_EQ (s.relativityGridMode, 0); EXPECT_EQ (s.relativityGridVisibility, 0.0f); EXPECT_EQ (s.relativityGridStrength, 1.0f); } },
        { R"({"trackpadPanSpeed": 9999})", [] (auto& s) { EXPECT_FLOAT_EQ (s.trackpadPanSpeed, 500.0f); } },
        { R"({"frontPanelVisualStyle": "flatter"})", [] (auto& s) { EXPECT_EQ (s.frontPanelVisualStyle, settings::FrontPanelVisualStyle::flatter); } },
        { R"({"frontPanelVisualStyle": "Chunky"})", [] (auto& s) { EXPECT_EQ (s.frontPanelVisualStyle, settings::FrontPanelVisualStyle::flat); } },
        { R"({"cableActivityColour": 16711680})", [] (auto& s)
          { EXPECT_TRUE (s.hasCableActivityColour); EXPECT_EQ (s.cableActivityColour, 0xffff0000u); } },
        { R"({"cableActivityColour": 4294920252})", [] (auto& s) { EXPECT_FALSE (s.hasCableActivityColour); EXPECT_EQ (s.cableActivityColour, 0u); } },
        { R"({"version": 3, "safetyOutputClampEnabled": false})", [] (auto& s)
          { EXPECT_EQ (s.version, 10); EXPECT_FALSE (s.safetyOutputClampEnabled); } },
        { R"({})", [] (auto& s) { EXPECT_EQ (s.delayMemoryBudgetMiB, 2048); } },
        { R"({"delayMemoryBudgetMiB": 8192})", [] (auto& s) { EXPECT_EQ (s.delayMemoryBudgetMiB, 8192); } },
        { R"({"delayMemoryBudgetMiB": 3})", [] (auto& s) { EXPECT_EQ (s.delayMemoryBudgetMiB, 64); } },
        { R"({"delayMemoryBudgetMiB": 1e300})", [] (auto& s) { EXPECT_EQ (s.delayMemoryBudgetMiB, 1024 * 1024); } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.json);
        const auto [read, problem, mistypedKeys] = settings::readSettingsFile (writeSettings (c.json));
        // An out-of-range value is corrected without a notice. Only damaged files and values of
        // the wrong kind are reported.
        EXPECT_TRUE (problem.isEmpty()) << problem;
        EXPECT_TRUE (mistypedKeys.isEmpty());
        c.check (read);

        // Sanitised settings must be a fixed point. If a second pass moved a value again, settings
        // would drift each time they were read, applied and saved.
        auto again = read;
        settings::sanitiseGlobalSettings (again);
        EXPECT_EQ (again, read) << "sanitising twice changes nothing";
    }

    // A first start has no settings file, so absence must be told apart from damage: both give the
    // defaults, but only damage gives a notice.
    const auto missing = settings::readSettingsFile (home().getChildFile ("missing.json"));
    EXPECT_EQ (missing.settings, settings::GlobalSettings {});
    EXPECT_TRUE (missing.problem.isEmpty()) << "a missing file is no problem: the defaults apply quietly";
}

// Damaged files, each read as the defaults with a notice, and left on disk as they were.
TEST (GlobalSettingsFile, ADamagedFileGivesTheDefaultsAndANoticeAndStaysAsItWas)
{
    // A parser that recurses once per bracket could exhaust the stack at this depth, so the reader
    // has to refuse the text instead of crashing.
    const std::string nested = std::string (100000, '[') + std::string (100000, ']');
    // The same depth below an ordinary key, so that looking at the outermost character alone is
    // not enough to refuse it.
    const std::string deepObject = "{\"a\": " + std::string (50000, '[') + std::string (50000, ']') + "}";
    // The byte c3 opens a two-byte UTF-8 sequence, but 28 cannot continue one, and ff occurs
    // nowhere in UTF-8. The JSON around them is well formed, so only the encoding is at fault.
    const std::string notUtf8 = "{\"customFolderLocation\": \"\xc3\x28\xff\"}";
    // The value alone is as long as the size limit, so the key and the braces push the file over
    // it.
    const std::string oversized = "{\"customFolderLocation\": \"" + std::string (settings::maximumSettingsFileBytes, 'x') + "\"}";

    // The short texts cover other kinds of damage: no JSON at all, valid JSON whose root is an
    // array instead of an object, an object that is never closed, and a file of nothing but white
    // space. The last one exists on disk, so it counts as damaged and not as missing.
    for (const auto& bytes : { nested, deepObject, notUtf8, oversized, std::string ("not json at all"), std::string ("[1, 2, 3]"),
                               std::string ("{\"version\": 10"), std::string ("  \r\n ") })
    {
        // Only the start of the text goes into the trace, since some of these texts run to 100000
        // characters and more.
        SCOPED_TRACE (bytes.substr (0, 40));
        auto file = home().getChildFile ("settings-cases").getNonexistentChildFile ("damaged", ".json");
        file.getParentDirectory().createDirectory();
        // Writes the bytes as they are. Going through a juce::String could alter the ones that are
        // not UTF-8, and the comparison below would then test something else.
        ASSERT_TRUE (file.replaceWithData (bytes.data(), bytes.size()));

        const auto [read, problem, mistypedKeys] = settings::readSettingsFile (file);
        EXPECT_EQ (read, settings::GlobalSettings {});
        EXPECT_TRUE (problem.contains (file.getFullPathName())) << problem;

        juce::MemoryBlock after;
        ASSERT_TRUE (file.loadFileAsData (after));
        // Compares by pointer and size, because the loaded block has no terminating zero.
        EXPECT_TRUE (std::string_view (static_cast<const char*> (after.getData()), after.getSize()) == bytes)
            << "reading never rewrites the file";
    }

    // Something does exist at this path but it cannot be read as a file, so it must not pass
    // quietly as a missing file would.
    const auto folder = home().getChildFile ("settings-cases").getChildFile ("a-folder.json");
    ASSERT_TRUE (folder.createDirectory());
    EXPECT_FALSE (settings::readSettingsFile (folder).problem.isEmpty()) << "a folder in the file's place is reported";
}

// Converting a double to an int that cannot hold it is undefined in C++, so the range has to be
// settled before the conversion. The 30-digit grid mode does not even fit in 64 bits and still
// ends at the upper bound, 2. A huge value need not end at its upper bound, though:
// fineTuningFactor 5 clamps to 1, while 1e300 gives 0.1.
TEST (GlobalSettingsFile, HugeNumbersReadAsTheirClampOrDefault)
{
    const auto [read, problem, mistypedKeys] = settings::readGlobalSettingsText (
        R"({"inputChannels": 1e300, "fineTuningFactor": 1e300, "trackpadPanSpeed": -1e300, "cableActivityColour": 1e300,
            "relativityGridMode": 123456789012345678901234567890, "cableActivityDecay": "many"})");
    // The text reader knows no file, so it leaves the problem empty and only lists the mistyped
    // keys. The file reader turns that list into a message with the path.
    EXPECT_TRUE (problem.isEmpty()) << problem;
    EXPECT_EQ (read.inputChannels, 2);
    EXPECT_FLOAT_EQ (read.fineTuningFactor, 0.1f);
    EXPECT_FLOAT_EQ (read.trackpadPanSpeed, 10.0f);
    EXPECT_EQ (read.relativityGridMode, 2);
    EXPECT_FLOAT_EQ (read.cableActivityDecay, 0.94f) << "a text is no number: the default";
    // The colour of 1e300 is missing from this list on purpose: a number of an impossible size
    // still has the right kind.
    EXPECT_EQ (mistypedKeys, juce::StringArray { "cableActivityDecay" });
}

// The keys that held a value of the wrong kind are named, with the file, in the read problem.
TEST (GlobalSettingsFile, KeysOfTheWrongKindAreNamedWithTheFile)
{
    const auto one = writeSettings (R"({"safetyOutputClampEnabled": "off", "inputChannels": 4})");
    const auto [read, problem, mistypedKeys] = settings::readSettingsFile (one);
    // One bad value does not discard the file. The clamp keeps its default, on, while the valid
    // channel count beside it is still taken.
    EXPECT_TRUE (read.safetyOutputClampEnabled);
    EXPECT_EQ (read.inputChannels, 4);
    // The whole message is compared because a user reads it. With one key it is worded in the
    // singular; the next case covers the plural.
    EXPECT_EQ (problem, "In the settings file " + one.getFullPathName()
                            + ", this setting holds a value of the wrong kind and keeps its default until settings are saved: "
                              "safetyOutputClampEnabled.");

    const auto two = settings::readSettingsFile (writeSettings (R"({"useCatenaryCables": "no", "fineTuningFactor": "fine"})"));
    EXPECT_TRUE (two.problem.contains ("these settings hold values of the wrong kind and keep their defaults")) << two.problem;
    EXPECT_TRUE (two.problem.endsWith ("useCatenaryCables, fineTuningFactor.")) << two.problem;
}

// Writes the defaults as text first, then sends a chosen colour through a file and back.
TEST (GlobalSettingsFile, WritesEveryKeyInOrderWithCrLf)
{
    const auto text = settings::settingsToJsonText ({});
    // With no colour chosen the key is left out altogether, so a later read also finds none
    // chosen.
    EXPECT_FALSE (text.contains ("cableActivityColour"));
    EXPECT_TRUE (text.contains ("\"version\": 10"));
    EXPECT_TRUE (text.contains ("\"frontPanelVisualStyle\": \"Flat\""));
    EXPECT_TRUE (text.contains ("\r\n"));
    // Once each CR LF pair is removed, any newline left over would be a bare LF, so this proves
    // that the line ends are not mixed.
    EXPECT_FALSE (text.replace ("\r\n", "").containsChar ('\n'));
    EXPECT_LT (text.indexOf ("\"version\""), text.indexOf ("\"inputChannels\""));
    EXPECT_LT (text.indexOf ("\"velurinMode\""), text.indexOf ("\"customFolderLocation\""));
    EXPECT_LT (text.indexOf ("\"customFolderLocation\""), text.indexOf ("\"delayMemoryBudgetMiB\": 2048"));

    settings::GlobalSettings red;
    // The colour is given without alpha. It is written as 4294901760, which is 0xffff0000, so the
    // file already holds the opaque form.
    red.cableActivityColour = 0x00ff0000;
    red.hasCableActivityColour = true;
    red.version = 3;
    // Nothing here creates the folder named written; the writer has to make it.
    const auto file = home().getChildFile ("written").getChildFile ("settings.json");
    juce::String error;
    ASSERT_TRUE (settings::writeSettingsFile (file, red, error)) << error;
    EXPECT_TRUE (file.loadFileAsString().contains ("\"cableActivityColour\": 4294901760"));

    const auto back = settings::readSettingsFile (file).settings;
    EXPECT_EQ (back.version, 10);
    EXPECT_EQ (back.cableActivityColour, 0xffff0000u);
}

// A regular file stands where the parent folder should be, so the folder cannot be made. This
// fails for any user, whereas a test built on file permissions would not fail for root.
TEST (GlobalSettingsFile, AFailedWriteIsReported)
{
    const auto blocker = home().getChildFile ("blocker");
    blocker.replaceWithText ("a file where the folder should be");
    juce::String error;
    EXPECT_FALSE (settings::writeSettingsFile (blocker.getChildFile ("settings.json"), {}, error));
    EXPECT_FALSE (error.isEmpty());
}

// Measured before: with a folder named "d\xff\xfe" above it, the settings folder's parent was
// taken by characters that do not match its bytes, so the folder could not be made and the
// message named a path cut two bytes after the folder's end.
TEST (GlobalSettingsFile, IsWrittenBelowAFolderWhoseNameIsNotUtf8)
{
    const auto odd = home().getFullPathName().toStdString() + "/d\xff\xfe";
    // Calls mkdir directly so that the two stray bytes reach the file system unchanged. It also
    // needs a home folder without this entry, since mkdir fails on a name that exists.
    ASSERT_EQ (::mkdir (odd.c_str(), 0755), 0);
    const auto settingsFolder = odd + "/.config/Quorvane Audio/Nimbrel";
    // From here on the path has to survive as a juce::String, and the writer must get back from it
    // to the same bytes on disk.
    const auto file = juce::File (juce::String::fromUTF8 ((settingsFolder + "/settings.json").c_str()));

    settings::GlobalSettings red;
    red.cableActivityColour = 0x00ff0000;
    red.hasCableActivityColour = true;
    for (int write = 0; write < 2; ++write)   // the folders made, then found
    {
        juce::String error;
        ASSERT_TRUE (settings::writeSettingsFile (file, red, error)) << error;
        EXPECT_EQ (settings::readSettingsFile (file).settings.cableActivityColour, 0xffff0000u);
    }

    // A file where a folder should be is named as it is, its stray bytes written out.
    std::FILE* blocker = std::fopen ((odd + "/blocker").c_str(), "wb");
    ASSERT_NE (blocker, nullptr);
    std::fclose (blocker);
    const auto blocked = juce::File (juce::String::fromUTF8 ((odd + "/blocker/Nimbrel/settings.json").c_str()));
    juce::String error;
    EXPECT_FALSE (settings::writeSettingsFile (blocked, {}, error));
    // The message names the folder that could not be made, not the file standing in its way, and
    // spells each stray byte as a backslash, an x and two hex digits so that the text stays
    // readable. The reason follows the colon.
    EXPECT_TRUE (error.startsWith ("Could not create the settings folder " + home().getFullPathName() + "/d\\xff\\xfe/blocker/Nimbrel: "))
        << error;
}

// Fixes the file name and the two folders above it, because settings already saved by users are
// found by exactly this path.
TEST (GlobalSettingsFile, LivesUnderTheUserApplicationDataFolder)
{
    const auto file = settings::settingsFileLocation();
    EXPECT_EQ (file.getFileName(), "settings.json");
    EXPECT_EQ (file.getParentDirectory().getFileName(), "Nimbrel");
    EXPECT_EQ (file.getParentDirectory().getParentDirectory().getFileName(), "Quorvane Audio");
    EXPECT_TRUE (file.isAChildOf (home())) << "tests never see the real home folder";
}

//==============================================================================
TEST (BusLayout, SidesFollowTheChannelCounts)
{
    // One row: the channel counts put into the settings, then the bus names and the main bus
    // widths expected on each side.
    struct Case
    {
        int inputs, outputs;
        std::vector<juce::String> inputNames, outputNames;
        int mainInputChannels, mainOutputChannels;
    };

    // The main bus holds channels 1 and 2, so the auxiliary names start at 3. For 32 channels that
    // makes one main bus and 30 mono ones, 31 buses in all.
    std::vector<juce::String> thirtyTwo { "Main Output" };
    for (int k = 3; k <= 32; ++k)
        thirtyTwo.push_back ("Aux Out " + juce::String (k));

    // The main bus has the same name on both sides. The last row asks for 3 and 12 channels, which
    // are not offered, and gets plain stereo on each side.
    const std::vector<Case> cases {
        { 2, 2, { "Main Output" }, { "Main Output" }, 2, 2 },
        { 4, 2, { "Main Output", "Aux In 3", "Aux In 4" }, { "Main Output" }, 2, 2 },
        { 2, 32, { "Main Output" }, thirtyTwo, 2, 2 },
        { 1, 1, { "Main Output" }, { "Main Output" }, 1, 1 },   // one channel: a mono bus, not none
        { 3, 12, { "Main Output" }, { "Main Output" }, 2, 2 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.inputs) + " in, " + juce::String (c.outputs) + " out");
        settings::GlobalSettings s;
        s.inputChannels = c.inputs;
        s.outputChannels = c.outputs;
        const auto layout = Quorvane::Nimbrel::Plugin::createBusLayout (s);

        // These two must be assertions: the loops below index the expected names by the layout's
        // size and would run past their end if the sizes differed.
        ASSERT_EQ (layout.inputLayouts.size(), (int) c.inputNames.size());
        ASSERT_EQ (layout.outputLayouts.size(), (int) c.outputNames.size());
        for (int i = 0; i < layout.inputLayouts.size(); ++i)
            EXPECT_EQ (layout.inputLayouts[i].busName, c.inputNames[(std::size_t) i]);
        for (int i = 0; i < layout.outputLayouts.size(); ++i)
            EXPECT_EQ (layout.outputLayouts[i].busName, c.outputNames[(std::size_t) i]);
        EXPECT_EQ (layout.inputLayouts[0].defaultLayout.size(), c.mainInputChannels);
        EXPECT_EQ (layout.outputLayouts[0].defaultLayout.size(), c.mainOutputChannels);
        for (int i = 1; i < layout.outputLayouts.size(); ++i)
            EXPECT_EQ (layout.outputLayouts[i].defaultLayout, juce::AudioChannelSet::mono());
    }
}

// Counts without a layout of their own round down to the nearest one that has: 5 gives 4, 7 gives
// 6, and 33 or 64 gives 32. Zero and negative counts still give one channel, so the result is
// never an empty set.
TEST (BusLayout, ChannelSetForCount)
{
    using Quorvane::Nimbrel::Plugin::channelSetForCount;
    EXPECT_EQ (channelSetForCount (-4), juce::AudioChannelSet::mono());
    EXPECT_EQ (channelSetForCount (0), juce::AudioChannelSet::mono());
    EXPECT_EQ (channelSetForCount (2), juce::AudioChannelSet::stereo());
    EXPECT_EQ (channelSetForCount (5), juce::AudioChannelSet::quadraphonic());
    EXPECT_EQ (channelSetForCount (7), juce::AudioChannelSet::create5point1());
    EXPECT_EQ (channelSetForCount (8), juce::AudioChannelSet::create7point1());
    EXPECT_EQ (channelSetForCount (33).size(), 32);
    EXPECT_EQ (channelSetForCount (64).size(), 32);
    EXPECT_EQ (channelSetForCount (16).size(), 16);
}

TEST (BusLayout, MainBusesDecideSupport)
{
    // A negative count leaves the bus list empty, meaning that the side has no bus at all.
    auto layout = [] (int inputs, int outputs)
    {
        juce::AudioProcessor::BusesLayout l;
        if (inputs >= 0)
            l.inputBuses.add (juce::AudioChannelSet::canonicalChannelSet (inputs));
        if (outputs >= 0)
            l.outputBuses.add (juce::AudioChannelSet::canonicalChannelSet (outputs));
        return l;
    };

    using Quorvane::Nimbrel::Plugin::isMainBusLayoutSupported;
    // The main input is optional but the main output is required, and the two may differ in width,
    // as 1 in and 16 out shows. Widths of 3 and 12 are refused here, whereas building a layout
    // from settings replaces them.
    EXPECT_TRUE (isMainBusLayoutSupported (layout (2, 2)));
    EXPECT_TRUE (isMainBusLayoutSupported (layout (-1, 2)));
    EXPECT_TRUE (isMainBusLayoutSupported (layout (1, 16)));
    EXPECT_FALSE (isMainBusLayoutSupported (layout (3, 2)));
    EXPECT_FALSE (isMainBusLayoutSupported (layout (2, 12)));
    EXPECT_FALSE (isMainBusLayoutSupported (layout (2, -1)));
}

// The graph numbers channels as the default layout does (main pair first, then the auxiliary
// buses); a narrower main bus keeps those numbers, and a mono main input feeds both of the pair.
TEST (HostChannelMap, AMainBusNarrowerThanStereoKeepsTheGraphsNumbers)
{
    using Quorvane::Nimbrel::Plugin::HostChannelMap;
    // One row: a map and the expected numbers in both directions. An empty list means that its
    // direction is not compared for that row.
    struct Case
    {
        const char* name;
        HostChannelMap map;
        int graphChannels;
        std::vector<int> bufferOfGraph;   // per graph channel
        std::vector<int> graphOfBuffer;   // per buffer channel
    };
    // The arguments are the width of the main bus and the total over all buses. For a mono main
    // input with two auxiliary ones, graph channels 0 and 1 both read buffer channel 0, and graph
    // channels 2 and 3 read buffer channels 1 and 2. The output side does not double up: with a
    // mono main output, graph channel 1 has no buffer channel and maps to -1. With no main input,
    // the auxiliary buses still start at graph channel 2.
    const Case cases[] {
        { "stereo in", HostChannelMap::forInputs (2, 2), 2, { 0, 1 }, { 0, 1 } },
        { "mono in", HostChannelMap::forInputs (1, 1), 2, { 0, 0 }, { 0 } },
        { "mono in, two aux", HostChannelMap::forInputs (1, 3), 4, { 0, 0, 1, 2 }, { 0, 2, 3 } },
        { "no main in, two aux", HostChannelMap::forInputs (0, 2), 4, { -1, -1, 0, 1 }, { 2, 3 } },
        { "no input at all", HostChannelMap::forInputs (0, 0), 0, {}, {} },
        { "quad in, two aux", HostChannelMap::forInputs (4, 6), 6, { 0, 1, 2, 3, 4, 5 }, { 0, 1, 2, 3, 4, 5 } },
        { "stereo out", HostChannelMap::forOutputs (2, 2), 2, { 0, 1 }, { 0, 1 } },
        { "mono out", HostChannelMap::forOutputs (1, 1), 1, { 0 }, { 0 } },
        { "mono out, two aux", HostChannelMap::forOutputs (1, 3), 4, { 0, -1, 1, 2 }, { 0, 2, 3 } },
        { "main 32 and 30 aux: numbers end at 32", HostChannelMap::forInputs (32, 62), 32, {}, {} },
        { "a main count above the total", HostChannelMap::forInputs (4, 2), 2, { 0, 1 }, { 0, 1 } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        EXPECT_EQ (c.map.graphChannels(), c.graphChannels);
        for (std::size_t g = 0; g < c.bufferOfGraph.size(); ++g)
            EXPECT_EQ (c.map.bufferChannelOf (static_cast<int> (g)), c.bufferOfGraph[g]) << "graph channel " << g;
        for (std::size_t b = 0; b < c.graphOfBuffer.size(); ++b)
            EXPECT_EQ (c.map.graphChannelOf (static_cast<int> (b)), c.graphOfBuffer[b]) << "buffer channel " << b;
        // One step outside either end of the graph's numbers gives -1, so callers can test the
        // result instead of checking the range first.
        EXPECT_EQ (c.map.bufferChannelOf (-1), -1);
        EXPECT_EQ (c.map.bufferChannelOf (c.graphChannels), -1);
    }

    // Buffer channel 40 does exist among the 62, but graph numbers stop after 31.
    EXPECT_EQ (HostChannelMap::forInputs (32, 62).graphChannelOf (40), -1) << "beyond the numbers a module can select";
}

//==============================================================================
class ProcessorFramework : public ProcessorTest
{
};

// The file has to be in place before the processor is built, since construction is when it is
// read. A mistyped value must not switch the clamp off, so the default stays in force and the key
// is named in the notice.
TEST_F (ProcessorFramework, AMistypedClampSettingKeepsTheOutputClampedAndIsReported)
{
    const auto file = settings::settingsFileLocation();
    ASSERT_TRUE (file.getParentDirectory().createDirectory().wasOk());
    ASSERT_TRUE (file.replaceWithText (R"({"safetyOutputClampEnabled": "off"})"));

    plugin::AudioPluginAudioProcessor processor;
    EXPECT_TRUE (processor.getGlobalSettings().safetyOutputClampEnabled);
    EXPECT_TRUE (processor.getSettingsReadProblem().contains ("safetyOutputClampEnabled")) << processor.getSettingsReadProblem();
}

// The processor reads settings from the user's configuration folder under HOME: this test
// points HOME at a folder of its own, so the damaged file it plants reaches no other test.
TEST_F (ProcessorFramework, ADamagedSettingsFileGivesANoticeAndIsReplacedOnlyWhenTheUserSaves)
{
    const auto privateHome = home().getChildFile ("damaged-settings-home");
    ASSERT_TRUE (privateHome.createDirectory());
    // Copied into a string before HOME changes, because the pointer from getenv may not outlive
    // the setenv below.
    const juce::String previousHome = std::getenv ("HOME");
    ::setenv ("HOME", privateHome.getFullPathName().toRawUTF8(), 1);

    // Asked for only now, since the location follows HOME. The check after it makes sure that the
    // damaged file lands in the private folder.
    const auto file = settings::settingsFileLocation();
    ASSERT_TRUE (file.isAChildOf (privateHome));
    ASSERT_TRUE (file.getParentDirectory().createDirectory());
    // The file starts with a valid channel count of 4, yet the settings must equal the defaults:
    // nothing is salvaged from a file that fails to parse.
    const std::string damaged = "{\"inputChannels\": 4, \"x\": " + std::string (100000, '[') + std::string (100000, ']') + "}";
    ASSERT_TRUE (file.replaceWithData (damaged.data(), damaged.size()));

    {
        // The inner scope destroys the processor before HOME is put back, so whatever it does
        // while it lives happens against the private folder.
        plugin::AudioPluginAudioProcessor processor;
        EXPECT_EQ (processor.getGlobalSettings(), settings::GlobalSettings {});
        EXPECT_FALSE (processor.getSettingsReadProblem().isEmpty());
        EXPECT_EQ (file.getSize(), static_cast<juce::int64> (damaged.size())) << "construction leaves the file alone";

        // Saving here writes the defaults now in memory over the damaged file, and the stored
        // notice is cleared with it.
        EXPECT_TRUE (processor.saveGlobalSettings());
        EXPECT_TRUE (processor.getSettingsReadProblem().isEmpty()) << "saving replaces the damaged file";
        EXPECT_TRUE (settings::readSettingsFile (file).problem.isEmpty());
    }

    ::setenv ("HOME", previousHome.toRawUTF8(), 1);
}

TEST_F (ProcessorFramework, ParametersProgramsAndIdentity)
{
    plugin::AudioPluginAudioProcessor processor;
    const auto& parameters = processor.getParameters();
    // Three fixed parameters come first, then 64 automation slots, which makes 67. Slot 1
    // therefore has index 3 and slot 64 has index 66. Hosts may refer to parameters by index or by
    // ID, so neither should shift.
    ASSERT_EQ (parameters.size(), 67);

    auto idOf = [] (juce::AudioProcessorParameter* p) { return dynamic_cast<juce::AudioProcessorParameterWithID*> (p)->paramID; };
    EXPECT_EQ (idOf (parameters[0]), "plugin_bypass");
    EXPECT_EQ (idOf (parameters[1]), "plugin_mix");
    EXPECT_EQ (idOf (parameters[2]), "plugin_kill_dsp");
    EXPECT_EQ (idOf (parameters[3]), "auto_001");
    EXPECT_EQ (parameters[66]->getName (32), "Auto 064");
    // The list does hold a plugin_bypass parameter, but it is not offered to the host as the
    // standard bypass.
    EXPECT_EQ (processor.getBypassParameter(), nullptr);
    // The fixed types run from 0 to 2, so 3 is the first value beyond them and gives no parameter.
    EXPECT_EQ (Quorvane::Nimbrel::Plugin::makePluginParameter (static_cast<plugin::FixedParameterType> (3)), nullptr);

    const auto& refs = processor.getHostParameterRefs();
    EXPECT_NE (refs[plugin::FixedParameterType::mix].value, nullptr);
    EXPECT_NE (refs.slotValues[63], nullptr);

    EXPECT_EQ (processor.getName(), "Nimbrel");
    EXPECT_TRUE (std::isinf (processor.getTailLengthSeconds()));
    EXPECT_TRUE (processor.acceptsMidi());
    EXPECT_FALSE (processor.producesMidi());
    // Valid program indices are 0 to 127. Index 0 has a name of its own, the others are numbered,
    // and 128 gives an empty name instead of failing.
    EXPECT_EQ (processor.getNumPrograms(), 128);
    EXPECT_EQ (processor.getProgramName (0), "Default");
    EXPECT_EQ (processor.getProgramName (5), "Variant 5");
    EXPECT_EQ (processor.getProgramName (128), "");
}

// Points HOME, and with it the user application-data folder, at a folder of this test process
// while it lives: the settings file a processor writes then reaches no other test.
class ScopedHomeFolder
{
public:
    // The process ID in the folder name keeps test processes running side by side apart. The old
    // HOME is read in the initialiser list, before the body replaces it.
    explicit ScopedHomeFolder (const juce::String& name)
        : folder (home().getChildFile (name + "-" + juce::String (static_cast<int> (::getpid())))),
          previous (juce::String::fromUTF8 (std::getenv ("HOME")))
    {
        // A process ID can come round again, so a folder left by an earlier run is emptied first.
        folder.deleteRecursively();
        folder.createDirectory();
        ::setenv ("HOME", folder.getFullPathName().toRawUTF8(), 1);
    }

    ~ScopedHomeFolder() { ::setenv ("HOME", previous.toRawUTF8(), 1); }

    // A copy would put HOME back when it died, while the first object still relied on the changed
    // value.
    ScopedHomeFolder (const ScopedHomeFolder&) = delete;
    ScopedHomeFolder& operator= (const ScopedHomeFolder&) = delete;

    const juce::File folder;

private:
    const juce::String previous;
};

// What the settings dialog hands over: the settings are stored and written, the root graph takes
// the rate settings and compiles again; channel counts shape the buses of the next instance.
TEST_F (ProcessorFramework, AppliedGlobalSettingsReachTheFileTheRootGraphAndTheNextInstance)
{
    // Declared before the processors so that it is destroyed after them, and HOME stays redirected
    // for as long as they live.
    const ScopedHomeFolder scopedHome ("applied-settings");
    plugin::AudioPluginAudioProcessor processor;
    processor.prepareToPlay (48000.0, 64);
    ASSERT_TRUE (waitForPlan (processor));
    processor.loadFactoryInitPreset();   // leaves the patch unmodified
    ASSERT_TRUE (waitForPlan (processor));
    ASSERT_FALSE (processor.isPatchStructureModified());

    // Unchanged rate settings leave the patch as it was.
    EXPECT_TRUE (processor.applyGlobalSettings (processor.getGlobalSettings(), processor.getGraphRateSettings()));
    EXPECT_FALSE (processor.isPatchStructureModified());

    settings::GlobalSettings chosen;
    chosen.outputChannels = 4;
    chosen.safetyOutputClampEnabled = false;
    chosen.fineTuningFactor = 5.0f;
    const Quorvane::Nimbrel::Serialization::GraphRateSettings rates { 8, 3, true };
    // The build count is taken before the settings are applied, so that the wait below is met only
    // by a later plan and not by the one already in place.
    const auto builds = processor.getGraphCompiler().planBuilds();

    // Hands over values that need correcting on purpose: the fine tuning factor of 5 must come
    // back as 1, and the second rate of 3 as 4.
    EXPECT_TRUE (processor.applyGlobalSettings (chosen, rates));

    EXPECT_EQ (processor.getGlobalSettings().outputChannels, 4);
    EXPECT_EQ (processor.getGlobalSettings().fineTuningFactor, 1.0f) << "sanitised";
    EXPECT_FALSE (processor.isSafetyClampEnabled());
    // 2048 MiB is 2147483648 bytes, one more than a 32-bit int can hold, so the shift is done in
    // 64 bits.
    EXPECT_EQ (processor.getGraph().context->bufferBudget->limitBytes(), std::int64_t { 2048 } << 20) << "the default budget";
    EXPECT_EQ (settings::readSettingsFile (settings::settingsFileLocation()).settings, processor.getGlobalSettings());
    EXPECT_TRUE (settings::settingsFileLocation().isAChildOf (scopedHome.folder));

    const Quorvane::Nimbrel::Serialization::GraphRateSettings sanitisedRates { 8, 4, true };
    EXPECT_EQ (processor.getGraphRateSettings(), sanitisedRates);
    EXPECT_EQ (processor.getGraph().automationResolutionDivider.load(), 8);
    EXPECT_EQ (processor.getGraph().modulationResolutionDivider.load(), 4);
    EXPECT_TRUE (processor.isPatchStructureModified()) << "the rate settings are saved with the patch";
    ASSERT_TRUE (waitForPlan (processor, builds)) << "a plan is built with the new rates";

    EXPECT_EQ (processor.getTotalNumOutputChannels(), 2) << "a running instance keeps its buses";
    // The settings now ask for 4 output channels while this instance still has 2, and this call is
    // how the difference shows.
    EXPECT_FALSE (processor.busesMatchGlobalSettings());

    // Unlike the channel counts, the memory budget takes effect in the running instance at once.
    chosen.delayMemoryBudgetMiB = 512;
    EXPECT_TRUE (processor.applyGlobalSettings (chosen, rates));
    EXPECT_EQ (processor.getGraph().context->bufferBudget->limitBytes(), std::int64_t { 512 } << 20);

    // Built while the first processor is still alive, and it shares only the file with it: the 4
    // channels, the smaller budget and the clamp being off must all have come from there.
    plugin::AudioPluginAudioProcessor next;
    EXPECT_EQ (next.getGraph().context->bufferBudget->limitBytes(), std::int64_t { 512 } << 20) << "read from the file";
    EXPECT_EQ (next.getTotalNumOutputChannels(), 4);
    EXPECT_TRUE (next.busesMatchGlobalSettings());
    EXPECT_FALSE (next.isSafetyClampEnabled());
}

// Root and child carry the same ID. A tree is tested before its children, so the root takes the
// value, the search stops and the child stays untouched. An ID found nowhere returns false.
TEST (HostStateTree, SetsTheFirstMatchingTreeDepthFirst)
{
    juce::ValueTree root ("HostAutomation");
    root.setProperty ("id", "auto_001", nullptr);
    juce::ValueTree child ("PARAM");
    child.setProperty ("id", "auto_001", nullptr);
    root.appendChild (child, nullptr);

    EXPECT_TRUE (Quorvane::Nimbrel::Plugin::setParameterValueInStateTree (root, "auto_001", 0.5f));
    EXPECT_EQ (static_cast<float> (root.getProperty ("value")), 0.5f);
    EXPECT_FALSE (child.hasProperty ("value"));
    EXPECT_FALSE (Quorvane::Nimbrel::Plugin::setParameterValueInStateTree (root, "auto_002", 0.5f));
}

} // namespace
