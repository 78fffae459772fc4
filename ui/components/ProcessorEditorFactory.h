#pragma once

#include "ui/components/GraphViewTheme.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <cstdint>

namespace Quorvane::Loomwork { class NodeProcessor; }

namespace Quorvane::Nimbrel::UI
{

// The rows of the editor table, in the order they are tried: the first whose module class the
// processor is (or derives from) decides. A switch knob is tested before the macro knob family
// it belongs to, so that it gets its own panel.
enum class ProcessorEditorRow : std::int32_t
{
    audioInput,
    audioOutput,
    pdPatch,
    knob,
    switchKnob,
    macroKnob,
    curveControl,
    binaryControlMath,
    tempoSelector,
    textSelector,
    submodule,
    moduleOwnEditor   // no row matched: the module's own editor, if any
};

[[nodiscard]] ProcessorEditorRow findProcessorEditorRow (const Loomwork::NodeProcessor& processor);

// The editor a host node shows for a module: the panel of its row, or, for a row whose panel this
// build lacks and for every other module, the module's own editor. Null when there is none. The
// caller owns the result. Message thread.
[[nodiscard]] juce::Component* createProcessorEditor (Loomwork::NodeProcessor& processor, const GraphViewTheme& theme);

} // namespace Quorvane::Nimbrel::UI
