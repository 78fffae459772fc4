#pragma once

#include "documents/FrontPanelState.h"

#include <juce_data_structures/juce_data_structures.h>

namespace Quorvane::Nimbrel::Serialization
{

// The stored forms of a front panel: a JSON object (the "frontPanel" key of a patch file) and a
// tree of type "frontPanel" (host state). Writers write the state as it is, pages and items in
// display order; readers are lenient (missing or wrong-kind values take defaults) and end with
// sanitiseFrontPanelState. No locks; the caller guards the state it passes.

[[nodiscard]] juce::var writeFrontPanelJson (const FrontPanelState& state);
[[nodiscard]] FrontPanelState readFrontPanel (const juce::var& value);

[[nodiscard]] juce::ValueTree writeFrontPanelTree (const FrontPanelState& state);
// `tree` is the "frontPanel" child found, or an invalid tree when there is none.
[[nodiscard]] FrontPanelState readFrontPanelTree (const juce::ValueTree& tree);

} // namespace Quorvane::Nimbrel::Serialization
