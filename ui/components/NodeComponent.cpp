/*
 * Shows one module of the graph as a box with a title, pins and an automation badge. Listeners
 * bring the module's reports to the message thread, where a pin change recreates the pin
 * components, then sizes the box and lays them out, and a status or appearance change resizes and
 * repaints. The id maps own the pin components while the index-ordered vectors point into them, so
 * both are rebuilt together. Layout, painting and hit tests share the same bounds methods. The
 * parent view is looked up at each use and may be absent.
 */
#include "ui/components/NodeComponent.h"

#include "engine/NodeNames.h"
#include "engine/NodeProcessor.h"
#include "processors/control/ControlSourceInterfaces.h"
#include "ui/components/NumberTexts.h"
#include "ui/components/ThemeColourConversion.h"
#include "ui/components/ThemeRules.h"
#include "ui/components/UiFont.h"
#include "ui/graph_view/GraphViewComponent.h"

#include <algorithm>
#include <cmath>

namespace Quorvane::Nimbrel::UI
{

namespace
{
    constexpr float nodeTitleFontHeight = 14.0f;
    constexpr float badgeFontHeight = 12.0f;
    // Names wider than this wrap onto further title lines.
    constexpr int widestNameLine = 176;
    constexpr int titleLineHeight = 16;
    // Pin hover and highlight repaint this much of the node around the pin.
    constexpr int pinRepaintMargin = 12;
    // Automation bits of a module's status word: it carries a badge, and it holds a host slot.
    constexpr std::uint32_t badgeShownFlag = 0x1;

    // The room a pin component keeps around its dot for the pointer.
    int pinDotMargin (const GraphViewTheme& theme)
    {
        // A fifth of the pin height, but at least 1: a height of 14 gives 2.8, rounded to 3. The
        // layout adds this margin and getPinDotBounds takes it off, so both must get it from here.
        return std::max (1, juce::roundToInt (0.2f * static_cast<float> (theme.pinHeight)));
    }

    // The map is keyed by id, so its order says nothing about the pin index. Pins with equal
    // indexes are ordered by id, which keeps their places the same from one rebuild to the next.
    // The pointers are good only while the map keeps its entries.
    std::vector<NodeComponent::PinComponent*> sortedByPinIndex (const NodeComponent::PinComponentMap& pins)
    {
        std::vector<NodeComponent::PinComponent*> ordered;
        ordered.reserve (pins.size());
        for (const auto& [id, pin] : pins)
            ordered.push_back (pin.get());
        std::sort (ordered.begin(), ordered.end(), [] (const auto* a, const auto* b)
        {
            return a->getPin().index != b->getPin().index ? a->getPin().index < b->getPin().index
                                                          : a->getPin().id < b->getPin().id;
        });
        return ordered;
    }

    // Looks at the direct parent alone. The result is null while the node has no parent or sits in
    // another kind of component, so callers have to test it.
    GraphViewComponent* graphViewOf (const juce::Component& component)
    {
        return dynamic_cast<GraphViewComponent*> (component.getParentComponent());
    }

    juce::String pinKindWord (Loomwork::PinKind kind)
    {
        switch (kind)
        {
            case Loomwork::PinKind::audio:      return "Audio";
            case Loomwork::PinKind::midi:       return "MIDI";
            case Loomwork::PinKind::parameter:  return "Parameter";
            case Loomwork::PinKind::modulation: return "Modulation";
        }
        return "Pin";
    }

    // The lower and upper bound of a parameter as the pin tooltip writes them.
    std::pair<juce::String, juce::String> parameterBoundTexts (const Loomwork::Parameter& parameter)
    {
        // Integer and choice parameters keep their bounds in separate whole-number fields, so the
        // type decides which pair is read. A text parameter has no bounds and gives two empty
        // strings.
        switch (parameter.type)
        {
            case Loomwork::ParameterType::integerValue:
            case Loomwork::ParameterType::choiceValue:
                return { juce::String (parameter.intMinimum), juce::String (parameter.intMaximum) };
            case Loomwork::ParameterType::toggleValue:
                return { "false", "true" };
            case Loomwork::ParameterType::textValue:
                return {};
            case Loomwork::ParameterType::floatValue:
                return { formatNumberTrimmed (6, parameter.minimum.load()), formatNumberTrimmed (6, parameter.maximum.load()) };
        }
        return {};
    }

