#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <cstddef>
#include <string>
#include <vector>

namespace Quorvane::Loomwork { class NodeProcessor; }

namespace Quorvane::Nimbrel::UI
{

class GraphViewComponent;
class InlineFaceHost;
class NodeComponent;

// How a module editor panel turns a user's change into a graph edit: it applies the value itself,
// then hands the change to the graph view that shows its node. Message thread unless stated.

// The node component that holds `from` (itself or its nearest such ancestor) and the graph view
// that holds that node; nulls where there is none.
struct EditorPlacement
{
    NodeComponent* node = nullptr;
    GraphViewComponent* view = nullptr;
};
[[nodiscard]] EditorPlacement findEditorPlacement (juce::Component* from);

// Hands one parameter change, made by a panel inside a node inside a graph view, to that view as
// the values before and after it. Outside a view nothing more happens: the module keeps the value
// the panel already applied. Returns whether a view took the change.
bool submitEditorParameterChange (juce::Component* from, const std::string& parameterKey,
                                  const juce::var& before, const juce::var& after);

// The non-empty keys among `keys`, in their order; null entries are skipped.
[[nodiscard]] std::vector<std::string> collectParameterKeys (const char* const* keys, std::size_t count);

// Restores the listed parameters of `processor` through the view's parameter hook (the active
// variant's value, else the base state's). True exactly when something was restored; false for a
// null processor, no view, no hook, or no key that names a parameter. The first form finds the
// view from a component; the second is given it (an inline face, on the canvas's render thread).
bool runParameterHookFromComponent (juce::Component* from, Loomwork::NodeProcessor* processor,
                                    const char* const* keys, std::size_t count);
bool runParameterHookInView (InlineFaceHost* view, Loomwork::NodeProcessor* processor,
                             const char* const* keys, std::size_t count);

} // namespace Quorvane::Nimbrel::UI
