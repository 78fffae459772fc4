// The canvas's calls that open its context menus and its module browser and dock: message thread.
// Each writes state that the frames read, under the view's model lock, which every frame holds.

#include "ui/canvas/ImGuiGraphCanvasComponent.h"

namespace Quorvane::Nimbrel::UI
{

// Closing the module browser comes first and takes the model lock for itself, so this method's own
// lock covers only the writing of `contextMenu`. The close also lets go of the latched mouse
// buttons, even when no browser was open.
void ImGuiGraphCanvasComponent::openNodeContextMenuAt (NodeComponent* node, juce::Point<float> viewPosition)
{
    closeModuleBrowser();
    const juce::ScopedLock modelLock (graphView.getModelLock());
    openNodeContextMenu (contextMenu, graphView, node, viewPosition);
}

void ImGuiGraphCanvasComponent::openCanvasContextMenuAt (juce::Point<float> viewPosition)
{
    closeModuleBrowser();
    const juce::ScopedLock modelLock (graphView.getModelLock());
    openCanvasContextMenu (contextMenu, graphView, viewPosition);
}

// Unlike the node and canvas menus, this one leaves the module browser and the latched buttons as
// they are.
void ImGuiGraphCanvasComponent::openFrontPanelControlMenuAt (juce::Point<float> viewPosition, const juce::String& itemKey)
{
    const juce::ScopedLock modelLock (graphView.getModelLock());
    openFrontPanelControlMenu (contextMenu, viewPosition, itemKey);
}

//==============================================================================
void ImGuiGraphCanvasComponent::openModuleBrowser (juce::Point<float> viewPosition, juce::Point<float> graphPosition)
{
    const juce::ScopedLock modelLock (graphView.getModelLock());
    // The `UI::` is needed: inside the class the plain name finds only the member, which takes two
    // arguments, and the call would not compile.
    UI::openModuleBrowser (moduleBrowser, viewPosition, graphPosition);
    openGLContext.triggerRepaint();
}

void ImGuiGraphCanvasComponent::openModuleBrowserAtPointerOrCentre()
{
    juce::Point<float> point;
    {
        const juce::ScopedLock modelLock (graphView.getModelLock());
        const auto area = graphView.computeLayoutRegions().graphArea;
        point = moduleBrowserOpeningPoint ({ area.getX(), area.getY(), area.getWidth(), area.getHeight() },
                                           { static_cast<float> (getWidth()), static_cast<float> (getHeight()) },
                                           { pointerX.load(), pointerY.load() });
    }
    // The lock is released by now; `openModuleBrowser` takes it again for its own write.
    openModuleBrowser (point, graphView.viewToGraph (point));
}

// Also runs when the browser is already closed, as the context menus and `openModuleDock` call it
// unasked.
void ImGuiGraphCanvasComponent::closeModuleBrowser()
{
    {
        const juce::ScopedLock modelLock (graphView.getModelLock());
        UI::closeModuleBrowser (moduleBrowser);
    }
    // A button pressed in the browser must not stay held for ImGui once the browser is gone, so
    // every latched button is released, whichever it was.
    for (int button = 0; button < CanvasInputLatch::buttonCount; ++button)
        inputLatch.releaseButton (button);
}

bool ImGuiGraphCanvasComponent::isModuleBrowserOpen() const
{
    const juce::ScopedLock modelLock (graphView.getModelLock());
    return moduleBrowser.open;
}

std::string ImGuiGraphCanvasComponent::getModuleBrowserSearch() const
{
    const juce::ScopedLock modelLock (graphView.getModelLock());
    // The text is copied up to its first null character while the lock is held, so the caller
    // never reads the buffer a frame may be editing.
    return std::string (moduleBrowser.search.data());
}

//==============================================================================
void ImGuiGraphCanvasComponent::openModuleDock (bool clearSearch, juce::Point<float>, juce::Point<float> graphPosition)
{
    closeModuleBrowser();
    {
        const juce::ScopedLock modelLock (graphView.getModelLock());
        UI::openModuleDock (moduleDock, clearSearch, graphPosition);
    }
    // The dock's state is written before the dock is shown, so a frame that first shows it already
    // finds the new graph position. The view is called with this method's lock released.
    graphView.setModuleDockVisible (true);
    openGLContext.triggerRepaint();
}

void ImGuiGraphCanvasComponent::toggleModuleDock()
{
    if (graphView.isModuleDockVisible())
    {
        graphView.setModuleDockVisible (false);
        const juce::ScopedLock modelLock (graphView.getModelLock());
        forgetModuleDockInteraction (moduleDock);
        return;
    }

    juce::Point<float> point;
    {
        const juce::ScopedLock modelLock (graphView.getModelLock());
        const auto area = graphView.computeLayoutRegions().graphArea;
        // Without a graph area the canvas's own middle serves: a canvas of 800 by 600 gives (400,
        // 300).
        point = area.getWidth() > 0.0f && area.getHeight() > 0.0f ? area.getCentre()
                                                                   : juce::Point<float> (getWidth() * 0.5f, getHeight() * 0.5f);
    }
    // Only the graph position has an effect, since `openModuleDock` ignores the view position.
    openModuleDock (false, point, graphView.viewToGraph (point));
}

void ImGuiGraphCanvasComponent::requestModuleDockVisibility (bool visible, bool focus)
{
    // Any thread: the view's layout changes on the message thread.
    postWhileAlive ([this, visible, focus]
    {
        graphView.setModuleDockVisible (visible);
        const juce::ScopedLock modelLock (graphView.getModelLock());
        // Hiding stores false even when `focus` is true, so no focus request waits for the next
        // time the dock is shown.
        moduleDock.focusSearch = visible && focus;
        if (! visible)
            forgetModuleDockInteraction (moduleDock);
    });
}

bool ImGuiGraphCanvasComponent::dropDockModule (juce::Point<float> releasePoint)
{
    const juce::ScopedLock modelLock (graphView.getModelLock());
    return UI::dropDockModule (moduleDock, graphView, deferredRequests, releasePoint);
}

bool ImGuiGraphCanvasComponent::isModuleDockDragActive() const
{
    const juce::ScopedLock modelLock (graphView.getModelLock());
    return moduleDock.dragActive;
}

ImGuiGraphCanvasComponent::OverlayWindowRects ImGuiGraphCanvasComponent::getOverlayWindowRects() const
{
    const juce::ScopedLock modelLock (graphView.getModelLock());
    // The values are matched by position, so their order must follow the struct's members, or
    // `describeUiRegions` would take one window's area for another's. One lock covers all five, so
    // they belong to the same frame.
    return { inspectorState.windowRect, moduleBrowser.rect, moduleDock.rect, panicMuteBannerRect, dspOffBannerRect };
}

} // namespace Quorvane::Nimbrel::UI
