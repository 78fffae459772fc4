#include "ui/components/OperationLabel.h"

#include "processors/control/BinaryControlMathProcessor.h"
#include "ui/components/ThemeColourConversion.h"

namespace Quorvane::Nimbrel::UI
{

namespace
{
    juce::Component* makeOperationLabel (Processors::BinaryControlMathProcessor& module, const GraphViewTheme& theme)
    {
        return new OperationLabel (module, theme);
    }
} // namespace

OperationLabel::OperationLabel (Processors::BinaryControlMathProcessor& owner, const GraphViewTheme& themeToCopy)
    : module (owner.weak_from_this()), theme (themeToCopy)
{
}

void OperationLabel::install() { Processors::BinaryControlMathProcessor::setEditorMaker (&makeOperationLabel); }

void OperationLabel::paint (juce::Graphics& g)
{
    // The inline-editor background and primary text colours are the node's own.
    // Made opaque by the editor factory, it must then cover every pixel itself.
    const auto background = toColour (theme.cNodeBackground);
    g.fillAll (isOpaque() ? background.withAlpha (1.0f) : background);

    const auto shown = module.lock();

    if (shown == nullptr)
        return;

    g.setColour (toColour (theme.cNodeText));
    g.setFont (juce::Font (fontHeight, juce::Font::bold));
    g.drawText (shown->shortName(), getLocalBounds(), juce::Justification::centred, true);
}

} // namespace Quorvane::Nimbrel::UI
