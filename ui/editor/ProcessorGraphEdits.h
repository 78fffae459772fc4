#pragma once

// How the editor's graph edits reach the processor's undo histories. The processor knows nothing
// of views and actions: the editor layer installs the recorder it calls, which wraps each action
// for the history of its kind, and reacts to every applied step by updating the processor and the
// shown view's editor records. Message thread only.

#include "plugin/AudioPluginAudioProcessor.h"

namespace Quorvane::Nimbrel::Plugin
{

// Sets the processor's graph-edit recorder (once is enough; a second install replaces the first
// with the same). The editor window installs it when it is built.
void installGraphEditRecording (AudioPluginAudioProcessor& processor);

// The reaction to every applied graph edit: structure marks the patch modified, refreshes the
// variant tracking and compiles again; a parameter edit brings the host state up to date;
// hidden-parameter edits are only counted; front-panel edits are left to the editor. Then the
// positions and editor state of the modules shown follow into their records.
void handleGraphEditStateChange (AudioPluginAudioProcessor& processor, UI::GraphViewComponent& view,
                                 const UI::GraphEditStateChange& change);

} // namespace Quorvane::Nimbrel::Plugin
