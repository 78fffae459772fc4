#include "ui/canvas/ImGuiGraphCanvasComponent.h"

#include "ui/canvas/CanvasFrameRules.h"

namespace Quorvane::Nimbrel::UI
{

namespace
{
    constexpr juce::uint32 automationFailureToastMs = 2600;
} // namespace

void ImGuiGraphCanvasComponent::showAutomationManager()
{
    // The window takes the pointer and the keys from here on: a gesture under way ends as
    // cancelled, and the module browser gives way.
    pointerInput.cancelPointerInteraction();
    closeModuleBrowser();

    bool listed = false;
    {
        // The frames read the rows under the model lock.
        const juce::ScopedLock modelLock (graphView.getModelLock());
        listed = automationManager.show (graphView.getActiveGraph());
    }

    if (! listed)
        showStatusToast (ImGuiAutomationManager::listFailedText, juce::Time::getMillisecondCounter() + automationFailureToastMs,
                         toastDefaultScale);
    openGLContext.triggerRepaint();
}

void ImGuiGraphCanvasComponent::closeAutomationManager()
{
    const juce::ScopedLock modelLock (graphView.getModelLock());
    automationManager.close();
}

bool ImGuiGraphCanvasComponent::isAutomationManagerVisible() const
{
    const juce::ScopedLock modelLock (graphView.getModelLock());
    return automationManager.isOpen() && automationManager.isWindowVisible();
}

void ImGuiGraphCanvasComponent::drawAutomationManager()
{
    // The confirmed bulk actions run on the message thread; they rebuild the rows the frames read,
    // so they hold the model lock as they do.
    const auto confirm = [this] (const juce::String& title, const juce::String& message, const juce::String& confirmText,
                                 const juce::String& cancelText, std::function<void()> action)
    {
        dialogs.requestConfirmationDialog (title, message, confirmText, cancelText, [this, action = std::move (action)]
        {
            const juce::ScopedLock modelLock (graphView.getModelLock());
            action();
        });
    };
    // Failures on the render thread and on the message thread alike: the toast has its own lock.
    const auto failure = [this] (const juce::String& text)
    {
        showStatusToast (text, juce::Time::getMillisecondCounter() + automationFailureToastMs, toastDefaultScale);
    };

    // The learn reaches the processor through the message thread (the bridge posts and polls).
    automationManager.draw (graphView.getActiveGraph(), confirm, midiLearnBridge.makeCallbacks(), failure);
}

} // namespace Quorvane::Nimbrel::UI
