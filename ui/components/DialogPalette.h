#pragma once

#include <juce_graphics/juce_graphics.h>

namespace Quorvane::Nimbrel::UI
{

// The fixed colours that every dialog card shares (they do not follow the graph theme).
namespace DialogPalette
{
    inline const juce::Colour cardBody { 16, 19, 23 };
    inline const juce::Colour cardHeader { 34, 41, 48 };
    inline const juce::Colour cardBorder { 77, 98, 112 };    // also the About stage's border and the form's scroll track
    inline const juce::Colour cardTitle { 230, 237, 244 };
    inline const juce::Colour messageText { 178, 190, 202 };
    inline const juce::Colour formText { 210, 222, 232 };    // labels, headings and control texts
    inline const juce::Colour helpText { 146, 162, 176 };    // section help; also the form's scroll thumb
} // namespace DialogPalette

} // namespace Quorvane::Nimbrel::UI
