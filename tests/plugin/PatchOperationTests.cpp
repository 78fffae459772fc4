// The processor's patch operations: the init preset a fresh instance starts from, loading and
// saving patch files, the load report texts and submodule files.

#include "PluginTestSupport.h"
#include "TestHome.h"

#include "documents/GraphStateJsonReader.h"
#include "engine/ParameterSets.h"
#include "presets/PresetRecord.h"
#include "processors/nested/SubmoduleProcessor.h"

#include <sys/stat.h>
#include <unistd.h>

namespace nimbrel::test
{
namespace
{

namespace ser = Quorvane::Nimbrel::Serialization;

class PatchOperations : public ProcessorTest
{
protected:
    // The test's own home goes away after the test, read-only folders included.
    void SetUp() override { ASSERT_TRUE (folder.createDirectory()); }

    // Runs a block of distinct values per channel until the compiled plan is in use.
    static juce::AudioBuffer<float> processStereo (plugin::AudioPluginAudioProcessor& processor, float left, float right)
    {
        juce::AudioBuffer<float> buffer (2, 64);
        juce::FloatVectorOperations::fill (buffer.getWritePointer (0), left, 64);
        juce::FloatVectorOperations::fill (buffer.getWritePointer (1), right, 64);
        juce::MidiBuffer midi;
        processor.processBlock (buffer, midi);
        return buffer;
    }

    const juce::File folder = home().getChildFile ("patch-operations");
};

// One step of a module's gain, as the editor records a knob turn: the value may already stand
// at `after` when the step is recorded.
class SavedStateGainStep final : public juce::UndoableAction
{
public:
    SavedStateGainStep (lw::NodeProcessor& moduleToSet, float valueBefore, float valueAfter)
        : module (moduleToSet), before (valueBefore), after (valueAfter)
    {
    }

    bool perform() override { return set (after); }
    bool undo() override { return set (before); }

private:
    bool set (float value)
    {
        setModuleFloat (module, "gain", value);
        return true;
    }

