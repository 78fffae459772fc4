// Host state: save from one processor and restore into another, refused blobs, restores that
// arrive from another thread or while blocks are processed, and the report texts.

#include "PluginTestSupport.h"
#include "ProcessorHarness.h"

#include "documents/FrontPanelForms.h"
#include "documents/GraphStateTreeWriter.h"
#include "plugin/SessionState.h"

#include <random>

namespace nimbrel::test
{
namespace
{

namespace ser = Quorvane::Nimbrel::Serialization;

// In 1 -> Gain -> Out 1, In 2 -> Out 2: a graph made only of registered modules, so that it
// restores.
std::shared_ptr<lw::NodeProcessor> buildGainGraph (lw::Graph& graph, float gainDb)
{
    // Without this, modules already in the graph would add to the five nodes and three edges
    // counted after a restore.
    removeAllModules (graph);
    auto gain = addRegistered (graph, "GainProcessor");
    auto in1 = addRegistered (graph, "AudioIn1NodeProcessor");
    auto out1 = addRegistered (graph, "AudioOut1NodeProcessor");
    auto in2 = addRegistered (graph, "AudioIn2NodeProcessor");
    auto out2 = addRegistered (graph, "AudioOut2NodeProcessor");
    connect (graph, *in1, *gain);
    connect (graph, *gain, *out1);
    // The second channel goes round the gain, so one block shows both a changed and a directly
    // routed channel.
    connect (graph, *in2, *out2);
    setParameter (*gain, "gain", gainDb);
    // Handed back so that a test can change the gain later, as the refused-state test does to end
    // the keeping of a refused state.
    return gain;
}

// Shared steps for the processor tests: make a prepared processor, fill it with recognisable
// state, and run one block once its graph is ready to play.
class SessionState : public ProcessorTest
{
protected:
    // Processes in place, so the returned buffer holds the output of one 256-sample block. The
    // wait comes first so that the block runs with a built plan. It is checked with EXPECT because
    // GoogleTest's ASSERT macros need a function that returns void.
    juce::AudioBuffer<float> runUntilPlanned (plugin::AudioPluginAudioProcessor& processor, float input)
    {
        EXPECT_TRUE (waitForPlan (processor));
        auto buffer = constantBlock (256, input);
        juce::MidiBuffer midi;
        processor.processBlock (buffer, midi);
        return buffer;
    }

    std::unique_ptr<plugin::AudioPluginAudioProcessor> makeProcessor()
    {
        auto processor = std::make_unique<plugin::AudioPluginAudioProcessor>();
        // Must come before the first processBlock. 256 is the largest block the tests send; the
        // concurrent test sends 64.
        processor->prepareToPlay (48000.0, 256);
        return processor;
    }

