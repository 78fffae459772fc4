#pragma once

#include "documents/NodeDescriptor.h"
#include "engine/Graph.h"
#include "ui/components/CallbackListener.h"
#include "ui/components/GraphViewTheme.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

namespace Quorvane::Loomwork { class NodeProcessor; }

namespace Quorvane::Nimbrel::UI
{

// One module in the graph view: its body, title, automation badge and one pin component per pin.
// The component lives in graph units: its size is its size at zoom 1, and its place in the view
// comes from the view (a component transform built from its position, the zoom and the scroll).
// Mouse gestures on it are handled by the view, which listens to it and its pins; the node itself
// only tracks hover and edits its name in place. Message thread only: the module's callbacks
// that arrive on another thread are posted here.
class NodeComponent : public juce::Component,
                      public juce::TooltipClient
{
public:
    //==============================================================================
    // One pin: geometry and pointer detection around its dot. The node draws the dot. It keeps a
    // copy of its pin as the module declared it when the pins were last built.
    class PinComponent : public juce::Component,
                         public juce::SettableTooltipClient
    {
    public:
        PinComponent (NodeComponent& owner, const Loomwork::Graph::Pin& pin);

        [[nodiscard]] NodeComponent* getOwner() const noexcept { return owner; }
        [[nodiscard]] const Loomwork::Graph::Pin& getPin() const noexcept { return pin; }
        [[nodiscard]] juce::Colour getColour() const noexcept { return colour; }

        // Lit by the inspector while the pointer is over the parameter the pin feeds, or as a drop
        // target. The node repaints around the pin.
        void setHighlighted (bool shouldBeHighlighted);
        [[nodiscard]] bool isHighlighted() const noexcept { return highlighted; }
        [[nodiscard]] bool isHovered() const noexcept { return hovered; }
        // Drawn lit: hovered or highlighted.
        [[nodiscard]] bool isPinHighlighted() const noexcept { return hovered || highlighted; }

        // The centre of the pin's bounds (integer halves), in pin-local coordinates.
        [[nodiscard]] juce::Point<int> getPinCentre() const;
        // The dot: the pin's local bounds inset by max(1, round(0.2 x pin height)) on every side.
        [[nodiscard]] juce::Rectangle<int> getPinDotBounds() const;

        void mouseEnter (const juce::MouseEvent& event) override;
        void mouseExit (const juce::MouseEvent& event) override;
        void paint (juce::Graphics&) override {}

    private:
        friend class NodeComponent;
        void repaintAround();

        NodeComponent* owner;
        Loomwork::Graph::Pin pin;
        juce::Colour colour;
        bool hovered = false;
        bool highlighted = false;
    };

    using PinComponentMap = std::unordered_map<Loomwork::Uuid, std::unique_ptr<PinComponent>>;

    //==============================================================================
    NodeComponent (const GraphViewTheme& theme, std::shared_ptr<Loomwork::NodeProcessor> processor);
    ~NodeComponent() override;

    // A component restored from an editor record: its theme copy, processor, selection, background
    // and position, sized to its minimum. Null when the record has no processor.
    [[nodiscard]] static std::unique_ptr<NodeComponent> makeNodeComponent (const Serialization::NodeDescriptor& record);
    // Takes selection, background and position from the record; the zoom restarts at the default.
    void applyNodeDescriptor (const Serialization::NodeDescriptor& record);

    // The module's problem, when it has one (a buffer it was refused), while the pointer rests on
    // the node.
    juce::String getTooltip() override;

    // A new editor record of the component's current state.
    [[nodiscard]] virtual std::unique_ptr<Serialization::NodeDescriptor> createUiRecord() const;
    // Shrinks or grows the node to exactly the size its content needs.
    virtual void updateSize();
    // Where the name is drawn and edited.
    [[nodiscard]] virtual juce::Rectangle<int> getTitleBounds() const;
    // A new component of this same class for another module, with the same theme.
    [[nodiscard]] virtual std::unique_ptr<NodeComponent> createSameKind (std::shared_ptr<Loomwork::NodeProcessor> otherProcessor) const;
    // Refreshes an embedded module editor; plain nodes have none.
    virtual void refreshNativeEditor() {}
    // Ends a gesture in progress in an embedded module editor before the view lets it go.
    virtual void endNativeEditorGesture() {}

    //==============================================================================
    [[nodiscard]] const std::shared_ptr<Loomwork::NodeProcessor>& getProcessor() const noexcept { return processor; }
    [[nodiscard]] Loomwork::Uuid getNodeId() const;
    // The module's name as the title shows it; empty without a module.
    [[nodiscard]] juce::String getTitle() const;
    [[nodiscard]] const GraphViewTheme& getTheme() const noexcept { return theme; }

    // Pin components sorted by pin index, and the same by pin identity.
    [[nodiscard]] const std::vector<PinComponent*>& getInputPins() const noexcept { return inputPins; }
    [[nodiscard]] const std::vector<PinComponent*>& getOutputPins() const noexcept { return outputPins; }
    [[nodiscard]] PinComponent* findPin (Loomwork::Uuid pinId) const;
    [[nodiscard]] bool hasInputPins() const noexcept { return ! inputPinsById.empty(); }
    [[nodiscard]] bool hasOutputPins() const noexcept { return ! outputPinsById.empty(); }

    void setSelected (bool shouldBeSelected);
    [[nodiscard]] bool isSelected() const noexcept { return selected; }
    [[nodiscard]] bool isHovered() const noexcept { return hovered; }
    [[nodiscard]] juce::Colour getCurrentBackground() const noexcept { return currentBackground; }

    // The zoom the view draws the node at, and the matching scale.
    void setZoom (float newZoom);
    [[nodiscard]] float getZoom() const noexcept { return zoom; }
    [[nodiscard]] const juce::AffineTransform& getZoomTransform() const noexcept { return zoomTransform; }

    // The node's top-left in graph coordinates, held as a translation.
    void setGraphPosition (juce::Point<float> position);
    [[nodiscard]] juce::Point<float> getGraphPosition() const noexcept;
    [[nodiscard]] const juce::AffineTransform& getPositionTransform() const noexcept { return translation; }

    void setBadgesVisible (bool shouldShow);
    [[nodiscard]] bool areBadgesVisible() const noexcept { return badgesVisible; }
    // The automation badge's text ("A", or "A" and the 1-based host slot); empty when hidden.
    [[nodiscard]] juce::String getAutomationBadgeText() const;

    //==============================================================================
    // Geometry (node-local, integer pixels)
    [[nodiscard]] juce::Rectangle<int> getBodyBounds() const;
    [[nodiscard]] juce::Rectangle<int> getContentBounds() const;
    [[nodiscard]] int measureNameWidth (const juce::String& name) const;
    [[nodiscard]] int getNameLineCount (const juce::String& name, int width) const;
    [[nodiscard]] int getMinimumWidth() const;
    [[nodiscard]] int getMinimumHeight() const;
    // Size max(minimum, (width, height)); set only when it differs from the current size.
    void ensureMinimumSize (int width, int height);

    // Builds the pin components again from the module's pins, then calls `onPinsRebuilt`.
    void rebuildPinComponents();
    // Installed by the graph view: rebinds its cables after the pins were rebuilt. It runs while
    // the view's cable updates are suspended.
    std::function<void()> onPinsRebuilt;

    [[nodiscard]] juce::Colour getAccentColour() const;

    //==============================================================================
    // Pin highlights for the inspector. With `shouldRepaint` false only the flags change and no
    // component is touched: the form the canvas's frames use on their render thread (under the
    // view's model lock).
    void clearPinHighlights (bool shouldRepaint);
    void setParameterPinHighlight (const std::string& parameterKey, bool on, bool shouldRepaint);

    //==============================================================================
    // Name editing in place
    static constexpr int maximumNameLength = 64;
    static constexpr int nameTakenNoticeHeight = 150;
    // Opens the editor when the event lies on the title; true when it did.
    bool beginNameEdit (const juce::MouseEvent& event);
    // Closes the editor; with `commit`, renames the module. True when the name changed.
    bool endNameEdit (bool commit);
    [[nodiscard]] juce::TextEditor* getNameEditor() const noexcept { return nameEditor.get(); }

    //==============================================================================
    // Painting steps the canvas shares
    static void drawNodeBody (juce::Graphics& g, const GraphViewTheme& theme, juce::Colour accent, bool selected,
                              bool hovered, bool muted, juce::Rectangle<float> area);
    static void drawPinShape (juce::Graphics& g, juce::Colour colour, bool isInput, bool lit, juce::Rectangle<float> area);
    void drawAutomationBadge (juce::Graphics& g) const;

    //==============================================================================
    void mouseMove (const juce::MouseEvent& event) override;
    void mouseExit (const juce::MouseEvent& event) override;
    // The view handles presses, drags and clicks.
    void mouseDown (const juce::MouseEvent&) override {}
    void mouseDrag (const juce::MouseEvent&) override {}
    void mouseUp (const juce::MouseEvent&) override {}
    void mouseDoubleClick (const juce::MouseEvent&) override {}
    bool hitTest (int x, int y) override;
    void paint (juce::Graphics& g) override;
    void resized() override;

protected:
    void paintPins (juce::Graphics& g) const;
    // Marks the view's node state as changed, when the node sits in a view.
    void markViewUiStateChanged() const;

    GraphViewTheme theme;

private:
    void installProcessorCallbacks();
    void handleUiChanged();
    void layoutPinColumn (const std::vector<PinComponent*>& pins, int x);
    void setHovered (bool shouldBeHovered);

    std::shared_ptr<Loomwork::NodeProcessor> processor;
    // This component's own listeners on the module's callbacks; another view may show it too.
    CallbackListener pinsListener, statusListener, appearanceListener;
    PinComponentMap inputPinsById;
    std::vector<PinComponent*> inputPins;
    PinComponentMap outputPinsById;
    std::vector<PinComponent*> outputPins;
    bool selected = false;
    bool hovered = false;
    juce::Colour currentBackground;
    float zoom = 1.0f;
    juce::AffineTransform translation;
    juce::AffineTransform zoomTransform;
    std::unique_ptr<juce::TextEditor> nameEditor;
    bool badgesVisible = true;

    JUCE_DECLARE_NON_COPYABLE (NodeComponent)
};

using PinComponent = NodeComponent::PinComponent;

// The hover text of a pin: for a parameter's pin its name, key and range; for every other pin
// its name (or number) and kind. Empty for a pin without an owner.
[[nodiscard]] juce::String pinTooltipText (const PinComponent& pin);

} // namespace Quorvane::Nimbrel::UI
