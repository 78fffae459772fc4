/*
 * Feeds the same modulation and trigger sequence to a MultiLfoProcessor and to PlainMultiLfo, then
 * compares the sync, out and window values of every tick by bit pattern. Each row of
 * plainFormCases holds two sets of settings: apply writes the first before tick 0 and the second
 * at tick 600, together with another sample rate and divider. The model keeps its phase, last
 * trigger and running glide across that switch, so the module has to do so too. Float rounding is
 * part of the comparison, which makes the order of operations in the model significant.
 */
#include "ModulationTestSupport.h"

#include "processors/modulation/LfoWave.h"
#include "processors/modulation/MultiLfoProcessor.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <string>
#include <vector>

// The multi LFO's tick keeps derived values between ticks and recomputes them only when a setting
// moves; these tests hold it, bit for bit, to the plain form that works everything out afresh
// each tick, over a table of settings that change while it runs.
namespace
{

using namespace nimbrel::test;
using Quorvane::Loomwork::Graph;
using Quorvane::Nimbrel::Processors::evaluateLfoWave;
using Quorvane::Nimbrel::Processors::MultiLfoProcessor;
using Quorvane::Nimbrel::Processors::wrapPhase;

// One set of settings in the units of the module's parameters. The size of voicePhasesDegrees is
// the voice count; tick divides by it, so each row gives at least one voice.
struct PlainSettings
{
    float frequencyHz = 0.25f;
    float modulationAmountHz = 0.0f;
    int wave = 0;
    float duty = 0.5f;
    bool bipolar = true;
    float offset = 0.0f;
    float slewPercent = 0.0f;
    bool slave = false;
    float phaseDegrees = 0.0f;
    float spreadDegrees = 360.0f;
    bool sineSquared = true;
    bool normalise = true;
    std::vector<float> voicePhasesDegrees { 0.0f, 0.0f };
};

// The tick worked out from scratch: every division, wrap and window every time.
class PlainMultiLfo
{
public:
    struct Outputs
    {
        float sync = 0.0f;
        std::vector<float> out, window;
    };

