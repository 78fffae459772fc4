// The editor's canvas draws the patch's front panel and title while the patch is replaced under
// it: patches loaded on the message thread and host states restored from a host thread, with
// Operate and Layout showing in turn and the audio running. Each replacement lands whole and the
// canvas goes on drawing the new patch. Its real check is the sanitizers': a frame that read a
// document being freed (AddressSanitizer) or written (ThreadSanitizer) fails the test there.

#include "CanvasEditorWindowTest.h"
#include "presets/EmbeddedResources.h"

#include <atomic>
#include <thread>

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

} // namespace
} // namespace nimbrel::test
