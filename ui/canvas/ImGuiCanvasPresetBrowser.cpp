// The canvas's preset browser: opening it, drawing it in the frame, loading from it and leaving it.

#include "ui/canvas/ImGuiGraphCanvasComponent.h"

#include "presets/PresetLibraryIndex.h"
#include "ui/canvas/CanvasFrameRules.h"
#include "ui/canvas/PresetBrowserRules.h"

#include <imgui.h>

namespace Quorvane::Nimbrel::UI
{

void ImGuiGraphCanvasComponent::setPresetIndex (std::shared_ptr<Presets::PresetIndexSource> index)
{
    auto model = std::make_unique<Presets::PresetBrowserModel> (std::move (index));
    const juce::ScopedLock lock (graphView.getModelLock());
    presetBrowserModel = std::move (model);
    presetBrowser.model = presetBrowserModel.get();
}

void ImGuiGraphCanvasComponent::ensurePresetBrowserModel()
{
    if (presetBrowserModel != nullptr)
        return;
    // Made here, on the message thread: the model starts the index's thread.
    setPresetIndex (Presets::getSharedPresetLibraryIndex());
}

void ImGuiGraphCanvasComponent::openPresetBrowser()
{
    // The browser fills the canvas: a gesture under way ends as cancelled, the module browser and
    // the automation manager close, and a MIDI learn in progress with it.
    pointerInput.cancelPointerInteraction();
    closeModuleBrowser();
    closeAutomationManager();

    postWhileAlive ([this]
    {
        ensurePresetBrowserModel();
        {
            const juce::ScopedLock lock (graphView.getModelLock());
            presetBrowser.markOpened();
        }
        // Remembers the mode to go back to, starts indexing and switches to the browser.
        graphView.enterPresetBrowser (*presetBrowserModel);
        openGLContext.triggerRepaint();
    });
}

void ImGuiGraphCanvasComponent::closePresetBrowser()
{
    postWhileAlive ([this]
    {
        EditorViewMode mode = EditorViewMode::editGraph;
        {
            const juce::ScopedLock lock (graphView.getModelLock());
            presetBrowser.markClosed();
            mode = presetBrowserReturnViewMode (graphView.getPresetBrowserReturnMode(), graphView.getFrontPanel());
        }
        graphView.setFrontPanelViewMode (mode);
    });
}

void ImGuiGraphCanvasComponent::requestPresetBrowserLoad (const Presets::PresetRecord& record)
{
    // The view's hooks are the message thread's: the structure check is made there too.
    postWhileAlive ([this, record]
    {
        if (record.kind != Presets::PresetKind::Submodule && graphView.isPatchStructurallyModified())
        {
            setPendingDialog (discardChangesBeforeLoadDialog(), runOnAccept ([weak = weakThis, record]
                              {
                                  if (weak != nullptr)
                                      weak->performPresetBrowserLoad (record);
                              }), {});
            return;
        }
        performPresetBrowserLoad (record);
    });
}

void ImGuiGraphCanvasComponent::performPresetBrowserLoad (const Presets::PresetRecord& record)
{
    if (graphView.loadPresetRecord (record))
        markGraphLoaded();
}

void ImGuiGraphCanvasComponent::drawPresetBrowserPlace()
{
    if (presetBrowserModel == nullptr)
        return;   // the timer makes the model on the message thread

    if (! presetBrowser.open)
    {
        // Found in the browser's view mode without having opened it (a restored session).
        presetBrowser.markOpened();
        postWhileAlive ([this] { presetBrowserModel->ensureIndexing(); });
    }
    if (! presetBrowser.requestRescan)
        presetBrowser.requestRescan = [this]
        {
            // A new pass is started from the message thread; the frames see it in the snapshot.
            postWhileAlive ([this]
            {
                const juce::ScopedLock lock (graphView.getModelLock());
                presetBrowserModel->rescan();
            });
        };

    if (! presetBrowser.reportCannotLoad)
        presetBrowser.reportCannotLoad = [this] (const std::string& text)
        {
            // The toast has a lock of its own, which any thread may take.
            showStatusToast (juce::String::fromUTF8 (text.c_str()),
                             juce::Time::getMillisecondCounter() + static_cast<juce::uint32> (presetBrowserNoticeMilliseconds),
                             toastDefaultScale);
        };

    presetBrowserModel->refreshSnapshot();
    presetBrowser.italicFont = italicFont;

    const auto area = graphView.computeLayoutRegions().graphArea;
    if (area.isEmpty())
        return;

    presetBrowser.contentRect = { area.getX(), area.getY(), area.getWidth(), area.getHeight() };
    presetBrowser.laidOut = true;
    ImGui::SetCursorScreenPos ({ area.getX(), area.getY() });
    ImGui::PushStyleVar (ImGuiStyleVar_WindowPadding, { 10.0f, 10.0f });
    ImGui::PushStyleColor (ImGuiCol_ChildBg, IM_COL32 (16, 20, 26, 245));
    if (ImGui::BeginChild ("PresetBrowserView##NimbrelPresetBrowser", { area.getWidth(), area.getHeight() }, false,
                           ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoScrollWithMouse | ImGuiWindowFlags_AlwaysUseWindowPadding))
    {
        presetBrowser.draw ([this] (const Presets::PresetRecord& record) { requestPresetBrowserLoad (record); },
                            [this] { closePresetBrowser(); });
    }
    ImGui::EndChild();
    ImGui::PopStyleColor();
    ImGui::PopStyleVar();
}

} // namespace Quorvane::Nimbrel::UI