    // A saved state with a recognisable front panel, layout and switches.
    juce::MemoryBlock savedSession (plugin::AudioPluginAudioProcessor& source)
    {
        buildGainGraph (source.getGraph(), -6.0f);
        {
            // The state mutex guards the session's fields. Its scope ends before the setters and
            // saveState, so neither runs with the lock held here.
            const std::scoped_lock lock (source.getStateMutex());
            auto& session = source.getSessionState();
            session.patchDocument.frontPanel.canvas.width = 1234.0f;
            session.patchDocument.metadata.title = "Saved session";
            session.layout.preferencesEditorWidth = 900;
            session.layout.editorViewMode = 2;
            // Slot 2 belongs to the view mode set above, so mode and size form one matching pair
            // in the saved layout.
            session.layout.editorWindowSizes[2] = { 1000, 700 };
        }
        source.setKillDspOnTransportStop (true);
        source.setPluginMixFrozen (true);
        return saveState (source);
    }
};

// Checks the restore three ways: by the restored fields, by the sound of one block, and by saving
// the restored processor again.
TEST_F (SessionState, SavedStateRestoresIntoASecondProcessorWithTheSameOutput)
{
    auto source = makeProcessor();
    const auto block = savedSession (*source);
    const auto expected = runUntilPlanned (*source, 0.5f);

    auto target = makeProcessor();
    // Read before the restore, so that the wait further down can tell a plan built for the
    // restored graph from one that was there before. Read afterwards, it might already count the
    // new plan.
    const auto buildsBefore = target->getGraphCompiler().planBuilds();
    restoreState (*target, block);

    auto gain = findModule (target->getGraph(), "GainProcessor");
    ASSERT_NE (gain, nullptr);
    EXPECT_EQ (parameterValue (*gain, "gain"), -6.0f);
    {
        // Graph and session have separate mutexes. Each is taken in its own scope, so the two are
        // not held together here and no lock order arises.
        const std::scoped_lock lock (target->getGraph().mutex);
        EXPECT_EQ (target->getGraph().nodes.size(), 5u);
        EXPECT_EQ (target->getGraph().edges.size(), 3u);
    }
    {
        const std::scoped_lock lock (target->getStateMutex());
        const auto& session = target->getSessionState();
        EXPECT_EQ (session.patchDocument.frontPanel.canvas.width, 1234.0f);
        EXPECT_EQ (session.patchDocument.metadata.title, "Saved session");
        EXPECT_EQ (session.layout.preferencesEditorWidth, 900);
        EXPECT_EQ (session.layout.editorViewMode, 2);
        EXPECT_EQ (session.layout.editorWindowSizes[2].width, 1000);
        // savedSession does not set a variant, so this is the name a session has without one.
        EXPECT_EQ (session.activeVariantName, "Default");
    }
    EXPECT_TRUE (target->isKillDspOnTransportStop());
    EXPECT_TRUE (target->isPluginMixFrozen());
    // A complete restore must leave nothing to tell the user.
    EXPECT_TRUE (target->getSessionState().notices.takePendingLoadReport().isEmpty());

    ASSERT_TRUE (waitForPlan (*target, buildsBefore));
    const auto restored = runUntilPlanned (*target, 0.5f);
    EXPECT_FLOAT_EQ (restored.getSample (0, 255), expected.getSample (0, 255));
    EXPECT_FLOAT_EQ (restored.getSample (1, 255), expected.getSample (1, 255));
    // Checks against arithmetic as well as against the source, in case both processors are wrong
    // in the same way: -6 dB is a factor of about 0.5012, so 0.5 comes out near 0.2506.
    EXPECT_NEAR (restored.getSample (0, 255), 0.5f * juce::Decibels::decibelsToGain (-6.0f), 1.0e-4f);

    // Saved again unchanged, the second processor hands back the same tree.
    const auto again = juce::ValueTree::readFromData (saveState (*target).getData(), saveState (*target).getSize());
    const auto first = juce::ValueTree::readFromData (block.getData(), block.getSize());
    // isEquivalentTo compares type, properties and children, so a difference in property order
    // does not fail the test. The graph child is not part of this comparison.
    EXPECT_TRUE (again.getChildWithName ("frontPanel").isEquivalentTo (first.getChildWithName ("frontPanel")));
    EXPECT_TRUE (again.getChildWithName ("ui").isEquivalentTo (first.getChildWithName ("ui")));
    EXPECT_TRUE (again.getChildWithName ("hostRuntime").isEquivalentTo (first.getChildWithName ("hostRuntime")));
}

TEST_F (SessionState, SavedTreeHasTheVersionAndItsChildrenInOrder)
{
    auto processor = makeProcessor();
    buildGainGraph (processor->getGraph(), 0.0f);
    const auto block = saveState (*processor);
    const auto tree = juce::ValueTree::readFromData (block.getData(), block.getSize());

    // An ASSERT, since the checks below mean little on a tree of another type. An unreadable block
    // gives an invalid tree and stops here too.
    ASSERT_TRUE (tree.hasType ("parameters-1.0.0"));
    EXPECT_EQ (static_cast<int> (tree.getProperty ("version")), 1);
    juce::StringArray types;
    for (const auto& child : tree)
        types.add (child.getType().toString());
    // Joined in tree order, so an added, missing or moved child changes the string. A deliberate
    // change to the saved format has to be entered here.
    EXPECT_EQ (types.joinIntoString (","), "ui,metadata,frontPanel,editorViewSizes,variants,variantRuntime,graph,processorInstanceState,hostAutomation,hostRuntime");
}

// Measured before: 244 of 244 refused states were dropped without a word, and the host's next save
// wrote the default patch over the project's data. A refused state leaves the running session
// alone, its bytes are what a save returns until the session changes, and why it was refused is
// kept for the editor.
TEST_F (SessionState, BadBlobsLeaveTheRunningSessionAloneAndAreKeptForTheNextSave)
{
    auto processor = makeProcessor();
    auto gain = buildGainGraph (processor->getGraph(), -3.0f);
    const auto expected = runUntilPlanned (*processor, 0.25f);
    // Used three times: as the expected save after empty input, as the source of the two shortened
    // blobs, and as the good state that ends the test.
    const auto before = saveState (*processor);

    // Has the right root type, so it gets past the check on kind and fails at its graph. The front
    // panel beside it is well formed, so the refusal has to cover the whole state, not just the
    // child that fails.
    juce::ValueTree brokenGraph ("parameters-1.0.0");
    brokenGraph.appendChild (juce::ValueTree ("graph").setProperty ("nodes", "not a tree", nullptr), nullptr);
    juce::ValueTree frontPanel ("frontPanel");
    frontPanel.setProperty ("width", 77, nullptr);
    brokenGraph.appendChild (frontPanel, nullptr);
    juce::MemoryOutputStream brokenStream;
    brokenGraph.writeToStream (brokenStream);

    juce::MemoryOutputStream otherProductStream;
    // A readable tree with a foreign root type. It must be reported by its kind, not as damaged
    // data.
    juce::ValueTree ("SomeOtherPluginState").setProperty ("x", 1, nullptr).writeToStream (otherProductStream);

    // A fixed seed, and the standard fixes the sequence of mt19937, so a failure can be repeated.
    std::mt19937 random (1234);
    juce::MemoryBlock noise (4096);
    for (std::size_t i = 0; i < noise.getSize(); ++i)
        noise[i] = static_cast<char> (random());

    // Half of a real save: the beginning is genuine and the data ends too early. Its expected
    // reason leaves out the byte count, which depends on the length of the save.
    const juce::MemoryBlock truncated (before.getData(), before.getSize() / 2);
    const juce::MemoryBlock oneByte (before.getData(), 1);

    // reason is a part of the notice, not its full text.
    struct Blob { const char* name; juce::MemoryBlock bytes; const char* reason; };
    const Blob blobs[] {
        { "one byte", oneByte, "(1 bytes) is damaged or cut short" },
        { "truncated", truncated, "is damaged or cut short" },
        { "random bytes", noise, "(4096 bytes) is damaged or cut short" },
        { "another product's tree", otherProductStream.getMemoryBlock(), "is not a Nimbrel session (its data is of the kind \"SomeOtherPluginState\")" },
        { "valid tree with a broken graph child", brokenStream.getMemoryBlock(), "DAW/session state could not be restored." },
    };

    // Nothing at all is no state: nothing to keep, nothing to say.
    processor->setStateInformation (nullptr, 100);
    restoreState (*processor, juce::MemoryBlock());
    // A null pointer with a size of 100 and an empty block both count as no state, so the save
    // still comes from the running session.
    EXPECT_TRUE (saveState (*processor) == before);
    EXPECT_TRUE (processor->takeRefusedHostStateNotice().isEmpty());

    // Nothing is reset between rounds: from the second one on, the new blob has to replace a
    // refused state that is still being kept.
    for (const auto& [name, bytes, reason] : blobs)
    {
        SCOPED_TRACE (name);
        restoreState (*processor, bytes);

        // Playing a block and pumping messages must not count as a change of the session, or the
        // saves below would no longer return the refused bytes.
        const auto output = runUntilPlanned (*processor, 0.25f);
        EXPECT_FLOAT_EQ (output.getSample (0, 255), expected.getSample (0, 255)) << "the running session stays";
        pumpMessages (20);
        EXPECT_TRUE (saveState (*processor) == bytes) << "the host gets back what it handed over";
        EXPECT_TRUE (saveState (*processor) == bytes) << "as often as it saves";

        // Taking the notice also clears it, so the second call comes back empty.
        const auto notice = processor->takeRefusedHostStateNotice();
        EXPECT_TRUE (notice.contains (reason)) << notice;
        EXPECT_TRUE (processor->takeRefusedHostStateNotice().isEmpty()) << "said once";
    }
    EXPECT_TRUE (processor->getSessionState().notices.takePendingLoadReport().isEmpty())
        << "a refusal is said by its own notice, not as a load report too";

    // The first change of the session ends it: saves write the running session again.
    setParameter (*gain, "gain", -4.0f);
    // Moving the gain from -3 to -4 is enough. From here the save is built from the running
    // session, so it has a graph child again.
    EXPECT_FALSE (processor->isKeepingRefusedHostState());
    const auto changed = juce::ValueTree::readFromData (saveState (*processor).getData(), saveState (*processor).getSize());
    EXPECT_TRUE (changed.hasType ("parameters-1.0.0"));
    EXPECT_TRUE (changed.getChildWithName ("graph").isValid());

    // So does a variant or document change that only marks the state, and a patch load.
    restoreState (*processor, noise);
    // Makes sure there is something to end; otherwise the check after the next call would pass
    // without proving anything.
    ASSERT_TRUE (processor->isKeepingRefusedHostState());
    processor->markHostStateDirty();
    EXPECT_FALSE (processor->isKeepingRefusedHostState());
    restoreState (*processor, noise);
    ASSERT_TRUE (processor->loadFactoryInitPreset());
    EXPECT_FALSE (processor->isKeepingRefusedHostState());

    // A state restored after a refusal replaces it, notice and all.
    restoreState (*processor, noise);
    // The notices of the last noise restores were not taken, so the empty notice below shows that
    // a good restore drops them.
    restoreState (*processor, before);
    EXPECT_FALSE (processor->isKeepingRefusedHostState());
    EXPECT_TRUE (processor->takeRefusedHostStateNotice().isEmpty());
}

// Measured before: two front-panel controls of one binding sharing one id in a stored state, listed
// in another order than the one the state is written in, swapped ids at every restore, so no two
// saves of an unchanged session matched. Renumbered once on the first restore, they settle.
TEST_F (SessionState, AStateWhoseItemsShareAnIdSettlesAfterOneRestore)
{
    // Follows one state through two processors: stored bytes, first restore and save, second
    // restore and save.
    auto source = makeProcessor();
    buildGainGraph (source->getGraph(), 0.0f);
    ser::FrontPanelState panel;
    for (int order : { 0, 1 })
    {
        ser::FrontPanelItem item;
        item.targetNodeName = "GainProcessor";
        item.parameterKey = "gain";
        // Both items also have the same target and parameter, which leaves order as the one field
        // set differently here.
        item.id = "fp-shared";
        item.order = order;
        panel.items.push_back (item);
    }
    auto frontPanel = ser::writeFrontPanelTree (panel);
    frontPanel.getChildWithName ("items").moveChild (0, 1, nullptr);   // stored out of the written order
    const auto saved = saveState (*source);
    auto state = juce::ValueTree::readFromData (saved.getData(), saved.getSize());
    // Replaces the front panel of a real save, so the rest of the state stays restorable. The new
    // child goes to the end, which is harmless to a lookup by name.
    state.removeChild (state.getChildWithName ("frontPanel"), nullptr);
    state.appendChild (frontPanel, nullptr);
    juce::MemoryOutputStream stream;
    state.writeToStream (stream);

    auto first = makeProcessor();
    restoreState (*first, stream.getMemoryBlock());
    const auto once = saveState (*first);
    // A new processor, so the second result depends on the saved bytes alone and not on what the
    // first one remembers.
    auto second = makeProcessor();
    restoreState (*second, once);
    const auto twice = saveState (*second);
    // Compares the first save with the second, not with the stored input, because the first
    // restore is expected to change the shared id.
    EXPECT_TRUE (twice == once) << "save -> restore -> save gives the same bytes";

    const auto items = juce::ValueTree::readFromData (twice.getData(), twice.getSize()).getChildWithName ("frontPanel").getChildWithName ("items");
    ASSERT_EQ (items.getNumChildren(), 2);
    // Equal bytes alone would also result if both items kept the shared id, or if one were
    // dropped; the count and this check rule that out.
    EXPECT_NE (items.getChild (0).getProperty ("id"), items.getChild (1).getProperty ("id"));
}

TEST_F (SessionState, RestoreFromAnotherThreadIsAppliedOnTheMessageThread)
{
    auto source = makeProcessor();
    const auto block = savedSession (*source);

    // The message thread does not answer while the host thread restores (it waits for it), so
    // the host thread gives up waiting and leaves the restore to the message thread.
    auto target = makeProcessor();
    std::thread hostThread ([&] { restoreState (*target, block); });
    // The join blocks the message thread, which is this one. It can return because the host thread
    // stops waiting; a restore that waited without limit would hang the test here.
    hostThread.join();

    // Not applied yet: nothing ran on the message thread. A save meanwhile returns what the host
    // handed in, not a mix of the running graph and the new document.
    EXPECT_EQ (findModule (target->getGraph(), "GainProcessor"), nullptr);
    EXPECT_TRUE (saveState (*target) == block);

    // Lets the message thread run the restore left to it, after which the graph and the document
    // are both in place.
    pumpMessages (50);
    auto gain = findModule (target->getGraph(), "GainProcessor");
    ASSERT_NE (gain, nullptr);
    EXPECT_EQ (parameterValue (*gain, "gain"), -6.0f);
    const std::scoped_lock lock (target->getStateMutex());
    EXPECT_EQ (target->getSessionState().patchDocument.frontPanel.canvas.width, 1234.0f);
}

// Three threads share one processor: one plays blocks, one saves, and this one, as the message
// thread, restores and pumps messages.
TEST_F (SessionState, ConcurrentSavesRestoresAndBlocksStayConsistent)
{
    auto source = makeProcessor();
    const auto block = savedSession (*source);

    auto target = makeProcessor();
    // Gives the saver a complete graph to find before the first restore. The gain of 0 dB differs
    // from the saved -6, so the last check proves that a restore was applied.
    buildGainGraph (target->getGraph(), 0.0f);
    ASSERT_TRUE (waitForPlan (*target));

    // Atomic because this thread writes it while the two others read it.
    std::atomic<bool> stop { false };
    std::thread audio ([&]
    {
        juce::MidiBuffer midi;
        // The buffer is reused, so the output of one block is the input of the next and a
        // non-finite sample could be carried on.
        auto buffer = constantBlock (64, 0.1f);
        while (! stop)
        {
            target->processBlock (buffer, midi);
            for (int c = 0; c < buffer.getNumChannels(); ++c)
                EXPECT_TRUE (std::isfinite (buffer.getSample (c, 63)));
        }
    });
    std::thread saver ([&]
    {
        while (! stop)
        {
            const auto saved = saveState (*target);
            const auto tree = juce::ValueTree::readFromData (saved.getData(), saved.getSize());
            // A save may fall before, during or after a restore, and must be a whole state with a
            // graph at each of these points.
            EXPECT_TRUE (tree.hasType ("parameters-1.0.0"));
            EXPECT_TRUE (tree.getChildWithName ("graph").isValid());
        }
    });

    // No ASSERT belongs between starting the threads and joining them: it would return early and
    // destroy a joinable std::thread, which ends the program.
    for (int round = 0; round < 20; ++round)
    {
        restoreState (*target, block);
        pumpMessages (2);
    }
    // Must come before the joins, since both loops run until they see it.
    stop = true;
    audio.join();
    saver.join();

    auto gain = findModule (target->getGraph(), "GainProcessor");
    ASSERT_NE (gain, nullptr);
    EXPECT_EQ (parameterValue (*gain, "gain"), -6.0f);
}

//==============================================================================
TEST (SessionStateTexts, EditorLayoutReadsDefaultsAndIgnoresHalfOrBadValues)
{
    // An empty tree stands for a state without stored layout and gives the same record as a
    // default-constructed one.
    const auto defaults = plugin::readEditorLayoutTree ({});
    EXPECT_EQ (defaults, plugin::EditorLayout {});
    EXPECT_EQ (defaults.preferencesEditorWidth, 700);
    EXPECT_EQ (defaults.preferencesEditorHeight, 400);
    EXPECT_TRUE (defaults.moduleBrowserDockVisible && defaults.showBadges);

    juce::ValueTree ui ("ui");
    // Not a view mode the reader accepts, so it is read as -1.
    ui.setProperty ("editor-view-mode", 7, nullptr);
    // A width without its height is ignored, leaving slot 2 at 0, while the complete pair of 640
    // and 480 below is taken.
    ui.setProperty ("editor-graph-width", 800, nullptr);
    ui.setProperty ("editor-operate-width", 640, nullptr);
    ui.setProperty ("editor-operate-height", 480, nullptr);
    const auto read = plugin::readEditorLayoutTree (ui);
    EXPECT_EQ (read.editorViewMode, -1);
    EXPECT_EQ (read.editorWindowSizes[2].width, 0);
    EXPECT_EQ (read.editorWindowSizes[0].width, 640);
    // What the reader has corrected must survive writing and reading again without further change.
    EXPECT_EQ (plugin::readEditorLayoutTree (plugin::writeEditorLayoutTree (read)), read);
}

TEST (SessionStateTexts, SaveFailureReportListsSixtyFourProblemsThenTheRest)
{
    ser::GraphStateWriteResult result;
    result.moduleCount = 3;
    result.modulesWritten = 2;
    result.connectionCount = 1;
    // Six more than the report lists: 64 are printed and 70 - 64 = 6 are given as a number at the
    // end.
    for (int i = 0; i < 70; ++i)
        result.issues.push_back ({ ser::GraphStateWriteIssueKind::sourceModuleMissing, "Patch", "A.out", "B.in", "" });
    // Replaces the first problem with one that has no patch or connection, so the text shows both
    // layouts: a detail on its own line, and a patch name followed by the two ends.
    result.issues[0] = { ser::GraphStateWriteIssueKind::nodeNotSerializable, "", "", "", "Delay failed" };

    const auto text = plugin::formatGraphSaveFailureReport (result);
    EXPECT_TRUE (text.startsWith ("Nimbrel refused to replace the cached DAW graph state because the live graph could "
                                  "not be serialized completely.\n\nThe previous known-good graph state was preserved."
                                  "\n\nSerialized modules: 2 / 3\nSerialized connections: 0 / 1\n\nProblems:"
                                  "\n\n1. A graph node is not serializable.\n   Delay failed"
                                  "\n\n2. [Patch] Connection source module is missing: A.out -> B.in"));
    EXPECT_TRUE (text.contains ("\n\n64. [Patch]"));
    EXPECT_FALSE (text.contains ("\n\n65."));
    EXPECT_TRUE (text.endsWith ("\n\n...and 6 more problems.\n\nThe graph revision remains unsaved. Export a diagnostic "
                                "bundle before closing the project."));
    // Passing false swaps the sentence about the preserved state for one saying that there was
    // none.
    EXPECT_TRUE (plugin::formatGraphSaveFailureReport (result, false).contains (
        "No previous graph cache was available, so Nimbrel kept the partial candidate as a last-resort state."));
}

TEST (SessionStateTexts, SaveFailureAlertIsQueuedOncePerDistinctText)
{
    plugin::SessionNotices notices;
    // The text is trimmed before it is compared and kept, so the padded and the plain form count
    // as the same failure.
    EXPECT_TRUE (notices.reportSaveFailure ("  broken  "));
    EXPECT_FALSE (notices.reportSaveFailure ("broken"));
    EXPECT_EQ (notices.takePendingSaveFailure(), "broken");
    EXPECT_TRUE (notices.takePendingSaveFailure().isEmpty());
    // Blank text trims to nothing and is not queued.
    EXPECT_FALSE (notices.reportSaveFailure (" "));
    notices.clearSaveFailure (true);
    // After clearing, the same text counts as new, so a failure that comes back is reported again.
    EXPECT_TRUE (notices.reportSaveFailure ("broken"));
}

TEST (SessionStateTexts, RestoreReportHeadlines)
{
    ser::GraphLoadReport report;
    report.sourceKind = ser::GraphLoadSource::sourceHostState;
    report.published = true;
    // Declared and restored counts agree, so with no issues there is nothing to report.
    report.modulesDeclared = report.modulesRestored = 2;
    EXPECT_FALSE (plugin::sessionRestoreNeedsReport (report));

    // The counts stay at 2 of 2, so it is the issue alone that makes the report necessary.
    report.issues.push_back ({ ser::GraphLoadIssueKind::moduleUnavailable, "Patch", "Flux 1", {}, {}, "" });
    EXPECT_TRUE (plugin::sessionRestoreNeedsReport (report));
    EXPECT_EQ (plugin::formatGraphLoadReport (report),
               "DAW/session state loaded with 1 problem.\n\nRestored modules: 2 / 2\nRestored connections: 0 / 0"
               "\n\nProblems:\n\n1. [Patch] Module \"Flux 1\" is unavailable.");

    // The same issue with an unpublished graph: the headline changes from loaded with a problem to
    // could not be restored, the text the broken graph blob expects above.
    report.published = false;
    EXPECT_TRUE (plugin::formatGraphLoadReport (report).startsWith ("DAW/session state could not be restored."));
}

} // namespace
} // namespace nimbrel::test
