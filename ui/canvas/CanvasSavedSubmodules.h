#pragma once

#include "presets/PresetBrowserModel.h"
#include "ui/canvas/GraphCanvasHost.h"
#include "ui/canvas/ModuleList.h"

namespace Quorvane::Nimbrel::UI
{

// What the module browser and the dock list: the catalogue as the view offers it, and the saved
// submodules of the preset library from the canvas's preset model (the one the preset browser
// reads), where the view can make a module of one. Render thread, inside the frame (model lock
// held): the model's snapshot is refreshed here, and the list built from the result must be
// dropped before the snapshot can change. A null model (not made yet) offers no saved submodule.
[[nodiscard]] ModuleListSources moduleListSourcesWithSavedSubmodules (GraphCanvasHost& view,
                                                                      Presets::PresetBrowserModel* model);
// The same with the catalogue's part given (moduleListSourcesRefusing, from the message thread's
// copy of what the shown scope refuses), so that the frame does not ask the view's filter.
[[nodiscard]] ModuleListSources moduleListSourcesWithSavedSubmodules (GraphCanvasHost& view, Presets::PresetBrowserModel* model,
                                                                      ModuleListSources catalogueSources);

// Whether the lists should say "Indexing saved submodules...": the view takes saved submodules
// and the library has not been read whole yet (no model, no snapshot, or a pass under way).
[[nodiscard]] bool isIndexingSavedSubmodules (const GraphCanvasHost& view, const Presets::PresetBrowserModel* model);

} // namespace Quorvane::Nimbrel::UI
