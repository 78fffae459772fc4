#pragma once

#include "documents/GraphLoadReport.h"

#include <juce_core/juce_core.h>

namespace Quorvane::Nimbrel::Plugin
{

// The report that every graph replacement shows the user (patch files, presets, submodule files
// and host-state restores alike): a headline naming what was loaded, the restored counts and the
// numbered problem list.
[[nodiscard]] juce::String formatGraphLoadReport (const Serialization::GraphLoadReport& report);

} // namespace Quorvane::Nimbrel::Plugin
