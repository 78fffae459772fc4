// The module browser's and the dock's list: the module catalogue and the saved submodules of the
// preset library, taken from the same model the preset browser reads.

#include "ui/canvas/CanvasSavedSubmodules.h"

#include "ui/canvas/CanvasModuleBrowser.h"

namespace Quorvane::Nimbrel::UI
{

ModuleListSources moduleListSourcesWithSavedSubmodules (GraphCanvasHost& view, Presets::PresetBrowserModel* model)
{
    return moduleListSourcesWithSavedSubmodules (view, model, moduleListSourcesOf (view));
}

ModuleListSources moduleListSourcesWithSavedSubmodules (GraphCanvasHost& view, Presets::PresetBrowserModel* model,
                                                       ModuleListSources catalogueSources)
{
    auto sources = std::move (catalogueSources);
    if (model == nullptr || ! view.canCreateModulesFromSavedRecords())
        return sources;

    model->refreshSnapshot();
    sources.presets = &model->presets();
    return sources;
}

bool isIndexingSavedSubmodules (const GraphCanvasHost& view, const Presets::PresetBrowserModel* model)
{
    if (! view.canCreateModulesFromSavedRecords())
        return false;
    return model == nullptr || ! model->hasSnapshot() || model->indexBusy();
}

} // namespace Quorvane::Nimbrel::UI