    lw::NodeProcessor& module;
    float before, after;
};

ser::GraphLoadIssue cableIssue (ser::GraphLoadIssueKind kind)
{
    return { kind, "Patch", {}, "A.out", "B.in", {} };
}

//==============================================================================
TEST_F (PatchOperations, AFreshInstanceStartsFromTheInitPresetAndPassesAudioThrough)
{
    plugin::AudioPluginAudioProcessor processor;
    EXPECT_EQ (moduleNames (processor.getGraph()), (std::vector<std::string> { "AIn1", "AIn2", "AOut1", "AOut2" }));
    EXPECT_EQ (processor.getPatchDocument().metadata.patchId, "qa.nimbrel.factory.init");
    EXPECT_EQ (processor.getCurrentPatchFile(), juce::File());
    EXPECT_FALSE (processor.isPatchStructureModified());

    processor.prepareToPlay (48000.0, 64);
    ASSERT_TRUE (waitForPlan (processor));

    const auto out = processStereo (processor, 0.25f, -0.5f);
    EXPECT_FLOAT_EQ (out.getSample (0, 63), 0.25f);
    EXPECT_FLOAT_EQ (out.getSample (1, 63), -0.5f);
}

TEST_F (PatchOperations, SaveAndLoadRoundTripThroughAFile)
{
    plugin::AudioPluginAudioProcessor source;
    auto gain = addRegistered (source.getGraph(), "GainProcessor");
    ASSERT_NE (gain, nullptr);
    auto& parameter = gain->parameters.begin()->second;
    parameter.setFloatValue (parameter.lowerBound() + 0.25f * (parameter.upperBound() - parameter.lowerBound()));
    const auto savedValue = parameter.value;

    const auto file = folder.getChildFile ("my_first_patch.d00iri");
    ASSERT_TRUE (source.savePreset (file)) << source.getLastSaveError();
    EXPECT_EQ (source.getCurrentPatchFile(), file);
    const auto patchUuid = source.getPatchDocument().metadata.patchUuid;
    EXPECT_EQ (patchUuid.length(), 32);

    // The uuid is made once and kept by later saves.
    ASSERT_TRUE (source.savePreset (file));
    EXPECT_EQ (source.getPatchDocument().metadata.patchUuid, patchUuid);

    plugin::AudioPluginAudioProcessor target;
    ASSERT_TRUE (target.loadPatchFromPath (file)) << target.getLastLoadError();
    EXPECT_EQ (moduleNames (target.getGraph()), moduleNames (source.getGraph()));
    EXPECT_EQ (target.getCurrentPatchFile(), file);

    auto loaded = lw::findProcessorByName (target.getGraph(), gain->name);
    ASSERT_NE (loaded, nullptr);
    EXPECT_FLOAT_EQ (loaded->parameters.at (gain->parameters.begin()->first).value, savedValue);
    EXPECT_TRUE (target.takePendingLoadReport().isEmpty());
}

TEST_F (PatchOperations, ASaveThatCannotWriteKeepsTheOldFileAndSaysWhy)
{
    if (geteuid() == 0)
        GTEST_SKIP() << "a read-only folder does not stop the superuser; the next test fails as root too";

    plugin::AudioPluginAudioProcessor processor;
    const auto file = folder.getChildFile ("kept.d00iri");
    ASSERT_TRUE (file.replaceWithText ("old contents"));
    ASSERT_EQ (chmod (folder.getFullPathName().toRawUTF8(), 0555), 0);

    EXPECT_FALSE (processor.savePreset (file));
    EXPECT_TRUE (processor.getLastSaveError().contains (file.getFullPathName()));
    EXPECT_EQ (file.loadFileAsString(), "old contents");
    EXPECT_EQ (processor.getCurrentPatchFile(), juce::File());
}

// A failure that stops the superuser as well (CI runs as root): a path that goes through a
// regular file cannot be created by anyone. The file in the way is an earlier patch, and the
// failed save must leave it whole and leave no temporary file beside it.
TEST_F (PatchOperations, ASaveThroughAnExistingFileKeepsThatFileAndSaysWhy)
{
    plugin::AudioPluginAudioProcessor processor;
    const auto old = folder.getChildFile ("kept.d00iri");
    ASSERT_TRUE (old.replaceWithText ("old contents"));
    const auto file = old.getChildFile ("new.d00iri");

    EXPECT_FALSE (processor.savePreset (file));
    EXPECT_TRUE (processor.getLastSaveError().contains (file.getFullPathName()));
    EXPECT_EQ (old.loadFileAsString(), "old contents");
    EXPECT_EQ (processor.getCurrentPatchFile(), juce::File());
    EXPECT_EQ (folder.getNumberOfChildFiles (juce::File::findFilesAndDirectories), 1) << "no temporary file is left behind";
}

// Measured before: a save onto a link replaced the link with a plain file (the linked file kept
// the old patch, and success was reported), and a private 0600 patch came back as 0644.
TEST_F (PatchOperations, ASaveThroughALinkWritesTheLinkedFileAndKeepsItsMode)
{
    const auto dotfiles = folder.getChildFile ("dotfiles");
    ASSERT_TRUE (dotfiles.createDirectory());
    const auto linked = dotfiles.getChildFile ("private.d00iri");
    ASSERT_TRUE (linked.replaceWithText ("old contents"));
    ASSERT_EQ (::chmod (linked.getFullPathName().toRawUTF8(), 0600), 0);
    const auto link = folder.getChildFile ("private.d00iri");
    ASSERT_EQ (::symlink ("dotfiles/private.d00iri", link.getFullPathName().toRawUTF8()), 0);

    plugin::AudioPluginAudioProcessor processor;
    ASSERT_TRUE (processor.savePreset (link)) << processor.getLastSaveError();

    EXPECT_TRUE (link.isSymbolicLink());
    EXPECT_TRUE (linked.loadFileAsString().contains ("\"nodes\""));
    struct stat info {};
    ASSERT_EQ (::stat (linked.getFullPathName().toRawUTF8(), &info), 0);
    EXPECT_EQ (info.st_mode & 0777, 0600u);
    EXPECT_EQ (processor.getCurrentPatchFile(), link);
}

TEST_F (PatchOperations, ASaveIntoAMissingFolderFailsAndIsReported)
{
    plugin::AudioPluginAudioProcessor processor;
    const auto blocker = folder.getChildFile ("not-a-folder");
    ASSERT_TRUE (blocker.replaceWithText ("x"));
    const auto file = blocker.getChildFile ("patch.d00iri");

    EXPECT_FALSE (processor.savePreset (file));
    EXPECT_TRUE (processor.getLastSaveError().contains ("could not be written"));
    EXPECT_EQ (processor.getCurrentPatchFile(), juce::File());
}

TEST_F (PatchOperations, ASaveNeverWritesADocumentItsReaderRefuses)
{
    plugin::AudioPluginAudioProcessor processor;
    const auto file = folder.getChildFile ("clash.d00iri");
    ASSERT_TRUE (file.replaceWithText ("old contents"));

    // Two modules under one name: the cables could not tell them apart on the next load.
    auto first = addRegistered (processor.getGraph(), "GainProcessor");
    auto second = addRegistered (processor.getGraph(), "GainProcessor");
    second->name = first->name;

    EXPECT_FALSE (processor.savePreset (file));
    EXPECT_TRUE (processor.getLastSaveError().startsWith ("The patch was not saved"));
    EXPECT_EQ (file.loadFileAsString(), "old contents");
}

TEST_F (PatchOperations, RefusedLoadsKeepThePreviousGraph)
{
    plugin::AudioPluginAudioProcessor processor;
    const auto before = moduleNames (processor.getGraph());

    EXPECT_FALSE (processor.loadPatchFile ({}, {}));
    EXPECT_EQ (processor.getLastLoadError(), "The patch file is empty.");

    EXPECT_FALSE (processor.loadPatchFromPath (folder.getChildFile ("missing.d00iri")));
    EXPECT_EQ (processor.getLastLoadError(), "The file does not exist or cannot be reached.");

    EXPECT_FALSE (processor.loadPatchFile ("{\"type\": \"GraphState\"}", {}));
    const auto error = processor.getLastLoadError();
    EXPECT_TRUE (error.startsWith ("Factory preset could not be restored.\n\nRestored modules: 0 / 0")) << error;
    EXPECT_TRUE (error.contains ("\n\nProblems:\n\n1. [Patch] Invalid graph data.\n   ")) << error;

    // A file nested deeper than the parser can take crashed the host before.
    const auto deep = folder.getChildFile ("deep.d00iri");
    const auto nested = std::string (R"({"nodes": [], "edges": [], "frontPanel": )") + std::string (100000, '[')
                      + std::string (100000, ']') + "}";
    ASSERT_TRUE (deep.replaceWithData (nested.data(), nested.size()));
    EXPECT_FALSE (processor.loadPatchFromPath (deep));
    EXPECT_FALSE (processor.getLastLoadError().isEmpty());

    juce::String submoduleError;
    EXPECT_EQ (processor.loadSubmodulePatch (processor.getGraph(), juce::String (nested), deep, {}, &submoduleError), nullptr);
    EXPECT_FALSE (submoduleError.isEmpty());

    EXPECT_EQ (moduleNames (processor.getGraph()), before);
}

// A module saved under a name that loading cleans ("My Gain" -> "MyGain"): the first variant
// still applies to it, a front-panel control still names it, and a save writes the new names.
TEST_F (PatchOperations, VariantsAndControlsFollowACleanedModuleName)
{
    plugin::AudioPluginAudioProcessor processor;
    const auto text = R"({"nodes": [{"type": "GainProcessor", "name": "My Gain"}], "edges": [],
                          "frontPanel": {"items": [{"targetNodeName": "My Gain", "parameterKey": "gain"}]},
                          "variants": {"items": [{"name": "Loud", "modules": {"My Gain": {"p": ["gain", 2.5]}}}]}})";
    ASSERT_TRUE (processor.loadPatchFile (text, {})) << processor.getLastLoadError();
    EXPECT_TRUE (processor.takePendingLoadReport().isEmpty());

