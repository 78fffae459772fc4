// Two deep phase shifters run as a pair must give, to the bit, what each gives alone: over stage
// counts and both modes, with and without feedback on either side, each side with its own
// modulation and signal (loud, clamped, not finite, subnormal), settings that cannot share the
// lanes (which then run one after the other) and changes that bring them apart and together
// again in mid-run; with subnormals kept and flushed as the plug-in runs.

#include "FilterTestSupport.h"

#include "processors/filters/DeepPhaseShiftProcessor.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <random>
#include <string>
#include <utility>
#include <vector>

namespace
{
using namespace Quorvane::Loomwork;
using namespace Quorvane::Nimbrel::Processors;
using nimbrel::test::makeModule;
using nimbrel::test::setParameter;

using PhaseSettings = std::vector<std::pair<std::string, float>>;

// The hostile signal mixes NaN, minus infinity and huge noise with a sine of amplitude 20; tiny
// starts at ordinary loudness and then drops into the subnormal range.
enum class PhaseSignal { sine, noise, hostile, tiny };

// One side of a pair. The members are set by position in the case table, so a case that gives
// midRun must also write out the signal and the rate before it; members left out keep the defaults
// here.
struct PhaseSide
{
    PhaseSettings settings;
    PhaseSignal signal = PhaseSignal::sine;
    float modulationRate = 0.001f;
    PhaseSettings midRun {};   // set at `pairMidRunAt`
};

// The change at 1700 leaves 2300 samples in which the altered modules are still compared.
constexpr int pairSamples = 4000;
constexpr int pairMidRunAt = 1700;

// Draws from the generator only where the signal needs noise, so each call advances it by at most
// one use of the distribution. The caller must call this once per sample and side and share the
// value between the two modules it compares.
float phaseInput (PhaseSignal signal, int n, std::mt19937& noise)
{
    std::uniform_real_distribution<float> sample (-1.0f, 1.0f);
    const auto t = static_cast<float> (n);
    switch (signal)
    {
        case PhaseSignal::sine: return 0.8f * std::sin (0.07f * t);
        case PhaseSignal::noise: return sample (noise);
        case PhaseSignal::hostile:
            // NaN falls on samples 3, 100, 197 and so on, minus infinity on 7, 138, 269. At sample
            // 2234 both conditions hold, and the NaN wins because it is tested first.
            if (n % 97 == 3)
                return std::numeric_limits<float>::quiet_NaN();
            if (n % 131 == 7)
                return -std::numeric_limits<float>::infinity();
            return n % 50 < 10 ? 1.0e30f * sample (noise) : 20.0f * std::sin (0.02f * t);
        // The first 300 samples fill the filter states; after that the noise stays below the
        // smallest normal float, about 1.18e-38. Where subnormals are flushed, this product is
        // already a zero.
        case PhaseSignal::tiny: return n < 300 ? 0.5f * std::sin (0.3f * t) : 1.0e-39f * sample (noise);
    }
    // Every enumerator returns above, so only a value outside the enum gets here.
    return 0.0f;
}

// The modulation of one side: a sweep, now and then beyond +-1 or not a number.
float phaseModulation (float rate, int n)
{
    // The test does not depend on the rate, so both sides of a pair get their NaN on the same
    // samples: 17, 630, 1243 and so on.
    if (n % 613 == 17)
        return std::numeric_limits<float>::quiet_NaN();
    return 1.3f * std::sin (rate * static_cast<float> (n));
}

// Only delivers the inputs of one sample. The caller then runs the module, alone or as half of a
// pair, which lets the same feeding serve both ways.
void feed (DeepPhaseShiftProcessor& module, float input, float m)
{
    module.beginAudioInputCycle();
    module.accumulateAudioInput (0, input);
    module.beginModulationInputCycle();
    module.accumulateModulationInput (0, m);
}

std::shared_ptr<DeepPhaseShiftProcessor> shifterWith (Graph& graph, const PhaseSettings& settings)
{
    auto module = makeModule<DeepPhaseShiftProcessor> (graph);
    for (const auto& [key, value] : settings)
        setParameter (*module, key, value);
    return module;
}

// Builds two modules per side from the same settings and feeds them the same values, one run
// through the pair call and one by itself, so a difference in the output can only come from how
// they are run.
TEST (DeepPhasePair, EachSideGivesWhatItGivesAloneBitForBit)
{
    struct Case
    {
        const char* what;
        PhaseSide left, right;
    };

    const PhaseSettings infected { { "stages", 5.0f }, { "freq", 26.0f }, { "depth", 100.0f }, { "spread", 60.0f }, { "feedback", -30.0f } };
    const PhaseSettings twoPole { { "mode", 1.0f }, { "stages", 4.0f }, { "stageQ", 2.5f }, { "depth", 80.0f }, { "feedback", -20.0f } };
    // Some cases start with settings that differ between the sides and meet at the change, such as
    // modes 1 and 0 that both become 0; others start alike and part. Both directions are needed,
    // since states must carry over correctly each way.
    const Case cases[] {
        { "alike without feedback", { { { "stages", 3.0f }, { "depth", 50.0f } }, PhaseSignal::sine, 0.003f },
          { { { "stages", 3.0f }, { "depth", 50.0f } }, PhaseSignal::noise, -0.002f } },
        { "alike with feedback, different sweeps", { infected, PhaseSignal::noise, 0.0007f }, { infected, PhaseSignal::sine, 0.0011f } },
        { "twelve stages, feedback on one side", { { { "stages", 12.0f }, { "feedback", 55.0f }, { "spread", 127.0f } }, PhaseSignal::sine },
          { { { "stages", 12.0f }, { "freq", 100.0f } }, PhaseSignal::noise, 0.004f } },
        { "two-pole, both fed back", { twoPole, PhaseSignal::noise }, { twoPole, PhaseSignal::hostile, 0.005f, { { "feedback", -63.0f } } } },
        { "one stage at the centre", { { { "stages", 1.0f }, { "spread", 0.0f } }, PhaseSignal::sine },
          { { { "stages", 1.0f }, { "feedback", 40.0f } }, PhaseSignal::tiny } },
        { "huge and not finite inputs at full feedback",
          { { { "feedback", 63.0f }, { "branchGain", 2.0f } }, PhaseSignal::hostile, 0.002f },
          { { { "feedback", -63.0f }, { "branchGain", 2.0f }, { "mode", 1.0f } }, PhaseSignal::hostile, 0.0003f, { { "mode", 0.0f } } } },
        { "subnormal tails", { { { "stages", 8.0f }, { "feedback", 10.0f } }, PhaseSignal::tiny }, { { { "stages", 8.0f } }, PhaseSignal::tiny, 0.02f } },
        { "stage counts apart, then alike",
          { { { "stages", 3.0f }, { "feedback", -30.0f } }, PhaseSignal::noise },
          { { { "stages", 7.0f } }, PhaseSignal::sine, 0.003f, { { "stages", 3.0f } } } },
        { "alike, then stage counts apart",
          { infected, PhaseSignal::sine, 0.001f, { { "stages", 11.0f } } }, { infected, PhaseSignal::noise } },
        { "modes apart, then alike",
          { { { "mode", 1.0f }, { "stages", 6.0f } }, PhaseSignal::noise, 0.001f, { { "mode", 0.0f } } },
          { { { "stages", 6.0f }, { "feedback", 20.0f } }, PhaseSignal::sine } },
    };

    for (const auto flushed : { false, true })
    {
        // The optional lets the guard live for a whole pass of the outer loop. Declared inside the
        // if, it would end at once and the cases would run without flushing.
        std::optional<juce::ScopedNoDenormals> flushing;
        if (flushed)
            flushing.emplace();

        for (const auto& c : cases)
        {
            SCOPED_TRACE (testing::Message() << c.what << ", flushed " << flushed);
            Graph graph;
            graph.sampleRate = 48000.0f;
            auto pairedLeft = shifterWith (graph, c.left.settings), pairedRight = shifterWith (graph, c.right.settings);
            auto aloneLeft = shifterWith (graph, c.left.settings), aloneRight = shifterWith (graph, c.right.settings);
            // Holds even for cases whose stage counts or modes differ, because pairing is asked
            // about the kind of module and not its current settings.
            ASSERT_TRUE (pairedLeft->pairsWith (*pairedRight));
            ASSERT_TRUE (pairedRight->pairsWith (*pairedLeft));

            std::mt19937 leftNoise (7), rightNoise (8);
            for (int n = 0; n < pairSamples; ++n)
            {
                // Both modules of a side change before the same sample is fed; an empty midRun
                // changes nothing.
                if (n == pairMidRunAt)
                    for (const auto& [settings, modules] :
                         { std::pair { &c.left.midRun, std::vector { pairedLeft.get(), aloneLeft.get() } },
                           std::pair { &c.right.midRun, std::vector { pairedRight.get(), aloneRight.get() } } })
                        for (auto* module : modules)
                            for (const auto& [key, value] : *settings)
                                setParameter (*module, key, value);

                const auto leftIn = phaseInput (c.left.signal, n, leftNoise), rightIn = phaseInput (c.right.signal, n, rightNoise);
                const auto leftM = phaseModulation (c.left.modulationRate, n), rightM = phaseModulation (c.right.modulationRate, n);

                // Both sides must have their inputs before the single call that steps them
                // together.
                feed (*pairedLeft, leftIn, leftM);
                feed (*pairedRight, rightIn, rightM);
                pairedLeft->processSamplePair (*pairedRight);

                feed (*aloneLeft, leftIn, leftM);
                aloneLeft->processSample();
                feed (*aloneRight, rightIn, rightM);
                aloneRight->processSample();

                // Comparing bits tells -0 from +0 and lets equal NaNs match, which a float
                // comparison would not. The assertion ends the test at the first difference, since
                // feedback would spread it over all later samples.
                ASSERT_EQ (std::bit_cast<std::uint32_t> (pairedLeft->readAudioOutput (0)), std::bit_cast<std::uint32_t> (aloneLeft->readAudioOutput (0)))
                    << "left, sample " << n;
                ASSERT_EQ (std::bit_cast<std::uint32_t> (pairedRight->readAudioOutput (0)),
                           std::bit_cast<std::uint32_t> (aloneRight->readAudioOutput (0)))
                    << "right, sample " << n;
            }
        }
    }
}

// It pairs with any other deep phase shifter (whether the stages match is settled per sample),
// never with itself or another kind of module.
TEST (DeepPhasePair, PairsOnlyWithAnotherDeepPhaseShifter)
{
    Graph graph;
    auto a = makeModule<DeepPhaseShiftProcessor> (graph);
    auto b = shifterWith (graph, { { "stages", 9.0f }, { "mode", 1.0f } });

    // Derives from PlanStepTraits alone, so it can be handed to pairsWith without being a deep
    // phase shifter.
    struct OtherKind final : PlanStepTraits
    {
    } other;

    EXPECT_TRUE (a->pairsWith (*b));
    EXPECT_FALSE (a->pairsWith (*a));
    EXPECT_FALSE (a->pairsWith (other));
}

} // namespace