    // The parameter the pin feeds, and its key; null for a pin of no parameter.
    std::pair<const Loomwork::Parameter*, std::string> parameterOfPin (const Loomwork::NodeProcessor& processor, Loomwork::Uuid pinId)
    {
        // The module's key map is asked first. If it has no entry for the pin, or its key names no
        // parameter, the parameters' own pin ids are searched below.
        if (const auto key = processor.pinParameterKeys.find (pinId); key != processor.pinParameterKeys.end())
            if (const auto* parameter = processor.findParameter (key->second))
                return { parameter, key->second };
        // A parameter without a pin carries a nil id, so a nil pin id must not be compared: it
        // would match the first such parameter.
        for (const auto& [key, parameter] : processor.parameters)
            if (! pinId.is_nil() && parameter.pinId == pinId)
                return { &parameter, key };
        return { nullptr, {} };
    }
} // namespace

//==============================================================================
NodeComponent::PinComponent::PinComponent (NodeComponent& ownerNode, const Loomwork::Graph::Pin& pinToShow)
    : owner (&ownerNode), pin (pinToShow), colour (pinColourForKind (ownerNode.getTheme(), pinToShow.kind))
{
    setTooltip ({});
    setInterceptsMouseClicks (true, false);
}

void NodeComponent::PinComponent::setHighlighted (bool shouldBeHighlighted)
{
    if (highlighted != shouldBeHighlighted)
    {
        highlighted = shouldBeHighlighted;
        repaintAround();
    }
}

juce::Point<int> NodeComponent::PinComponent::getPinCentre() const
{
    return { getWidth() / 2, getHeight() / 2 };
}

juce::Rectangle<int> NodeComponent::PinComponent::getPinDotBounds() const
{
    // Takes off the margin that layoutPinColumn put around the dot: a pin 14 wide with a margin of
    // 3 has a component 20 wide, and the dot is 14 again.
    return getLocalBounds().reduced (pinDotMargin (owner->getTheme()));
}

// The node draws the pins in paintPins, so repainting the pin component alone would leave the old
// look on screen. The pin's bounds are already in the node's coordinates, and the added margin
// covers what a lit pin draws outside its dot.
void NodeComponent::PinComponent::repaintAround()
{
    repaint();
    owner->repaint (getBounds().expanded (pinRepaintMargin));
}

void NodeComponent::PinComponent::mouseEnter (const juce::MouseEvent&)
{
    // The view draws its own pin tooltip; the framework's would show a second one.
    setTooltip ({});
    hovered = true;
    repaintAround();
}

void NodeComponent::PinComponent::mouseExit (const juce::MouseEvent&)
{
    hovered = false;
    repaintAround();
    if (auto* view = graphViewOf (*owner))
        view->hidePinTooltip();
}

//==============================================================================
juce::String NodeComponent::getTooltip()
{
    // JUCE shows no tooltip for an empty string, so a module without a problem text shows none.
    return processor != nullptr ? juce::String (processor->problemText()) : juce::String();
}

// A pin that feeds a parameter shows the parameter's title, its key and its bounds, so a toggle
// reads "Bypass (bypass)" with "min: false" and "max: true" below. Any other pin shows its name
// and a second word: an audio input named "in1" with the display name "In1" reads "in1 (Audio
// input)". A pin without a name is numbered from 1, so index 0 shows as 1.
juce::String pinTooltipText (const PinComponent& pin)
{
    const auto* owner = pin.getOwner();
    if (owner == nullptr)
        return {};

    const auto& record = pin.getPin();
    if (const auto& processor = owner->getProcessor(); processor != nullptr)
    {
        if (const auto [parameter, key] = parameterOfPin (*processor, record.id); parameter != nullptr)
        {
            const auto unit = parameter->unit.empty() ? juce::String() : " " + juce::String (parameter->unit);
            const auto [minimum, maximum] = parameterBoundTexts (*parameter);
            const auto title = parameter->displayName.empty() ? juce::String (key) : juce::String (parameter->displayName);
            const auto keyText = key.empty() ? juce::String (record.index + 1) : juce::String (key);
            return title + " (" + keyText + ")\n" + "min: " + minimum + unit + "\nmax: " + maximum + unit;
        }
    }

    // The second name says more than the kind only when it is not the name again ("in1 (in1)",
    // "out (Out)"): then the kind and direction are shown, so that every card says what the pin is.
    const auto name = record.name.empty() ? juce::String (record.index + 1) : juce::String (record.name);
    const auto secondName = juce::String (record.displayName);
    const auto kind = secondName.isNotEmpty() && ! secondName.equalsIgnoreCase (name)
                        ? secondName
                        : pinKindWord (record.kind) + (record.direction == Loomwork::PinDirection::input ? " input" : " output");
    return name + " (" + kind + ")";
}

//==============================================================================
NodeComponent::NodeComponent (const GraphViewTheme& themeToUse, std::shared_ptr<Loomwork::NodeProcessor> processorToShow)
    : theme (themeToUse),
      processor (std::move (processorToShow)),
      currentBackground (toColour (theme.cNodeBackground)),
      zoom (theme.defaultZoom),
      zoomTransform (juce::AffineTransform::scale (theme.defaultZoom))
{
    setOpaque (isNodeBodyOpaque (theme));
    // The node is drawn from a cached image, so a change of look that comes without a repaint or a
    // resize stays invisible.
    setBufferedToImage (true);
    // Built directly, because the callbacks installed next report only later changes and the size
    // depends on the number of pins.
    rebuildPinComponents();
    installProcessorCallbacks();
    ensureMinimumSize (0, 0);
}

NodeComponent::~NodeComponent()
{
    // Only this component's listeners go: another view may show the same module.
    pinsListener.remove();
    statusListener.remove();
    appearanceListener.remove();
    nameEditor.reset();
}

void NodeComponent::installProcessorCallbacks()
{
    if (processor == nullptr)
        return;

    // A module reports pin and look changes from wherever they happen: the message thread, a
    // worker, or an inline face drawn on the canvas's render thread. Components belong to the
    // message thread, so a call from elsewhere is posted there, and a weak reference drops it
    // once this component is gone. A module in the middle of a structural change (a group resize)
    // reports it with the graph's structure lock held, which comes after the view's locks: the
    // update waits until the thread has released it.
    const auto onMessageThread = [safeThis = juce::Component::SafePointer<NodeComponent> (this)] (auto update)
    {
        // The outer lambda takes an update and returns the callback to register. The weak
        // reference is resolved inside apply, when the update runs, and not when the report
        // arrives, so a node deleted between the two is skipped.
        return [safeThis, update]
        {
            const auto apply = [safeThis, update]
            {
                if (auto* node = safeThis.getComponent())
                    update (*node);
            };
            if (juce::MessageManager::existsAndIsCurrentThread())
                Loomwork::StructureLock::callWhenReleased (apply);
            else
                juce::MessageManager::callAsync (apply);
        };
    };

    pinsListener.add (processor->pinsChangedCallback, onMessageThread ([] (NodeComponent& node) { node.rebuildPinComponents(); }));
    statusListener.add (processor->statusChangedCallback, onMessageThread ([] (NodeComponent& node) { node.handleUiChanged(); }));
    appearanceListener.add (processor->appearanceChangedCallback,
                            onMessageThread ([] (NodeComponent& node) { node.handleUiChanged(); }));
}

// The title may have changed with the look, so the size is settled first and the view is told
// afterwards, when it can read the final bounds.
void NodeComponent::handleUiChanged()
{
    updateSize();
    if (auto* view = graphViewOf (*this))
    {
        view->childBoundsChanged (this);
        view->notifyCanvasChanged();
    }
    repaint();
}

std::unique_ptr<NodeComponent> NodeComponent::makeNodeComponent (const Serialization::NodeDescriptor& record)
{
    // A record without a module makes no node, so callers have to expect null.
    if (record.processor == nullptr)
        return nullptr;

    auto component = std::make_unique<NodeComponent> (record.theme, record.processor);
    component->applyNodeDescriptor (record);
    return component;
}

void NodeComponent::applyNodeDescriptor (const Serialization::NodeDescriptor& record)
{
    selected = record.selected;
    // A record without a saved background (transparent black) keeps the resting colour.
    currentBackground = record.backgroundColour.argb != 0 ? toColour (record.backgroundColour) : toColour (theme.cNodeBackground);
    // The zoom stored in the record is not read; the node starts at the theme's default. The
    // position comes from the record's translation and not from positionX and positionY, which
    // createUiRecord fills with the same numbers.
    setZoom (theme.defaultZoom);
    setGraphPosition ({ record.translation.translationX(), record.translation.translationY() });
    // The place in the graph is held in the translation, apart from the component's own top left
    // corner, which starts at 0, 0.
    setTopLeftPosition (0, 0);
    ensureMinimumSize (0, 0);
}

// The counterpart of applyNodeDescriptor. The record refers to the same module as this node and
// not to a copy of it. The zoom written is the theme's default, so the record does not depend on
// how far the node was zoomed at the time.
std::unique_ptr<Serialization::NodeDescriptor> NodeComponent::createUiRecord() const
{
    auto record = std::make_unique<Serialization::NodeDescriptor>();
    record->kind = Serialization::NodeDescriptor::plainNode;
    record->theme = theme;
    record->processor = processor;
    record->selected = selected;
    record->backgroundColour = ThemeColour { currentBackground.getARGB() };
    const auto position = getGraphPosition();
    record->positionX = position.x;
    record->positionY = position.y;
    record->translation = Serialization::NodeTransform::translation (position.x, position.y);
    record->zoom = theme.defaultZoom;
    record->scale = Serialization::NodeTransform::scale (theme.defaultZoom);
    return record;
}

std::unique_ptr<NodeComponent> NodeComponent::createSameKind (std::shared_ptr<Loomwork::NodeProcessor> otherProcessor) const
{
    return std::make_unique<NodeComponent> (theme, std::move (otherProcessor));
}

//==============================================================================
juce::String NodeComponent::getTitle() const
{
    return processor != nullptr ? juce::String (processor->name) : juce::String();
}

Loomwork::Uuid NodeComponent::getNodeId() const
{
    return processor != nullptr ? processor->id : Loomwork::Uuid {};
}

// Outputs are searched before inputs, the other way round from setParameterPinHighlight. The
// pointer is good until the next rebuildPinComponents, which destroys the pin components, so it
// must not be kept across a pin change.
NodeComponent::PinComponent* NodeComponent::findPin (Loomwork::Uuid pinId) const
{
    if (const auto found = outputPinsById.find (pinId); found != outputPinsById.end())
        return found->second.get();
    if (const auto found = inputPinsById.find (pinId); found != inputPinsById.end())
        return found->second.get();
    return nullptr;
}

void NodeComponent::setSelected (bool shouldBeSelected)
{
    if (selected != shouldBeSelected)
    {
        selected = shouldBeSelected;
        repaint();
    }
}

void NodeComponent::setZoom (float newZoom)
{
    zoom = newZoom;
    zoomTransform = juce::AffineTransform::scale (newZoom);
}

void NodeComponent::setGraphPosition (juce::Point<float> position)
{
    translation = juce::AffineTransform::translation (position.x, position.y);
}

juce::Point<float> NodeComponent::getGraphPosition() const noexcept
{
    // In an affine matrix these two entries are the x and y offsets, so this gives back what
    // setGraphPosition stored.
    return { translation.mat02, translation.mat12 };
}

void NodeComponent::setBadgesVisible (bool shouldShow)
{
    if (badgesVisible != shouldShow)
    {
        badgesVisible = shouldShow;
        repaint();
    }
}

void NodeComponent::markViewUiStateChanged() const
{
    if (auto* view = graphViewOf (*this))
        view->markUiStateDirty();
}

//==============================================================================
juce::Rectangle<int> NodeComponent::getBodyBounds() const
{
    // A side with pins gives up a strip of pinInset to them. With a width of 200, an inset of 10
    // and pins on both sides, the body runs from 10 to 190. The minimums keep a narrow node from a
    // negative width: a width of 6 gives left 6, remaining 0 and right 0.
    const auto width = getWidth();
    const auto left = hasInputPins() ? std::min (width, theme.pinInset) : 0;
    const auto remaining = width - left;
    const auto right = hasOutputPins() ? std::min (remaining, theme.pinInset) : 0;
    return { left, 0, remaining - right, getHeight() };
}

juce::Rectangle<int> NodeComponent::getContentBounds() const
{
    // A side with pins gives up the inset and the clearance, a side without pins the padding, and
    // the padding is then taken off once more on both sides. With a width of 200, padding 8, inset
    // 10, clearance 4 and input pins only, left is 14 and right is 8, so the area starts at 22 and
    // is 162 wide. A node too small for this gets an empty area, not a negative one.
    const auto width = getWidth();
    const auto pinColumn = theme.pinInset + theme.pinClearance;
    const auto left = std::clamp (hasInputPins() ? pinColumn : theme.nodePadding, 0, std::max (0, width));
    const auto right = std::clamp (hasOutputPins() ? pinColumn : theme.nodePadding, 0, std::max (0, width - left));
    return { left + theme.nodePadding, theme.nodePadding,
             std::max (0, width - left - right - 2 * theme.nodePadding),
             std::max (0, getHeight() - 2 * theme.nodePadding) };
}

juce::Rectangle<int> NodeComponent::getTitleBounds() const
{
    return getContentBounds();
}

int NodeComponent::measureNameWidth (const juce::String& name) const
{
    // Measured in the font that paint and the title editor use; a different font here would give
    // wrong widths and line counts. The box spans all glyphs, white space included, and is rounded
    // up so that a fraction of a pixel is not lost.
    juce::GlyphArrangement glyphs;
    glyphs.addLineOfText (makeUiFont (nodeTitleFontHeight), name, 0.0f, 0.0f);
    return static_cast<int> (std::ceil (glyphs.getBoundingBox (0, -1, true).getWidth()));
}

int NodeComponent::getNameLineCount (const juce::String& name, int width) const
{
    // An estimate from the total width, without regard to where words break: a name 400 wide on
    // lines of 176 gives 2.27, so 3 lines. The lower limit of 1 prevents a division by zero, and
    // an empty name still counts as one line.
    const auto lineWidth = static_cast<float> (std::clamp (width, 1, widestNameLine));
    return std::max (1, static_cast<int> (std::ceil (static_cast<float> (measureNameWidth (name)) / lineWidth)));
}

int NodeComponent::getMinimumWidth() const
{
    // A long name does not widen the node without end, as it counts for at most widestNameLine. A
    // name 400 wide counts as 176; with padding 8 and a pin column of 14 on both sides that makes
    // 220, which is used if it exceeds the theme's minimum.
    const auto pinColumn = theme.pinInset + theme.pinClearance;
    return std::max (theme.nodeMinWidth, std::min (measureNameWidth (getTitle()), widestNameLine) + 2 * theme.nodePadding
                                             + (hasInputPins() ? pinColumn : 0) + (hasOutputPins() ? pinColumn : 0));
}

int NodeComponent::getMinimumHeight() const
{
    // The two pin columns stand side by side, so the longer one decides. Three inputs and one
    // output with a pin height of 14 and a spacing of 6 need 3 * 14 + 4 * 6 = 66, with a gap above
    // and below the column. A title of three lines with padding 8 needs 16 + 48 = 64, so the pins
    // win here.
    const auto pinCount = static_cast<int> (std::max (inputPins.size(), outputPins.size()));
    const auto text = 2 * theme.nodePadding + titleLineHeight * getNameLineCount (getTitle(), widestNameLine);
    const auto pins = pinCount > 0 ? pinCount * theme.pinHeight + (pinCount + 1) * theme.pinSpacing : 0;
    return std::max ({ theme.nodeMinHeight, text, pins });
}

// Can shrink the node as well as grow it, because the new size is the larger of the minimum and
// the size passed in, not of the current size. With a minimum of 160 by 80, a node of 300 by 120
// becomes 160 by 80 when 0, 0 is passed. A caller that wants to keep a dimension has to pass the
// current one.
void NodeComponent::ensureMinimumSize (int width, int height)
{
    const auto newWidth = std::max (getMinimumWidth(), width);
    const auto newHeight = std::max (getMinimumHeight(), height);
    if (newWidth != getWidth() || newHeight != getHeight())
        setSize (newWidth, newHeight);
}

void NodeComponent::updateSize()
{
    ensureMinimumSize (0, 0);
}

//==============================================================================
void NodeComponent::rebuildPinComponents()
{
    // Cables hold pointers to the pin components about to go: the view must not place them
    // until it has rebound them.
    auto* view = graphViewOf (*this);
    // What is suspended here is resumed near the end, once the new pins have their bounds. A
    // return added between the two would leave the view's cable updates suspended.
    if (view != nullptr)
    {
        view->hidePinTooltip();
        view->suspendCableUpdates();
        view->removeStaleEdgeComponents();
    }

    // The vectors are walked and emptied before the maps are cleared. The maps own the components,
    // so clearing them first would leave these loops with dangling pointers.
    for (auto* pins : { &inputPins, &outputPins })
    {
        for (auto* pin : *pins)
            removeChildComponent (pin);
        pins->clear();
    }
    inputPinsById.clear();
    outputPinsById.clear();

    if (processor != nullptr)
    {
        const auto addPins = [this] (const auto& declared, PinComponentMap& byId, std::vector<PinComponent*>& ordered)
        {
            for (const auto& [id, pin] : declared)
            {
                auto component = std::make_unique<PinComponent> (*this, pin);
                addAndMakeVisible (*component);
                byId[id] = std::move (component);
            }
            ordered = sortedByPinIndex (byId);
        };
        addPins (processor->inputs, inputPinsById, inputPins);
        addPins (processor->outputs, outputPinsById, outputPins);
    }

    // The width is kept in either case. A module with a preferred editor size keeps its height
    // too, so that a pin change does not collapse it: a node 240 high whose minimum is now 80
    // stays at 240, while one without a preferred size drops to 80.
    const bool keepsHeight = processor != nullptr && processor->preferredEditorSize().has_value();
    ensureMinimumSize (getWidth(), keepsHeight ? getHeight() : 0);
    // Called by hand because JUCE calls it only when the size changes. If the size stayed the
    // same, the new pin components would have no bounds.
    resized();

    // Runs when the new pins are in place but the cable updates are still suspended.
    if (onPinsRebuilt)
        onPinsRebuilt();
    if (view != nullptr)
    {
        view->resumeCableUpdates();
        view->childBoundsChanged (this);
    }
    if (selected)
        toFront (false);
    repaint();
}

void NodeComponent::resized()
{
    // Both columns are shifted left by the margin, so that the dot and not its component lines up
    // with the node's edge. With a node 200 wide, a pin width of 14 and a margin of 3, the input
    // dot covers 0 to 14; the output component starts at 183 and its dot covers 186 to 200.
    const auto margin = pinDotMargin (theme);
    layoutPinColumn (inputPins, -margin);
    layoutPinColumn (outputPins, getWidth() - theme.pinWidth - margin);
    if (nameEditor != nullptr)
        nameEditor->setBounds (getTitleBounds());
    markViewUiStateChanged();
}

void NodeComponent::layoutPinColumn (const std::vector<PinComponent*>& pins, int x)
{
    const auto margin = pinDotMargin (theme);
    const auto count = static_cast<int> (pins.size());
    // The column is centred but starts no higher than one spacing from the top. Three pins of
    // height 14 with a spacing of 6 make 54; in a node 80 high the dots start at 13, 33 and 53.
    // Here y is the top of the dot, and the component begins one margin above it.
    const auto column = count > 0 ? theme.pinSpacing * (count - 1) + theme.pinHeight * count : 0;
    auto y = std::max (theme.pinSpacing, (getHeight() - column) / 2);
    for (auto* pin : pins)
    {
        pin->setBounds (x, y - margin, theme.pinWidth + 2 * margin, theme.pinHeight + 2 * margin);
        pin->setVisible (true);
        y += theme.pinHeight + theme.pinSpacing;
    }
}

// Works from the first pin on each side, which is the one with the lowest index as the vectors are
// sorted. A side without pins passes no kind.
juce::Colour NodeComponent::getAccentColour() const
{
    const auto firstKind = [] (const std::vector<PinComponent*>& pins) -> std::optional<Loomwork::PinKind>
    {
        if (pins.empty())
            return std::nullopt;
        return pins.front()->getPin().kind;
    };
    return nodeAccentColour (theme, firstKind (outputPins), firstKind (inputPins));
}

//==============================================================================
void NodeComponent::clearPinHighlights (bool shouldRepaint)
{
    // Without a repaint only the flags change: the canvas's frame clears them on its render
    // thread, where no component may be repainted (and it draws the pins itself).
    bool anyWasLit = false;
    for (const auto* pins : { &inputPins, &outputPins })
        for (auto* pin : *pins)
            if (pin->isHighlighted())
            {
                anyWasLit = true;
                if (shouldRepaint)
                    pin->setHighlighted (false);
                else
                    pin->highlighted = false;
            }
    if (anyWasLit && shouldRepaint)
        repaint();
}

void NodeComponent::setParameterPinHighlight (const std::string& parameterKey, bool on, bool shouldRepaint)
{
    if (processor == nullptr)
        return;
    // An unknown key or a parameter without a pin has nothing to light, and the call does nothing.
    const auto* parameter = processor->findParameter (parameterKey);
    if (parameter == nullptr || parameter->pinId.is_nil())
        return;

    const auto findIn = [&] (const PinComponentMap& pins) -> PinComponent*
    {
        const auto found = pins.find (parameter->pinId);
        return found != pins.end() ? found->second.get() : nullptr;
    };
    auto* pin = findIn (inputPinsById);
    if (pin == nullptr)
        pin = findIn (outputPinsById);
    if (pin == nullptr || pin->isHighlighted() == on)
        return;

    // As in clearPinHighlights, a caller on the render thread passes false: the flag alone is set,
    // since setHighlighted would repaint a component.
    if (shouldRepaint)
        pin->setHighlighted (on);
    else
        pin->highlighted = on;
}

//==============================================================================
bool NodeComponent::beginNameEdit (const juce::MouseEvent& event)
{
    // One edit at a time: a second request while the editor is open is refused and leaves the
    // typed text as it is.
    if (processor == nullptr || nameEditor != nullptr)
        return false;
    // The event may come from another component, so its position is converted to this node first.
    // The title bounds are the whole content area, so a click beside the letters counts too.
    if (! getTitleBounds().contains (event.getEventRelativeTo (this).getPosition()))
        return false;

    nameEditor = std::make_unique<juce::TextEditor>();
    auto& editor = *nameEditor;
    editor.setSelectAllWhenFocused (true);
    editor.setJustification (juce::Justification::centred);
    editor.setFont (makeUiFont (nodeTitleFontHeight));
    editor.setColour (juce::TextEditor::backgroundColourId, toColour (theme.cNodeBackground).brighter (0.08f));
    editor.setColour (juce::TextEditor::textColourId, toColour (theme.cNodeText));
    for (const auto id : { juce::TextEditor::highlightColourId, juce::TextEditor::outlineColourId, juce::TextEditor::focusedOutlineColourId })
        editor.setColour (id, toColour (theme.cNodeOutlineSelected));
    editor.setIndents (2, 0);
    editor.setInputRestrictions (maximumNameLength);
    editor.setText (getTitle(), false);
    editor.onReturnKey = [this] { endNameEdit (true); };
    editor.onEscapeKey = [this] { endNameEdit (false); };
    // Clicking elsewhere commits the text as Return does; Escape discards it.
    editor.onFocusLost = [this] { endNameEdit (true); };

    // The editor is made visible and given its bounds before it asks for the keyboard focus, as
    // JUCE gives the focus only to a component that is showing.
    addAndMakeVisible (editor);
    editor.setBounds (getTitleBounds());
    editor.toFront (true);
    editor.grabKeyboardFocus();
    editor.selectAll();
    return true;
}

bool NodeComponent::endNameEdit (bool commit)
{
    // The editor is moved out of the member further down, so a nested call during the teardown
    // finds null and returns here.
    if (nameEditor == nullptr)
        return false;

    // The text and the old name are copied now, because the editor is destroyed before the rename
    // and the rename replaces the module's name. The cleaned text serves the message below, while
    // the rename gets the text as typed.
    const auto text = nameEditor->getText().toStdString();
    const auto oldName = processor != nullptr ? processor->name : std::string();
    const auto cleaned = Loomwork::sanitizeNodeName (text);
    // Taken off first: losing the focus while it goes must not end the edit a second time.
    auto editor = std::move (nameEditor);
    editor->onFocusLost = nullptr;
    removeChildComponent (editor.get());
    editor.reset();

    auto* view = graphViewOf (*this);
    bool renamed = false;
    // A node in a view is renamed through the view, one without a view directly on its module. A
    // cancelled edit leaves renamed false and shows no message.
    if (commit && processor != nullptr)
        renamed = view != nullptr ? view->renameNode (*processor, juce::String::fromUTF8 (text.c_str()))
                                  : Loomwork::setUniqueName (*processor, text);

    // Only a real new name that another module already carries earns a message.
    if (commit && processor != nullptr && view != nullptr && ! renamed && ! cleaned.empty() && cleaned != oldName)
    {
        DialogOverlayOptions notice;
        notice.title = "Module name already used";
        notice.message = juce::String::fromUTF8 (cleaned.c_str());
        notice.acceptText = "OK";
        notice.cancelText = "Cancel";
        notice.dimBackground = true;
        notice.minimumCardHeight = nameTakenNoticeHeight;
        view->showDialog (std::move (notice), {});
    }

    // The title sets the minimum width and the line count, so the size is settled before the view
    // is told of the new bounds.
    updateSize();
    if (renamed && view != nullptr)
    {
        view->childBoundsChanged (this);
        view->applyZoomToNodeComponents();
    }
    repaint();
    return renamed;
}

//==============================================================================
void NodeComponent::setHovered (bool shouldBeHovered)
{
    // Sets the colour without comparing it, so each call costs a repaint and marks the view's
    // state as changed. The mouse handlers therefore test for a change first.
    hovered = shouldBeHovered;
    currentBackground = toColour (shouldBeHovered ? theme.cNodeBackgroundHover : theme.cNodeBackground);
    markViewUiStateChanged();
    repaint();
}

void NodeComponent::mouseMove (const juce::MouseEvent& event)
{
    // The position is converted to this node's coordinates, so that an event passed on from
    // another component is judged correctly.
    const bool overBody = getBodyBounds().contains (event.getEventRelativeTo (this).getPosition());
    if (overBody != hovered)
        setHovered (overBody);
}

void NodeComponent::mouseExit (const juce::MouseEvent&)
{
    // The colour is tested as well as the flag: a node restored from a record can have another
    // background while it is not hovered, and the pointer leaving it brings back the resting
    // colour.
    if (hovered || currentBackground != toColour (theme.cNodeBackground))
        setHovered (false);
}

// The strips beside the body belong to the node only where a pin lies. A click in the gap between
// two pins misses the node and goes to whatever is behind it. The pin bounds include the margin,
// so a near miss of the dot still counts.
bool NodeComponent::hitTest (int x, int y)
{
    if (getBodyBounds().contains (x, y))
        return true;
    for (const auto* pins : { &inputPins, &outputPins })
        for (const auto* pin : *pins)
            if (pin->getBounds().contains (x, y))
                return true;
    return false;
}

//==============================================================================
juce::String NodeComponent::getAutomationBadgeText() const
{
    if (! badgesVisible || processor == nullptr || (processor->statusFlags & badgeShownFlag) == 0)
        return {};
    // Slots are counted from 0 but shown from 1: slot 0 reads "A1" and slot 11 reads "A12". A
    // module that is no automation source, or has no slot yet, shows the plain letter.
    juce::String text ("A");
    if (const auto* source = dynamic_cast<const Processors::IHostAutomationSource*> (processor.get()))
        if (const auto slot = source->getAutomationSlot(); slot.has_value())
            text << juce::String (*slot + 1);
    return text;
}

void NodeComponent::drawAutomationBadge (juce::Graphics& g) const
{
    const auto text = getAutomationBadgeText();
    if (text.isEmpty())
        return;
    // The width grows with the text: 16 for "A", 7 * 2 + 9 = 23 for "A1" and 30 for "A12".
    const auto width = text.length() == 1 ? 16 : 7 * text.length() + 9;
    // The module can be used without a test here, since the badge text is empty when there is
    // none.
    const bool assigned = (processor->statusFlags & Loomwork::NodeStatus::hostAutomationAssigned) != 0;
    g.setColour (assigned ? toColour (theme.cBadgeActive).withAlpha (0.95f) : toColour (theme.cBadgeInactive).withAlpha (0.45f));
    g.setFont (makeBoldUiFont (badgeFontHeight));
    g.drawFittedText (text, { 4, 4, width, 16 }, juce::Justification::centred, 1);
}

// Paints from back to front: shadow, glow, body, header, outline and, when selected, a faint inner
// rim. The order matters, because the filled body covers the inner half of the glow and most of
// the shadow. Where a node is both selected and hovered, the selected look wins. What it draws
// depends on the arguments alone, so the caller passes the node's state in.
void NodeComponent::drawNodeBody (juce::Graphics& g, const GraphViewTheme& theme, juce::Colour accent, bool selected,
                                  bool hovered, bool muted, juce::Rectangle<float> area)
{
    // One pixel is left free on each side, so an area of 200 by 80 gives a body of 198 by 78; the
    // maximum keeps a tiny area from going negative. The body's radius is one less than the
    // theme's for the same reason, and the outer glow adds the one back to stay parallel to it.
    const juce::Rectangle<float> inner (area.getX() + 1.0f, area.getY() + 1.0f,
                                        std::max (0.0f, area.getWidth() - 2.0f), std::max (0.0f, area.getHeight() - 2.0f));
    const auto radius = static_cast<float> (std::max (1, theme.nodeCornerRadius - 1));
    const juce::PathStrokeType::JointStyle curved = juce::PathStrokeType::curved;
    const juce::PathStrokeType::EndCapStyle rounded = juce::PathStrokeType::rounded;

    g.setColour (toColour (theme.cNodeShadow).withAlpha (selected ? 0.38f : 0.26f));
    g.fillRoundedRectangle (inner.translated (0.0f, 2.0f), radius);

    // A wide faint stroke goes down first and a narrower, stronger one over it, so the glow fades
    // outwards.
    if (selected || hovered)
    {
        juce::Path outer;
        outer.addRoundedRectangle (area, radius + 1.0f);
        g.setColour (accent.withAlpha (selected ? 0.187f : 0.088f));
        g.strokePath (outer, juce::PathStrokeType (selected ? 6.5f : 4.8f, curved, rounded));
        juce::Path near;
        near.addRoundedRectangle (inner.expanded (0.35f), radius + 0.35f);
        g.setColour (accent.withAlpha (selected ? 0.34f : 0.16f));
        g.strokePath (near, juce::PathStrokeType (selected ? 4.5f : 2.8f, curved, rounded));
    }

    const auto centreX = inner.getCentreX();
    g.setGradientFill (juce::ColourGradient (toColour (muted ? theme.cNodeBackgroundMutedTop : theme.cNodeBackgroundTop), centreX, inner.getY(),
                                             toColour (muted ? theme.cNodeBackgroundMuted : theme.cNodeBackground), centreX, inner.getBottom(), false));
    g.fillRoundedRectangle (inner, radius);

    {
        // The saved state ends with this block, so the clip does not reach the outline drawn next.
        // The header is no higher than the body allows: a header height of 24 in a body 18 high is
        // cut to 16.
        const juce::Graphics::ScopedSaveState state (g);
        g.reduceClipRegion (inner.toNearestInt());
        const juce::Rectangle<float> header (inner.getX() + 1.0f, inner.getY() + 1.0f, inner.getWidth() - 2.0f,
                                             std::min (static_cast<float> (theme.nodeHeaderHeight), inner.getHeight() - 2.0f));
        g.setGradientFill (juce::ColourGradient::vertical (toColour (theme.cNodeHeaderTop), header.getY(),
                                                           toColour (theme.cNodeHeaderBottom), header.getBottom()));
        g.fillRect (header);
    }

    juce::Path border;
    border.addRoundedRectangle (inner, radius);
    if (selected)
        g.setColour (toColour (theme.cNodeOutlineSelected).withAlpha (0.76f));
    else if (hovered)
        g.setColour (toColour (theme.cNodeOutlineHover).withAlpha (0.7f));
    else
        g.setColour (toColour (theme.cNodeOutline).withAlpha (0.52f));
    g.strokePath (border, juce::PathStrokeType (selected ? 1.15f : 0.85f, curved, rounded));

    if (selected)
    {
        juce::Path rim;
        rim.addRoundedRectangle (inner.reduced (1.0f), std::max (1.0f, radius - 1.0f));
        g.setColour (juce::Colours::white.withAlpha (0.08f));
        g.strokePath (rim, juce::PathStrokeType (0.7f, curved, rounded));
    }
}

void NodeComponent::drawPinShape (juce::Graphics& g, juce::Colour colour, bool isInput, bool lit, juce::Rectangle<float> area)
{
    // The shape is the largest square that fits the area, centred in it, with a side one pixel
    // shorter than the space: an area of 14 by 14 gives a side of 13, from 0.5 to 13.5. Small
    // areas are treated as 4 wide so that the pin stays visible; an area of 3 by 3 gives a side of
    // 3, from 0 to 3.
    auto s = std::min (area.getWidth(), area.getHeight());
    float side = 0.0f;
    if (s > 4.0f)
    {
        side = s - 1.0f;
    }
    else
    {
        s = 4.0f;
        side = 3.0f;
    }
    // The corner size is 0.3 of the space but at least 2, so 14 gives 4.2.
    const auto c = std::max (2.0f, 0.3f * s);
    const auto x0 = area.getX() + (area.getWidth() - s) / 2.0f + 0.5f;
    const auto y0 = area.getY() + (area.getHeight() - s) / 2.0f + 0.5f;
    const auto x1 = x0 + side, y1 = y0 + side;

    // The rounded side faces away from the body: left for inputs, right for outputs.
    juce::Path shape;
    // Both outlines run clockwise. A rounded corner is a quadratic curve with the square corner as
    // its control point and its ends c away along the two edges.
    if (isInput)
    {
        shape.startNewSubPath (x0 + c, y0);
        shape.lineTo (x1, y0);
        shape.lineTo (x1, y1);
        shape.lineTo (x0 + c, y1);
        shape.quadraticTo (x0, y1, x0, y1 - c);
        shape.lineTo (x0, y0 + c);
        shape.quadraticTo (x0, y0, x0 + c, y0);
    }
    else
    {
        shape.startNewSubPath (x0, y0);
        shape.lineTo (x1 - c, y0);
        shape.quadraticTo (x1, y0, x1, y0 + c);
        shape.lineTo (x1, y1 - c);
        shape.quadraticTo (x1, y1, x1 - c, y1);
        shape.lineTo (x0, y1);
    }
    shape.closeSubPath();

    g.setColour (lit ? colour.brighter (1.08f).withAlpha (1.0f) : colour.withAlpha (0.9f));
    g.fillPath (shape);
    // The outline is centred on the shape's edge, so about 1.2 pixels of its 2.35 lie outside the
    // shape. That is why a highlight change has to repaint more than the dot.
    if (lit)
    {
        g.setColour (juce::Colours::white.withAlpha (0.98f));
        g.strokePath (shape, juce::PathStrokeType (2.35f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
    }
}

void NodeComponent::paintPins (juce::Graphics& g) const
{
    // The dot bounds are in the pin's own coordinates and are moved by the pin's position into the
    // node's: a dot at 3 in a pin placed at -3 is drawn at 0.
    for (const auto* pins : { &inputPins, &outputPins })
        for (const auto* pin : *pins)
            drawPinShape (g, pin->getColour(), pins == &inputPins, pin->isPinHighlighted(),
                          pin->getPinDotBounds().translated (pin->getX(), pin->getY()).toFloat());
}

void NodeComponent::paint (juce::Graphics& g)
{
    // The pins are painted first, so the body covers any part of them that reaches into it. The
    // title and the badge come last and lie on top.
    const bool muted = processor != nullptr && processor->muted;
    paintPins (g);
    drawNodeBody (g, theme, getAccentColour(), selected, hovered, muted, getBodyBounds().toFloat());

    const auto content = getContentBounds();
    const auto name = getTitle();
    g.setFont (makeUiFont (nodeTitleFontHeight));
    g.setColour (toColour (muted ? theme.cNodeTextMuted : theme.cNodeText));
    // The line count is worked out for the width at hand, and the minimum scale of 1.0 keeps JUCE
    // from squeezing the letters to fit.
    g.drawFittedText (name, content, juce::Justification::centred, getNameLineCount (name, content.getWidth()), 1.0f);

    drawAutomationBadge (g);
}

} // namespace Quorvane::Nimbrel::UI
