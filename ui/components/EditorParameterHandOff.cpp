#include "ui/components/EditorParameterHandOff.h"

#include "engine/NodeProcessor.h"
#include "ui/components/InlineFaceHost.h"
#include "ui/components/NodeComponent.h"
#include "ui/graph_view/GraphViewComponent.h"

#include <algorithm>

namespace Quorvane::Nimbrel::UI
{

EditorPlacement findEditorPlacement (juce::Component* from)
{
    EditorPlacement placement;
    for (auto* component = from; component != nullptr; component = component->getParentComponent())
        if ((placement.node = dynamic_cast<NodeComponent*> (component)) != nullptr)
            break;
    if (placement.node == nullptr)
        return placement;
    for (auto* component = placement.node->getParentComponent(); component != nullptr; component = component->getParentComponent())
        if ((placement.view = dynamic_cast<GraphViewComponent*> (component)) != nullptr)
            break;
    return placement;
}

bool submitEditorParameterChange (juce::Component* from, const std::string& parameterKey,
                                  const juce::var& before, const juce::var& after)
{
    const auto placement = findEditorPlacement (from);
    if (placement.node == nullptr || placement.view == nullptr)
        return false;
    // The panel has already applied the value: the view records it as one undoable edit whose
    // first perform changes nothing, and undo and redo do not reveal it in the inspector.
    placement.view->submitNodeParameterChange (placement.node, parameterKey, before, after, false);
    return true;
}

std::vector<std::string> collectParameterKeys (const char* const* keys, std::size_t count)
{
    std::vector<std::string> collected;
    if (keys == nullptr)
        return collected;
    for (std::size_t i = 0; i < count; ++i)
        if (keys[i] != nullptr && keys[i][0] != '\0')
            collected.emplace_back (keys[i]);
    return collected;
}

bool runParameterHookInView (InlineFaceHost* view, Loomwork::NodeProcessor* processor,
                             const char* const* keys, std::size_t count)
{
    // Without the editor's hook the view answers false and restores nothing.
    if (processor == nullptr || view == nullptr)
        return false;
    const auto collected = collectParameterKeys (keys, count);
    const bool namesAParameter = std::any_of (collected.begin(), collected.end(), [processor] (const auto& key)
    {
        return processor->findParameter (key) != nullptr;
    });
    // Whatever the hook restores is recorded as one undoable edit.
    return namesAParameter && view->runParameterHookUndoable (processor, collected);
}

bool runParameterHookFromComponent (juce::Component* from, Loomwork::NodeProcessor* processor,
                                    const char* const* keys, std::size_t count)
{
    if (processor == nullptr)
        return false;
    return runParameterHookInView (findEditorPlacement (from).view, processor, keys, count);
}

} // namespace Quorvane::Nimbrel::UI
