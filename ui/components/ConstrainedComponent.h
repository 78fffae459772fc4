#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace Quorvane::Nimbrel::UI
{

// A module editor panel with size limits of its own. A subclass sets them on `constrainer` in its
// constructor; the host node copies them into its own constrainer and gives the panel a resize
// grip.
class ConstrainedComponent : public juce::Component
{
public:
    [[nodiscard]] const juce::ComponentBoundsConstrainer& getConstrainer() const noexcept { return constrainer; }
    [[nodiscard]] juce::ComponentBoundsConstrainer& getConstrainer() noexcept { return constrainer; }

protected:
    juce::ComponentBoundsConstrainer constrainer;
};

} // namespace Quorvane::Nimbrel::UI