    // Moves the master phase first and derives the voices from the result, so sync, out and window
    // all belong to the phase after this tick's advance.
    Outputs tick (const PlainSettings& s, float ticksPerSecond, float modInput, float trigger)
    {
        if (s.slave)
        {
            phase = std::isfinite (modInput) ? wrapPhase (modInput) : 0.0f;
            // The trigger is followed in slave mode too, so one that is already high when master
            // mode takes over does not count as a rising edge.
            lastTrigger = trigger;
        }
        else
        {
            float rate = s.frequencyHz + s.modulationAmountHz * modInput;
            // NaN is tested before the clamp because std::clamp would hand it straight through. A
            // NaN input gets here even with a modulation amount of 0, as 0 * NaN is NaN. In the
            // wave cases an input of -1.3 gives 3.7 - 14.3 = -10.6 Hz, which clamps to 0 and holds
            // the phase.
            rate = std::isnan (rate) ? 0.0f : std::clamp (rate, 0.0f, 1000.0f);
            advance (rate, ticksPerSecond, trigger, s.slewPercent);
        }

        Outputs result;
        result.sync = phase;
        const auto count = s.voicePhasesDegrees.size();
        const float base = s.phaseDegrees / 360.0f + phase;
        // Dividing by the count, not by count - 1, keeps the last voice off the first at a full
        // turn: 360 degrees over two voices is a step of 0.5, and 120 degrees is 1/6.
        const float step = s.spreadDegrees / 360.0f / static_cast<float> (count);
        float sum = 0.0f;
        std::vector<float> phases;

        for (std::size_t i = 0; i < count; ++i)
        {
            const float own = s.voicePhasesDegrees[i] / 360.0f;
            // The terms are added in this order because another order could round differently and
            // change the last bit. With five voices, 360 degrees of spread and a phase of -90, the
            // third voice sits at 0.4 - 0.25 = 0.15 past the master phase.
            phases.push_back (wrapPhase (static_cast<float> (i) * step + base + own));
            const float u = phases.back();
            // The triangle window is 0 at the ends of the cycle and 1 in the middle; u = 0.25
            // gives 0.5.
            float w = 1.0f - 2.0f * std::abs (u - 0.5f);
            if (s.sineSquared)
            {
                const float sine = std::sin (3.1415927f * u);
                w = sine * sine;
            }
            result.window.push_back (w);
            sum += w;
        }

        // Scales by the reciprocal of the sum, since a direct division may round differently. When
        // the sum is 1e-12 or less, every voice gets an equal share instead of a division by
        // almost nothing: a single voice at phase 0 has window 0 and ends up with 1.
        if (s.normalise)
            for (auto& w : result.window)
                w = sum > 1.0e-12f ? w * (1.0f / sum) : 1.0f / static_cast<float> (count);

        for (const float p : phases)
            result.out.push_back (evaluateLfoWave (static_cast<std::uint32_t> (s.wave), s.bipolar ? 1 : 0, s.duty, s.offset, p));

        return result;
    }

private:
    // Adds the rate and at most one step of a trigger glide to the phase. A new edge takes
    // precedence over a running glide and replaces it.
    void advance (float rateHz, float ticksPerSecond, float trigger, float slewPercent)
    {
        float base = phase;
        float correction = 0.0f;

        if (lastTrigger <= 0.5f && trigger > 0.5f)
        {
            // Picks the shorter way to a whole cycle: from 0.3 the correction is -0.3, from 0.8 it
            // is -0.8 + 1 = 0.2. Exactly half a cycle goes backwards.
            correction = -(base - std::floor (base));
            if (correction < -0.5f)
                correction += 1.0f;

            // Without a slew or a rate the phase jumps to 0 and a running glide is dropped. This
            // branch also keeps a zero rate out of the division below.
            if (slewPercent <= 0.0f || rateHz <= 0.0f)
            {
                slewTicksLeft = 0;
                slewStep = 0.0f;
                base = 0.0f;
                correction = 0.0f;
            }
            else
            {
                // The slew is a percentage of one period, in ticks: 30 percent at 9 Hz and 12000
                // ticks a second is 12000 * 0.3 / 9 = 400 ticks, so from phase 0.3 each step is
                // -0.00075.
                const double ticks = std::ceil (static_cast<double> (ticksPerSecond) * slewPercent * 0.01 / rateHz);
                // A very low rate can give more ticks than an int32 holds, and converting such a
                // double is undefined, hence the cap before the cast.
                const auto count = ticks >= 1.0 ? static_cast<std::int32_t> (std::min (ticks, 2147483647.0)) : 1;
                correction /= static_cast<float> (count);
                slewStep = correction;
                // This tick already applies the first step, which leaves count - 1.
                slewTicksLeft = count - 1;
            }
        }
        else if (slewTicksLeft >= 1)
        {
            // The step was fixed at the edge, so later changes of rate or slew leave it alone, and
            // it is applied even while the rate is 0.
            correction = slewStep;
            --slewTicksLeft;
        }

        lastTrigger = trigger;
        phase = wrapPhase (base + rateHz / ticksPerSecond + correction);
    }

