// Cable activity from the plan's meters: peak to level and glow, the lookup by cable and by
// feeding pin, and the rise and decay per tick.

#include "compiler/CompiledPlan.h"
#include "ui/graph_view/CableActivity.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace nimbrel::test
{
namespace
{

namespace ui = Quorvane::Nimbrel::UI;
using ui::CableActivity;
using ui::CableMeterSnapshot;

constexpr std::uint32_t aboveUnity = CableMeterSnapshot::aboveUnityBit;
constexpr std::uint32_t nonFinite = CableMeterSnapshot::nonFiniteBit;

// Level is (20 * log10 (peak) + 60) / 60, held to 0..1: a peak of 0.1 is -20 dB and gives 40 / 60
// = 0.667. Glow is 0.42 times the level, here 0.28. The slight excess at -60 dB matches a peak
// raised by 1e-6 before the logarithm.
TEST (CableActivityFromMeters, PeaksMapToLevelAndGlowOverSixtyDecibels)
{
    // With the above-unity bit the glow is the largest of 0.42 * level, 0.35 and (peak - 1) / 3,
    // held to 1. So 2.5 gives 0.5, 9 gives 1, and a peak without any level still glows at 0.35. A
    // non-finite peak counts as full even when its bit is not set.
    struct PeakCase { std::uint32_t bits; float peak; float level; float glow; };
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    for (const auto& c : { PeakCase { 0, 1.0f, 1.0f, 0.42f },
                           PeakCase { 0, 0.0001f, 0.0f, 0.0f },          // -80 dB lies below the range
                           PeakCase { aboveUnity, -1.0f, 0.0f, 0.35f },
                           PeakCase { 0, -1.0f, 0.0f, 0.0f },
                           PeakCase { 0, 0.001f, 0.0001447f, 0.0000608f }, // -60 dB: just above the floor
                           PeakCase { 0, 0.1f, 0.6666681f, 0.2800006f },
                           PeakCase { aboveUnity, 2.0f, 1.0f, 0.42f },    // (2 - 1) / 3 = 0.33 stays below
                           PeakCase { aboveUnity, 2.5f, 1.0f, 0.5f },
                           PeakCase { aboveUnity, 9.0f, 1.0f, 1.0f },
                           PeakCase { aboveUnity, 0.5f, 0.8996570f, 0.3778559f },
                           PeakCase { nonFinite, 0.5f, 1.0f, 1.0f },
                           PeakCase { 0, nan, 1.0f, 1.0f },
                           PeakCase { 0, inf, 1.0f, 1.0f } })
    {
        const auto activity = ui::meterToActivity (c.bits, c.peak);
        EXPECT_NEAR (activity.level, c.level, 2.0e-6f) << c.peak << " bits " << c.bits;
        EXPECT_NEAR (activity.glow, c.glow, 2.0e-6f) << c.peak << " bits " << c.bits;
    }
}

CableMeterSnapshot makeTestSnapshot()
{
    CableMeterSnapshot snapshot;
    // Entries are a peak followed by its bits. Entry 2 is silent but flagged, which shows that a
    // key with several entries takes the loudest peak and joins the bits of all of them.
    snapshot.entries = { { 0.1f, 0 }, { 1.0f, 0 }, { 0.0f, aboveUnity }, { 0.01f, 0 } };
    snapshot.entriesByKey["cable-a"] = { 0, 2 };        // loudest 0.1, with the above-unity bit of entry 2
    snapshot.entriesByKey["cable-stale"] = { 7, 9 };    // no valid index: falls back to the pin
    // This pin stands in both tables with different entries, 0.01 here and 1.0 in the list below;
    // the list has to win.
    snapshot.entryByKey["node/pin"] = 3;
    snapshot.entriesByKey["node/pin"] = { 1 };
    snapshot.entryByKey["node/quiet"] = 3;
    // Index 42 lies past the four entries, so the lookup must give no activity instead of reading
    // there.
    snapshot.entryByKey["node/gone"] = 42;
    return snapshot;
}

TEST (CableActivityFromMeters, TheCableKeyWinsOverItsPinAndBadIndicesAreIgnored)
{
    const auto snapshot = makeTestSnapshot();
    struct LookupCase { const char* cable; const char* pin; CableActivity expected; };
    // Expected values come from meterToActivity with the same inputs, so exact equality holds. The
    // first row combines peak 0.1 with the flag: level 0.667, and glow 0.35 because that exceeds
    // 0.28.
    for (const auto& c : { LookupCase { "cable-a", "node/pin", ui::meterToActivity (aboveUnity, 0.1f) },
                           LookupCase { "cable-stale", "node/pin", ui::meterToActivity (0, 1.0f) },
                           LookupCase { "cable-b", "node/pin", ui::meterToActivity (0, 1.0f) },
                           LookupCase { "cable-b", "node/quiet", ui::meterToActivity (0, 0.01f) },
                           LookupCase { "cable-b", "node/gone", CableActivity {} },
                           LookupCase { "cable-b", "node/unknown", CableActivity {} } })
        EXPECT_EQ (ui::lookUpCableActivity (snapshot, c.cable, c.pin), c.expected) << c.cable << " " << c.pin;

    // A non-finite entry lights the cable fully even beside a finite, louder-looking one.
    CableMeterSnapshot broken;
    // The NaN stands second because a comparison with NaN is false: a plain search for the larger
    // peak would keep 0.5 and lose the fault.
    broken.entries = { { 0.5f, 0 }, { std::numeric_limits<float>::quiet_NaN(), 0 } };
    broken.entriesByKey["cable"] = { 0, 1 };
    EXPECT_EQ (ui::lookUpCableActivity (broken, "cable", "x/y"), (CableActivity { 1.0f, 1.0f }));
}

TEST (CableActivityFromMeters, SnapshotReadsThePublishedMetersAndBothListTables)
{
    namespace compiler = Quorvane::Nimbrel::Compiler;
    compiler::CompiledPlan plan;
    plan.edgeMeters.resize (3);
    plan.edgeMeters[0].update (0.25f);
    plan.edgeMeters[0].publish();
    plan.edgeMeters[1].update (3.0f);
    plan.edgeMeters[1].publish();
    // update gathers a running peak and publish makes it readable, so the snapshot must still show
    // 0 for this meter.
    plan.edgeMeters[2].update (0.9f);   // running, not yet published
    plan.edgeMeterKeys["n/p"] = 1;
    // Cable and pin lists both end up in entriesByKey, while edgeMeterKeys fills the single-index
    // table entryByKey.
    plan.cableMeterIndices["cable"] = { 0 };
    plan.pinMeterIndices["outer/p"] = { 0, 1 };

    const auto snapshot = ui::makeCableMeterSnapshot (plan);
    ASSERT_EQ (snapshot->entries.size(), 3u);
    EXPECT_EQ (snapshot->entries[0].peak, 0.25f);
    EXPECT_EQ (snapshot->entries[1].peak, 3.0f);
    EXPECT_EQ (snapshot->entries[1].bits, aboveUnity);
    EXPECT_EQ (snapshot->entries[2].peak, 0.0f);
    EXPECT_EQ (snapshot->entryByKey.at ("n/p"), 1u);
    EXPECT_EQ (snapshot->entriesByKey.at ("cable"), std::vector<std::uint32_t> { 0 });
    EXPECT_EQ (snapshot->entriesByKey.at ("outer/p"), (std::vector<std::uint32_t> { 0, 1 }));
}

TEST (CableActivityFromMeters, ActivityRisesAtOnceAndFallsByTheDecayPerThirtiethOfASecond)
{
    // The factor is the preference raised to the elapsed time in thirtieths of a second. Half a
    // step gives the square root, so two ticks at 60 Hz decay as far as one at 30 Hz. With no time
    // the exponent is 0.03, as for one millisecond.
    const float factor = ui::cableActivityDecayFactor (0.94f, 1.0 / 30.0);
    EXPECT_NEAR (factor, 0.94f, 1.0e-6f);
    EXPECT_NEAR (ui::cableActivityDecayFactor (0.94f, 1.0 / 60.0), std::sqrt (0.94f), 1.0e-6f);
    EXPECT_NEAR (ui::cableActivityDecayFactor (0.5f, 1.0 / 30.0), 0.8f, 1.0e-6f) << "the preference counts as 0.8..0.99";
    EXPECT_NEAR (ui::cableActivityDecayFactor (1.5f, 1.0 / 30.0), 0.99f, 1.0e-6f);
    EXPECT_NEAR (ui::cableActivityDecayFactor (0.94f, 0.0), std::pow (0.94f, 0.03f), 1.0e-6f) << "no time: a token step";

    // Against a silent target both parts shrink by the factor: 0.5 * 0.94 = 0.47 and 0.21 * 0.94 =
    // 0.1974.
    CableActivity activity { 0.5f, 0.21f };
    EXPECT_TRUE (ui::stepCableActivity (activity, {}, factor));
    EXPECT_NEAR (activity.level, 0.47f, 1.0e-6f);
    EXPECT_NEAR (activity.glow, 0.1974f, 1.0e-6f);

    // Up at once, glow and level each on their own.
    EXPECT_TRUE (ui::stepCableActivity (activity, { 0.9f, 0.1f }, factor));
    EXPECT_EQ (activity.level, 0.9f);
    // The target glow of 0.1 lies below the decayed 0.1856, so glow keeps falling in the same step
    // in which level jumps to 0.9.
    EXPECT_NEAR (activity.glow, 0.1974f * 0.94f, 1.0e-6f);

    // A fall of less than 0.006 is stored but asks for no repaint; reaching 0 always does.
    CableActivity faint { 0.05f, 0.0f };
    EXPECT_FALSE (ui::stepCableActivity (faint, {}, factor));
    EXPECT_NEAR (faint.level, 0.047f, 1.0e-6f);
    // 0.00105 * 0.94 is about 0.00099, small enough to be set to 0. The drop is far below 0.006,
    // yet a repaint is due, or a faint trace would stay on screen.
    CableActivity fading { 0.00105f, 0.0f };
    EXPECT_TRUE (ui::stepCableActivity (fading, {}, factor));
    EXPECT_EQ (fading.level, 0.0f);
    EXPECT_FALSE (ui::stepCableActivity (fading, {}, factor)) << "staying at 0";
}

} // namespace
} // namespace nimbrel::test