    const auto gain = lw::findProcessorByName (processor.getGraph(), "MyGain");
    ASSERT_NE (gain, nullptr);
    EXPECT_FLOAT_EQ (gain->findParameter ("gain")->value, 2.5f) << "the variant applied to the renamed module";
    EXPECT_EQ (processor.getPatchDocument().frontPanel.items.front().targetNodeName, "MyGain");

    const auto file = folder.getChildFile ("renamed.d00iri");
    ASSERT_TRUE (processor.savePreset (file)) << processor.getLastSaveError();
    const auto saved = file.loadFileAsString();
    EXPECT_FALSE (saved.contains ("My Gain")) << saved;
}

// The patch is back at its saved state when undo or redo brings the histories back to where they
// stood at the save, whatever else the steps left behind; a change no step records keeps it
// modified: the patch information, or a live edit whose step never came.
TEST_F (PatchOperations, UndoBackToWhereThePatchWasSavedLeavesItUnmodified)
{
    plugin::AudioPluginAudioProcessor processor;
    auto gain = addNamed (processor.getGraph(), "GainProcessor", "Gain");
    const auto file = folder.getChildFile ("saved-place.d00iri");
    ASSERT_TRUE (processor.savePreset (file)) << processor.getLastSaveError();
    ASSERT_FALSE (processor.hasUnsavedChanges());
    const auto step = [&] (float before, float after)
    {
        return processor.performUndoableEdit (std::make_unique<SavedStateGainStep> (*gain, before, after),
                                              plugin::AudioPluginAudioProcessor::EditKind::parameterValues, "Gain");
    };

    // A turn made live, then recorded, as the canvas's knobs do.
    setModuleFloat (*gain, "gain", -6.0f);
    ASSERT_TRUE (step (0.0f, -6.0f));
    ASSERT_TRUE (processor.hasUnsavedChanges());
    ASSERT_TRUE (processor.undo());
    EXPECT_FALSE (processor.hasUnsavedChanges()) << "back where the save left it";
    ASSERT_TRUE (processor.redo());
    EXPECT_TRUE (processor.hasUnsavedChanges());
    ASSERT_TRUE (processor.undo());
    EXPECT_FALSE (processor.hasUnsavedChanges());

    // The patch information records no step: undoing the steps around it does not take it back.
    auto& metadata = processor.getPatchDocument().metadata;
    const auto title = metadata.title;
    metadata.title = "Renamed";
    processor.markPatchStructureModified();
    ASSERT_TRUE (step (0.0f, -3.0f));
    ASSERT_TRUE (processor.undo());
    EXPECT_TRUE (processor.hasUnsavedChanges()) << "the title is not the saved one";
    metadata.title = title;
    ASSERT_TRUE (processor.redo());
    ASSERT_TRUE (processor.undo());
    EXPECT_FALSE (processor.hasUnsavedChanges()) << "the title typed back as it was";

    // A live edit whose step never came stays when the steps are undone.
    ASSERT_TRUE (step (0.0f, -1.0f));
    setModuleFloat (*gain, "gain", -9.0f);
    ASSERT_TRUE (processor.undo());
    EXPECT_TRUE (processor.hasUnsavedChanges());
    ASSERT_TRUE (processor.redo());
    ASSERT_TRUE (processor.undo());
    EXPECT_TRUE (processor.hasUnsavedChanges()) << "out of reach until the next save";

    ASSERT_TRUE (processor.savePreset (file)) << processor.getLastSaveError();
    EXPECT_FALSE (processor.hasUnsavedChanges());
}

