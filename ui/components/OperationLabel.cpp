#include "ui/components/OperationLabel.h"

#include "processors/control/BinaryControlMathProcessor.h"
#include "ui/components/ThemeColourConversion.h"

namespace Quorvane::Nimbrel::UI
{

OperationLabel::OperationLabel (Processors::BinaryControlMathProcessor& owner, const GraphViewTheme& themeToCopy)
    : module (owner.weak_from_this()), theme (themeToCopy)
{
}

void OperationLabel::paint (juce::Graphics& g)
{
    // The inline-editor background and primary text colours are the node's own.
    // Made opaque by the editor factory, it must then cover every pixel itself.
    const auto background = toColour (theme.cNodeBackground);
    g.fillAll (isOpaque() ? background.withAlpha (1.0f) : background);

    paintedName = currentName();
    if (paintedName.isEmpty())
        return;

    g.setColour (toColour (theme.cNodeText));
    g.setFont (juce::Font (fontHeight, juce::Font::bold));
    g.drawText (paintedName, getLocalBounds(), juce::Justification::centred, true);
}

void OperationLabel::refresh()
{
    if (currentName() != paintedName)
        repaint();
}

juce::String OperationLabel::currentName() const
{
    const auto shown = module.lock();
    return shown != nullptr ? juce::String (shown->shortName()) : juce::String();
}

} // namespace Quorvane::Nimbrel::UI