    float phase = 0.0f, lastTrigger = 0.0f, slewStep = 0.0f;
    std::int32_t slewTicksLeft = 0;
};

struct PlainFormCase
{
    std::string name;
    PlainSettings settings;
    PlainSettings later;   // taken over half-way, with a new control timing
};

std::vector<PlainFormCase> plainFormCases()
{
    std::vector<PlainFormCase> cases;

    // Every shape, unipolar and bipolar, with uneven duties, an offset and modulated rates.
    for (int wave = 0; wave <= 7; ++wave)
    {
        PlainSettings s;
        s.wave = wave;
        s.frequencyHz = 3.7f;
        s.modulationAmountHz = 11.0f;
        s.duty = wave % 2 == 0 ? 0.3f : 0.83f;
        // Unipolar for waves 0, 3 and 6, so both polarities meet even and odd waves, and with them
        // both duties and both offsets.
        s.bipolar = wave % 3 != 0;
        s.offset = wave % 2 == 0 ? 0.0f : -0.25f;
        s.voicePhasesDegrees = { 0.0f, 45.0f, -170.0f };
        PlainSettings later = s;
        later.duty = 0.61f;
        later.frequencyHz = 0.35f;
        later.voicePhasesDegrees = { 12.5f, 45.0f, 90.0f };
        cases.push_back ({ "wave" + std::to_string (wave), s, later });
    }

    PlainSettings phaser;   // a factory phaser's LFO: warp sine, 120 degrees of spread
    phaser.wave = 4;
    phaser.frequencyHz = 0.35f;
    phaser.duty = 0.7f;
    phaser.spreadDegrees = 120.0f;
    PlainSettings phaserLater = phaser;
    phaserLater.spreadDegrees = -250.0f;
    phaserLater.phaseDegrees = 33.0f;
    cases.push_back ({ "phaser", phaser, phaserLater });

    PlainSettings triangleWindows;
    triangleWindows.sineSquared = false;
    triangleWindows.frequencyHz = 40.0f;
    // Parentheses make five zeros; braces would make a list of the two values 5 and 0.
    triangleWindows.voicePhasesDegrees = std::vector<float> (5, 0.0f);
    triangleWindows.phaseDegrees = -90.0f;
    PlainSettings triangleLater = triangleWindows;
    triangleLater.normalise = false;
    triangleLater.sineSquared = true;
    triangleLater.spreadDegrees = 0.0f;   // every voice shares the phase
    cases.push_back ({ "triangle windows", triangleWindows, triangleLater });

    PlainSettings slewed;   // triggers glide back over a share of a period
    slewed.frequencyHz = 9.0f;
    slewed.slewPercent = 30.0f;
    slewed.voicePhasesDegrees = { 0.0f, 180.0f, 90.0f, -90.0f };
    PlainSettings slewedLater = slewed;
    // The glide begun by the edge at tick 582 still has 382 steps left when the slew becomes 0 at
    // tick 600. It runs on until the edge at tick 679 makes the phase jump.
    slewedLater.slewPercent = 0.0f;
    slewedLater.frequencyHz = 200.0f;
    cases.push_back ({ "trigger slew", slewed, slewedLater });

    PlainSettings stopped;   // no rate: the phase stands, and a trigger jumps
    stopped.frequencyHz = 0.0f;
    stopped.slewPercent = 50.0f;
    stopped.voicePhasesDegrees = { 0.0f };
    PlainSettings stoppedLater = stopped;
    // At 1000 Hz and 5512.5 ticks a second, half a period is 2.76 ticks, so a glide takes 3.
    stoppedLater.frequencyHz = 1000.0f;
    cases.push_back ({ "stopped then fastest", stopped, stoppedLater });

    PlainSettings slave;   // the "mod" input is the master phase
    slave.slave = true;
    slave.wave = 6;
    slave.spreadDegrees = 200.0f;
    slave.voicePhasesDegrees = { -180.0f, 180.0f, 10.0f };
    PlainSettings slaveLater = slave;
    slaveLater.slave = false;
    slaveLater.frequencyHz = 5.0f;
    slaveLater.voicePhasesDegrees = { 30.0f, -30.0f, 0.0f, 60.0f, 120.0f };   // a new voice count
    cases.push_back ({ "slave then master", slave, slaveLater });

    return cases;
}

class MultiLfoPlainForm : public ::testing::TestWithParam<PlainFormCase>
{
protected:
    // The voice group is resized and its pins laid out before anything else, because the voice
    // phases are set by voice number and slotOf needs the new pins in the layout.
    void apply (const PlainSettings& s)
    {
        lfo->resizePinGroup ("voices", static_cast<int> (s.voicePhasesDegrees.size()));
        preparePins (*lfo);
        setParameter (*lfo, "freq", s.frequencyHz);
        setParameter (*lfo, "modamt", s.modulationAmountHz);
        setChoice (*lfo, "wave", s.wave);
        setParameter (*lfo, "dutycycle", s.duty);
        setChoice (*lfo, "polarity", s.bipolar ? 1 : 0);
        setParameter (*lfo, "offset", s.offset);
        setParameter (*lfo, "trigslew", s.slewPercent);
        setChoice (*lfo, "mode", s.slave ? 1 : 0);
        setParameter (*lfo, "phase", s.phaseDegrees);
        setParameter (*lfo, "spread", s.spreadDegrees);
        setChoice (*lfo, "windowshape", s.sineSquared ? 1 : 0);
        setParameter (*lfo, "normalizewindows", s.normalise ? 1.0f : 0.0f);
        for (std::size_t v = 0; v < s.voicePhasesDegrees.size(); ++v)
            setParameter (*lfo, "voices[" + std::to_string (v + 1) + "].phase", s.voicePhasesDegrees[v]);
    }

