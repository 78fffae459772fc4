#pragma once

#include "engine/GraphTypes.h"
#include "ui/components/GraphViewTheme.h"

#include <juce_graphics/juce_graphics.h>

#include <optional>

namespace Quorvane::Nimbrel::UI
{

// The rules of the theme that more than one component applies, so that nodes, pins, cables, the
// grid and the canvas agree on them.

// Audio, MIDI and modulation pins have their own colours; parameter pins and any kind this
// version does not know take the parameter colour.
[[nodiscard]] juce::Colour pinColourForKind (const GraphViewTheme& theme, Loomwork::PinKind kind) noexcept;

// The selected colour for a selected cable, else the colour of its source pin's kind (unknown
// kinds as parameter cables).
[[nodiscard]] juce::Colour cableColourFor (const GraphViewTheme& theme, Loomwork::PinKind sourceKind,
                                           bool selected) noexcept;

// A node's accent: the pin colour of its first output pin, else of its first input pin, else the
// selected-outline colour for a node without pins.
[[nodiscard]] juce::Colour nodeAccentColour (const GraphViewTheme& theme, std::optional<Loomwork::PinKind> firstOutputKind,
                                             std::optional<Loomwork::PinKind> firstInputKind) noexcept;

// One zoom step in or out (by the factor 1 + zoomStep), kept within minZoom..maxZoom. A zoom that
// is not a finite number starts again from defaultZoom.
[[nodiscard]] float zoomedIn (const GraphViewTheme& theme, float zoom) noexcept;
[[nodiscard]] float zoomedOut (const GraphViewTheme& theme, float zoom) noexcept;
[[nodiscard]] float clampedZoom (const GraphViewTheme& theme, float zoom) noexcept;

// Grid cell size in pixels at a zoom: gridSpacing scaled by the zoom held within 0.6..2, never
// below 8 px; the major lines lie gridMajorEvery cells apart.
[[nodiscard]] float gridMinorSpacing (const GraphViewTheme& theme, float zoom) noexcept;
[[nodiscard]] float gridMajorSpacing (const GraphViewTheme& theme, float zoom) noexcept;

// A node component may be marked opaque only when its body has square corners and every colour
// its body and header are painted with is fully opaque.
[[nodiscard]] bool isNodeBodyOpaque (const GraphViewTheme& theme) noexcept;

} // namespace Quorvane::Nimbrel::UI
