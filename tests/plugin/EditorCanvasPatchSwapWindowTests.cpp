// The editor's canvas draws the patch's front panel and title while the patch is replaced under
// it: patches loaded on the message thread and host states restored from a host thread, with
// Operate and Layout showing in turn and the audio running. Each replacement lands whole and the
// canvas goes on drawing the new patch. Likewise a host saving while Layout draws, and the editor
// entering and leaving submodules while Edit Graph draws its module list. Their real check is the
// sanitizers': a frame that read a document being freed (AddressSanitizer) or written
// (ThreadSanitizer), or wrote what a host thread reads, fails the test there.

#include "CanvasEditorWindowTest.h"
#include "NestedPatchFixtures.h"
#include "presets/EmbeddedResources.h"

#include <atomic>
#include <thread>
#include <vector>

namespace nimbrel::test
{
namespace
{
namespace ui = Quorvane::Nimbrel::UI;

class EditorCanvasPatchSwapWindowTest : public CanvasEditorWindowTest
{
protected:
    void TearDown() override
    {
        stopAudio();
        CanvasEditorWindowTest::TearDown();
    }

    // Two factory patches with front panels of their own (the second with two pages), each
    // loaded once to keep the host state a host would have saved of it.
    struct Patch
    {
        juce::String text, title;
        juce::MemoryBlock hostState;
    };

    Patch loadAndSave (const char* fileName)
    {
        Patch patch;
        const auto text = Quorvane::Nimbrel::Presets::embeddedResourceText (fileName);
        EXPECT_TRUE (text.has_value()) << fileName;
        if (! text.has_value())
            return patch;
        patch.text = *text;
        EXPECT_TRUE (processor->loadPatchFile (patch.text, {})) << fileName;
        patch.title = currentTitle();
        patch.hostState = saveState (*processor);
        return patch;
    }

    juce::String currentTitle()
    {
        const std::scoped_lock lock (processor->getStateMutex());
        return processor->getPatchDocument().metadata.title;
    }

    void startAudio()
    {
        processor->prepareToPlay (48000.0, 256);
        audio = std::thread ([this]
        {
            juce::AudioBuffer<float> buffer (2, 256);
            juce::MidiBuffer midi;
            while (! stopRequested.load())
            {
                buffer.clear();
                processor->processBlock (buffer, midi);
                std::this_thread::yield();
            }
        });
    }

    void stopAudio()
    {
        stopRequested = true;
        if (audio.joinable())
            audio.join();
    }

