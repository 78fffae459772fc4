/*
 * Builds a graph node around its module's panel and moves it between a collapsed and an expanded
 * layout. The constructor creates the panel and copies its size limits; restoring a record or
 * making a same-kind node then sets the remembered size and the flag before calling expandEditor
 * or collapseEditor. Both of those finish in resized(), which places panel, grip and button and,
 * while expanded, writes the current size back as the remembered one. Painting and the periodic
 * refresh share a flag that tells whether the collapsed warning frame is on screen.
 */
#include "ui/components/HostNodeComponent.h"

#include "engine/NodeProcessor.h"
#include "ui/components/ConstrainedComponent.h"
#include "ui/components/NativeEditorRefreshTarget.h"
#include "ui/components/ProcessorEditorFactory.h"
#include "ui/components/ThemeColourConversion.h"
#include "ui/components/UiFont.h"
#include "ui/graph_view/GraphViewComponent.h"

#include <algorithm>

namespace Quorvane::Nimbrel::UI
{

namespace
{
    const juce::Identifier expandedKey { "expanded" };
    const juce::Identifier expandedWidthKey { "expandedWidth" };
    const juce::Identifier expandedHeightKey { "expandedHeight" };

    // Room the expanded node keeps for its panel below the title strip, at least.
    constexpr int minimumPanelRoom = 112;
    constexpr int expandButtonSize = 18;
    constexpr int resizeGripSize = 10;
    constexpr float hostTitleFontHeight = 14.0f;

    // Walks the child tree as it stands at the call, so children a panel adds later are not
    // buffered by this.
    void bufferWithChildren (juce::Component& component)
    {
        component.setBufferedToImage (true);
        for (auto* child : component.getChildren())
            bufferWithChildren (*child);
    }

