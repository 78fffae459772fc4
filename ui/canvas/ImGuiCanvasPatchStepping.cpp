// The top bar's previous and next patch: they step through the preset library with the preset
// browser's model, and load as the browser does (asking first over a changed structure).

#include "ui/canvas/ImGuiGraphCanvasComponent.h"

#include "documents/PatchDocument.h"
#include "ui/canvas/PresetBrowserRules.h"

#include <algorithm>

namespace Quorvane::Nimbrel::UI
{

namespace
{
    // The index publishes new passes rarely; the buttons' state is checked four times a second.
    constexpr int patchSteppingEveryTicks = 15;

    bool isSteppablePatch (const Presets::PresetRecord& record)
    {
        return record.kind != Presets::PresetKind::Submodule && presetBrowserCanLoad (record);
    }
} // namespace

void ImGuiGraphCanvasComponent::refreshPatchStepping()
{
    // The model starts reading the library: only for a canvas that is drawn.
    if (! attached || patchSteppingTicks++ % patchSteppingEveryTicks != 0)
        return;

    ensurePresetBrowserModel();
    // The frames read the model under the model lock. Whether a preset can be loaded looks for its
    // file, which is done here, on the message thread, and only when the index published a new pass.
    const juce::ScopedLock lock (graphView.getModelLock());
    presetBrowserModel->refreshSnapshot();
    if (! presetBrowserModel->hasSnapshot() || presetBrowserModel->generation() == loadableCheckedGeneration)
        return;

    loadableCheckedGeneration = presetBrowserModel->generation();
    const auto& records = presetBrowserModel->presets();
    anyPresetLoadable = std::any_of (records.begin(), records.end(), isSteppablePatch);
}

void ImGuiGraphCanvasComponent::stepPatch (int direction)
{
    if (presetBrowserModel == nullptr)
        return;

    std::optional<Presets::PresetRecord> record;
    {
        const juce::ScopedLock lock (graphView.getModelLock());
        const auto* document = graphView.getPatchDocument();
        const auto patchId = document != nullptr ? document->metadata.patchId.trim().toStdString() : std::string();
        const auto title = graphView.getPatchTitle().trim().toStdString();
        // The model remembers the preset it stepped to, so the next step goes on from there.
        record = direction < 0 ? presetBrowserModel->previousPreset (patchId, title)
                               : presetBrowserModel->nextPreset (patchId, title);
    }

    if (record.has_value())
        requestPresetBrowserLoad (*record);
}

} // namespace Quorvane::Nimbrel::UI
