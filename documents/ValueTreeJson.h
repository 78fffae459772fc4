#pragma once

#include <juce_data_structures/juce_data_structures.h>

namespace Quorvane::Nimbrel::Serialization
{

// {"type": tree type, each property in order, "children": [...] when there are children}. A
// property named "type" or "children" overwrites that key.
[[nodiscard]] juce::var valueTreeToJson (const juce::ValueTree& tree);

// The inverse: an object becomes a tree of its "type" text with every other key except
// "children" as a property, and each element of a "children" array as a child. Anything that is
// not an object gives an invalid tree, and so does an object whose "type" is not a usable tree
// type (empty); such children are skipped.
[[nodiscard]] juce::ValueTree jsonToValueTree (const juce::var& value);

} // namespace Quorvane::Nimbrel::Serialization