TEST_F (PatchOperations, AnUntitledFileLoadsUnderItsFileName)
{
    plugin::AudioPluginAudioProcessor processor;
    const auto file = folder.getChildFile ("my_first_patch.d00iri");
    ASSERT_TRUE (file.replaceWithText ("{\"type\": \"GraphState\", \"nodes\": [{\"type\": \"NoSuchModule\", \"name\": \"X\"}], \"edges\": []}"));

    ASSERT_TRUE (processor.loadPatchFromPath (file)) << processor.getLastLoadError();
    const auto report = processor.takePendingLoadReport();
    EXPECT_TRUE (report.startsWith ("my first patch loaded with 1 problem.\n\nRestored modules: 0 / 1")) << report;
    EXPECT_TRUE (processor.takePendingLoadReport().isEmpty());
    EXPECT_TRUE (moduleNames (processor.getGraph()).empty());

    processor.clearPatch();
    EXPECT_EQ (moduleNames (processor.getGraph()), (std::vector<std::string> { "AIn1", "AIn2", "AOut1", "AOut2" }));
    EXPECT_EQ (processor.getCurrentPatchFile(), juce::File());
}

// Measured before: a user preset with a 1 MB title gave a 1 MB host state, though a patch file's
// title is cut on reading.
TEST_F (PatchOperations, APresetsTitleAndAuthorAreCutAsAPatchFilesAre)
{
    plugin::AudioPluginAudioProcessor processor;
    const auto before = saveState (processor).getSize();
    Quorvane::Nimbrel::Presets::PresetRecord record;
    record.title = "  " + std::string (1024 * 1024, 't');
    record.author = std::string (300, 'a') + "\xc3\xa9";
    processor.adoptPresetMetadata (record);

    const auto& metadata = processor.getPatchDocument().metadata;
    EXPECT_EQ (metadata.title, juce::String (std::string (256, 't')));
    EXPECT_EQ (metadata.author, juce::String (std::string (256, 'a')));
    EXPECT_LT (saveState (processor).getSize(), before + 2048u) << "the host state holds the cut title only";
}