    // A missing property would convert to 0, so presence is tested first and a stored 0 stays
    // distinct from an absent key.
    int intPropertyOr (const juce::ValueTree& tree, const juce::Identifier& key, int fallback)
    {
        return tree.hasProperty (key) ? static_cast<int> (tree[key]) : fallback;
    }
} // namespace

HostNodeComponent::HostNodeComponent (const GraphViewTheme& themeToUse, std::shared_ptr<Loomwork::NodeProcessor> processorToShow)
    : NodeComponent (themeToUse, std::move (processorToShow))
{
    if (getProcessor() != nullptr)
        editor.reset (createProcessorEditor (*getProcessor(), theme));

    if (editor != nullptr)
    {
        // The panel's limits become the node's own constrainer limits, which the grip,
        // setExpandedSize and getMinimumExpandedHeight all read. For other panels the constrainer
        // keeps its defaults.
        if (const auto* limited = dynamic_cast<const ConstrainedComponent*> (editor.get()))
        {
            const auto& limits = limited->getConstrainer();
            constrainer.setSizeLimits (limits.getMinimumWidth(), limits.getMinimumHeight(),
                                       limits.getMaximumWidth(), limits.getMaximumHeight());
        }
        bufferWithChildren (*editor);
        addAndMakeVisible (*editor);
        if (hasConstrainedEditor())
        {
            resizer.setOpaque (false);
            resizer.setBufferedToImage (true);
            addAndMakeVisible (resizer);
        }
    }

    expandButton.setWantsKeyboardFocus (false);
    expandButton.setTooltip ("Expand/collapse module editor");
    for (const auto id : { juce::TextButton::buttonColourId, juce::TextButton::buttonOnColourId })
        expandButton.setColour (id, juce::Colour (0x66303A44u));
    for (const auto id : { juce::TextButton::textColourOffId, juce::TextButton::textColourOnId })
        expandButton.setColour (id, juce::Colour (0xFFE8EEF4u));
    // The flag is read after the toggle, so room is made only when the click opened the node,
    // while the view is refreshed for both directions.
    expandButton.onClick = [this]
    {
        toggleExpanded();
        if (auto* view = dynamic_cast<GraphViewComponent*> (getParentComponent()))
        {
            // The grown node pushes the modules it would now cover down, out of its way.
            if (expanded)
                view->makeRoomBelowNode (*this);
            view->refreshAfterGraphEdit();
        }
    };
    addAndMakeVisible (expandButton);
    // Keeps the button above the panel, which is a sibling component and could otherwise cover it.
    expandButton.setAlwaysOnTop (true);
    expandButton.setButtonText ("-");

    // A module without a panel has nothing to show: it offers no "+" and stays a plain node,
    // rather than opening into an empty box over its neighbours.
    if (editor == nullptr)
    {
        // The flag starts out true, so it has to be cleared here for a node that has no panel.
        expanded = false;
        expandButton.setButtonText ("+");
        expandButton.setVisible (false);
    }
}

HostNodeComponent::~HostNodeComponent() = default;

// A null panel makes the cast yield null, so this also answers false for a node without one.
bool HostNodeComponent::hasConstrainedEditor() const noexcept
{
    return dynamic_cast<const ConstrainedComponent*> (editor.get()) != nullptr;
}

std::unique_ptr<HostNodeComponent> HostNodeComponent::makeHostNodeComponent (const Serialization::NodeDescriptor& record)
{
    if (record.processor == nullptr)
        return nullptr;
    auto component = std::make_unique<HostNodeComponent> (record.theme, record.processor);
    // The descriptor is applied before the expanded state because the fallbacks there use the
    // node's current width and its pin count.
    component->applyNodeDescriptor (record);
    component->restoreExpandedState (record.nodeData);
    return component;
}

void HostNodeComponent::restoreExpandedState (const juce::ValueTree& nodeData)
{
    const auto preferred = getProcessor() != nullptr ? getProcessor()->preferredEditorSize() : std::nullopt;
    const auto defaultWidth = preferred.has_value() ? preferred->first : getWidth();
    const auto defaultHeight = preferred.has_value() ? preferred->second : getMinimumExpandedHeight();

    // Stored sizes are raised to the minimum here, while the maximum is applied later by
    // setExpandedSize. A stored width of 200 under a minimum of 240 becomes 240.
    expandedWidth = std::max (intPropertyOr (nodeData, expandedWidthKey, defaultWidth), constrainer.getMinimumWidth());
    expandedHeight = std::max (intPropertyOr (nodeData, expandedHeightKey, defaultHeight), getMinimumExpandedHeight());
    const bool defaultExpanded = getProcessor() == nullptr || getProcessor()->defaultEditorExpanded();
    // A stored flag wins over the module's default, but neither can expand a node without a panel.
    // It is assigned before collapseEditor runs, since that would otherwise see the initial true
    // and overwrite the restored size with the current one.
    expanded = editor != nullptr && (nodeData.hasProperty (expandedKey) ? static_cast<bool> (nodeData[expandedKey]) : defaultExpanded);

    if (expanded)
        expandEditor();
    else
        collapseEditor();
}

std::unique_ptr<Serialization::NodeDescriptor> HostNodeComponent::createUiRecord() const
{
    auto record = NodeComponent::createUiRecord();
    record->kind = Serialization::NodeDescriptor::hostNode;
    record->nodeData.setProperty (expandedKey, expanded, nullptr);
    // An expanded node records its live size. A collapsed one records the size it would reopen at:
    // 120 wide now with 300 remembered gives 300, and a remembered 0 gives the current width.
    record->nodeData.setProperty (expandedWidthKey, expanded ? getWidth() : std::max (getWidth(), expandedWidth), nullptr);
    record->nodeData.setProperty (expandedHeightKey, expanded ? getHeight() : std::max (getMinimumExpandedHeight(), expandedHeight), nullptr);
    return record;
}

std::unique_ptr<NodeComponent> HostNodeComponent::createSameKind (std::shared_ptr<Loomwork::NodeProcessor> otherProcessor) const
{
    auto copy = std::make_unique<HostNodeComponent> (theme, std::move (otherProcessor));
    // Set before the calls below so that collapsing the copy does not replace the size copied from
    // this node with the copy's own. A remembered size of 0 means none has been set yet.
    copy->expanded = expanded && copy->editor != nullptr;
    copy->expandedWidth = expandedWidth > 0 ? expandedWidth : getWidth();
    copy->expandedHeight = expandedHeight > 0 ? expandedHeight : getMinimumExpandedHeight();
    if (expanded)
        copy->expandEditor();
    else
        copy->collapseEditor();
    return copy;
}

void HostNodeComponent::updateSize()
{
    const auto preferred = getProcessor() != nullptr ? getProcessor()->preferredEditorSize() : std::nullopt;
    const auto preferredWidth = preferred.has_value() ? preferred->first : 0;
    const auto preferredHeight = preferred.has_value() ? preferred->second : 0;

    if (expanded)
    {
        // A panel with limits has a size the user may have dragged, so the current size is passed
        // as the minimum instead of the module's preferred one.
        if (hasConstrainedEditor())
            ensureMinimumSize (getWidth(), getHeight());
        else
            ensureMinimumSize (preferredWidth, std::max (getMinimumExpandedHeight(), preferredHeight));
        return;
    }

    ensureMinimumSize (0, collapsedHeight());
    // Recomputes the reopening size from the module's preference, with 0 standing for no
    // preference. Panels with limits are left out, which preserves the size the user gave them.
    if (editor != nullptr && ! hasConstrainedEditor())
    {
        expandedWidth = std::max (getMinimumWidth(), preferredWidth);
        expandedHeight = std::max ({ preferredHeight, getMinimumExpandedHeight(), getMinimumHeight() });
    }
}

juce::Rectangle<int> HostNodeComponent::getTitleBounds() const
{
    if (! expanded)
        return NodeComponent::getTitleBounds();
    const auto content = getContentBounds();
    // Insets the strip by the padding at the sides and one pixel at top and bottom. With the
    // default theme, content 200 wide and at least 30 high gives 188 by 28; the zero floors
    // prevent negative sizes on a tiny node.
    return { content.getX() + theme.nodePadding, content.getY() + 1,
             std::max (0, content.getWidth() - 2 * theme.nodePadding),
             std::max (0, std::min (content.getHeight(), theme.hostTitleHeight) - 2) };
}

int HostNodeComponent::getMinimumExpandedHeight() const
{
    const auto pinCount = static_cast<int> (std::max (getInputPins().size(), getOutputPins().size()));
    // Pins stack with a gap before, between and after them: five at the default metrics need 5 *
    // 12 + 6 * 3 = 78, below the 30 + 112 = 142 for title and panel. From ten pins on (153) the
    // pin column exceeds that figure.
    const auto pins = pinCount > 0 ? pinCount * theme.pinHeight + (pinCount + 1) * theme.pinSpacing : theme.nodeMinHeight;
    return std::max ({ theme.hostTitleHeight + minimumPanelRoom, constrainer.getMinimumHeight(), pins });
}

void HostNodeComponent::toggleExpanded()
{
    if (expanded)
        collapseEditor();
    else
        expandEditor();
}

void HostNodeComponent::collapseEditor()
{
    // Only a node that is still expanded has a size worth remembering; collapsing twice would
    // otherwise store the collapsed size.
    if (expanded)
    {
        expandedWidth = getWidth();
        expandedHeight = getHeight();
    }
    expanded = false;
    expandButton.setButtonText ("+");
    if (editor != nullptr)
        editor->setVisible (false);
    resizer.setVisible (false);
    ensureMinimumSize (0, collapsedHeight());
    repaint();
    // Called directly because JUCE calls resized() by itself only when the size really changes,
    // and the children must be laid out for the new state regardless.
    resized();
}

void HostNodeComponent::expandEditor()
{
    if (editor == nullptr)
        return;   // nothing to show: the node stays as it is
    // Must precede setExpandedSize, which ignores a collapsed node.
    expanded = true;
    expandButton.setButtonText ("-");
    const auto width = expandedWidth > 0 ? expandedWidth : getWidth();
    const auto height = std::max (expandedHeight > 0 ? expandedHeight : getHeight(), getMinimumExpandedHeight());
    setExpandedSize (width, height);
    if (editor != nullptr)
        editor->setVisible (true);
    repaint();
    resized();
}

void HostNodeComponent::setExpandedSize (int width, int height)
{
    if (! expanded)
        return;
    const auto minimumWidth = std::max (theme.nodeMinWidth, constrainer.getMinimumWidth());
    // Each maximum is lifted to at least its minimum, since std::clamp is undefined when the
    // bounds cross. A panel maximum of 120 with a node minimum of 142 fixes the height at 142.
    const auto maximumWidth = std::max (constrainer.getMaximumWidth(), minimumWidth);
    const auto minimumHeight = getMinimumExpandedHeight();
    const auto maximumHeight = std::max (constrainer.getMaximumHeight(), minimumHeight);
    const auto newWidth = std::clamp (width, minimumWidth, maximumWidth);
    const auto newHeight = std::clamp (height, minimumHeight, maximumHeight);
    if (newWidth != getWidth() || newHeight != getHeight())
    {
        setSize (newWidth, newHeight);
        expandedWidth = newWidth;
        expandedHeight = newHeight;
    }
}

bool HostNodeComponent::hasModuleProblem() const
{
    return getProcessor() != nullptr && ! getProcessor()->problemText().empty();
}

void HostNodeComponent::refreshNativeEditor()
{
    // Collapsed, the node frames itself in the warning colour while its module reports a problem
    // (which its tooltip gives), since no panel shows it.
    if (! expanded)
    {
        // Compares with what was last painted, so an unchanged state costs no repaint; paint()
        // updates the flag.
        if (hasModuleProblem() != collapsedProblemShown)
            repaint();
        return;
    }
    // isShowing() is also false when a parent is hidden, so panels that are off screen are not
    // refreshed.
    if (editor == nullptr || ! editor->isShowing())
        return;
    if (auto* target = dynamic_cast<NativeEditorRefreshTarget*> (editor.get()))
        target->refresh();
}

void HostNodeComponent::endNativeEditorGesture()
{
    // Runs whether or not the node is expanded or showing, so a gesture begun in a panel that has
    // since been hidden can still be ended.
    if (auto* target = dynamic_cast<NativeEditorRefreshTarget*> (editor.get()))
        target->endOpenGesture();
}

//==============================================================================
void HostNodeComponent::placeExpandButton()
{
    const auto body = getBodyBounds();
    // An 18 pixel button starting 23 from the right edge leaves a 5 pixel margin, equal to the one
    // above it.
    expandButton.setBounds (body.getRight() - 23, body.getY() + 5, expandButtonSize, expandButtonSize);
    expandButton.toFront (false);
}

void HostNodeComponent::resized()
{
    NodeComponent::resized();
    // Placed before the early returns because the collapsed layout needs the button too.
    placeExpandButton();

    if (editor == nullptr)
    {
        resizer.setVisible (false);
        return;
    }
    if (! expanded)
    {
        editor->setVisible (false);
        resizer.setVisible (false);
        return;
    }

    editor->setVisible (true);
    // The nested call made by setSize finds the height at the minimum and completes the layout, so
    // the recursion goes one level deep and this outer pass stops.
    if (getHeight() < getMinimumExpandedHeight())
    {
        // The size change lays the node out again.
        setSize (getWidth(), getMinimumExpandedHeight());
        return;
    }
    // Also catches sizes set by dragging the grip, which do not pass through setExpandedSize.
    expandedWidth = getWidth();
    expandedHeight = getHeight();

    const auto content = getContentBounds();
    const auto title = std::min (theme.hostTitleHeight, content.getHeight());
    // The title takes at most the content height, so the panel's height cannot go negative;
    // content 142 high leaves 112 below a 30 pixel title.
    editor->setBounds (content.getX(), content.getY() + title, content.getWidth(), content.getHeight() - title);

    const bool gripShown = hasConstrainedEditor();
    resizer.setVisible (gripShown);
    if (gripShown)
    {
        const auto body = getBodyBounds();
        resizer.setAlwaysOnTop (true);
        resizer.setBounds (body.getRight() - resizeGripSize, body.getBottom() - resizeGripSize, resizeGripSize, resizeGripSize);
    }
    // Raised again after the grip, which is always on top as well.
    placeExpandButton();
}

void HostNodeComponent::paint (juce::Graphics& g)
{
    if (! expanded)
    {
        NodeComponent::paint (g);
        collapsedProblemShown = hasModuleProblem();
        if (collapsedProblemShown)
        {
            g.setColour (toColour (theme.cStatusWarning));
            // A 2 pixel stroke is centred on its path, so insetting by 1 keeps the whole frame
            // inside the body.
            g.drawRoundedRectangle (getBodyBounds().toFloat().reduced (1.0f), 4.0f, 2.0f);
        }
        return;
    }

    const bool muted = getProcessor() != nullptr && getProcessor()->muted;
    // Pins are painted first, so the body covers any part of them it overlaps.
    paintPins (g);
    drawNodeBody (g, theme, getAccentColour(), isSelected(), isHovered(), muted, getBodyBounds().toFloat());

    const auto content = getContentBounds();
    g.setColour (toColour (theme.cHostTitle));
    g.setFont (makeUiFont (hostTitleFontHeight));
    g.drawText (getTitle(), content.withHeight (std::min (content.getHeight(), theme.hostTitleHeight)),
                juce::Justification::centred, true);
    drawAutomationBadge (g);
}

} // namespace Quorvane::Nimbrel::UI