    // Goes from pin name to pin id to output slot. A resize can change both, so the slot is looked
    // up on each read and not kept.
    std::uint32_t slotOf (std::size_t voice, const char* member) const
    {
        const auto& entry = lfo->variableGroups.at ("voices").entries.at (voice);
        return lfo->modulation.outputIndex.at (entry.outputPins.at (member));
    }

    std::uint32_t syncSlot() const
    {
        for (const auto& [id, pin] : lfo->outputs)
            if (pin.name == "sync")
                return lfo->modulation.outputIndex.at (id);
        ADD_FAILURE() << "no sync pin";
        return 0;
    }

    // Must stay above lfo, whose initializer uses it.
    Graph graph;
    std::shared_ptr<MultiLfoProcessor> lfo = makeModule<MultiLfoProcessor> (graph);
};

// Comparing bits tells -0 from +0, which == on floats would treat as equal.
std::uint32_t lfoOutputBits (float value) { return std::bit_cast<std::uint32_t> (value); }

TEST_P (MultiLfoPlainForm, EveryOutputMatchesThePlainFormBitForBit)
{
    const auto& row = GetParam();
    PlainMultiLfo plain;
    constexpr int ticks = 1200;

    for (int n = 0; n < ticks; ++n)
    {
        const bool laterHalf = n >= ticks / 2;
        const auto& s = laterHalf ? row.later : row.settings;
        // Has to agree with the setControlTiming call below: 48000 / 4 = 12000 ticks a second,
        // then 44100 / 8 = 5512.5.
        const float ticksPerSecond = laterHalf ? 44100.0f / 8.0f : 48000.0f / 4.0f;

        // Settings are written at ticks 0 and 600 alone, so the ticks in between run on whatever
        // the module has kept.
        if (n == 0 || n == ticks / 2)
        {
            setControlTiming (graph, laterHalf ? 44100.0f : 48000.0f, laterHalf ? 8 : 4);
            apply (s);
        }

        // "mod" sweeps over -1.3..1.3 (as a slave's phase too), with a NaN now and then; "trig"
        // rises every 97 ticks and stays high for three.
        float modInput = 1.3f * std::sin (0.0137f * static_cast<float> (n));
        if (n % 211 == 17)
            modInput = NAN;
        const float trigger = n % 97 < 3 ? 1.0f : 0.0f;

        runTick (*lfo, { modInput, trigger });
        const auto expected = plain.tick (s, ticksPerSecond, modInput, trigger);

        ASSERT_EQ (lfoOutputBits (lfo->readModulationOutput (syncSlot())), lfoOutputBits (expected.sync)) << "tick " << n;
        for (std::size_t v = 0; v < expected.out.size(); ++v)
        {
            ASSERT_EQ (lfoOutputBits (lfo->readModulationOutput (slotOf (v, "out"))), lfoOutputBits (expected.out[v]))
                << "tick " << n << ", voice " << v;
            ASSERT_EQ (lfoOutputBits (lfo->readModulationOutput (slotOf (v, "window"))), lfoOutputBits (expected.window[v]))
                << "tick " << n << ", voice " << v;
        }
    }
}

INSTANTIATE_TEST_SUITE_P (Settings, MultiLfoPlainForm, ::testing::ValuesIn (plainFormCases()),
                          [] (const auto& info)
                          {
                              // GoogleTest accepts only letters, digits and underscores in a
                              // parameter name, and each name must be unique: "triangle windows"
                              // becomes triangle_windows.
                              std::string name = info.param.name;
                              std::replace (name.begin(), name.end(), ' ', '_');
                              return name;
                          });

} // namespace