// Measured before: a patch of 100,000 tags did not load in 120 s on any road into a document (each
// tag was compared with every kept one). Tags past the cap are left out on every road, and the
// load report says so.
TEST_F (PatchOperations, TagsPastTheCapAreLeftOutAndReportedOnEveryRoad)
{
    constexpr int count = 1000;
    juce::Array<juce::var> manyTags;
    std::string tagsJson;
    for (int i = 0; i < count; ++i)
    {
        manyTags.add ("t" + juce::String (i));
        tagsJson += (i > 0 ? ", \"t" : "\"t") + std::to_string (i) + "\"";
    }
    const auto expectedReport = "The patch has 1000 tags; only the first 64 were kept.";

    // A patch file.
    const auto file = folder.getChildFile ("tagged.d00iri");
    const auto text = R"({"nodes": [{"type": "GainProcessor", "name": "Gain"}], "edges": [], "metadata": {"title": "Tagged", "tags": [)"
                    + tagsJson + "]}}";
    ASSERT_TRUE (file.replaceWithText (juce::String (text)));
    plugin::AudioPluginAudioProcessor processor;
    ASSERT_TRUE (processor.loadPatchFromPath (file)) << processor.getLastLoadError();
    const auto& tags = processor.getPatchDocument().metadata.tags;
    ASSERT_EQ (tags.size(), ser::maximumPatchTags);
    EXPECT_EQ (tags[ser::maximumPatchTags - 1], "t63");
    const auto fileReport = processor.takePendingLoadReport();
    EXPECT_TRUE (fileReport.contains (expectedReport)) << fileReport;

    // A host state, whose tree a host or another version may have filled.
    const auto saved = saveState (processor);
    auto state = juce::ValueTree::readFromData (saved.getData(), saved.getSize());
    state.getChildWithName ("metadata").setProperty ("tags", manyTags, nullptr);
    juce::MemoryOutputStream stream;
    state.writeToStream (stream);
    plugin::AudioPluginAudioProcessor restored;
    restoreState (restored, stream.getMemoryBlock());
    EXPECT_EQ (restored.getPatchDocument().metadata.tags.size(), ser::maximumPatchTags);
    const auto stateReport = restored.getSessionState().notices.takePendingLoadReport();
    EXPECT_TRUE (stateReport.contains (expectedReport)) << stateReport;

    // A preset chosen in the browser, whose record lists the file's tags.
    Quorvane::Nimbrel::Presets::PresetRecord record;
    for (int i = 0; i < count; ++i)
        record.tags.push_back ("p" + std::to_string (i));
    processor.adoptPresetMetadata (record);
    ASSERT_EQ (tags.size(), ser::maximumPatchTags);
    EXPECT_EQ (tags[0], "p0");
}

