// The canvas's colour names resolve to the theme colours of the same default and role.

#include "ui/canvas/CanvasPalette.h"

#include <gtest/gtest.h>

namespace
{
namespace ui = Quorvane::Nimbrel::UI;

// Builds one palette from a default-constructed theme and compares each row's packed colour with a
// literal. The literals are written out here, not read from the theme, so a changed theme default
// and a palette field wired to the wrong role both show up as a mismatch.
TEST (CanvasPalette, EveryCanvasColourHasItsDefault)
{
    // Two fields whose defaults are equal cannot be told apart by this table: parameterPinColour
    // and parameterPinHighlight are both 0xFFB8B8B8, so swapping their sources would still pass.
    const auto p = ui::CanvasPalette::fromTheme (GraphViewTheme {});
    // The alpha is part of the expected value, in the top byte: audioPinColour and
    // audioCableColour share the RGB 0072B2 and differ only in FF against B0.
    struct Case { ThemeColour colour; std::uint32_t expected; const char* name; };
    const Case cases[] = {
        { p.canvasBackground, 0xFF0B0E12, "canvasBackground" }, { p.canvasBackgroundTop, 0xFF111821, "canvasBackgroundTop" },
        { p.gridMinorColour, 0x151B2530, "gridMinorColour" }, { p.gridMajorColour, 0x30243139, "gridMajorColour" },
        { p.vignetteColour, 0xFF020305, "vignetteColour" }, { p.overlayFill, 0xD1171B20, "overlayFill" },
        { p.nodeBodyTop, 0xD1252B33, "nodeBodyTop" }, { p.nodeBodyMutedBottom, 0xD1141013, "nodeBodyMutedBottom" },
        { p.nodeBodyMutedTop, 0xD12A161B, "nodeBodyMutedTop" }, { p.overlayFillHover, 0xDB20262E, "overlayFillHover" },
        { p.overlayFillActive, 0xE61D2B34, "overlayFillActive" }, { p.nodeTitleTop, 0xC72D343D, "nodeTitleTop" },
        { p.nodeTitleBottom, 0xC720262D, "nodeTitleBottom" }, { p.nodeOutline, 0xFF36414C, "nodeOutline" },
        { p.nodeOutlineHovered, 0xFF526170, "nodeOutlineHovered" }, { p.nodeOutlineSelected, 0xFF62B6D5, "nodeOutlineSelected" },
        { p.nodeShadow, 0xFF000000, "nodeShadow" }, { p.overlayText, 0xFFE0E7EF, "overlayText" },
        { p.nodeNameMuted, 0xFF9AA6B2, "nodeNameMuted" }, { p.parameterPinColour, 0xFFB8B8B8, "parameterPinColour" },
        { p.parameterPinHighlight, 0xFFB8B8B8, "parameterPinHighlight" }, { p.audioPinColour, 0xFF0072B2, "audioPinColour" },
        { p.midiPinColour, 0xFF8BD38F, "midiPinColour" }, { p.audioPinHighlight, 0xFF4DA6E6, "audioPinHighlight" },
        { p.modulationPinColour, 0xFFE69F00, "modulationPinColour" }, { p.parameterCableColour, 0xB0B8B8B8, "parameterCableColour" },
        { p.audioCableColour, 0xB00072B2, "audioCableColour" }, { p.midiCableColour, 0xB083C783, "midiCableColour" },
        { p.modulationCableColour, 0xB0E69F00, "modulationCableColour" }, { p.selectedCableColour, 0xFFFF3F6A, "selectedCableColour" },
        { p.draggedCableColour, 0xB0C5D7E3, "draggedCableColour" }, { p.lassoFill, 0x335BA7C8, "lassoFill" },
        { p.lassoOutline, 0x995BA7C8, "lassoOutline" }, { p.panelBackground, 0xFF101317, "panelBackground" },
        { p.accentColour, 0xFF62B6D5, "accentColour" }, { p.panelBorder, 0xFF2A3139, "panelBorder" },
        { p.panelSecondaryText, 0xFF9AA6B2, "panelSecondaryText" }, { p.panelText, 0xFFFFFFFF, "panelText" },
        { p.panelTextDim, 0xFF9AA6B2, "panelTextDim" }, { p.controlBackground, 0xFF252B33, "controlBackground" },
        { p.controlActive, 0xFF3C4B55, "controlActive" }, { p.knobBody, 0xF015191F, "knobBody" },
        { p.knobHighlight, 0x5C252B33, "knobHighlight" }, { p.knobRim, 0xE036414C, "knobRim" },
        { p.knobTrack, 0x8C36414C, "knobTrack" }, { p.frontPanelAccent, 0xFFD68A38, "frontPanelAccent" },
        { p.knobPointer, 0xDBE0E7EF, "knobPointer" }, { p.knobInnerRing, 0x17FFFFFF, "knobInnerRing" },
        { p.knobShadow, 0x57000000, "knobShadow" }, { p.badgeActive, 0xFF32CD32, "badgeActive" },
        { p.badgeIdle, 0xFFA9A9A9, "badgeIdle" }, { p.controlHover, 0xFF202830, "controlHover" },
        { p.headerHover, 0xFF3C4B55, "headerHover" },
    };
    // EXPECT_EQ does not stop the loop, so one run lists each wrong colour, and the streamed name
    // tells which row failed.
    for (const auto& c : cases)
        EXPECT_EQ (c.colour.argb, c.expected) << c.name;
}

// Changes two theme colours to values found nowhere in the table above, so the palette can only
// get them from the theme passed in, not from built-in constants.
TEST (CanvasPalette, FollowsTheThemeItIsMadeFrom)
{
    // The remaining theme colours keep their defaults; only the sources of panelBorder and knobRim
    // are replaced.
    GraphViewTheme theme;
    theme.cPanelSeparator = { 0xFF123456 };
    theme.cKnobOutline = { 0xFF654321 };
    const auto p = ui::CanvasPalette::fromTheme (theme);
    EXPECT_EQ (p.panelBorder.argb, 0xFF123456u);
    // The default knobRim has alpha E0, yet here FF comes through: the alpha is the theme colour's
    // own and is not forced by the palette.
    EXPECT_EQ (p.knobRim.argb, 0xFF654321u);
}

} // namespace
