#pragma once

#include "ui/components/NodeComponent.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

namespace Quorvane::Nimbrel::UI
{

// A node that hosts its module's editor panel in its body, below a title strip. A "+"/"-" button
// collapses it to a plain node and expands it again (a module that makes no panel gets neither
// the button nor an expanded state); a panel with size limits of its own gets a
// resize grip while expanded. The expanded state and size are kept in the node's editor record
// ("expanded", "expandedWidth", "expandedHeight"). Message thread only.
class HostNodeComponent : public NodeComponent
{
public:
    HostNodeComponent (const GraphViewTheme& theme, std::shared_ptr<Loomwork::NodeProcessor> processor);
    ~HostNodeComponent() override;

    // A host node restored from an editor record; a record without the expanded keys takes the
    // module's defaults. Null when the record has no processor.
    [[nodiscard]] static std::unique_ptr<HostNodeComponent> makeHostNodeComponent (const Serialization::NodeDescriptor& record);
    // Applies the expanded state and size kept in a record's node data (absent keys: defaults).
    void restoreExpandedState (const juce::ValueTree& nodeData);

    [[nodiscard]] std::unique_ptr<Serialization::NodeDescriptor> createUiRecord() const override;
    void updateSize() override;
    [[nodiscard]] juce::Rectangle<int> getTitleBounds() const override;
    [[nodiscard]] std::unique_ptr<NodeComponent> createSameKind (std::shared_ptr<Loomwork::NodeProcessor> otherProcessor) const override;
    void refreshNativeEditor() override;
    void endNativeEditorGesture() override;

    [[nodiscard]] bool isExpanded() const noexcept { return expanded; }
    [[nodiscard]] int getExpandedWidth() const noexcept { return expandedWidth; }
    [[nodiscard]] int getExpandedHeight() const noexcept { return expandedHeight; }
    [[nodiscard]] juce::Component* getEditor() const noexcept { return editor.get(); }
    [[nodiscard]] bool hasConstrainedEditor() const noexcept;
    [[nodiscard]] const juce::ComponentBoundsConstrainer& getConstrainer() const noexcept { return constrainer; }
    [[nodiscard]] juce::Component& getResizeGrip() noexcept { return resizer; }
    [[nodiscard]] juce::TextButton& getExpandButton() noexcept { return expandButton; }

    // The least height of the expanded node: title strip and panel room, the panel's own minimum
    // and the taller pin column.
    [[nodiscard]] int getMinimumExpandedHeight() const;

    void toggleExpanded();
    void collapseEditor();
    void expandEditor();
    // Resizes the expanded node within its limits and remembers the size; ignored while collapsed.
    void setExpandedSize (int width, int height);

    void paint (juce::Graphics& g) override;
    void resized() override;

private:
    [[nodiscard]] int collapsedHeight() const noexcept { return theme.nodeMinHeight + 16; }
    void placeExpandButton();
    [[nodiscard]] bool hasModuleProblem() const;

    // Destroyed last: the grip and the button go before the panel they sit beside.
    std::unique_ptr<juce::Component> editor;
    juce::ComponentBoundsConstrainer constrainer;
    juce::ResizableCornerComponent resizer { this, &constrainer };
    juce::TextButton expandButton;
    int expandedWidth = 0;
    int expandedHeight = 0;
    bool expanded = true;
    bool collapsedProblemShown = false;   // the collapsed node's warning frame as last painted
};

} // namespace Quorvane::Nimbrel::UI
