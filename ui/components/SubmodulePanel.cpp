#include "ui/components/SubmodulePanel.h"

#include "processors/nested/SubmoduleProcessor.h"
#include "ui/components/KnobRules.h"
#include "ui/components/ThemeColourConversion.h"
#include "ui/components/InlineFaceHost.h"
#include "ui/graph_view/GraphViewComponent.h"

namespace Quorvane::Nimbrel::UI
{

namespace
{
    constexpr int submoduleButtonWidth = 92, submoduleButtonHeight = 30;
    constexpr int submodulePanelInset = 10;
    // The warning's line at the foot of the panel, below the centred button.
    constexpr int submoduleStatusHeight = 16;
    constexpr float submoduleStatusFontHeight = 12.0f;
    // The inline face, in canvas pixels: inset from the area's corner, the button's least width and
    // height, and the step from the button's top to the line below it.
    constexpr float submoduleFaceInsetX = 8.0f, submoduleFaceInsetY = 6.0f;
    constexpr float submoduleFaceButtonMinimumWidth = 86.0f, submoduleFaceButtonHeight = 28.0f, submoduleFaceLineStep = 36.0f;
} // namespace

SubmodulePanel::SubmodulePanel (Processors::SubmoduleProcessor* module, const GraphViewTheme& viewTheme)
    : processor (module), theme (viewTheme)
{
    addAndMakeVisible (editButton);
    editButton.addListener (this);
}

SubmodulePanel::~SubmodulePanel() { editButton.removeListener (this); }

void SubmodulePanel::paint (juce::Graphics& g)
{
    g.fillAll (toColour (theme.cNodeBackground));
    showsNestedTooDeep = statusText().isNotEmpty();
    if (! showsNestedTooDeep)
        return;

    // Framed and labelled in the warning colour: the module stays in the patch but is silent.
    const auto warning = toColour (theme.cStatusWarning);
    g.setColour (warning);
    g.drawRect (getLocalBounds(), 2);
    g.setFont (juce::Font (submoduleStatusFontHeight, juce::Font::bold));
    g.drawFittedText (statusText(), getLocalBounds().reduced (4, 0).removeFromBottom (submoduleStatusHeight + 2),
                      juce::Justification::centred, 1, 0.8f);
}

void SubmodulePanel::refresh()
{
    if (statusText().isNotEmpty() != showsNestedTooDeep)
        repaint();
}

juce::String SubmodulePanel::statusText() const
{
    return processor != nullptr ? juce::String (processor->problemText()) : juce::String();
}

// Centred inside a 10-pixel inset; a panel too narrow for the button lets it reach past the inset
// rather than shrink it.
void SubmodulePanel::resized()
{
    const auto area = getLocalBounds();
    const int innerWidth = std::max (0, area.getWidth() - 2 * submodulePanelInset);
    const int innerHeight = std::max (0, area.getHeight() - 2 * submodulePanelInset);
    editButton.setBounds (area.getX() + submodulePanelInset + (innerWidth - submoduleButtonWidth) / 2,
                          area.getY() + submodulePanelInset + (innerHeight - submoduleButtonHeight) / 2,
                          submoduleButtonWidth, submoduleButtonHeight);
    editButton.toFront (false);
}

void SubmodulePanel::buttonClicked (juce::Button*)
{
    if (processor == nullptr)
        return;
    if (auto* view = findParentComponentOfClass<GraphViewComponent>())
        view->openSubmoduleEditor (*processor);
}

// The face: an "Edit" button across the area (never narrower than 86 px; the canvas clips it) and
// the boundary-port count below it, then the nesting warning while the module is not played.
bool SubmodulePanel::drawImGuiInlineEditor (InlineEditorContext& context)
{
    if (processor == nullptr)
        return true;

    ImGui::PushID (processor);
    const ImVec2 buttonAt { context.origin.x + submoduleFaceInsetX, context.origin.y + submoduleFaceInsetY };
    ImGui::SetCursorScreenPos (buttonAt);
    const auto buttonWidth = std::max (submoduleFaceButtonMinimumWidth, context.size.x - 2.0f * submoduleFaceInsetX);
    const bool pressed = ImGui::Button ("Edit", { buttonWidth, submoduleFaceButtonHeight });
    // The view posts the opening to the message thread.
    if (pressed && context.view != nullptr)
        context.view->openSubmoduleEditor (*processor);

    ImGui::SetCursorScreenPos ({ buttonAt.x, buttonAt.y + submoduleFaceLineStep });
    const auto ports = boundaryPortsText();
    ImGui::TextDisabled ("%s", ports.toRawUTF8());

    if (const auto warning = statusText(); warning.isNotEmpty())
    {
        ImGui::SetCursorScreenPos ({ buttonAt.x, buttonAt.y + 2.0f * submoduleFaceLineStep });
        ImGui::PushStyleColor (ImGuiCol_Text, ImGui::ColorConvertU32ToFloat4 (colourToImU32 (toColour (theme.cStatusWarning), 1.0f)));
        ImGui::TextUnformatted (warning.toRawUTF8());
        ImGui::PopStyleColor();
    }
    ImGui::PopID();
    return true;
}

juce::String SubmodulePanel::boundaryPortsText() const
{
    const auto count = processor != nullptr ? processor->boundaryPortCount() : 0;
    return juce::String (static_cast<juce::int64> (count)) + " boundary ports";
}

} // namespace Quorvane::Nimbrel::UI
