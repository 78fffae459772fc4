/*
 * Holds the sizing, text and input rules of front panel controls as small calculations on plain
 * numbers. One compactness factor drives both the title band and the badge below it, so the two
 * shrink together as a control gets smaller. The automation functions convert between slots
 * counted from 0 and the numbers, counted from 1, that are typed and shown. Only
 * FrontPanelSwitchClicks remembers anything between calls: a toggle is noted first and may then be
 * taken back once.
 */
#include "ui/canvas/FrontPanelControlRules.h"

#include "ui/components/NumberTexts.h"

#include <juce_core/juce_core.h>

#include <algorithm>
#include <cmath>
#include <utility>

namespace Quorvane::Nimbrel::UI
{

// Runs from 0 at size 150 and above to 1 at 64 and below; 107 gives 0.5.
float frontPanelCompactness (float size) noexcept
{
    const float compactness = (150.0f - size) / 86.0f;
    return std::isnan (compactness) ? 0.0f : std::clamp (compactness, 0.0f, 1.0f);
}

CanvasRect frontPanelTitleBand (const CanvasRect& control) noexcept
{
    // The inset goes from 8 down to 4 and the band height from 36 down to 22.
    const float inset = 8.0f - 4.0f * frontPanelCompactness (control.width);
    const float bandHeight = std::max (36.0f - 14.0f * frontPanelCompactness (control.height), 0.0f);
    return { control.x + inset, control.y, std::max (control.width - 2.0f * inset, 0.0f), bandHeight };
}

std::optional<CanvasRect> frontPanelBadgeRect (const CanvasRect& control, float textWidth) noexcept
{
    // The inner max keeps the upper bound from falling below 20, as clamp requires low <= high.
    const float width = std::clamp (textWidth + 10.0f, 20.0f, std::max (control.width - 16.0f, 20.0f));
    const float top = control.y + (36.0f - 14.0f * frontPanelCompactness (control.height)) + 2.0f;

    // The smallest height with room is 44: 22 for the band, a gap of 2, the badge's 18 and a
    // margin of 2. The negated test also turns NaN away.
    if (! (top + 18.0f <= control.y + control.height - 2.0f))
        return std::nullopt;

    return CanvasRect { control.x + control.width - width - 8.0f, top, width, 18.0f };
}

float automationBadgeReserve (float controlWidth, bool badgeShown) noexcept
{
    if (! badgeShown)
        return 0.0f;

    // Nothing is reserved from width 128 up, 12 at 96, and the full 24 from 64 down.
    const float share = (128.0f - controlWidth) / 64.0f;
    return 24.0f * (std::isnan (share) ? 0.0f : std::clamp (share, 0.0f, 1.0f));
}

std::optional<std::int32_t> automationSlotFromTypedNumber (int typed) noexcept
{
    constexpr int slotCount = 64;

    if (typed <= 0)
        return std::nullopt;

    // Typed 1 becomes slot 0, while 64 and anything above become slot 63.
    return static_cast<std::int32_t> (std::min (typed, slotCount) - 1);
}

int automationSlotFieldNumber (std::optional<std::int32_t> slot) noexcept
{
    return slot.has_value() && *slot >= 0 ? static_cast<int> (*slot) + 1 : 0;
}

std::string automationBadgeLabel (std::optional<std::int32_t> slot)
{
    return slot.has_value() && *slot >= 0 ? "A" + std::to_string (*slot + 1) : std::string ("A");
}

std::string frontPanelNumberText (float value)
{
    // Catches values that two decimals would round to zero, so -0.004 shows no minus sign.
    if (! std::isfinite (value) || std::abs (value) < 0.005f)
        return "0";

    return formatNumberTrimmed (2, value).toStdString();
}

FrontPanelSelectorRows frontPanelSelectorRows (float available) noexcept
{
    if (! (available > 48.0f) || ! std::isfinite (available))
        return {};

    // Three rows of 20 and two gaps: from 64 to 74 only the gap grows, from 2 to 7. Below that the
    // rows shrink, above it they grow up to 28.
    const float gap = (available - 60.0f) / 2.0f;
    if (gap < 2.0f)
        return { std::max ((available - 4.0f) / 3.0f, 16.0f), 2.0f };
    if (gap > 7.0f)
        return { std::min ((available - 14.0f) / 3.0f, 28.0f), 7.0f };
    return { (available - 2.0f * gap) / 3.0f, gap };
}

void FrontPanelSwitchClicks::noteToggle (float valueBefore, double timeSeconds) noexcept
{
    before = valueBefore;
    toggledAt = timeSeconds;
}

std::optional<float> FrontPanelSwitchClicks::takeValueBeforeDoubleClick (double timeSeconds, double doubleClickSeconds) noexcept
{
    // The exchange empties the stored value even when the timing test fails, so one toggle can be
    // taken back at most once.
    auto value = std::exchange (before, std::nullopt);

    if (! value.has_value() || ! (timeSeconds - toggledAt <= doubleClickSeconds) || timeSeconds < toggledAt)
        return std::nullopt;

    return value;
}

MeterDisplayLevel meterDisplayLevel (std::uint32_t flags, float peak) noexcept
{
    const bool clipped = (flags & 1u) != 0;

    // Must come before the negative test, so that minus infinity also shows a full meter.
    if (! std::isfinite (peak) || (flags & 2u) != 0)
        return { 1.0f, 1.0f };

    if (peak < 0.0f)
        return { 0.0f, clipped ? 0.35f : 0.0f };

    MeterDisplayLevel result;
    // Maps -60..0 dB to 0..1: a peak of 0.1 is -20 dB, about 0.67. The small addend keeps log10
    // away from zero.
    result.level = std::clamp ((20.0f * std::log10 (peak + 0.000001f) + 60.0f) / 60.0f, 0.0f, 1.0f);
    result.heat = 0.42f * result.level;

    if (clipped)
    {
        // A clipped peak of 2.5 gives heat 0.5 and 4 gives 1; unclipped heat stops at 0.42.
        const float over = (peak - 1.0f) / 3.0f;
        result.heat = std::max (result.heat, std::clamp (over, 0.35f, 1.0f));
    }

    return result;
}

} // namespace Quorvane::Nimbrel::UI
