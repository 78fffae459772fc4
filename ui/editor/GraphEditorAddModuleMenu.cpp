#include "ui/editor/GraphEditor.h"

#include "engine/NodeNames.h"
#include "presets/ModuleCatalog.h"
#include "processors/ProcessorRegistry.h"

namespace Quorvane::Nimbrel::UI
{

GraphEditor::AddModuleMenu GraphEditor::buildAddModuleMenu()
{
    // A catalogue entry is offered only when a processor of exactly that type can be made and the
    // scope being shown takes it; a category left with nothing to offer shows no header at all, so
    // the menu never has an empty section or two separators in a row.
    AddModuleMenu menu;
    int nextItemId = 1;

    for (const auto& category : getModuleCatalog().categories())
    {
        bool categoryShown = false;
        for (const auto& module : category.modules)
        {
            if (! Processors::isProcessorTypeRegistered (module.className) || ! acceptsModuleType (module.className))
                continue;

            if (! categoryShown)
            {
                if (! menu.items.empty())
                    menu.items.push_back (makeMenuSeparator());
                menu.items.push_back (makeMenuHeader (juce::String (category.name)));
                categoryShown = true;
            }

            GraphPopupMenuItem item;
            item.text = juce::String (module.name.empty() ? module.className : module.name);
            item.id = nextItemId++;
            menu.items.push_back (std::move (item));
            menu.typeNameForItem.emplace (menu.items.back().id, module.className);
        }
    }
    return menu;
}

void GraphEditor::showAddModuleMenu (juce::Point<float> viewPosition)
{
    auto menu = buildAddModuleMenu();
    addModuleMenuTypes = std::move (menu.typeNameForItem);
    // The new module lands where the button was pressed, in the coordinates of the graph shown.
    addModuleGraphPosition = viewToGraph (viewPosition);

    // The overlay belongs to this view and dies with it, so its answer never outlives `this`.
    showPopupMenuOverlay (std::move (menu.items), [this] (int itemId) { createModuleFromMenu (itemId); },
                          viewPosition, addModuleMenuWidth);
}

void GraphEditor::createModuleFromMenu (int itemId)
{
    const auto chosen = addModuleMenuTypes.find (itemId);
    if (chosen == addModuleMenuTypes.end())
        return;

    auto processor = Processors::createProcessor (chosen->second, getActiveGraph());
    if (processor == nullptr)
        return;

    Loomwork::initialiseNewNode (*processor);
    addNodeUndoable (std::move (processor), addModuleGraphPosition);
}

} // namespace Quorvane::Nimbrel::UI
