#pragma once

#include "ui/components/IInlineNodeEditor.h"

#include <cstdint>
#include <string>

namespace Quorvane::Loomwork { class NodeProcessor; }

namespace Quorvane::Nimbrel::UI
{

// How an inline face changes a parameter from the canvas's render thread, inside a frame that
// holds the graph view's model lock. The change is first reported to the canvas (context
// `canvas`), which folds one gesture's changes of one parameter into one undo step and frames
// them in a host gesture where the module has one; then the value is written, which the audio
// thread reads at once; then the module and the graph's listeners hear of it on the message
// thread, since the render thread never calls a listener. A module deleted before that message
// arrives is skipped. `mayStart` is false for a change that may only extend the edit already
// under way. Each returns whether the value changed; a missing parameter changes nothing.
bool setInlineFloat (const InlineEditorContext& context, Loomwork::NodeProcessor& module, const std::string& key,
                     float value, bool mayStart);
bool setInlineInt (const InlineEditorContext& context, Loomwork::NodeProcessor& module, const std::string& key,
                   std::int32_t value, bool mayStart);

// Tells `module` and its graph's listeners that its parameter `key` changed as the user's edit:
// at once on the message thread, else posted there (dropped when the module is gone by then).
void dispatchInlineChange (Loomwork::NodeProcessor& module, const std::string& key);

} // namespace Quorvane::Nimbrel::UI
