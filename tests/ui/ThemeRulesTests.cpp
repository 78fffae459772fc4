// The theme's shared rules: pin, cable and accent colours, zoom steps, grid spacing and when a
// node may be opaque.

#include "NonFiniteValues.h"
#include "ui/components/ThemeColourConversion.h"
#include "ui/components/ThemeRules.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
using namespace Quorvane::Nimbrel::UI;
using Quorvane::Loomwork::PinKind;

// Calls the theme functions with plain values and compares the results with the theme's own fields
// or with worked numbers. Each test makes its own theme, so one that edits colours, spacing or
// corners does not affect the others. The constant is a kind outside the four named ones in the
// colour table, and the two colour tests share it to reach the fallback.
const auto themeRulesUnknownKind = static_cast<PinKind> (17);

TEST (ThemeRules, PinAndCableColoursFollowTheKindAndUnknownKindsReadAsParameters)
{
    const GraphViewTheme theme;
    struct Row { PinKind kind; ThemeColour pin, cable; };
    // The expected colours are read from the theme, so a change to its default colours does not
    // break the table.
    const Row rows[] {
        { PinKind::audio, theme.cPinAudio, theme.cCableAudio },
        { PinKind::midi, theme.cPinMidi, theme.cCableMidi },
        { PinKind::parameter, theme.cPinParameter, theme.cCableParameter },
        { PinKind::modulation, theme.cPinModulation, theme.cCableModulation },
        { themeRulesUnknownKind, theme.cPinParameter, theme.cCableParameter },
    };

    for (const auto& row : rows)
    {
        const auto code = static_cast<int> (row.kind);
        EXPECT_EQ (pinColourForKind (theme, row.kind), toColour (row.pin)) << "kind " << code;
        EXPECT_EQ (cableColourFor (theme, row.kind, false), toColour (row.cable)) << "kind " << code;
        // Selection wins over the kind, for the unknown kind too.
        EXPECT_EQ (cableColourFor (theme, row.kind, true), toColour (theme.cCableSelected)) << "kind " << code;
    }
}

TEST (ThemeRules, NodeAccentIsTheFirstOutputElseTheFirstInputElseTheSelectedOutline)
{
    const GraphViewTheme theme;
    EXPECT_EQ (nodeAccentColour (theme, PinKind::midi, PinKind::audio), toColour (theme.cPinMidi));
    EXPECT_EQ (nodeAccentColour (theme, std::nullopt, PinKind::modulation), toColour (theme.cPinModulation));
    // An unknown kind still counts as a pin that is there, so it gives the parameter colour and
    // not the outline used when there are no pins.
    EXPECT_EQ (nodeAccentColour (theme, std::nullopt, themeRulesUnknownKind), toColour (theme.cPinParameter));
    EXPECT_EQ (nodeAccentColour (theme, std::nullopt, std::nullopt), toColour (theme.cNodeOutlineSelected));
}

TEST (ThemeRules, ZoomStepsMultiplyByTheStepAndStayWithinTheLimits)
{
    const GraphViewTheme theme;
    float zoom = theme.defaultZoom;
    for (int i = 0; i < 10; ++i)
        zoom = zoomedIn (theme, zoom);
    // Ten steps from the default zoom give 1.0323 to the tenth power, about 1.374, which holds
    // only if the default is 1.
    EXPECT_NEAR (zoom, std::pow (1.0323, 10.0), 1.0e-4);
    EXPECT_NEAR (zoom, 1.374, 1.0e-3);
    EXPECT_NEAR (zoomedOut (theme, zoomedIn (theme, 1.0f)), 1.0f, 1.0e-6);

    // About 12 more steps go from 1.374 to the upper limit of 2; the rest of the hundred show that
    // the zoom stays there.
    for (int i = 0; i < 100; ++i)
    {
        zoom = zoomedIn (theme, zoom);
        ASSERT_LE (zoom, theme.maxZoom);
    }
    EXPECT_FLOAT_EQ (zoom, 2.0f);

    // From 2 down to 0.4 takes about 51 steps, so 200 run well into the lower limit.
    for (int i = 0; i < 200; ++i)
    {
        zoom = zoomedOut (theme, zoom);
        ASSERT_GE (zoom, theme.minZoom);
    }
    EXPECT_FLOAT_EQ (zoom, 0.4f);

    using nimbrel::test::infinity;
    using nimbrel::test::nan;
    for (const float broken : { nan, infinity, -infinity })
    {
        // Infinity gives the default zoom, not the nearest limit. Zooming in from a broken value
        // therefore starts at the default and takes one step.
        EXPECT_FLOAT_EQ (clampedZoom (theme, broken), theme.defaultZoom);
        EXPECT_FLOAT_EQ (zoomedIn (theme, broken), theme.defaultZoom * 1.0323f);
    }
}

