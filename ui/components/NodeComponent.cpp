#include "ui/components/NodeComponent.h"

#include "engine/NodeProcessor.h"
#include "ui/components/ThemeColourConversion.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace Quorvane::Nimbrel::UI
{

namespace
{
    constexpr float nodeTitleFontHeight = 14.0f;

    // Pins of one side in their declared order.
    std::vector<NodeComponent::PinComponent*> pinsInOrder (const NodeComponent::PinComponentMap& pins)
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

    // The room a pin component keeps around its dot for the pointer.
    int pinDotMargin (const GraphViewTheme& theme)
    {
        return std::max (1, juce::roundToInt (0.2f * static_cast<float> (theme.pinHeight)));
    }
} // namespace

//==============================================================================
NodeComponent::PinComponent::PinComponent (NodeComponent& ownerNode, const Loomwork::Graph::Pin& pinToShow)
    : owner (&ownerNode), pin (pinToShow)
{
}

void NodeComponent::PinComponent::setHighlighted (bool shouldBeHighlighted)
{
    if (highlighted != shouldBeHighlighted)
    {
        highlighted = shouldBeHighlighted;
        repaint();
    }
}

juce::Point<float> NodeComponent::PinComponent::getPinCentre() const
{
    return getLocalBounds().toFloat().getCentre();
}

juce::Rectangle<int> NodeComponent::PinComponent::getPinDotBounds() const
{
    return getLocalBounds().reduced (pinDotMargin (owner->getTheme()));
}

void NodeComponent::PinComponent::paint (juce::Graphics& g)
{
    const auto dot = getPinDotBounds().toFloat();
    g.setColour (NodeComponent::pinColour (owner->getTheme(), pin.kind));
    g.fillRoundedRectangle (dot, 2.0f);
    if (highlighted)
    {
        g.setColour (toColour (owner->getTheme().cNodeText));
        g.drawRoundedRectangle (dot.expanded (1.0f), 2.0f, 1.5f);
    }
}

//==============================================================================
NodeComponent::NodeComponent (const GraphViewTheme& themeToUse, std::shared_ptr<Loomwork::NodeProcessor> processorToShow)
    : theme (themeToUse), processor (std::move (processorToShow))
{
    if (processor != nullptr)
    {
        // The module calls these after it added or removed pins, or after its name or look
        // changed, possibly off the message thread: the component follows there. A weak reference
        // keeps a call that arrives after this component is gone harmless.
        const auto onMessageThread = [safeThis = juce::Component::SafePointer<NodeComponent> (this)] (auto update)
        {
            return [safeThis, update]
            {
                const auto apply = [safeThis, update]
                {
                    if (safeThis != nullptr)
                        update (*safeThis);
                };
                if (juce::MessageManager::existsAndIsCurrentThread())
                    apply();
                else
                    juce::MessageManager::callAsync (apply);
            };
        };

        processor->pinsChangedCallback = onMessageThread ([] (NodeComponent& node) { node.rebuildPins(); });
        processor->appearanceChangedCallback = onMessageThread ([] (NodeComponent& node)
        {
            node.ensureMinimumSize (0, 0);
            node.layoutPins();
            node.repaint();
        });
    }
    rebuildPins();
    ensureMinimumSize (0, 0);
}

NodeComponent::~NodeComponent()
{
    if (processor != nullptr)
    {
        processor->pinsChangedCallback = nullptr;
        processor->appearanceChangedCallback = nullptr;
    }
}

std::unique_ptr<NodeComponent> NodeComponent::makeNodeComponent (const Serialization::NodeDescriptor& record)
{
    if (record.processor == nullptr)
        return nullptr;

    auto component = std::make_unique<NodeComponent> (record.theme, record.processor);
    component->setSelected (record.selected);
    component->setZoom (record.zoom > 0.0f ? record.zoom : record.theme.defaultZoom);
    component->setGraphPosition ({ record.translation.translationX(), record.translation.translationY() });
    component->ensureMinimumSize (0, 0);
    return component;
}

std::unique_ptr<Serialization::NodeDescriptor> NodeComponent::createUiRecord() const
{
    auto record = std::make_unique<Serialization::NodeDescriptor>();
    record->kind = Serialization::NodeDescriptor::plainNode;
    record->theme = theme;
    record->processor = processor;
    record->selected = selected;
    record->backgroundColour = theme.cNodeBackground;
    record->zoom = zoom;
    const auto position = getGraphPosition();
    record->positionX = position.x;
    record->positionY = position.y;
    record->translation = Serialization::NodeTransform::translation (position.x, position.y);
    record->scale = Serialization::NodeTransform::scale (zoom);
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

NodeComponent::PinComponent* NodeComponent::findPin (Loomwork::Uuid pinId) const
{
    if (const auto found = outputPins.find (pinId); found != outputPins.end())
        return found->second.get();
    if (const auto found = inputPins.find (pinId); found != inputPins.end())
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
    positionTransform = juce::AffineTransform::translation (position.x, position.y);
}

juce::Point<float> NodeComponent::getGraphPosition() const noexcept
{
    return { positionTransform.mat02, positionTransform.mat12 };
}

void NodeComponent::setBadgesVisible (bool shouldShow)
{
    if (showBadges != shouldShow)
    {
        showBadges = shouldShow;
        repaint();
    }
}

//==============================================================================
int NodeComponent::pinColumnHeight (std::size_t pinCount) const
{
    if (pinCount == 0)
        return 0;
    const auto count = static_cast<int> (pinCount);
    return count * theme.pinHeight + (count - 1) * theme.pinSpacing;
}

juce::Point<int> NodeComponent::getMinimumSize() const
{
    const juce::Font font (nodeTitleFontHeight);
    const auto titleWidth = juce::roundToInt (std::ceil (font.getStringWidthFloat (getTitle())));
    const auto pinColumns = (inputPins.empty() ? 0 : theme.pinInset + theme.pinClearance)
                          + (outputPins.empty() ? 0 : theme.pinInset + theme.pinClearance);
    const auto width = std::max (theme.nodeMinWidth, titleWidth + 2 * theme.nodePadding + pinColumns);
    const auto tallestColumn = pinColumnHeight (std::max (inputPins.size(), outputPins.size()));
    const auto height = std::max (theme.nodeMinHeight, tallestColumn + 2 * theme.pinSpacing);
    return { width, height };
}

void NodeComponent::ensureMinimumSize (int width, int height)
{
    const auto minimum = getMinimumSize();
    setSize (std::max (width, minimum.x), std::max (height, minimum.y));
}

void NodeComponent::rebuildPins()
{
    inputPins.clear();
    outputPins.clear();
    if (processor != nullptr)
    {
        for (const auto& [id, pin] : processor->inputs)
            inputPins.emplace (id, std::make_unique<PinComponent> (*this, pin));
        for (const auto& [id, pin] : processor->outputs)
            outputPins.emplace (id, std::make_unique<PinComponent> (*this, pin));
    }
    for (auto* pins : { &inputPins, &outputPins })
        for (auto& [id, pin] : *pins)
            addAndMakeVisible (*pin);

    ensureMinimumSize (getWidth(), getHeight());
    layoutPins();

    if (onPinsRebuilt)
        onPinsRebuilt();
}

void NodeComponent::resized()
{
    layoutPins();
}

void NodeComponent::layoutPins()
{
    layoutPinColumn (inputPins, 0);
    layoutPinColumn (outputPins, getWidth() - theme.pinWidth);
}

void NodeComponent::layoutPinColumn (PinComponentMap& pins, int dotX)
{
    const auto margin = pinDotMargin (theme);
    auto dotY = std::max (theme.pinSpacing, (getHeight() - pinColumnHeight (pins.size())) / 2);
    for (auto* pin : pinsInOrder (pins))
    {
        pin->setBounds (juce::Rectangle<int> (dotX, dotY, theme.pinWidth, theme.pinHeight).expanded (margin));
        dotY += theme.pinHeight + theme.pinSpacing;
    }
}

//==============================================================================
juce::Colour NodeComponent::pinColour (const GraphViewTheme& theme, Loomwork::PinKind kind)
{
    switch (kind)
    {
        case Loomwork::PinKind::audio:      return toColour (theme.cPinAudio);
        case Loomwork::PinKind::midi:       return toColour (theme.cPinMidi);
        case Loomwork::PinKind::parameter:  return toColour (theme.cPinParameter);
        case Loomwork::PinKind::modulation: return toColour (theme.cPinModulation);
    }
    return toColour (theme.cNodeOutlineSelected);
}

juce::Colour NodeComponent::getAccentColour() const
{
    for (const auto* pins : { &outputPins, &inputPins })
        if (const auto ordered = pinsInOrder (*pins); ! ordered.empty())
            return pinColour (theme, ordered.front()->getPin().kind);
    return toColour (theme.cNodeOutlineSelected);
}

void NodeComponent::paint (juce::Graphics& g)
{
    const auto bounds = getLocalBounds().toFloat();
    const auto radius = static_cast<float> (std::max (1, theme.nodeCornerRadius - 1));
    const bool muted = processor != nullptr && processor->muted;

    g.setGradientFill (juce::ColourGradient::vertical (toColour (muted ? theme.cNodeBackgroundMutedTop : theme.cNodeBackgroundTop), bounds.getY(),
                                                       toColour (muted ? theme.cNodeBackgroundMuted : theme.cNodeBackground), bounds.getBottom()));
    g.fillRoundedRectangle (bounds, radius);

    const auto header = bounds.withHeight (std::min (bounds.getHeight(), static_cast<float> (theme.nodeHeaderHeight)));
    g.setGradientFill (juce::ColourGradient::vertical (toColour (theme.cNodeHeaderTop), header.getY(),
                                                       toColour (theme.cNodeHeaderBottom), header.getBottom()));
    g.fillRoundedRectangle (header, radius);

    g.setColour (getAccentColour());
    g.fillRect (header.withTop (header.getBottom() - 1.0f).reduced (radius, 0.0f));

    g.setColour (toColour (selected ? theme.cNodeOutlineSelected : theme.cNodeOutline));
    g.drawRoundedRectangle (bounds.reduced (0.5f), radius, selected ? 2.0f : 1.0f);

    g.setColour (toColour (muted ? theme.cNodeTextMuted : theme.cNodeText));
    g.setFont (juce::Font (nodeTitleFontHeight));
    g.drawText (getTitle(), header.reduced (static_cast<float> (theme.nodePadding), 0.0f), juce::Justification::centred, true);
}

} // namespace Quorvane::Nimbrel::UI