// A patch file read from disk reaches the reader cleaned: one byte that is not UTF-8 in a label
// refused the whole patch before, and the previous one kept running.
TEST_F (PatchOperations, APatchFileWithBadBytesInALabelLoadsCleaned)
{
    plugin::AudioPluginAudioProcessor processor;
    const auto file = folder.getChildFile ("cleaned.d00iri");
    const std::string text = R"({"nodes": [{"type": "GainProcessor", "name": "Gain"}], "edges": [],
                                 "frontPanel": {"items": [{"targetNodeName": "Gain", "parameterKey": "gain",
                                                           "labelOverride": "Lo)" "\xff" R"(ud"}]}})";
    ASSERT_TRUE (file.replaceWithData (text.data(), text.size()));

    ASSERT_TRUE (processor.loadPatchFromPath (file)) << processor.getLastLoadError();
    EXPECT_EQ (moduleNames (processor.getGraph()), std::vector<std::string> { "Gain" });
    ASSERT_EQ (processor.getPatchDocument().frontPanel.items.size(), 1u);
    EXPECT_EQ (processor.getPatchDocument().frontPanel.items.front().labelOverride, juce::String::fromUTF8 ("Lo\xef\xbf\xbd" "ud"));
}

//==============================================================================
TEST (GraphLoadReportText, HeadlinesCountsAndEveryIssueKind)
{
    ser::GraphLoadReport report;
    report.sourceKind = ser::GraphLoadSource::sourceHostState;
    report.published = true;
    report.modulesDeclared = 3;
    report.modulesRestored = 2;
    report.connectionsDeclared = 12;
    report.connectionsRestored = 10;
    report.issues = { { ser::GraphLoadIssueKind::invalidGraphData, {}, {}, {}, {}, "bad" },
                      { ser::GraphLoadIssueKind::moduleUnavailable, "Patch", "Delay", {}, {}, {} },
                      { ser::GraphLoadIssueKind::moduleNotRestored, "Patch", "Delay", {}, {}, {} },
                      cableIssue (ser::GraphLoadIssueKind::sourceModuleMissing),
                      cableIssue (ser::GraphLoadIssueKind::targetModuleMissing),
                      cableIssue (ser::GraphLoadIssueKind::sourcePinMissing),
                      cableIssue (ser::GraphLoadIssueKind::targetPinMissing),
                      cableIssue (ser::GraphLoadIssueKind::connectionRejected),
                      { ser::GraphLoadIssueKind::descriptorModuleMissing, "Patch / Sub", "Gone", {}, {}, {} },
                      { ser::GraphLoadIssueKind::referenceNotFollowed, "Patch", "Gain", {}, {}, "why" },
                      { ser::GraphLoadIssueKind::patchInformationCut, "Patch", {}, {}, {}, "tags" } };

    EXPECT_EQ (plugin::AudioPluginAudioProcessor::formatGraphLoadReport (report),
               "DAW/session state loaded with 11 problems.\n\nRestored modules: 2 / 3\nRestored connections: 10 / 12"
               "\n\nProblems:"
               "\n\n1. Invalid graph data.\n   bad"
               "\n\n2. [Patch] Module \"Delay\" is unavailable."
               "\n\n3. [Patch] Module \"Delay\" could not be restored."
               "\n\n4. [Patch] Connection source module is missing: A.out -> B.in"
               "\n\n5. [Patch] Connection target module is missing: A.out -> B.in"
               "\n\n6. [Patch] Connection source pin is missing: A.out -> B.in"
               "\n\n7. [Patch] Connection target pin is missing: A.out -> B.in"
               "\n\n8. [Patch] Connection was rejected: A.out -> B.in"
               "\n\n9. [Patch / Sub] Editor descriptor refers to missing module \"Gone\"."
               "\n\n10. [Patch] A reference to module \"Gain\" could not follow its new name.\n   why"
               "\n\n11. [Patch] The patch information was shortened.\n   tags");
}

