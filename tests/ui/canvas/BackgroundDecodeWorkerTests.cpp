// The background decodes' worker: nothing waits for a decode, a decode past its CPU budget is
// answered with the reason while the queue goes on, and a result that comes too late is thrown
// away; the cache reports such a decode as a failure of its asset.

#include "FrontPanelBackgroundImageFiles.h"
#include "StandInBackgroundDecoder.h"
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

// A process exiting with an editor open stops every worker's decodes before exit destroys what
// they use: the running decode is told to stop and its result thrown away, the queued job never
// runs, and the threads have ended when the call returns; a job added afterwards is answered at
// once with the reason.
TEST (BackgroundDecodeWorker, StoppingForExitEndsEveryWorkersDecodesBeforeItReturns)
{
    auto stop = std::make_shared<std::atomic<bool>> (false);
    std::atomic<bool> started { false }, decodeEnded { false }, delivered { false }, queuedRan { false };
    ui::BackgroundDecodeWorker decoding, idle;
    decoding.add ({ [&started, &decodeEnded, stop]
                    {
                        started = true;
                        (void) waitForDecodeCondition ([stop] { return stop->load(); });
                        decodeEnded = true;
                        return imageOfSize (1);
                    },
                    [&delivered] (ui::BackgroundDecodeResult) { delivered = true; },
                    "running",
                    stop });
    decoding.add ({ [&queuedRan]
                    {
                        queuedRan = true;
                        return imageOfSize (1);
                    },
                    {} });
    ASSERT_TRUE (waitForDecodeCondition ([&] { return started.load(); }));

    ui::BackgroundDecodeWorker::stopEveryDecodeForExit();
    EXPECT_TRUE (decodeEnded.load()) << "the call returned while a decode still ran";
    EXPECT_EQ (ui::BackgroundDecodeWorker::getAbandonedThreadCount(), 0) << "a decode thread still runs";
    EXPECT_FALSE (delivered.load());
    EXPECT_FALSE (queuedRan.load());

    juce::String answer;
    idle.add ({ [] { return imageOfSize (1); }, [&answer] (ui::BackgroundDecodeResult result) { answer = result.problem; } });
    EXPECT_TRUE (answer.isNotEmpty()) << "a job added after the stop waits for a thread that never takes it";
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

TEST (BackgroundDecodeWorker, DroppingOtherKeysStopsTheRunningJobDropsTheQueuedAndRunsTheWantedNext)
{
    std::mutex answersMutex;
    std::vector<juce::String> answers;
    const auto recordAs = [&] (juce::String name)
    {
        return [&, name] (ui::BackgroundDecodeResult)
        {
            const std::scoped_lock lock (answersMutex);
            answers.push_back (name);
        };
    };
    const auto quick = [] { return imageOfSize (1); };

    ui::BackgroundDecodeWorker worker;
    std::atomic<bool> started { false };
    auto runningStop = std::make_shared<std::atomic<bool>> (false);
    // A decode that runs until its stop flag is set.
    worker.add ({ [&started, runningStop]
                  {
                      started = true;
                      while (! runningStop->load())
                          std::this_thread::yield();
                      return imageOfSize (1);
                  },
                  recordAs ("running"), "a", runningStop });
    worker.add ({ quick, recordAs ("b"), "b", nullptr });
    worker.add ({ quick, recordAs ("import"), {}, nullptr });
    worker.add ({ quick, recordAs ("c"), "c", nullptr });
    ASSERT_TRUE (waitForDecodeCondition ([&] { return started.load(); }));

    EXPECT_EQ (worker.dropJobsNotFor ("c"), (std::vector<juce::String> { "b", "a" }));
    EXPECT_TRUE (runningStop->load()) << "the running decode is told to end";
    ASSERT_TRUE (waitForDecodeCondition ([&] { return ! worker.isBusy(); }));
    const std::scoped_lock lock (answersMutex);
    EXPECT_EQ (answers, (std::vector<juce::String> { "import", "c" })) << "dropped jobs are never answered; a job without a key is kept";
}

// Stepping through ten patches: the first background's decoder hangs, eight more are passed on
// the way (one frame each), the last is shown. The decodes passed are dropped, their children
// killed, none of them is reported, and the shown background comes at once instead of after
// theirs (each would hang until the silence limit).
TEST (FrontPanelBackgroundCache, SteppingThroughBackgroundsDecodesOnlyTheOneShown)
{
    using StandIn = files::StandInBackgroundDecoder;
    const StandIn standIn;
    std::vector<juce::String> failures;
    {
        ui::FrontPanelBackgroundTexture cache;
        cache.setTextureMaker ([] (const juce::Image&) { return std::make_unique<juce::OpenGLTexture>(); });
        cache.setDecodeCpuBudgetSeconds (3600.0);
        cache.onFailure = [&failures] (const juce::String& assetId, const juce::String&) { failures.push_back (assetId); };

        const auto first = StandIn::asset ("first", "hang");
        EXPECT_FALSE (cache.prepare (first).has_value());
        ASSERT_TRUE (waitForDecodeCondition ([] { return ui::getRunningBackgroundDecoderCount() > 0; }));
        const auto firstChild = ui::getLastBackgroundDecoderProcessId();
        for (int i = 0; i < 8; ++i)
            EXPECT_FALSE (cache.prepare (StandIn::asset ("passed" + juce::String (i), "hang")).has_value());

        const auto shown = StandIn::asset ("shown", "image 4 4");
        // (The tests' textures have no OpenGL name: the image kept for the asset shown is the sign.)
        ASSERT_TRUE (waitForDecodeCondition ([&]
        {
            cache.uploadFinishedDecodes();
            (void) cache.prepare (shown);
            return cache.getCachedAssetId() == "shown";
        }));
        EXPECT_EQ (cache.getImage().getPixelAt (3, 3).getARGB(), 0xff00ff00u);
        EXPECT_TRUE (files::processIsGone (firstChild));
        EXPECT_TRUE (waitForDecodeCondition ([] { return ui::getRunningBackgroundDecoderCount() == 0; }));
        EXPECT_TRUE (failures.empty()) << failures.size() << " backgrounds passed on the way were reported";

        // A background passed on the way is decoded again when it is shown again.
        EXPECT_FALSE (cache.prepare (first).has_value());
        EXPECT_TRUE (waitForDecodeCondition ([&] { return ui::getRunningBackgroundDecoderCount() > 0 && ui::getLastBackgroundDecoderProcessId() != firstChild; }));
        // Nothing shown: its decode is dropped too.
        cache.releaseBackgroundTexture();
        EXPECT_TRUE (waitForDecodeCondition ([] { return ui::getRunningBackgroundDecoderCount() == 0; }));
        cache.uploadFinishedDecodes();
        EXPECT_FALSE (cache.hasFailed ("first"));
    }
    EXPECT_TRUE (failures.empty());
    EXPECT_TRUE (noDecodeThreadLeftBehind());
}

// A background whose decode failed is not decoded again frame after frame while it stays shown.
// Shown again (after another patch's background, or after none), one answered "too busy" or whose
// decoder was killed from outside is decoded again, since nothing is held against the image; one
// the image itself broke is not, until nothing has been shown.
TEST (FrontPanelBackgroundCache, AFailureNotOfTheImagesMakingIsDecodedAgainWhenTheImageIsShownAgain)
{
    using StandIn = files::StandInBackgroundDecoder;
    const StandIn standIn;
    ui::FrontPanelBackgroundTexture cache;
    cache.setTextureMaker ([] (const juce::Image&) { return std::make_unique<juce::OpenGLTexture>(); });
    cache.setDecodeCpuBudgetSeconds (3600.0);
    std::vector<juce::String> problems;
    cache.onFailure = [&problems] (const juce::String&, const juce::String& problem) { problems.push_back (problem); };

    // Frames that show `asset` until its decode is answered.
    const auto showUntilAnswered = [&cache] (const doc::FrontPanelAsset& asset)
    {
        return waitForDecodeCondition ([&]
        {
            cache.uploadFinishedDecodes();
            (void) cache.prepare (asset);
            return cache.hasFailed (asset.id) || cache.getCachedAssetId() == asset.id;
        });
    };
    const auto other = StandIn::asset ("other", "image 4 4");
    const struct
    {
        doc::FrontPanelAsset asset;
        double silenceSeconds;   // short only where the silence is the answer
        const char* mustSay;
        bool decodedWhenShownAgain;
    } cases[] = {
        { StandIn::asset ("busy", "hang"), 0.3, "too busy", true },
        { StandIn::asset ("killed", "burn 0 signal 9"), 60.0, "outside the plug-in", true },
        { StandIn::asset ("broken", "exit 4"), 60.0, "could not be drawn", false },
    };
    for (const auto& c : cases)
    {
        const auto& id = c.asset.id;
        cache.setDecoderWaits ({ c.silenceSeconds, 3600.0 });
        problems.clear();
        ASSERT_TRUE (showUntilAnswered (c.asset)) << id;
        ASSERT_TRUE (cache.hasFailed (id)) << id;
        ASSERT_EQ (problems.size(), 1u) << id;
        EXPECT_TRUE (problems[0].contains (c.mustSay)) << id << ": " << problems[0];

        // While it stays shown, the frames decode nothing.
        auto decodes = cache.getDecodeCount();
        for (int frame = 0; frame < 20; ++frame)
        {
            cache.uploadFinishedDecodes();
            EXPECT_FALSE (cache.prepare (c.asset).has_value()) << id;
        }
        EXPECT_EQ (cache.getDecodeCount(), decodes) << id;

        // Another patch's background, then this one again.
        ASSERT_TRUE (showUntilAnswered (other));
        decodes = cache.getDecodeCount();
        EXPECT_FALSE (cache.prepare (c.asset).has_value()) << id;
        EXPECT_EQ (cache.getDecodeCount(), decodes + (c.decodedWhenShownAgain ? 1 : 0)) << id;
        ASSERT_TRUE (showUntilAnswered (c.asset)) << id;

        // No background, then this one again: decoded again either way.
        cache.releaseBackgroundTexture();
        decodes = cache.getDecodeCount();
        EXPECT_FALSE (cache.prepare (c.asset).has_value()) << id;
        EXPECT_EQ (cache.getDecodeCount(), decodes + 1) << id;
        ASSERT_TRUE (showUntilAnswered (c.asset)) << id;
    }
    EXPECT_TRUE (waitForDecodeCondition ([] { return ui::getRunningBackgroundDecoderCount() == 0; }));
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