TEST (ThemeRules, GridSpacingHoldsTheZoomWithinItsOwnRangeAndAFloorOfEight)
{
    GraphViewTheme theme;
    struct Row { int spacing; float zoom, minor, major; };
    // Minor spacing is the grid spacing times the held zoom, and major is four times minor. At
    // zoom 3 the zoom is held at 2, so 24 x 2 = 48 and 192. A spacing of 5 is raised to 8 before
    // the major is taken, giving 32 rather than 20. A zoom that is not a number counts as 1.
    const Row rows[] {
        { 24, 0.4f, 14.4f, 57.6f },   // the grid's own lower clamp 0.6, not the view's 0.4
        { 24, 1.0f, 24.0f, 96.0f },
        { 24, 2.0f, 48.0f, 192.0f },
        { 24, 3.0f, 48.0f, 192.0f },
        { 5, 1.0f, 8.0f, 32.0f },     // floor
        { 24, nimbrel::test::nan, 24.0f, 96.0f },
    };
    for (const auto& row : rows)
    {
        theme.gridSpacing = row.spacing;
        EXPECT_FLOAT_EQ (gridMinorSpacing (theme, row.zoom), row.minor) << row.spacing << " at " << row.zoom;
        EXPECT_FLOAT_EQ (gridMajorSpacing (theme, row.zoom), row.major) << row.spacing << " at " << row.zoom;
    }
}

TEST (ThemeRules, NodeIsOpaqueOnlyWithSquareCornersAndEveryBodyColourOpaque)
{
    GraphViewTheme theme;
    EXPECT_FALSE (isNodeBodyOpaque (theme));

    theme.nodeCornerRadius = 0;
    EXPECT_FALSE (isNodeBodyOpaque (theme)) << "the default body colours are translucent";

    // Pointers into the theme let the loops below change each colour in place. The list has to
    // name each colour the rule reads, or the check for true would fail on one left translucent.
    ThemeColour* bodyColours[] { &theme.cNodeBackground, &theme.cNodeBackgroundTop, &theme.cNodeBackgroundMuted,
                                 &theme.cNodeBackgroundMutedTop, &theme.cNodeBackgroundHover,
                                 &theme.cNodeBackgroundActive, &theme.cNodeHeaderTop, &theme.cNodeHeaderBottom };
    for (auto* colour : bodyColours)
        colour->argb |= 0xFF000000u;
    EXPECT_TRUE (isNodeBodyOpaque (theme));

    // Any single translucent body colour, or rounded corners, takes it back.
    for (auto* colour : bodyColours)
    {
        const auto kept = *colour;
        // Clears the lowest alpha bit, turning 0xFF into 0xFE, the smallest step away from opaque.
        // The colour is restored afterwards, so each one is tested alone.
        colour->argb &= 0xFEFFFFFFu;
        EXPECT_FALSE (isNodeBodyOpaque (theme));
        *colour = kept;
    }
    // All the colours are opaque again here, so only the corner radius can make the result false.
    theme.nodeCornerRadius = 1;
    EXPECT_FALSE (isNodeBodyOpaque (theme));
}

} // namespace
