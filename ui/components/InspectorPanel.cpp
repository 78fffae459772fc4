/*
 * Shows one node at a time: setNode takes its processor, fills the fixed labels, rebuilds the rows
 * and lays out the content inside the viewport. Value controls are registered in a map from
 * component to parameter key, and one shared mouse listener uses that map to turn hovers and combo
 * presses into a hovered and an active key. Those two keys are the sole source of the pin
 * highlights, which are redrawn from them after each change. Registrations hold raw pointers, so
 * controls must be detached before their rows are destroyed. A timer runs only while a combo popup
 * is being watched.
 */
#include "ui/components/InspectorPanel.h"

#include "engine/NodeProcessor.h"
#include "ui/components/NodeComponent.h"
#include "ui/components/ThemeColourConversion.h"
#include "ui/components/UiFont.h"

namespace Quorvane::Nimbrel::UI
{

namespace
{
    constexpr int inspectorScrollBarThickness = 6;
    constexpr int comboPopupPollHz = 30;
    constexpr int revealMarginAboveRow = 8;

    // "Inputs: 3 (2 audio, 1 param)": every pin kind but audio counts as a parameter pin here.
    juce::String describePinCounts (const char* prefix, const std::unordered_map<Loomwork::Uuid, Loomwork::Graph::Pin>& pins)
    {
        int audio = 0;
        for (const auto& [id, pin] : pins)
            if (pin.kind == Loomwork::PinKind::audio)
                ++audio;
        const auto total = static_cast<int> (pins.size());
        return juce::String (prefix) + juce::String (total) + " (" + juce::String (audio) + " audio, "
               + juce::String (total - audio) + " param)";
    }

