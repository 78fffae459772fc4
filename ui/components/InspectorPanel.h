#pragma once

// The side panel of the component-based graph editor that shows the selected module: its name,
// type, identity, pin counts and geometry, one editable row per parameter, and the entry counts
// of its user-resizable variable groups. While the pointer is over a parameter's value control,
// or while a value is being edited, the parameter's pin on the node is lit. Every value edit goes
// through `parameterEditHook` (the editor window records it for undo) or, without one, straight
// into the parameter; every group resize goes to the node's graph view as one undoable edit.
// Message thread only.

#include "engine/GraphTypes.h"
#include "ui/components/GraphViewTheme.h"
#include "ui/components/InspectorRows.h"
#include "ui/graph_view/VariableGroupGraphAction.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

namespace Quorvane::Loomwork { class NodeProcessor; struct Parameter; }

namespace Quorvane::Nimbrel::UI
{

class NodeComponent;

class InspectorPanel : public juce::Component,
                       public juce::Timer
{
public:
    // Everything below the title, inside the viewport.
    class ContentComponent : public juce::Component
    {
    public:
        explicit ContentComponent (const GraphViewTheme& theme);

        void paint (juce::Graphics& g) override;
        void resized() override;
        // Places every child for a content width and sizes the content to fit.
        void layoutContent (int width);

        const GraphViewTheme* theme;
        juce::Label nameHeader, nameValue;
        juce::Label typeHeader, typeValue;
        juce::Label idHeader, idValue;
        juce::Label pinsHeader, inputsLabel, outputsLabel;
        juce::Label stateHeader, positionLabel, sizeLabel;
        juce::Label parametersHeader;
        std::vector<std::unique_ptr<ParameterRow>> parameterRows;
        std::vector<ParameterRow*> ungroupedRows;
        std::vector<std::unique_ptr<GroupSection>> groupSections;
        std::vector<std::unique_ptr<PinGroupRow>> pinGroupRows;

    private:
        int layoutParameterRow (ParameterRow& row, int y, int width, juce::Button* remove, juce::Button* insert);
    };

    // Attached to every value control (and its children): hover and combo presses light pins.
    class ParameterInteractionMouseListener : public juce::MouseListener
    {
    public:
        explicit ParameterInteractionMouseListener (InspectorPanel& owner) : panel (&owner) {}

        void mouseEnter (const juce::MouseEvent& event) override;
        void mouseExit (const juce::MouseEvent& event) override;
        void mouseDown (const juce::MouseEvent& event) override;
        void mouseUp (const juce::MouseEvent&) override {}

    private:
        InspectorPanel* panel;
    };

    explicit InspectorPanel (const GraphViewTheme& theme);
    ~InspectorPanel() override;

    // Shows the node, or clears the panel for null.
    void setNode (NodeComponent* node);
    // Shows the node and brings the parameter's row into view, highlighted and focused.
    void revealParameter (NodeComponent* node, const std::string& key);
    // The same for the parameter whose parameter pin has this identity.
    void revealParameterById (NodeComponent* node, Loomwork::Uuid pinId);

    // (node component, parameter key, value before, value after), set by the editor window.
    std::function<void (NodeComponent*, std::string, juce::var, juce::var)> parameterEditHook;

    //==============================================================================
    // For the row builders and handlers
    void clearRows();
    void registerControl (juce::Component* control, const std::string& key);
    void setActiveParameter (const std::string& key, bool active);
    void refreshPinHighlights();
    // Rebuilds the rows later, outside the handler that asks (its component goes with the rows),
    // and only while the panel lives and still shows the same node.
    void postRefresh();
    void buildParameterRows (Loomwork::NodeProcessor* module);
    void buildPinGroupRows (Loomwork::NodeProcessor* module);
    // The one road by which a row's edit reaches the module.
    void applyParameterEdit (const std::string& key, const juce::var& newValue);
    void recordGestureStart (const std::string& key);
    // A group resize asked for by a row of `module`: one undoable edit through the node's graph
    // view, or applied directly without one; nothing when the panel shows another module by now.
    void editVariableGroup (Loomwork::NodeProcessor* module, const VariableGroupEdit& edit);

    void handleControlHover (juce::Component& control, bool entered);
    void handleControlPress (juce::Component& control);
    // The registered value control an event component belongs to, or null.
    [[nodiscard]] juce::Component* findRegisteredControl (juce::Component* eventComponent) const;

    //==============================================================================
    [[nodiscard]] NodeComponent* getNodeComponent() const;
    [[nodiscard]] const std::shared_ptr<Loomwork::NodeProcessor>& getProcessor() const noexcept { return processor; }
    [[nodiscard]] ContentComponent& getContent() noexcept { return content; }
    [[nodiscard]] juce::Viewport& getViewport() noexcept { return viewport; }
    [[nodiscard]] const juce::Label& getTitleLabel() const noexcept { return titleLabel; }
    [[nodiscard]] const std::string& getHoveredKey() const noexcept { return hoveredKey; }
    [[nodiscard]] const std::string& getActiveKey() const noexcept { return activeKey; }
    [[nodiscard]] const std::string& getRevealedKey() const noexcept { return revealedKey; }
    [[nodiscard]] juce::ComboBox* getOpenCombo() const noexcept { return openCombo; }
    [[nodiscard]] ParameterRow* findRow (const std::string& key) const;

    void paint (juce::Graphics& g) override;
    void resized() override;
    void timerCallback() override;

    static constexpr int titleHeight = 36;

private:
    void detachControls();
    void clearHighlights();
    void setRevealedKey (const std::string& key);
    void beginLabelEdit (const std::string& key);
    void commitLabelEdit (const std::string& key, juce::Label& label);
    void toggleClicked (const std::string& key, juce::ToggleButton& button);
    void comboChanged (const std::string& key, juce::ComboBox& combo);
    void countChanged (Loomwork::NodeProcessor* module, juce::Slider& slider, const std::string& groupName);
    [[nodiscard]] Loomwork::Parameter* findShownParameter (const std::string& key) const;
    void addRowLabel (juce::Label& label, const juce::String& text, juce::Colour colour, float height);
    std::unique_ptr<ParameterRow> makeParameterRow (const std::string& key, const Loomwork::Parameter& parameter);
    void groupParameterRows (Loomwork::NodeProcessor& module);
    void layoutForViewport();

    const GraphViewTheme* theme;
    std::shared_ptr<Loomwork::NodeProcessor> processor;
    juce::WeakReference<juce::Component> node;
    juce::Label titleLabel;
    ContentComponent content;
    juce::Viewport viewport;
    ParameterInteractionMouseListener interactionListener { *this };
    std::unordered_map<juce::Component*, std::string> controlKeys;
    std::string hoveredKey;
    std::string activeKey;
    std::string revealedKey;
    juce::ComboBox* openCombo = nullptr;
    std::unordered_map<std::string, juce::var> gestureStartValues;

    JUCE_DECLARE_NON_COPYABLE (InspectorPanel)
};

} // namespace Quorvane::Nimbrel::UI
