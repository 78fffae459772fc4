// The background decodes' worker: nothing waits for a decode, a decode past its CPU budget is
// answered with the reason while the queue goes on, and a result that comes too late is thrown
// away; the cache reports such a decode as a failure of its asset.

#include "FrontPanelBackgroundImageFiles.h"
#include "ui/canvas/BackgroundDecodeWorker.h"
#include "ui/canvas/BackgroundDecoderProcess.h"
#include "ui/canvas/FrontPanelBackgroundImage.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <mutex>
#include <thread>

namespace
{

namespace ui = Quorvane::Nimbrel::UI;
namespace doc = Quorvane::Nimbrel::Serialization;
namespace files = nimbrel::test::background;

// Waits for `condition` with a generous bound (a loaded machine); false when it never held.
bool waitForDecodeCondition (const std::function<bool()>& condition)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds (60);
    while (! condition())
    {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for (std::chrono::milliseconds (1));
    }
    return true;
}

bool noDecodeThreadLeftBehind()
{
    return waitForDecodeCondition ([] { return ui::BackgroundDecodeWorker::getAbandonedThreadCount() == 0; });
}

ui::BackgroundDecodeResult imageOfSize (int side) { return { juce::Image (juce::Image::ARGB, side, side, true), {} }; }

TEST (BackgroundDecodeWorker, DestroyingItNeverWaitsForTheRunningDecodeAndDropsWhatIsQueued)
{
    std::promise<void> release;
    const auto released = release.get_future().share();
    std::atomic<bool> started { false }, delivered { false }, queuedRan { false };

    auto worker = std::make_unique<ui::BackgroundDecodeWorker>();
    worker->add ({ [&started, released]
                   {
                       started = true;
                       released.wait();
                       return imageOfSize (1);
                   },
                   [&delivered] (ui::BackgroundDecodeResult) { delivered = true; } });
    worker->add ({ [&queuedRan]
                   {
                       queuedRan = true;
                       return imageOfSize (1);
                   },
                   {} });
    ASSERT_TRUE (waitForDecodeCondition ([&] { return started.load(); }));

    // Destroyed on a thread of its own: a destructor that waited would not return before the
    // decode is released.
    auto destroyed = std::async (std::launch::async, [&worker] { worker.reset(); });
    const bool returnedWhileDecoding = destroyed.wait_for (std::chrono::seconds (60)) == std::future_status::ready;
    EXPECT_EQ (ui::BackgroundDecodeWorker::getAbandonedThreadCount(), 1);
    release.set_value();
    destroyed.wait();
    EXPECT_TRUE (returnedWhileDecoding);

    ASSERT_TRUE (noDecodeThreadLeftBehind());
    EXPECT_FALSE (delivered.load()) << "the result of a decode whose worker is gone is thrown away";
    EXPECT_FALSE (queuedRan.load());
}

TEST (BackgroundDecodeWorker, ADecodePastItsCpuBudgetIsAnsweredWithTheReasonAndTheQueueGoesOn)
{
    std::atomic<bool> stop { false };
    std::mutex answersMutex;
    std::vector<juce::String> answers;
    const auto record = [&] (ui::BackgroundDecodeResult result)
    {
        const std::scoped_lock lock (answersMutex);
        answers.push_back (result.isValid() ? juce::String (result.image.getWidth()) : result.problem);
    };
    const auto answered = [&] (std::size_t count)
    {
        const std::scoped_lock lock (answersMutex);
        return answers.size() >= count;
    };

    ui::BackgroundDecodeWorker worker;
    // A decode that takes CPU time until it is let go, then one that is quick.
    worker.add ({ [&stop]
                  {
                      while (! stop.load())
                      {
                      }
                      return imageOfSize (1);
                  },
                  record });
    worker.add ({ [] { return imageOfSize (2); }, record });
    ASSERT_TRUE (waitForDecodeCondition ([&] { return worker.getRunningJobCpuSeconds() > 0.0; }));

    EXPECT_FALSE (worker.abandonRunningJobPast (3600.0, "too long")) << "within its budget";
    ASSERT_TRUE (waitForDecodeCondition ([&] { return worker.abandonRunningJobPast (0.02, "too long"); }));
    ASSERT_TRUE (waitForDecodeCondition ([&] { return answered (2); }));
    {
        const std::scoped_lock lock (answersMutex);
        EXPECT_EQ (answers, (std::vector<juce::String> { "too long", "2" }));
    }
    EXPECT_EQ (ui::BackgroundDecodeWorker::getAbandonedThreadCount(), 1);
    EXPECT_TRUE (waitForDecodeCondition ([&] { return ! worker.isBusy(); }));

    stop = true;
    ASSERT_TRUE (noDecodeThreadLeftBehind());
    const std::scoped_lock lock (answersMutex);
    EXPECT_EQ (answers.size(), 2u) << "the abandoned decode's late result is thrown away";
}

TEST (FrontPanelBackgroundCache, ADecodePastItsBudgetFailsWithTheReasonAndIsNotTriedAgain)
{
    ui::FrontPanelBackgroundTexture cache;
    cache.setTextureMaker ([] (const juce::Image&) { return std::make_unique<juce::OpenGLTexture>(); });
    cache.setDecodeCpuBudgetSeconds (0.0);
    std::vector<juce::String> problems;
    cache.onFailure = [&problems] (const juce::String&, const juce::String& problem) { problems.push_back (problem); };

    // 12 M pixels: a decode that runs for a while on any machine.
    const auto png = files::blackOneBitPng (4000, 3000);
    const doc::FrontPanelAsset asset { "slow", "image", "image/png", "slow.png", "", juce::Base64::toBase64 (png.getData(), png.getSize()) };
    EXPECT_FALSE (cache.prepare (asset).has_value());
    // Each frame's start abandons a decode past the budget.
    ASSERT_TRUE (waitForDecodeCondition ([&]
    {
        cache.uploadFinishedDecodes();
        return cache.isIdle();
    }));

    EXPECT_TRUE (cache.hasFailed ("slow"));
    ASSERT_EQ (problems.size(), 1u);
    EXPECT_TRUE (problems[0].contains ("too long")) << problems[0];
    EXPECT_FALSE (cache.prepare (asset).has_value());
    EXPECT_EQ (cache.getDecodeCount(), 1);
    ASSERT_TRUE (noDecodeThreadLeftBehind());
    cache.uploadFinishedDecodes();
    EXPECT_EQ (problems.size(), 1u) << "its late result is thrown away";
    EXPECT_EQ (ui::getRunningBackgroundDecoderCount(), 0) << "its child is killed and reaped";
    // Remembered for the process: the other tests decode these bytes within their budget.
    ui::forgetBackgroundDecodeFailures();
}

} // namespace