    std::thread audio;
    std::atomic<bool> stopRequested { false };
};

TEST_F (EditorCanvasPatchSwapWindowTest, LoadsAndHostRestoresLandWholeWhileOperateAndLayoutDraw)
{
    const auto first = loadAndSave ("bit-crusher.d00iri");
    const auto second = loadAndSave ("zoq-tabs.d00iri");
    ASSERT_FALSE (HasFailure());
    ASSERT_NE (first.title, second.title);

    auto* shownCanvas = openCanvas ({ 1100, 700 });
    ASSERT_NE (shownCanvas, nullptr);
    auto& canvas = *shownCanvas;
    startAudio();

    constexpr int rounds = 8;
    for (int round = 0; round < rounds && ! HasFatalFailure(); ++round)
    {
        const auto mode = round % 2 == 0 ? ui::EditorViewMode::operate : ui::EditorViewMode::layout;
        view().setFrontPanelViewMode (mode);
        ASSERT_TRUE (waitForFrames (canvas, 2)) << round;

        // A host restores its project from a thread of its own while the frames draw.
        ProcessorTest::callFromHostThread ([&] { restoreState (*processor, first.hostState); });
        EXPECT_EQ (currentTitle(), first.title) << round;
        ASSERT_TRUE (waitForFrames (canvas, 2)) << "the canvas draws the restored patch, round " << round;

        // The user loads a patch while the same view shows.
        ASSERT_TRUE (processor->loadPatchFile (second.text, {})) << round;
        EXPECT_EQ (currentTitle(), second.title) << round;
        ASSERT_TRUE (waitForFrames (canvas, 2)) << "the canvas draws the loaded patch, round " << round;
    }
}

// Each Layout frame wrote the panel's canvas size back clamped, without the document lock, while
// a host's save read it under that lock on a thread of its own (ThreadSanitizer found it in 2 runs
// of 3 with program switches and saves; the frames' other locks can hide it in a short run). The
// frame now writes only a size out of range, under the lock.
TEST_F (EditorCanvasPatchSwapWindowTest, AHostSavesFromItsOwnThreadWhileTheLayoutInspectorDraws)
{
    const auto patch = loadAndSave ("zoq-tabs.d00iri");
    ASSERT_FALSE (HasFailure());
    auto* shownCanvas = openCanvas ({ 1100, 700 });
    ASSERT_NE (shownCanvas, nullptr);
    auto& canvas = *shownCanvas;
    startAudio();
    view().setFrontPanelViewMode (ui::EditorViewMode::layout);
    ASSERT_TRUE (waitForFrames (canvas, 2));

    std::atomic<bool> stopSaving { false };
    std::atomic<int> saves { 0 }, emptySaves { 0 };
    std::thread host ([&]
    {
        while (! stopSaving.load())
        {
            const auto state = saveState (*processor);
            ++(state.getSize() > 0 ? saves : emptySaves);
            std::this_thread::sleep_for (std::chrono::milliseconds (2));
        }
    });
    const bool drew = waitForFrames (canvas, 20);
    ASSERT_TRUE (pumpUntil ([&] { return saves.load() >= 20; }, 30000)) << saves.load();
    stopSaving = true;
    host.join();
    EXPECT_TRUE (drew) << "the Layout view draws on while the host saves";
    EXPECT_EQ (emptySaves.load(), 0);
    EXPECT_EQ (currentTitle(), patch.title);
}

// The Edit Graph frame's module dock asked the editor which module types the shown scope takes,
// which read the editor's scope stack while the message thread pushed and popped it on entering a
// submodule (ThreadSanitizer found it in a longer run). The frame now lists from a copy
// the canvas timer makes on the message thread, and still offers a submodule's own pins only
// inside one.
TEST_F (EditorCanvasPatchSwapWindowTest, EnteringAndLeavingSubmodulesWhileEditGraphDrawsItsModuleList)
{
    buildNestedPatch (processor->getGraph());
    std::shared_ptr<np::SubmoduleProcessor> sub;
    for (const auto& module : lw::snapshotProcessors (processor->getGraph()))
        if (module->name == "Sub")
            sub = std::dynamic_pointer_cast<np::SubmoduleProcessor> (module);
    ASSERT_NE (sub, nullptr);
    auto* shownCanvas = openCanvas ({ 1100, 700 });
    ASSERT_NE (shownCanvas, nullptr);
    auto& canvas = *shownCanvas;
    view().setFrontPanelViewMode (ui::EditorViewMode::editGraph);
    ASSERT_TRUE (view().isModuleDockVisible());
    ASSERT_TRUE (waitForFrames (canvas, 2));

    const auto dockOffers = [&] (const std::string& typeName)
    {
        const auto list = ui::buildModuleList (ui::moduleListSourcesRefusing (view().getModuleCatalog(), ui::refusedCatalogueModuleTypes (view())), "", "");
        return std::any_of (list.begin(), list.end(), [&] (const ui::ModuleListItem& item) { return item.entry != nullptr && item.entry->className == typeName; });
    };
    constexpr int rounds = 12;
    for (int round = 0; round < rounds && ! HasFatalFailure(); ++round)
    {
        window->enterSubmodule (*sub);
        ASSERT_EQ (window->getScopeStack().size(), 2u) << round;
        ASSERT_TRUE (waitForFrames (canvas, 1)) << round;
        if (round == 0)
        {
            EXPECT_TRUE (dockOffers ("SubmoduleAudioInputProcessor"));
            EXPECT_FALSE (dockOffers ("AudioInNodeProcessor"));
        }
        window->navigateToScopeLevel (0);
        ASSERT_EQ (window->getScopeStack().size(), 1u) << round;
        ASSERT_TRUE (waitForFrames (canvas, 1)) << round;
    }
    EXPECT_FALSE (dockOffers ("SubmoduleAudioInputProcessor"));
    EXPECT_TRUE (dockOffers ("AudioInNodeProcessor"));
}

} // namespace
} // namespace nimbrel::test
