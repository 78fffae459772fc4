// The canvas's side of its pointer controller: what the controller reads of the last frame's ImGui
// state and of the canvas's own areas, and the canvas services it acts through.

#include "ui/canvas/ImGuiGraphCanvasComponent.h"

#include "ui/components/HostNodeComponent.h"
#include "ui/components/IInlineNodeEditor.h"

namespace Quorvane::Nimbrel::UI
{

void ImGuiGraphCanvasComponent::installPointerHooks()
{
    auto& hooks = pointerInput.getHooks();

    hooks.describeUiRegions = [this] (PointerRegions& regions)
    {
        regions.imguiPopupOpen = imguiPopupOpen.load();
        regions.imguiItemActive = imguiItemActive.load();
        regions.imguiWantsInput = imguiWantsInput.load();
        if (imguiPopupBounds.hasArea())
            regions.openPopups = imguiPopupBounds;
        // The caller holds the model lock, which guards the dialog slot.
        regions.dialogOpen = dialogs.isDialogPending();
        if (const auto bar = getSubmoduleBreadcrumbBounds(); bar.hasArea())
            regions.navigationBar = bar;
        // Where the inspector, the module browser and the dock were drawn in the last frame.
        const auto windows = getOverlayWindowRects();
        if (windows.inspector.hasArea())
            regions.inspector = windows.inspector;
        if (windows.moduleBrowser.hasArea())
            regions.moduleBrowser = windows.moduleBrowser;
        if (windows.moduleDock.hasArea())
            regions.moduleDock = windows.moduleDock;
        if (windows.panicMuteBanner.hasArea())
            regions.panicMuteBanner = windows.panicMuteBanner;
        if (windows.dspOffBanner.hasArea())
            regions.dspOffBanner = windows.dspOffBanner;
        // While the automation manager is open its window has the pointer's presses.
        regions.automationManagerOpen = automationManager.isOpen();
        if (const auto manager = automationManager.getWindowRect(); manager.hasArea())
            regions.automationWindow = manager;
    };

    hooks.isModuleBrowserOpen = [this] { return isModuleBrowserOpen(); };
    hooks.closeModuleBrowser = [this] { closeModuleBrowser(); };
    hooks.openNodeContextMenu = [this] (NodeComponent& node, juce::Point<float> viewPoint, juce::Point<float>)
    { openNodeContextMenuAt (&node, viewPoint); };
    hooks.openCanvasContextMenu = [this] (juce::Point<float> viewPoint, juce::Point<float>) { openCanvasContextMenuAt (viewPoint); };
    hooks.releaseModuleDockDrag = [this] (juce::Point<float> viewPoint)
    {
        return isModuleDockDragActive() && dropDockModule (viewPoint);
    };
    hooks.inspectorRequested = [this] (NodeComponent& node, const std::string&) { showInspector (&node); };

    hooks.setImGuiButtons = [this] (bool left, bool right, bool middle)
    {
        const bool held[] = { left, right, middle };
        for (int button = 0; button < 3; ++button)
        {
            if (held[button])
                inputLatch.pressButton (button, pressIsDoubleClick);
            else
                inputLatch.releaseButton (button);
        }
    };

    hooks.pressTakenByGraph = [this]
    {
        // The key routing must not find the field focused before the next frame has let it go
        // (Ctrl+P right after the click).
        moduleDock.searchFocused = false;
        imguiWantsTextInput = false;
        imguiWantsKeyboard = false;
        dropImGuiKeyboardFocus = true;
    };

    // A module face that has a right-click menu of its own keeps the right click.
    hooks.editorHandlesContextClick = [] (const NodeComponent& node)
    {
        const auto* host = dynamic_cast<const HostNodeComponent*> (&node);
        const auto* face = host != nullptr ? dynamic_cast<const IInlineNodeEditor*> (host->getEditor()) : nullptr;
        return face != nullptr && face->handlesContextClick();
    };
    hooks.flushPendingParameterEdit = [this] { flushPendingParameterEdit(); };
    hooks.grabKeyboardFocus = [this]
    {
        if (isShowing())
            grabKeyboardFocus();
    };
    hooks.setMouseCursor = [this] (juce::MouseCursor::StandardCursorType cursor) { setMouseCursor (cursor); };
    hooks.showDialog = [this] (GraphDialogModel model) { setPendingDialog (std::move (model), {}, {}); };
    hooks.repaint = [this] { openGLContext.triggerRepaint(); };
}

} // namespace Quorvane::Nimbrel::UI
