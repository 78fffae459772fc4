// Entry lists rebuilt on the message thread while another thread plays the audio thread and
// reads them: every read sees a whole list, and values stay finite and in range. Run under
// AddressSanitizer and ThreadSanitizer these show that no list is freed or resized under a reader.

#include "ControlTestNodes.h"
#include "PublishRecorder.h"

#include "processors/control/ControlSwitchProcessor.h"
#include "processors/control/ControlTableProcessor.h"
#include "processors/control/CurveControlProcessor.h"
#include "processors/control/MultiOutputControlProcessors.h"
#include "processors/control/RandomParameterGeneratorProcessor.h"
#include "processors/control/TextSelectorProcessor.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <thread>

namespace
{
using namespace nimbrel::test;
using namespace Quorvane::Loomwork;
using namespace Quorvane::Nimbrel::Processors;

// Each test builds one module, then hands `readWhileEditing` two lambdas that share it by
// reference: the reader makes the audio-side calls on a second thread, and the editor resizes
// groups or changes parameters on the test's own thread. The interleaving is different on every
// run, so the readers assert only bounds that hold for any mix of old and new entries, not exact
// values. The edits derive sizes and values from the round number, so the sequence of edits itself
// is repeatable.
constexpr int handoverRounds = 300;

// Runs `read` on a second thread until the message thread has made `rounds` edits.
template <typename Read, typename Edit>
void readWhileEditing (Read read, Edit edit)
{
    // Both flags are atomic because they are the only state the helper itself shares between the
    // threads.
    std::atomic<bool> done { false };
    std::atomic<long> reads { 0 };

    // An ASSERT that fails inside `read` only leaves that lambda, so the count still rises and the
    // wait below cannot hang on a failed check.
    std::thread audio ([&]
    {
        while (! done.load())
        {
            read();
            reads.fetch_add (1);
        }
    });

    // Waits for one finished read. Without this, all the edits could be over before the new thread
    // first runs, and nothing would overlap.
    while (reads.load() == 0)
        std::this_thread::yield();

    for (int round = 0; round < handoverRounds; ++round)
        edit (round);

    // The thread captures these locals by reference, so it has to be stopped and joined before the
    // function returns; destroying a joinable `std::thread` would also end the program.
    done.store (true);
    audio.join();
    EXPECT_GT (reads.load(), 0);
}

TEST (ControlListHandover, SwitchInputsResizedUnderReads)
{
    Graph graph;
    auto module = addRegisteredModule<ControlSwitchProcessor> (graph);
    auto* select = module->findParameter ("select");
    const auto pin = module->outputPort().pinId();

    readWhileEditing ([&]
    {
        // Calls the module's change handler directly, as a value arriving from a control source,
        // so the handler runs against the list being resized as well as the read below.
        module->onParameterChanged (select, ChangeOrigin::controlSource);
        const auto value = module->readControlOutput (pin);
        ASSERT_TRUE (value.has_value());
        // Inputs are set to their zero-based index, at most 31, and a blend lies between two
        // neighbours, so 32 is never reached.
        ASSERT_TRUE (std::abs (*value) <= 32.0f);
    },
    [&] (int round)
    {
        // 7 and 32 share no factor, so 32 rounds in a row visit each size from 1 to 32, jumping up
        // and down: 1, 8, 15, 22, 29, 4.
        module->resizePinGroup ("inputs", 1 + (round * 7) % 32);
        for (std::int32_t i = 0; i < module->variableGroupCount ("inputs"); ++i)
            editParameter (*module, ("inputs[" + std::to_string (i + 1) + "].in").c_str(), static_cast<float> (i));
        // Often beyond the last input: round 5 leaves 4 inputs and asks for 5, which the range
        // cuts to 3.
        editParameter (*module, "select", static_cast<float> (round % 32));
    });
}

TEST (ControlListHandover, TableEntriesResizedUnderReads)
{
    Graph graph;
    auto module = addRegisteredModule<ControlTableProcessor> (graph);
    const auto pin = module->outputPort().pinId();

    readWhileEditing ([&]
    {
        const auto value = module->readControlOutput (pin);
        ASSERT_TRUE (value.has_value());
        ASSERT_TRUE (*value >= 0.0f && *value <= 64.0f);
    },
    [&] (int round)
    {
        module->resizePinGroup ("entries", 1 + (round * 13) % 64);
        // Entry 1 exists at every size because the resize never asks for less than 1.
        module->findParameter ("entries[1].value")->setFloatValue (static_cast<float> (round % 64));
        editParameter (*module, "index", static_cast<float> ((round * 5) % 64));
    });
}

TEST (ControlListHandover, ScalerOutputsResizedUnderReads)
{
    Graph graph;
    auto module = addRegisteredModule<MultiOutputScaler> (graph);
    // Grown to the largest size first, so the ids taken below cover 32 outputs before the second
    // thread starts.
    module->resizePinGroup ("outputs", 32);
    const auto pins = module->outputPinIds();

    readWhileEditing ([&]
    {
        for (const auto& pin : pins)
        {
            const auto value = module->readControlOutput (pin);
            // An output may have been removed since its id was taken, so no value is a valid
            // answer; a value that does come back must be finite.
            ASSERT_TRUE (! value.has_value() || std::isfinite (*value));
        }
    },
    [&] (int round)
    {
        module->resizePinGroup ("outputs", 1 + (round * 11) % 32);
        editParameter (*module, "in", static_cast<float> (round % 100));
    });
}

TEST (ControlListHandover, TextSelectorEntriesResizedUnderDeliveries)
{
    Graph graph;
    auto module = addRegisteredModule<TextSelectorProcessor> (graph);
    auto* value = module->findParameter ("value");
    const auto pin = module->outputPort().pinId();

    readWhileEditing ([&]
    {
        // The module's side of a delivery in the runtime's batch on the audio thread.
        const NodeProcessor::ParameterChange change[] { { value, ChangeOrigin::controlSource } };
        module->onParametersChanged (change, 1);
        const auto read = module->readControlOutput (pin);
        ASSERT_TRUE (read.has_value());
        ASSERT_TRUE (*read >= 0.0f && *read <= 127.0f);
    },
    [&] (int round) { module->resizePinGroup ("values", 1 + (round * 17) % 128); });
}

TEST (ControlListHandover, CurvesHandedOverWhileTheAudioThreadAdvances)
{
    Graph graph;
    auto module = addRegisteredModule<CurveControlProcessor> (graph);
    PublishRecorder::Push last;
    // The lambda captures nothing and reaches `last` through the context pointer, so `last` has to
    // outlive the reading thread.
    ControlOutputBinding binding { &last, [] (void* context, std::int32_t, std::int32_t, float v) noexcept
                                   { static_cast<PublishRecorder::Push*> (context)->value = v; }, nullptr, 0, 0 };
    module->bindControlOutput (module->outputPort().pinId(), binding);

    readWhileEditing ([&]
    {
        module->advance (4, 48000.0f);
        const auto out = module->readControlOutput (module->outputPort().pinId());
        ASSERT_TRUE (out.has_value() && *out >= 0.0f && *out <= 1.0f);
    },
    [&] (int round)
    {
        // Starts from the default curve each round, so changes do not build up. The first point's
        // y stays within 0 to 0.9, inside the range the reader checks.
        auto curve = CurveState::defaultCurve();
        curve.points[0].y = static_cast<float> (round % 10) / 10.0f;
        curve.points[0].segment = static_cast<std::uint8_t> (round % curveSegmentKindCount);
        module->setCurve (curve);
        editParameter (*module, "in", static_cast<float> (round % 3) / 2.0f);
    });
}

TEST (ControlListHandover, RandomGeneratorReseededWhileTheAudioThreadDraws)
{
    Graph graph;
    auto module = addRegisteredModule<RandomParameterGeneratorProcessor> (graph);
    PublishRecorder::Push last;
    ControlOutputBinding binding { &last, [] (void* context, std::int32_t, std::int32_t, float v) noexcept
                                   { static_cast<PublishRecorder::Push*> (context)->value = v; }, nullptr, 0, 0 };
    module->prepare ({}, {});
    module->bindControlOutput (module->outputPort().pinId(), binding);
    editParameter (*module, "interval", 0.1f);

    readWhileEditing ([&]
    {
        module->advance (16, 44100.0f);
        const auto out = module->readControlOutput (module->outputPort().pinId());
        ASSERT_TRUE (out.has_value() && *out >= -1.0f && *out <= 1.0f);
    },
    [&] (int round)
    {
        module->refreshDerivedValues();
        // Alternates the lower bound between 0 and -1, which gives the reader's lower limit; `max`
        // is not edited, so the upper limit rests on its default.
        editParameter (*module, "min", -static_cast<float> (round % 2));
        editParameter (*module, "source", static_cast<float> (round % 3));
    });
}

} // namespace