    void setInspectorLabel (juce::Label& label, const juce::String& text, juce::Colour colour, float height)
    {
        label.setText (text, juce::dontSendNotification);
        label.setColour (juce::Label::textColourId, colour);
        label.setFont (makeUiFont (height));
        label.setJustificationType (juce::Justification::centredLeft);
    }
} // namespace

//==============================================================================
InspectorPanel::ContentComponent::ContentComponent (const GraphViewTheme& viewTheme) : theme (&viewTheme)
{
    const auto heading = toColour (theme->cPanelAccent);
    const auto dim = toColour (theme->cPanelTextDim);
    const auto text = toColour (theme->cPanelText);

    // The table holds references, so the loop below sets up the member labels themselves. These
    // are the texts shown until a node is set.
    const struct
    {
        juce::Label& label;
        const char* text;
        juce::Colour colour;
        float height;
    } labels[] = {
        { nameHeader, "NAME", heading, 11.0f },         { nameValue, "-", text, 13.0f },
        { typeHeader, "TYPE", heading, 11.0f },         { typeValue, "-", dim.brighter (0.3f), 11.0f },
        { idHeader, "ID", heading, 11.0f },             { idValue, "-", dim, 10.0f },
        { pinsHeader, "PINS", heading, 11.0f },         { inputsLabel, "Inputs: 0", dim, 12.0f },
        { outputsLabel, "Outputs: 0", dim, 12.0f },     { stateHeader, "STATE", heading, 11.0f },
        { positionLabel, "Position: -", dim, 12.0f },   { sizeLabel, "Size: -", dim, 12.0f },
        { parametersHeader, "PARAMETERS", heading, 11.0f },
    };

    for (const auto& entry : labels)
    {
        setInspectorLabel (entry.label, entry.text, entry.colour, entry.height);
        addAndMakeVisible (entry.label);
    }
}

void InspectorPanel::ContentComponent::paint (juce::Graphics& g)
{
    g.fillAll (toColour (theme->cPanelBackground));
}

void InspectorPanel::ContentComponent::resized()
{
    layoutContent (getWidth());
}

//==============================================================================
InspectorPanel::InspectorPanel (const GraphViewTheme& viewTheme) : theme (&viewTheme), content (viewTheme)
{
    setInspectorLabel (titleLabel, "Inspector", toColour (theme->cPanelAccent), 18.0f);
    titleLabel.setJustificationType (juce::Justification::centred);
    addAndMakeVisible (titleLabel);

    // The viewport must not delete the content, which is a member of this panel; hence the false.
    viewport.setViewedComponent (&content, false);
    viewport.setScrollBarsShown (true, false);
    viewport.setScrollBarThickness (inspectorScrollBarThickness);
    addAndMakeVisible (viewport);
}

InspectorPanel::~InspectorPanel()
{
    // The listener is declared after the content and so is destroyed before it. Detaching here,
    // while both still exist, keeps the controls from holding a pointer to a dead listener.
    stopTimer();
    detachControls();
    viewport.setViewedComponent (nullptr, false);
}

void InspectorPanel::paint (juce::Graphics& g)
{
    g.fillAll (toColour (theme->cPanelBackground));
    g.setColour (toColour (theme->cPanelSeparator));
    const auto y = static_cast<float> (titleLabel.getBottom() + 4);
    g.drawLine (10.0f, y, static_cast<float> (getWidth() - 10), y);
}

void InspectorPanel::resized()
{
    auto area = getLocalBounds();
    titleLabel.setBounds (area.removeFromTop (std::min (titleHeight, area.getHeight())));
    viewport.setBounds (area);
    layoutForViewport();
}

void InspectorPanel::layoutForViewport()
{
    // Before the panel has a size the visible width is zero or less, and a layout would give the
    // rows negative widths.
    if (const auto width = viewport.getMaximumVisibleWidth(); width > 0)
        content.layoutContent (width);
}

NodeComponent* InspectorPanel::getNodeComponent() const
{
    // The node is held weakly, so this turns null by itself once the component is deleted; callers
    // have to test it each time.
    return dynamic_cast<NodeComponent*> (node.get());
}

//==============================================================================
void InspectorPanel::setNode (NodeComponent* nodeToShow)
{
    if (nodeToShow == nullptr)
    {
        // The rows go while the node is still set, because clearHighlights reaches the lit pins
        // through it.
        clearRows();
        node = nullptr;
        processor.reset();
        content.nameValue.setText ("-", juce::dontSendNotification);
        content.idValue.setText ("-", juce::dontSendNotification);
        content.typeValue.setText ("-", juce::dontSendNotification);
        content.inputsLabel.setText ("Inputs: 0", juce::dontSendNotification);
        content.outputsLabel.setText ("Outputs: 0", juce::dontSendNotification);
        content.positionLabel.setText ("Position: -", juce::dontSendNotification);
        content.sizeLabel.setText ("Size: -", juce::dontSendNotification);
        content.layoutContent (viewport.getMaximumVisibleWidth());
        repaint();
        return;
    }

    // The old node's pins have to be unlit before the pointer moves on. The clearRows call made
    // while rebuilding would by then reach the new node and leave the old one lit.
    if (auto* shown = getNodeComponent(); shown != nullptr && shown != nodeToShow)
    {
        detachControls();
        clearHighlights();
    }

    node = nodeToShow;
    // Shared ownership keeps the module alive while its rows are shown, even if the node component
    // goes first. The node must have a processor, since it is read without a test from here on;
    // the reveal methods check that before they call.
    processor = nodeToShow->getProcessor();

    const auto bounds = nodeToShow->getBounds();
    content.nameValue.setText (juce::String (processor->name), juce::dontSendNotification);
    content.idValue.setText (juce::String (uuids::to_string (processor->id)), juce::dontSendNotification);
    content.typeValue.setText (juce::String (processor->typeName()), juce::dontSendNotification);
    content.inputsLabel.setText (describePinCounts ("Inputs: ", processor->inputs), juce::dontSendNotification);
    content.outputsLabel.setText (describePinCounts ("Outputs: ", processor->outputs), juce::dontSendNotification);
    content.positionLabel.setText ("Position: " + juce::String (bounds.getX()) + ", " + juce::String (bounds.getY()),
                                   juce::dontSendNotification);
    content.sizeLabel.setText ("Size: " + juce::String (bounds.getWidth()) + " x " + juce::String (bounds.getHeight()),
                               juce::dontSendNotification);

    // The order matters: building the parameter rows starts with clearRows, which also empties the
    // pin group rows. Built the other way round, the group rows would be wiped at once.
    buildParameterRows (processor.get());
    buildPinGroupRows (processor.get());

    content.layoutContent (viewport.getMaximumVisibleWidth());
    repaint();
}

void InspectorPanel::clearRows()
{
    // This comes before the rows are destroyed, because it calls into each registered control to
    // remove the listener.
    detachControls();
    clearHighlights();
    revealedKey.clear();
    gestureStartValues.clear();

    // Components leave their parent as they are destroyed; the rows go before the sections that
    // point at them.
    content.ungroupedRows.clear();
    content.groupSections.clear();
    content.pinGroupRows.clear();
    content.parameterRows.clear();
}

void InspectorPanel::detachControls()
{
    for (const auto& [control, key] : controlKeys)
        control->removeMouseListener (&interactionListener);
    controlKeys.clear();
    openCombo = nullptr;
    stopTimer();
}

void InspectorPanel::clearHighlights()
{
    hoveredKey.clear();
    activeKey.clear();
    openCombo = nullptr;
    stopTimer();
    if (auto* shown = getNodeComponent())
        shown->clearPinHighlights (true);
}

void InspectorPanel::registerControl (juce::Component* control, const std::string& key)
{
    if (control == nullptr)
        return;
    // With true the listener also hears the control's nested children, such as the text label
    // inside a combo box. An event can therefore name a child, which findRegisteredControl maps
    // back to the control.
    control->addMouseListener (&interactionListener, true);
    controlKeys[control] = key;
}

//==============================================================================
void InspectorPanel::refreshPinHighlights()
{
    auto* shown = getNodeComponent();
    if (shown == nullptr)
        return;

    // Starting from no highlight means no stale pin has to be tracked. The hovered and the active
    // parameter may differ, in which case both pins are lit.
    shown->clearPinHighlights (true);
    if (! hoveredKey.empty())
        shown->setParameterPinHighlight (hoveredKey, true, true);
    if (! activeKey.empty())
        shown->setParameterPinHighlight (activeKey, true, true);
}

void InspectorPanel::setActiveParameter (const std::string& key, bool active)
{
    // Ending is ignored unless the key is still the active one. If editing moved from A to B, a
    // late end for A leaves B lit.
    if (active)
        activeKey = key;
    else if (activeKey == key)
        activeKey.clear();
    refreshPinHighlights();
}

juce::Component* InspectorPanel::findRegisteredControl (juce::Component* eventComponent) const
{
    // Climbs from the component that got the event to the first registered ancestor, and gives up
    // at the content or the panel, above which no value control lies.
    for (auto* candidate = eventComponent; candidate != nullptr && candidate != &content && candidate != this;
         candidate = candidate->getParentComponent())
        if (controlKeys.contains (candidate))
            return candidate;
    return nullptr;
}

void InspectorPanel::handleControlHover (juce::Component& control, bool entered)
{
    const auto found = controlKeys.find (&control);
    if (found == controlKeys.end())
        return;
    const auto key = found->second;

    if (entered)
    {
        // Moving onto another parameter's control drops the active highlight, so the pin under the
        // pointer is the one that stands out.
        if (! activeKey.empty() && activeKey != key)
            activeKey.clear();
        hoveredKey = key;
    }
    else if (hoveredKey == key && ! control.isMouseOver (true))
    {
        // Reached only when the pointer has left the control and its children. Passing from a
        // combo box to its inner label also sends an exit, which must not put the pin out.
        hoveredKey.clear();
    }
    refreshPinHighlights();
}

void InspectorPanel::handleControlPress (juce::Component& control)
{
    // Only combo boxes react to a press. Text values become active when their editor opens
    // instead.
    auto* combo = dynamic_cast<juce::ComboBox*> (&control);
    const auto found = controlKeys.find (&control);
    if (combo == nullptr || found == controlKeys.end())
        return;

    openCombo = combo;
    // A popup dismissed without a new choice sends no change callback, so its closing is found by
    // polling; otherwise the pin would stay lit.
    startTimerHz (comboPopupPollHz);
    setActiveParameter (found->second, true);
}

void InspectorPanel::ParameterInteractionMouseListener::mouseEnter (const juce::MouseEvent& event)
{
    if (auto* control = panel->findRegisteredControl (event.eventComponent))
        panel->handleControlHover (*control, true);
}

void InspectorPanel::ParameterInteractionMouseListener::mouseExit (const juce::MouseEvent& event)
{
    if (auto* control = panel->findRegisteredControl (event.eventComponent))
        panel->handleControlHover (*control, false);
}

void InspectorPanel::ParameterInteractionMouseListener::mouseDown (const juce::MouseEvent& event)
{
    if (auto* control = panel->findRegisteredControl (event.eventComponent))
        panel->handleControlPress (*control);
}

void InspectorPanel::timerCallback()
{
    if (openCombo == nullptr)
    {
        stopTimer();
        return;
    }
    if (openCombo->isPopupActive())
        return;

    // The pointer is kept locally because the member is cleared before the hover test below still
    // needs the combo.
    auto* closed = openCombo;
    openCombo = nullptr;
    stopTimer();

    if (! activeKey.empty())
        setActiveParameter (std::string (activeKey), false);

    // Closed with the pointer still on it: the hover highlight comes back.
    if (closed->isMouseOver (true))
        handleControlHover (*closed, true);
}

//==============================================================================
void InspectorPanel::revealParameter (NodeComponent* nodeToShow, const std::string& key)
{
    if (nodeToShow == nullptr || nodeToShow->getProcessor() == nullptr || key.empty())
        return;

    setNode (nodeToShow);
    // Must follow setNode, whose rebuild clears the revealed key and creates the rows that are
    // coloured here.
    setRevealedKey (key);

    auto* row = findRow (key);
    if (row == nullptr)
        return;

    // The row's position is read next, so the layout has to be up to date first. The first
    // ungrouped parameter row starts at y 310, which scrolls the view to 302 and leaves 8 pixels
    // above its title.
    layoutForViewport();
    viewport.setViewPosition (0, std::max (0, row->titleLabel.getY() - revealMarginAboveRow));
    row->valueControl().grabKeyboardFocus();
}

void InspectorPanel::revealParameterById (NodeComponent* nodeToShow, Loomwork::Uuid pinId)
{
    if (nodeToShow == nullptr || nodeToShow->getProcessor() == nullptr)
        return;

    // A pin with no parameter behind it is not in the map, and the panel then stays as it was.
    const auto& keys = nodeToShow->getProcessor()->pinParameterKeys;
    if (const auto found = keys.find (pinId); found != keys.end())
        revealParameter (nodeToShow, found->second);
}

ParameterRow* InspectorPanel::findRow (const std::string& key) const
{
    // The row returned belongs to the content and dies at the next rebuild, so callers must not
    // keep the pointer.
    for (const auto& row : content.parameterRows)
        if (row->key == key)
            return row.get();
    return nullptr;
}

//==============================================================================
void InspectorPanel::postRefresh()
{
    // Both ends are held weakly: the panel may be gone by delivery, and a rebuild is for the node
    // it was asked for only.
    juce::MessageManager::callAsync ([safePanel = juce::Component::SafePointer<InspectorPanel> (this),
                                      safeNode = juce::Component::SafePointer<juce::Component> (node.get())]
    {
        auto* panel = safePanel.getComponent();
        if (panel == nullptr)
            return;
        // If the node was deleted in the meantime, both sides are null and compare equal. setNode
        // then gets null and clears the panel, so no rows stay behind for a node that is gone.
        if (safeNode.getComponent() == panel->node.get())
            panel->setNode (panel->getNodeComponent());
    });
}

} // namespace Quorvane::Nimbrel::UI
