// Front-panel decorations: compactness, title band and badge room, shortened titles, meter levels.

#include "ui/canvas/FrontPanelControlRules.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>

namespace
{
namespace ui = Quorvane::Nimbrel::UI;

// Every byte is 6 pixels wide, as if each character were: a multi-byte character then weighs more,
// which is what a binary search that split characters would trip over.
float sixPerByte (std::string_view text) { return 6.0f * static_cast<float> (text.size()); }

TEST (FrontPanelCompactness, RampAndBandHeights)
{
    EXPECT_FLOAT_EQ (ui::frontPanelCompactness (150.0f), 0.0f);
    EXPECT_FLOAT_EQ (ui::frontPanelCompactness (400.0f), 0.0f);
    EXPECT_FLOAT_EQ (ui::frontPanelCompactness (64.0f), 1.0f);
    EXPECT_FLOAT_EQ (ui::frontPanelCompactness (10.0f), 1.0f);
    EXPECT_FLOAT_EQ (ui::frontPanelCompactness (107.0f), 0.5f);
    EXPECT_FLOAT_EQ (ui::frontPanelCompactness (std::nanf ("")), 0.0f);

    EXPECT_EQ (ui::frontPanelTitleBand ({ 10.0f, 20.0f, 200.0f, 150.0f }), (ui::CanvasRect { 18.0f, 20.0f, 184.0f, 36.0f }));
    EXPECT_EQ (ui::frontPanelTitleBand ({ 10.0f, 20.0f, 60.0f, 60.0f }), (ui::CanvasRect { 14.0f, 20.0f, 52.0f, 22.0f }));
    EXPECT_FLOAT_EQ (ui::frontPanelTitleBand ({ 0.0f, 0.0f, 5.0f, 5.0f }).width, 0.0f);
}

TEST (FrontPanelBadge, RoomBelowTheTitleBand)
{
    const auto fits = ui::frontPanelBadgeRect ({ 0.0f, 100.0f, 120.0f, 64.0f }, 30.0f);
    ASSERT_TRUE (fits.has_value());
    EXPECT_EQ (*fits, (ui::CanvasRect { 72.0f, 124.0f, 40.0f, 18.0f }));

    EXPECT_FALSE (ui::frontPanelBadgeRect ({ 0.0f, 100.0f, 120.0f, 40.0f }, 30.0f).has_value());

    // Width between 20 and the control's width less 16.
    EXPECT_FLOAT_EQ (ui::frontPanelBadgeRect ({ 0.0f, 0.0f, 120.0f, 150.0f }, 2.0f)->width, 20.0f);
    EXPECT_FLOAT_EQ (ui::frontPanelBadgeRect ({ 0.0f, 0.0f, 120.0f, 150.0f }, 500.0f)->width, 104.0f);
}

TEST (FrontPanelTitle, WholeShortenedOrNothing)
{
    struct Case
    {
        const char* label;
        float width;
        const char* shown;
    };
    const Case cases[] = {
        { "Cutoff", 36.0f, "Cutoff" },              // fits exactly
        { "Cutoff", 35.0f, "Cu..." },               // "Cut..." is 36
        { "Big Room", 42.0f, "Big..." },            // "Big ..." would fit at 42 but the blank is dropped
        { "Cutoff", 17.0f, "" },                    // "..." alone is 18
        { "Cutoff", 18.0f, "..." },
        { "Cutoff", 0.0f, "" },
        { "", 100.0f, "" },
        { "Écho Doré", 48.0f, "Écho..." },           // É and é are two bytes each: 7 + 3 bytes
        { "Écho Doré", 47.0f, "Éch..." },
    };
    for (const auto& c : cases)
        EXPECT_EQ (ui::fitTitleToWidth (c.label, c.width, sixPerByte), c.shown) << c.label << " in " << c.width;
}

TEST (FrontPanelTitle, LongTitleStaysWithinTheBandAndIsBounded)
{
    const std::string label (1000, 'x');
    int measured = 0;
    const auto counting = [&] (std::string_view text)
    {
        ++measured;
        return sixPerByte (text);
    };
    const auto shown = ui::fitTitleToWidth (label, 100.0f, counting);
    EXPECT_EQ (shown, "xxxxxxxxxxxxx...");
    EXPECT_LE (measured, 14) << "a binary search, not a walk over the characters";
}

TEST (FrontPanelTitle, AHugeTitleIsFittedOnAPrefixTheBandCanShow)
{
    std::string label;
    for (int i = 0; i < 50000; ++i)
        label += "\xc3\xa9x";      // "éx", three bytes, two code points

    std::size_t longestMeasured = 0;
    const auto counting = [&] (std::string_view text)
    {
        longestMeasured = std::max (longestMeasured, text.size());
        return sixPerByte (text);
    };
    const auto shown = ui::fitTitleToWidth (label, 100.0f, counting);
    EXPECT_EQ (shown, "\xc3\xa9x\xc3\xa9x\xc3\xa9x\xc3\xa9x...");   // 12 bytes and "..." in 15 * 6 = 90 <= 100
    EXPECT_LE (longestMeasured, 101u * 2 + 3) << "at most one code point per pixel of the band is measured";
}

TEST (MeterDisplayLevel, PeaksFlagsAndBrokenValues)
{
    struct Case
    {
        std::uint32_t flags;
        float peak, level, heat;
    };
    const Case cases[] = {
        { 0, 1.0f, 1.0f, 0.42f },                  // 0 dB
        { 0, 0.0005f, 0.0f, 0.0f },                // under -60 dB
        { 0, 0.0f, 0.0f, 0.0f },
        { 0, 0.1f, 2.0f / 3.0f, 0.28f },           // -20 dB
        { 0, 4.0f, 1.0f, 0.42f },                  // over, but no clip flag
        { 1, 2.5f, 1.0f, 0.5f },                   // clipped by half of the three-unit range
        { 1, 1.2f, 1.0f, 0.42f },                  // small clip: at least 0.35, level's heat higher
        { 1, 0.01f, 1.0f / 3.0f, 0.35f },          // clip flag on a quiet reading
        { 1, 9.0f, 1.0f, 1.0f },
        { 0, -0.5f, 0.0f, 0.0f },
        { 1, -0.5f, 0.0f, 0.35f },
        { 2, 0.5f, 1.0f, 1.0f },
        { 0, std::numeric_limits<float>::infinity(), 1.0f, 1.0f },
        { 0, std::nanf (""), 1.0f, 1.0f },
    };
    for (const auto& c : cases)
    {
        const auto shown = ui::meterDisplayLevel (c.flags, c.peak);
        EXPECT_NEAR (shown.level, c.level, 1e-4f) << c.flags << " " << c.peak;
        EXPECT_NEAR (shown.heat, c.heat, 1e-4f) << c.flags << " " << c.peak;
    }
}

} // namespace
