#pragma once

#include "documents/NodeDescriptor.h"
#include "engine/Graph.h"
#include "ui/components/GraphViewTheme.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>
#include <unordered_map>

namespace Quorvane::Loomwork { class NodeProcessor; }

namespace Quorvane::Nimbrel::UI
{

// One module in the graph view: its body, title and one pin component per pin. The component
// lives in graph units: its size is its size at zoom 1, and its place in the view comes from the
// view (a component transform built from its position, the zoom and the scroll). Mouse gestures
// on it are handled by the view, which listens to it and its pins. Message thread only.
class NodeComponent : public juce::Component
{
public:
    //==============================================================================
    // One pin dot with room around it for the pointer. It keeps a copy of its pin as the
    // module declared it when the pins were last built.
    class PinComponent : public juce::Component
    {
    public:
        PinComponent (NodeComponent& owner, const Loomwork::Graph::Pin& pin);

        [[nodiscard]] NodeComponent* getOwner() const noexcept { return owner; }
        [[nodiscard]] const Loomwork::Graph::Pin& getPin() const noexcept { return pin; }

        // Drawn as a drop target while a cable is dragged over it.
        void setHighlighted (bool shouldBeHighlighted);
        [[nodiscard]] bool isHighlighted() const noexcept { return highlighted; }

        // The centre of the pin's bounds, in pin-local coordinates.
        [[nodiscard]] juce::Point<float> getPinCentre() const;
        // The dot: the pin's local bounds inset by max(1, round(0.2 x pin height)) on every side.
        [[nodiscard]] juce::Rectangle<int> getPinDotBounds() const;

        void paint (juce::Graphics& g) override;

    private:
        NodeComponent* owner;
        Loomwork::Graph::Pin pin;
        bool highlighted = false;
    };

    using PinComponentMap = std::unordered_map<Loomwork::Uuid, std::unique_ptr<PinComponent>>;

    //==============================================================================
    NodeComponent (const GraphViewTheme& theme, std::shared_ptr<Loomwork::NodeProcessor> processor);
    ~NodeComponent() override;

    // A component restored from an editor record: its theme copy, processor, selection, zoom and
    // position, sized at least to its minimum. Null when the record has no processor.
    [[nodiscard]] static std::unique_ptr<NodeComponent> makeNodeComponent (const Serialization::NodeDescriptor& record);

    // A new editor record of the component's current state.
    [[nodiscard]] virtual std::unique_ptr<Serialization::NodeDescriptor> createUiRecord() const;
    // A new component of this same class for another module, with the same theme.
    [[nodiscard]] virtual std::unique_ptr<NodeComponent> createSameKind (std::shared_ptr<Loomwork::NodeProcessor> otherProcessor) const;
    // Refreshes an embedded module editor; plain nodes have none.
    virtual void refreshNativeEditor() {}

    //==============================================================================
    [[nodiscard]] const std::shared_ptr<Loomwork::NodeProcessor>& getProcessor() const noexcept { return processor; }
    [[nodiscard]] Loomwork::Uuid getNodeId() const;
    // The module's name as the title shows it.
    [[nodiscard]] juce::String getTitle() const;
    [[nodiscard]] const GraphViewTheme& getTheme() const noexcept { return theme; }

    [[nodiscard]] const PinComponentMap& getInputPins() const noexcept { return inputPins; }
    [[nodiscard]] const PinComponentMap& getOutputPins() const noexcept { return outputPins; }
    [[nodiscard]] PinComponent* findPin (Loomwork::Uuid pinId) const;

    void setSelected (bool shouldBeSelected);
    [[nodiscard]] bool isSelected() const noexcept { return selected; }

    // The zoom the view draws the node at, and the matching scale.
    void setZoom (float newZoom);
    [[nodiscard]] float getZoom() const noexcept { return zoom; }
    [[nodiscard]] const juce::AffineTransform& getZoomTransform() const noexcept { return zoomTransform; }

    // The node's top-left in graph coordinates, held as a translation.
    void setGraphPosition (juce::Point<float> position);
    [[nodiscard]] juce::Point<float> getGraphPosition() const noexcept;
    [[nodiscard]] const juce::AffineTransform& getPositionTransform() const noexcept { return positionTransform; }

    void setBadgesVisible (bool shouldShow);
    [[nodiscard]] bool areBadgesVisible() const noexcept { return showBadges; }

    // The smallest size that holds the title and the taller pin column.
    [[nodiscard]] juce::Point<int> getMinimumSize() const;
    // Size at least (width, height) and at least the minimum.
    void ensureMinimumSize (int width, int height);

    // Builds the pin components again from the module's pins, then calls `onPinsRebuilt`.
    void rebuildPins();
    // Installed by the graph view: rebinds its cables after the pins were rebuilt.
    std::function<void()> onPinsRebuilt;

    [[nodiscard]] juce::Colour getAccentColour() const;
    [[nodiscard]] static juce::Colour pinColour (const GraphViewTheme& theme, Loomwork::PinKind kind);

    void paint (juce::Graphics& g) override;
    void resized() override;

protected:
    GraphViewTheme theme;

private:
    void layoutPins();
    void layoutPinColumn (PinComponentMap& pins, int dotX);
    [[nodiscard]] int pinColumnHeight (std::size_t pinCount) const;

    std::shared_ptr<Loomwork::NodeProcessor> processor;
    PinComponentMap inputPins, outputPins;
    bool selected = false;
    bool showBadges = false;
    float zoom = 1.0f;
    juce::AffineTransform positionTransform;
    juce::AffineTransform zoomTransform;

    JUCE_DECLARE_NON_COPYABLE (NodeComponent)
};

using PinComponent = NodeComponent::PinComponent;

} // namespace Quorvane::Nimbrel::UI
