/*
 * Derives colours, zoom levels and grid sizes from the theme passed in, keeping no state between
 * calls. The functions build on each other: node accents use the pin colours, both zoom steps end
 * in clampedZoom, and major grid spacing is a multiple of the minor one. A change to an inner rule
 * therefore reaches the outer ones too.
 */
#include "ui/components/ThemeRules.h"

#include "ui/components/ThemeColourConversion.h"

#include <algorithm>
#include <cmath>

namespace Quorvane::Nimbrel::UI
{

namespace
{
    constexpr float gridZoomLow = 0.6f;
    constexpr float gridZoomHigh = 2.0f;
    constexpr float gridFloorPx = 8.0f;

    // Infinities and NaN are replaced before any arithmetic or clamping, since std::clamp would
    // hand a NaN back.
    float finiteZoomOrDefault (const GraphViewTheme& theme, float zoom) noexcept
    {
        return std::isfinite (zoom) ? zoom : theme.defaultZoom;
    }
} // namespace

juce::Colour pinColourForKind (const GraphViewTheme& theme, Loomwork::PinKind kind) noexcept
{
    switch (kind)
    {
        case Loomwork::PinKind::audio:      return toColour (theme.cPinAudio);
        case Loomwork::PinKind::midi:       return toColour (theme.cPinMidi);
        case Loomwork::PinKind::modulation: return toColour (theme.cPinModulation);
        // Leaves the switch for the return below, which also serves values outside the listed
        // kinds.
        case Loomwork::PinKind::parameter:  break;
    }
    return toColour (theme.cPinParameter);
}

juce::Colour cableColourFor (const GraphViewTheme& theme, Loomwork::PinKind sourceKind, bool selected) noexcept
{
    // Tested first, so selection hides the kind of the source pin.
    if (selected)
        return toColour (theme.cCableSelected);

    switch (sourceKind)
    {
        case Loomwork::PinKind::audio:      return toColour (theme.cCableAudio);
        case Loomwork::PinKind::midi:       return toColour (theme.cCableMidi);
        case Loomwork::PinKind::modulation: return toColour (theme.cCableModulation);
        case Loomwork::PinKind::parameter:  break;
    }
    return toColour (theme.cCableParameter);
}

juce::Colour nodeAccentColour (const GraphViewTheme& theme, std::optional<Loomwork::PinKind> firstOutputKind,
                               std::optional<Loomwork::PinKind> firstInputKind) noexcept
{
    if (firstOutputKind.has_value())
        return pinColourForKind (theme, *firstOutputKind);
    if (firstInputKind.has_value())
        return pinColourForKind (theme, *firstInputKind);
    return toColour (theme.cNodeOutlineSelected);
}

float clampedZoom (const GraphViewTheme& theme, float zoom) noexcept
{
    // Ordering the limits lets a theme with them swapped work, as std::clamp requires lo <= hi: 2
    // and 0.5 still give 0.5..2.
    const auto lo = std::min (theme.minZoom, theme.maxZoom);
    const auto hi = std::max (theme.minZoom, theme.maxZoom);
    return std::clamp (finiteZoomOrDefault (theme, zoom), lo, hi);
}

float zoomedIn (const GraphViewTheme& theme, float zoom) noexcept
{
    // The default is put in before the step: with defaultZoom 1 and zoomStep 0.1, a NaN gives 1.1,
    // not 1.
    return clampedZoom (theme, finiteZoomOrDefault (theme, zoom) * (1.0f + theme.zoomStep));
}

float zoomedOut (const GraphViewTheme& theme, float zoom) noexcept
{
    // Dividing by the same factor undoes zoomedIn, apart from rounding and the limits.
    return clampedZoom (theme, finiteZoomOrDefault (theme, zoom) / (1.0f + theme.zoomStep));
}

float gridMinorSpacing (const GraphViewTheme& theme, float zoom) noexcept
{
    // With gridSpacing 10, zoom 0.25 is held to 0.6 and gives 6, which the floor raises to 8.
    const auto gridZoom = std::clamp (std::isfinite (zoom) ? zoom : theme.defaultZoom, gridZoomLow, gridZoomHigh);
    return std::max (gridFloorPx, static_cast<float> (theme.gridSpacing) * gridZoom);
}

float gridMajorSpacing (const GraphViewTheme& theme, float zoom) noexcept
{
    // Multiplying after the floor keeps major lines on minor ones: 8 px cells and gridMajorEvery 4
    // give 32.
    return gridMinorSpacing (theme, zoom) * static_cast<float> (theme.gridMajorEvery);
}

bool isNodeBodyOpaque (const GraphViewTheme& theme) noexcept
{
    // Rounded corners leave pixels unpainted, and JUCE may skip drawing what lies behind an opaque
    // component.
    if (theme.nodeCornerRadius >= 1)
        return false;

    for (const auto colour : { theme.cNodeBackground, theme.cNodeBackgroundTop, theme.cNodeBackgroundMuted,
                               theme.cNodeBackgroundMutedTop, theme.cNodeBackgroundHover, theme.cNodeBackgroundActive,
                               theme.cNodeHeaderTop, theme.cNodeHeaderBottom })
        if (! colour.isOpaque())
            return false;

    return true;
}

} // namespace Quorvane::Nimbrel::UI
