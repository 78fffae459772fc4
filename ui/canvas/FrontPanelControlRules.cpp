#include "ui/canvas/FrontPanelControlRules.h"

#include <juce_core/juce_core.h>

#include <algorithm>
#include <cmath>

namespace Quorvane::Nimbrel::UI
{

float frontPanelCompactness (float size) noexcept
{
    const float compactness = (150.0f - size) / 86.0f;
    return std::isnan (compactness) ? 0.0f : std::clamp (compactness, 0.0f, 1.0f);
}

CanvasRect frontPanelTitleBand (const CanvasRect& control) noexcept
{
    const float inset = 8.0f - 4.0f * frontPanelCompactness (control.width);
    const float bandHeight = std::max (36.0f - 14.0f * frontPanelCompactness (control.height), 0.0f);
    return { control.x + inset, control.y, std::max (control.width - 2.0f * inset, 0.0f), bandHeight };
}

std::optional<CanvasRect> frontPanelBadgeRect (const CanvasRect& control, float textWidth) noexcept
{
    const float width = std::clamp (textWidth + 10.0f, 20.0f, std::max (control.width - 16.0f, 20.0f));
    const float top = control.y + (36.0f - 14.0f * frontPanelCompactness (control.height)) + 2.0f;

    if (! (top + 18.0f <= control.y + control.height - 2.0f))
        return std::nullopt;

    return CanvasRect { control.x + control.width - width - 8.0f, top, width, 18.0f };
}

std::string fitFrontPanelTitle (std::string_view label, float bandWidth,
                                const std::function<float (std::string_view)>& textWidth)
{
    if (label.empty() || ! (bandWidth > 0.0f) || ! textWidth)
        return {};

    if (textWidth (label) <= bandWidth)
        return std::string (label);

    static constexpr std::string_view ellipsis = "...";
    if (textWidth (ellipsis) > bandWidth)
        return {};

    const auto text = juce::String::fromUTF8 (label.data(), static_cast<int> (label.size()));
    const auto shortened = [&] (int characters)
    {
        return text.substring (0, characters).trimEnd().toStdString() + std::string (ellipsis);
    };

    // The widths grow with the number of characters kept, so the longest fit is found by halving.
    int fits = 0;
    int tooLong = text.length() + 1;
    while (tooLong - fits > 1)
    {
        const int middle = fits + (tooLong - fits) / 2;
        if (textWidth (shortened (middle)) <= bandWidth)
            fits = middle;
        else
            tooLong = middle;
    }

    return shortened (fits);
}

MeterDisplayLevel meterDisplayLevel (std::uint32_t flags, float peak) noexcept
{
    const bool clipped = (flags & 1u) != 0;

    if (! std::isfinite (peak) || (flags & 2u) != 0)
        return { 1.0f, 1.0f };

    if (peak < 0.0f)
        return { 0.0f, clipped ? 0.35f : 0.0f };

    MeterDisplayLevel result;
    result.level = std::clamp ((20.0f * std::log10 (peak + 0.000001f) + 60.0f) / 60.0f, 0.0f, 1.0f);
    result.heat = 0.42f * result.level;

    if (clipped)
    {
        const float over = (peak - 1.0f) / 3.0f;
        result.heat = std::max (result.heat, std::clamp (over, 0.35f, 1.0f));
    }

    return result;
}

} // namespace Quorvane::Nimbrel::UI
