#pragma once

#include <cstdint>

// A colour as 32-bit ARGB (alpha in the top byte). The editor converts it to its drawing type
// where it paints; the records that only carry colours (themes, node descriptors) keep this.
struct ThemeColour
{
    std::uint32_t argb = 0;

    [[nodiscard]] constexpr std::uint8_t alpha() const noexcept { return static_cast<std::uint8_t> (argb >> 24); }
    [[nodiscard]] constexpr bool isOpaque() const noexcept { return alpha() == 0xff; }

    friend constexpr bool operator== (ThemeColour, ThemeColour) = default;
};

// The look of the graph editor as one plain value: node and pin metrics, zoom limits, cable
// widths, grid geometry and every colour. The graph view fills one with these defaults and
// never changes it; painting components and node descriptors keep their own copies.
struct GraphViewTheme
{
    // Node and pin metrics (pixels)
    std::int32_t contentMargin = 80;
    std::int32_t pinWidth = 10;
    std::int32_t pinInset = 6;
    std::int32_t pinHeight = 12;
    std::int32_t pinSpacing = 3;
    std::int32_t nodeMinHeight = 44;
    std::int32_t nodeMinWidth = 80;
    std::int32_t nodePadding = 6;
    std::int32_t nodeSpareMetric = 6;
    std::int32_t pinClearance = 2;
    std::int32_t nodeCornerRadius = 6;
    std::int32_t nodeHeaderHeight = 22;
    std::int32_t hostTitleHeight = 30;

    // Cables and zoom
    float cableWidth = 2.4f;
    float selectedCableWidth = 3.2f;
    float defaultZoom = 1.0f;
    float zoomStep = 0.0323f;
    float maxZoom = 2.0f;
    float minZoom = 0.4f;

    // Background and grid
    ThemeColour cBackground { 0xFF0B0E12 };
    ThemeColour cBackgroundTop { 0xFF111821 };
    ThemeColour cGrid { 0x151B2530 };
    ThemeColour cGridMajor { 0x30243139 };
    ThemeColour cVignette { 0xFF020305 };
    std::int32_t gridSpacing = 24;
    std::int32_t gridMajorEvery = 4;

    // Nodes
    ThemeColour cNodeBackground { 0xD1171B20 };
    ThemeColour cNodeBackgroundTop { 0xD1252B33 };
    ThemeColour cNodeBackgroundMuted { 0xD1141013 };
    ThemeColour cNodeBackgroundMutedTop { 0xD12A161B };
    ThemeColour cNodeBackgroundHover { 0xDB20262E };
    ThemeColour cNodeBackgroundActive { 0xE61D2B34 };
    ThemeColour cNodeHeaderTop { 0xC72D343D };
    ThemeColour cNodeHeaderBottom { 0xC720262D };
    ThemeColour cNodeOutline { 0xFF36414C };
    ThemeColour cNodeOutlineHover { 0xFF526170 };
    ThemeColour cNodeOutlineSelected { 0xFF62B6D5 };
    ThemeColour cNodeShadow { 0xFF000000 };
    ThemeColour cNodeText { 0xFFE0E7EF };
    ThemeColour cNodeTextMuted { 0xFF9AA6B2 };

    // Pins and cables
    ThemeColour cPinParameter { 0xFFB8B8B8 };
    ThemeColour cPinParameterLit { 0xFFB8B8B8 };
    ThemeColour cPinAudio { 0xFF0072B2 };
    ThemeColour cPinMidi { 0xFF8BD38F };
    ThemeColour cPinAudioLit { 0xFF4DA6E6 };
    ThemeColour cPinModulation { 0xFFE69F00 };
    ThemeColour cCableParameter { 0xB0B8B8B8 };
    ThemeColour cCableAudio { 0xB00072B2 };
    ThemeColour cCableMidi { 0xB083C783 };
    ThemeColour cCableModulation { 0xB0E69F00 };
    ThemeColour cCableSelected { 0xFFFF3F6A };
    ThemeColour cCableShadow { 0x70000000 };
    ThemeColour cCableDragged { 0xB0C5D7E3 };
    ThemeColour cLasso { 0x335BA7C8 };
    ThemeColour cLassoStrong { 0x995BA7C8 };
    ThemeColour cHostTitle { 0xFFE0E7EF };

    // Canvas pop-up menus (pixels)
    float popupPaddingX = 13.0f;
    float popupPaddingY = 11.0f;
    float popupSpacingX = 8.0f;
    float popupSpacingY = 7.0f;

    // Panels
    ThemeColour cPanelBackground { 0xFF101317 };
    ThemeColour cPanelAccent { 0xFF62B6D5 };
    ThemeColour cPanelSeparator { 0xFF2A3139 };
    ThemeColour cPanelTextDim { 0xFF9AA6B2 };
    std::int32_t inspectorWidth = 260;
    ThemeColour cPanelText { 0xFFFFFFFF };
    ThemeColour cPanelTextSecondary { 0xFF9AA6B2 };
    ThemeColour cPanelLabel { 0xFF252B33 };
    ThemeColour cPanelBorder { 0xFF3C4B55 };
    ThemeColour cTooltipShadow { 0xFF000000 };

    // Knobs
    ThemeColour cKnobBody { 0xF015191F };
    ThemeColour cKnobHighlight { 0x5C252B33 };
    ThemeColour cKnobOutline { 0xE036414C };
    ThemeColour cKnobTrack { 0x8C36414C };
    ThemeColour cKnobValue { 0xFFD68A38 };
    ThemeColour cKnobPointer { 0xDBE0E7EF };
    ThemeColour cKnobInnerRing { 0x17FFFFFF };
    ThemeColour cKnobShadow { 0x57000000 };

    // Badges, status and channel selectors
    ThemeColour cBadgeActive { 0xFF32CD32 };
    ThemeColour cBadgeInactive { 0xFFA9A9A9 };
    ThemeColour cStatusLight { 0xFFFFB6C1 };
    ThemeColour cStatusError { 0xFFFF0000 };
    ThemeColour cStatusText { 0xFFFFFFFF };
    ThemeColour cStatusWarning { 0xFFD68A38 };
    ThemeColour cSelectorFrame { 0xFF202830 };
    ThemeColour cSelectorBorder { 0xFF384550 };
    ThemeColour cSelectorText { 0xFFE8EEF4 };
    ThemeColour cSelectorPopup { 0xFF273139 };
    ThemeColour cSelectorHover { 0xFF3C4B55 };
    ThemeColour cSelectorActive { 0xFF1F2F24 };
    ThemeColour cSelectorInactive { 0xFF312121 };

    friend bool operator== (const GraphViewTheme&, const GraphViewTheme&) = default;
};

static_assert (sizeof (GraphViewTheme) == 91 * 4, "every theme field is four bytes wide");
