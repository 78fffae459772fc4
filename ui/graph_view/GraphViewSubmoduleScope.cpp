/*
 * Passes a request to open a submodule to the editor's hook, first moving it to the message thread
 * if it arrives on another one.
 */
#include "ui/graph_view/GraphViewComponent.h"

#include "processors/nested/SubmoduleProcessor.h"

namespace Quorvane::Nimbrel::UI
{

void GraphViewComponent::openSubmoduleEditor (Processors::SubmoduleProcessor& module)
{
    if (auto* manager = juce::MessageManager::getInstanceWithoutCreating(); manager != nullptr && ! manager->isThisTheMessageThread())
    {
        // Held weakly, so the queued call keeps neither module nor view alive; if either has gone,
        // nothing opens.
        auto weakModule = std::weak_ptr<Loomwork::NodeProcessor> (module.weak_from_this());
        juce::MessageManager::callAsync ([safeView = juce::Component::SafePointer<juce::Component> (this), weakModule]
        {
            auto* view = dynamic_cast<GraphViewComponent*> (safeView.getComponent());
            const auto owned = std::dynamic_pointer_cast<Processors::SubmoduleProcessor> (weakModule.lock());
            if (view != nullptr && owned != nullptr)
                view->openSubmoduleEditor (*owned);
        });
        return;
    }

    if (hooks.onOpenSubmodule)
        hooks.onOpenSubmodule (module);
}

} // namespace Quorvane::Nimbrel::UI
