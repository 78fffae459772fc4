#pragma once

#include "ui/graph_view/GraphViewComponent.h"

#include <functional>
#include <map>
#include <string>

namespace Quorvane::Nimbrel::UI
{

// The graph view of the plug-in's editor window. Every command the view cannot carry out itself
// (files, settings, the processor's switches) reaches the window through `actionHook`, and the
// window answers the menu's tick, enabled and name queries through the other hooks. A right click
// on the background opens the add-module menu of the module catalogue. Message thread.
class GraphEditor : public GraphViewComponent
{
public:
    explicit GraphEditor (Loomwork::Graph* graphToShow);
    ~GraphEditor() override;

    void resized() override;
    void popupMenu (const juce::MouseEvent& event) override;
    bool performGraphAction (int commandId) override;
    [[nodiscard]] bool isGraphActionTicked (int commandId) override;
    [[nodiscard]] bool isGraphActionEnabled (int commandId) override;
    [[nodiscard]] juce::String getGraphActionName (int commandId) override;
    [[nodiscard]] bool acceptsModuleType (const std::string& typeName) override;

    // "Clear Graph": accepting it runs `actionHook` with Clear while this view still exists.
    void showClearGraphConfirmation();

    // The add-module menu at a point of the view, and what choosing item `itemId` of it does.
    void showAddModuleMenu (juce::Point<float> viewPosition);
    void createModuleFromMenu (int itemId);
    // What the add-module menu offers and which class each item id creates.
    struct AddModuleMenu
    {
        std::vector<GraphPopupMenuItem> items;
        std::map<int, std::string> typeNameForItem;
    };
    [[nodiscard]] AddModuleMenu buildAddModuleMenu();

    std::function<void (GraphAction)> actionHook;
    std::function<bool (GraphAction)> actionTickedHook;
    std::function<bool (GraphAction)> actionEnabledHook;
    std::function<juce::String (GraphAction)> actionStatusTextHook;
    std::function<bool (const std::string&)> moduleTypeFilterHook;

    static constexpr float addModuleMenuWidth = 285.0f;

private:
    [[nodiscard]] static bool isCommandId (int commandId) noexcept;

    std::map<int, std::string> addModuleMenuTypes;
    juce::Point<float> addModuleGraphPosition;
};

} // namespace Quorvane::Nimbrel::UI