TEST (GraphLoadReportText, LabelsSingularAndTheTailBeyondSixtyFour)
{
    ser::GraphLoadReport report;
    report.name = "  Lead  ";
    report.published = true;
    report.issues.push_back (cableIssue (ser::GraphLoadIssueKind::connectionRejected));
    EXPECT_TRUE (plugin::AudioPluginAudioProcessor::formatGraphLoadReport (report).startsWith ("Lead loaded with 1 problem.\n\n"));

    report.name.clear();
    report.published = false;
    report.sourceKind = ser::GraphLoadSource::sourceSubmodule;
    report.issues.assign (70, cableIssue (ser::GraphLoadIssueKind::connectionRejected));
    const auto text = plugin::AudioPluginAudioProcessor::formatGraphLoadReport (report);
    EXPECT_TRUE (text.startsWith ("Submodule could not be restored.\n\n"));
    EXPECT_TRUE (text.contains ("\n\n64. [Patch] "));
    EXPECT_FALSE (text.contains ("\n\n65. "));
    EXPECT_TRUE (text.endsWith ("A.out -> B.in\n\n...and 6 more problems."));

    report.issues.clear();
    EXPECT_EQ (plugin::AudioPluginAudioProcessor::formatGraphLoadReport (report),
               "Submodule could not be restored.\n\nRestored modules: 0 / 0\nRestored connections: 0 / 0");
}

//==============================================================================
TEST_F (PatchOperations, SubmoduleFilesBecomeUnattachedModules)
{
    plugin::AudioPluginAudioProcessor processor;
    auto& parent = processor.getGraph();
    juce::String error;

    EXPECT_EQ (processor.loadSubmodulePatch (parent, {}, {}, "X", &error), nullptr);
    EXPECT_EQ (error, "The submodule patch file is empty.");

    const auto text = "{\"type\": \"GraphState\", \"nodes\": [{\"type\": \"GainProcessor\", \"name\": \"G\"}], "
                      "\"edges\": [{\"from\": \"G.out\", \"to\": \"Nowhere.in\"}]}";
    auto module = processor.loadSubmodulePatch (parent, text, {}, " Echo ", &error);
    ASSERT_NE (module, nullptr);
    EXPECT_EQ (module->submoduleName, "Echo");
    EXPECT_EQ (module->name, "Echo");
    EXPECT_EQ (module->innerGraph().nodes.size(), 1u);
    EXPECT_TRUE (error.startsWith ("Echo loaded with 1 problem.")) << error;

    EXPECT_EQ (processor.loadSubmodulePatch (parent, "not json", {}, {}, &error), nullptr);
    EXPECT_TRUE (error.startsWith ("Submodule could not be restored.")) << error;
}

} // namespace
} // namespace nimbrel::test
