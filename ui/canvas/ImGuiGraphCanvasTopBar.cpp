#include "ui/canvas/ImGuiGraphCanvasComponent.h"

#include "documents/PatchDocument.h"
#include "ui/canvas/CanvasPanicMuteBanner.h"
#include "ui/canvas/CanvasTopBarMenus.h"
#include "ui/canvas/FrontPanelWidgets.h"
#include "ui/canvas/VariantAndPatchRules.h"
#include "ui/components/KnobRules.h"
#include "ui/graph_view/PanicMuteNotice.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_opengl/juce_opengl.h>

namespace Quorvane::Nimbrel::UI
{

namespace
{
    // Whether the active variant differs from what it stores compares the whole graph: asked
    // every tenth timer tick (six times a second), every tick for the rest.
    constexpr int variantModifiedEveryTicks = 10;
} // namespace

void ImGuiGraphCanvasComponent::setUpTopBar()
{
    topBar.setPoster (postWhileAlive);

    // Message thread only: the popup's posted choices and the dialogs' outcomes arrive there, and
    // only while the canvas exists.
    variantServices.host = &graphView;
    variantServices.showDialog = [this] (GraphDialogModel model, GraphDialogResultCallback onResult)
    {
        setPendingDialog (std::move (model), std::move (onResult), {});
    };
    variantServices.confirm = [this] (const juce::String& title, const juce::String& message, const juce::String& confirmText,
                                      const juce::String& cancelText, std::function<void()> onConfirm)
    {
        requestConfirmationDialog (title, message, confirmText, cancelText, std::move (onConfirm));
    };
    variantServices.showFailure = [this] (const juce::String& text)
    {
        showStatusToast (text, juce::Time::getMillisecondCounter() + static_cast<juce::uint32> (variantToastMilliseconds),
                         variantToastScale);
    };
}

void ImGuiGraphCanvasComponent::refreshTopBarStatus()
{
    std::optional<bool> knownModified;
    {
        const juce::ScopedLock lock (topBarStatusLock);
        if (topBarStatusTicks++ % variantModifiedEveryTicks != 0)
            knownModified = topBarStatus.activeVariantModified;
    }

    auto status = readTopBarStatus (graphView, knownModified);
    const juce::ScopedLock lock (topBarStatusLock);
    topBarStatus = std::move (status);
}

void ImGuiGraphCanvasComponent::queueGraphCommand (int commandId, juce::Point<float> graphPosition)
{
    // The view performs its commands on the message thread, after the frame.
    deferredRequests.requestGraphContextAction (commandId, graphPosition);
}

void ImGuiGraphCanvasComponent::drawTopBar()
{
    TopBarStatus status;
    {
        const juce::ScopedLock lock (topBarStatusLock);
        status = topBarStatus;
    }

    TopBarFrame frame { graphView, status };
    frame.icons.reserve (iconTextures.size());
    for (const auto& texture : iconTextures)
        frame.icons.push_back (texture != nullptr ? reinterpret_cast<ImTextureID> (static_cast<std::intptr_t> (texture->getTextureID()))
                                                  : nullptr);
    frame.idSuffix = std::to_string (reinterpret_cast<std::uintptr_t> (this));
    frame.fineTuningFactor = knobInteractionSettings().fineTuningFactor.load();
    frame.linearKnobDrag = knobInteractionSettings().linearKnobDrag.load();

    frame.queueGraphCommand = [this] (int commandId, juce::Point<float> graphPosition) { queueGraphCommand (commandId, graphPosition); };
    frame.setModuleDockVisible = [this] (bool visible)
    {
        if (! visible)
        {
            postWhileAlive ([this] { graphView.setModuleDockVisible (false); });
            return;
        }
        // The dock opens over the middle of the graph area (of the canvas when that has no room).
        const auto area = graphView.computeLayoutRegions().graphArea;
        const auto size = frameSize.load();
        const auto centre = area.getWidth() > 0.0f && area.getHeight() > 0.0f
                                ? area.getCentre()
                                : juce::Point<float> (static_cast<float> (size.width) * 0.5f, static_cast<float> (size.height) * 0.5f);
        deferredRequests.requestModuleDockOpen (false, centre, graphView.viewToGraph (centre));
    };
    frame.setMixFrozen = [this] (bool frozen) { postWhileAlive ([this, frozen] { graphView.requestPluginMixFrozen (frozen); }); };
    frame.openPresetBrowser = [this] { postWhileAlive ([this] { openPresetBrowser(); }); };
    frame.setViewMode = [this] (EditorViewMode mode) { postWhileAlive ([this, mode] { graphView.setFrontPanelViewMode (mode); }); };
    frame.selectVariant = [this] (const juce::String& name) { postWhileAlive ([this, name] { graphView.selectVariantNamed (name); }); };
    // The previous and next patch step with the preset browser's model on the message thread;
    // while no preset can be loaded (or the model is not there yet) the two buttons are disabled.
    if (anyPresetLoadable.load())
        frame.stepPatch = [this] (int direction) { postWhileAlive ([this, direction] { stepPatch (direction); }); };
    frame.drawActionMenus = [this, &status] { drawActionMenus (status); };
    frame.drawVariantPopup = [this, &status] { drawVariantPopupContents (status, postWhileAlive, variantServices); };
    // From the copy the message thread made: the document is written there, not under the model lock.
    frame.preparePatchInformationPopup = [this, &status]
    { patchInformation.prepare (status.hasDocument ? &status.metadata : nullptr); };
    frame.drawPatchInformation = [this, &status]
    {
        patchInformation.draw (graphView.getTheme(), status.hasDocument,
                               [this] (Serialization::PatchMetadata metadata)
                               {
                                   postWhileAlive ([this, metadata = std::move (metadata)] { graphView.setPatchMetadata (metadata); });
                               });
    };

    topBar.draw (frame);
}

void ImGuiGraphCanvasComponent::drawPanicMuteBanner()
{
    panicMuteBannerRect = {};
    dspOffBannerRect = {};
    bool muted = false;
    {
        const juce::ScopedLock lock (topBarStatusLock);
        muted = topBarStatus.graphActions[static_cast<std::size_t> (panicMuteAction)].ticked;
    }
    // DSP switched off (the top bar's button, the Menu or the host) leaves the output dry with no
    // other sign than the button's tint: the card says so wherever the user is.
    auto* killDsp = graphView.getPluginParameter (GraphCanvasHost::PluginParameter::killDsp);
    const bool dspOff = killDsp != nullptr && killDsp->getValue() >= 0.5f;
    if (! muted && ! dspOff)
        return;

    // Below the submodule breadcrumb where that is shown, which it would otherwise hide.
    const auto graphArea = graphView.computeLayoutRegions().graphArea;
    CanvasRect area { graphArea.getX(), graphArea.getY(), graphArea.getWidth(), graphArea.getHeight() };
    if (const auto crumb = getSubmoduleBreadcrumbBounds(); crumb.hasArea() && crumb.bottom() > area.y && crumb.bottom() < area.bottom())
        area = { area.x, crumb.bottom(), area.width, area.bottom() - crumb.bottom() };

    const auto idSuffix = std::to_string (reinterpret_cast<std::uintptr_t> (this));
    if (muted)
    {
        const auto drawn = UI::drawPanicMuteBanner (area, graphView.getTheme(), idSuffix);
        panicMuteBannerRect = drawn.card;
        if (drawn.unmutePressed)
            postWhileAlive ([this] { graphView.requestPanicMuteOutput (false); });
        // The DSP card goes below this one, with the cards' own gap between them.
        if (drawn.card.hasArea())
            area = { area.x, drawn.card.bottom() - 2.0f, area.width, std::max (0.0f, area.bottom() - drawn.card.bottom() + 2.0f) };
    }

    if (dspOff)
    {
        const auto drawn = UI::drawOutputNoticeBanner (area, graphView.getTheme(), idSuffix,
                                                       { PanicMuteNotice::dspOffText, PanicMuteNotice::dspOnText,
                                                         "Enable DSP processing", "##dsp-off-banner" });
        dspOffBannerRect = drawn.card;
        if (drawn.unmutePressed)
            topBar.setParameterInOneGesture (killDsp, 0.0f);
    }
}

void ImGuiGraphCanvasComponent::drawActionMenus (const TopBarStatus& status)
{
    auto* frontPanel = graphView.getFrontPanel();
    TopBarMenuInput input;
    input.editGraphView = graphView.getViewMode() == EditorViewMode::editGraph;
    input.status = &status;
    // The editor installs its variant hooks together: the selector stands for them all.
    input.hasVariantHooks = status.hasVariantSelector;
    input.canRevertVariant = status.hasVariantSelector;
    input.moduleDockVisible = graphView.isModuleDockVisible();
    input.frontPanelPages = graphView.collectFrontPanelMenuEntries();
    input.hasFrontPanel = frontPanel != nullptr;
    input.canAddFrontPanelWidgets = frontPanel != nullptr;
    input.graphSnapping = frontPanel != nullptr && frontPanel->snap.graphEnabled;
    input.selectedNodeCount = static_cast<int> (graphView.getSelectedNodeComponents().size());

    const auto menuButton = topBar.getLastLayout().menuButton;
    const juce::Point<float> menuCentre { menuButton.x + menuButton.width * 0.5f, menuButton.y + menuButton.height * 0.5f };
    TopBarMenuFrame menus { graphView, frontPanelEdit, graphView.viewToGraph (menuCentre) };
    menus.queueGraphCommand = [this] (int commandId, juce::Point<float> graphPosition) { queueGraphCommand (commandId, graphPosition); };
    menus.hideModuleDock = [this] { requestModuleDockVisibility (false, false); };
    menus.openModuleDock = [this] (juce::Point<float> viewPosition, juce::Point<float> graphPosition)
    { deferredRequests.requestModuleDockOpen (false, viewPosition, graphPosition); };
    menus.openModuleBrowser = [this] (juce::Point<float> viewPosition, juce::Point<float> graphPosition)
    { deferredRequests.requestModuleBrowserOpen (viewPosition, graphPosition); };
    // The variant store is the message thread's.
    menus.revertVariant = [this] { postWhileAlive ([this] { graphView.revertToStoredVariant(); }); };
    menus.addFrontPanelWidget = [this] (int widgetKind)
    { addFrontPanelWidgetAndSelect (graphView, frontPanelSelection, static_cast<Serialization::FrontPanelItemKind> (widgetKind)); };
    menus.drawVariantsContent = [this, &status] { drawVariantPopupContents (status, postWhileAlive, variantServices); };
    drawTopBarMenus (buildTopBarMenu (input), menus);
}

} // namespace Quorvane::Nimbrel::UI
