#pragma once

#include <juce_core/juce_core.h>

namespace Quorvane::Loomwork { class Graph; }

namespace Quorvane::Nimbrel::Plugin
{

// Whether a graph and every graph nested in it can be saved and read back as it is. A saved patch
// names each cable's ends by module name and pin, so a module without a usable name, two modules
// of one name, order lists that do not match the graph, or a cable whose ends cannot be named
// would load back as a different patch. On refusal `message` says which scope ("Patch / Bus")
// and what is wrong; scopes are checked outer first, modules before cables, and the first fault
// wins. Each graph's mutex is held only while that graph is checked. Message thread.
[[nodiscard]] bool validatePatchForSave (const Loomwork::Graph* graph, const juce::String& scopePath, juce::String& message);

} // namespace Quorvane::Nimbrel::Plugin
