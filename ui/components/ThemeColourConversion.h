#pragma once

#include "ui/components/GraphViewTheme.h"

#include <juce_graphics/juce_graphics.h>

namespace Quorvane::Nimbrel::UI
{

// The theme stores colours as plain ARGB words so that documents can carry it without the
// graphics module; painting code turns them into drawing colours here.
[[nodiscard]] inline juce::Colour toColour (ThemeColour colour) noexcept
{
    return juce::Colour (colour.argb);
}

} // namespace Quorvane::Nimbrel::UI
