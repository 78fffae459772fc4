#pragma once

#include "engine/Graph.h"

#include <juce_data_structures/juce_data_structures.h>

namespace Quorvane::Nimbrel::Plugin
{

// Two children of the host state that the patch file never carries.
//
// "processorInstanceState": what modules keep per instance (a module's MIDI binding, say), one
// flat "processor" record per module that has any, submodules' modules included.
//
// "hostAutomation": the host parameters' values, with every bound slot's value taken from the
// module that drives it, and which module held which of the 64 slots, so that a restore can hand
// the slots back by module identity.
//
// Message thread (or with the processor's state lock held). Each graph's mutex is held only while
// its modules are listed, never while a module's own operation runs.

[[nodiscard]] juce::ValueTree writeInstanceStateTree (Loomwork::Graph& graph);

// Resets every module's instance state, then gives each record whose module still exists (same
// identity, same type) its saved state. `tree` may be invalid: then every module is just reset.
void restoreInstanceStates (Loomwork::Graph& graph, const juce::ValueTree& tree);

// `hostValues` is a copy of the host parameters' state tree; it is changed in place and adopted.
[[nodiscard]] juce::ValueTree writeHostAutomationTree (Loomwork::Graph& graph, juce::ValueTree hostValues);

// The host parameters' state stored in a "hostAutomation" tree, or an invalid tree when it holds none.
[[nodiscard]] juce::ValueTree storedHostValues (const juce::ValueTree& hostAutomation);

// Takes every slot from the graph's automation sources, then gives each saved binding's slot back
// to the source with that identity. Both happen quietly (no edit is recorded).
void restoreAutomationSlots (Loomwork::Graph& graph, const juce::ValueTree& hostAutomation);

} // namespace Quorvane::Nimbrel::Plugin
