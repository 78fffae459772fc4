#pragma once

#include "ui/components/GraphViewTheme.h"

namespace Quorvane::Nimbrel::UI
{

// The canvas names the theme's colours by the role they play in its drawing; the record names them
// by the component that first used them. This table is the one place where the two meet, matched
// by default value and role (two fields of equal default are told apart by their place in the
// record: the canvas's `panelBorder` is the separator colour, not the record's `cPanelBorder`).
struct CanvasPalette
{
    ThemeColour canvasBackground, canvasBackgroundTop, gridMinorColour, gridMajorColour, vignetteColour;
    ThemeColour overlayFill, nodeBodyTop, nodeBodyMutedBottom, nodeBodyMutedTop;
    ThemeColour overlayFillHover, overlayFillActive, nodeTitleTop, nodeTitleBottom;
    ThemeColour nodeOutline, nodeOutlineHovered, nodeOutlineSelected, nodeShadow;
    ThemeColour overlayText, nodeNameMuted;
    ThemeColour parameterPinColour, parameterPinHighlight, audioPinColour, midiPinColour;
    ThemeColour audioPinHighlight, modulationPinColour;
    ThemeColour parameterCableColour, audioCableColour, midiCableColour, modulationCableColour;
    ThemeColour selectedCableColour, draggedCableColour, lassoFill, lassoOutline;
    ThemeColour panelBackground, accentColour, panelBorder, panelSecondaryText, panelText, panelTextDim;
    ThemeColour controlBackground, controlActive;
    ThemeColour knobBody, knobHighlight, knobRim, knobTrack, frontPanelAccent, knobPointer;
    ThemeColour knobInnerRing, knobShadow;
    ThemeColour badgeActive, badgeIdle, controlHover, headerHover;

    [[nodiscard]] static constexpr CanvasPalette fromTheme (const GraphViewTheme& t) noexcept
    {
        return {
            t.cBackground, t.cBackgroundTop, t.cGrid, t.cGridMajor, t.cVignette,
            t.cNodeBackground, t.cNodeBackgroundTop, t.cNodeBackgroundMuted, t.cNodeBackgroundMutedTop,
            t.cNodeBackgroundHover, t.cNodeBackgroundActive, t.cNodeHeaderTop, t.cNodeHeaderBottom,
            t.cNodeOutline, t.cNodeOutlineHover, t.cNodeOutlineSelected, t.cNodeShadow,
            t.cNodeText, t.cNodeTextMuted,
            t.cPinParameter, t.cPinParameterLit, t.cPinAudio, t.cPinMidi,
            t.cPinAudioLit, t.cPinModulation,
            t.cCableParameter, t.cCableAudio, t.cCableMidi, t.cCableModulation,
            t.cCableSelected, t.cCableDragged, t.cLasso, t.cLassoStrong,
            t.cPanelBackground, t.cPanelAccent, t.cPanelSeparator, t.cPanelTextDim, t.cPanelText, t.cPanelTextSecondary,
            t.cPanelLabel, t.cPanelBorder,
            t.cKnobBody, t.cKnobHighlight, t.cKnobOutline, t.cKnobTrack, t.cKnobValue, t.cKnobPointer,
            t.cKnobInnerRing, t.cKnobShadow,
            t.cBadgeActive, t.cBadgeInactive, t.cSelectorFrame, t.cSelectorHover,
        };
    }
};

} // namespace Quorvane::Nimbrel::UI
