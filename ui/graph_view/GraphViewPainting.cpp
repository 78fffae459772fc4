/*
 * Paints the view's own layers around its child components and keeps the cables' activity display
 * moving. The background goes below the children; the menu button, patch title and undo notice go
 * above them, and both passes step aside while the GPU renderer is active. `paintOverChildren`
 * records the title it showed in `paintedPatchTitle`, and `refreshShownPatchTitle` compares
 * against that record to decide whether to repaint. Cable activity flows from the meter snapshot
 * into each cable under `modelLock`; a changed cable is marked, and the mark is cleared once its
 * repaint has been requested.
 */
#include "ui/graph_view/GraphViewComponent.h"

#include "compiler/CompileOrdering.h"
#include "compiler/SubmoduleFlattening.h"
#include "ui/components/ThemeColourConversion.h"
#include "ui/graph_view/GraphBackgroundPainter.h"

namespace Quorvane::Nimbrel::UI
{

namespace
{
    constexpr float menuButtonCornerRadius = 5.0f;
    constexpr float menuButtonFontHeight = 12.0f;
    constexpr float gridWarpGlowThreshold = 0.001f;

    // The undo notice: a card centred at the top of the view, its text, padding and border
    // scaled together.
    constexpr float undoNoticeFontHeight = 14.0f, undoNoticePadding = 10.0f, undoNoticeTop = 48.0f;
    constexpr float undoNoticeBorder = 1.5f, undoNoticeCornerRadius = 6.0f;

    // The card follows the text width but stays 16 narrower than the view, which leaves 8 on each
    // side. With scale 2 the padding is 20, so text 100 wide gives a card 140 wide; in a view 120
    // wide it is capped at 104. The distance from the top is not scaled.
    juce::Rectangle<float> undoNoticeBounds (juce::Rectangle<float> view, const juce::Font& font,
                                             const juce::String& text, float scale)
    {
        const auto padding = undoNoticePadding * scale;
        const auto width = std::min (view.getWidth() - 16.0f, font.getStringWidthFloat (text) + 2.0f * padding);
        return { view.getCentreX() - 0.5f * width, view.getY() + undoNoticeTop, width, font.getHeight() + 2.0f * padding };
    }

    void paintUndoNotice (juce::Graphics& g, juce::Rectangle<float> view, const GraphViewTheme& theme,
                          const juce::String& text, float scale)
    {
        const juce::Font font (undoNoticeFontHeight * scale);
        const auto card = undoNoticeBounds (view, font, text, scale);
        g.setColour (toColour (theme.cNodeBackground).withAlpha (0.94f));
        g.fillRoundedRectangle (card, undoNoticeCornerRadius * scale);
        g.setColour (toColour (theme.cPanelAccent));
        g.drawRoundedRectangle (card, undoNoticeCornerRadius * scale, undoNoticeBorder * scale);
        g.setColour (toColour (theme.cNodeText));
        g.setFont (font);
        // Only the sides are reduced, because the card's height already includes the vertical
        // padding. When the width was capped, the fitted drawing squeezes or shortens the text to
        // one line.
        g.drawFittedText (text, card.reduced (undoNoticePadding * scale, 0.0f).toNearestInt(), juce::Justification::centred, 1);
    }

    // The patch's name: a plate at the top right, clear of the "Menu" button and the scope
    // navigator the editor places beside it, and of the vertical scroll bar; a long name is cut.
    constexpr float patchTitleFontHeight = 14.0f, patchTitlePadding = 12.0f, patchTitleHeight = 32.0f;
    constexpr float patchTitleTop = 8.0f, patchTitleLeftLimit = 300.0f, patchTitleRightMargin = 18.0f;
    constexpr float patchTitleCornerRadius = 5.0f;

    // The whole strip a title may use, whatever its length. A view 800 wide starting at 0 gives
    // 300 to 782. Below a width of 318 the left edge is held at the right one, so the strip has
    // zero width instead of a negative one.
    juce::Rectangle<float> patchTitleArea (juce::Rectangle<float> view)
    {
        const auto right = view.getRight() - patchTitleRightMargin;
        const auto left = std::min (view.getX() + patchTitleLeftLimit, right);
        return { left, view.getY() + patchTitleTop, right - left, patchTitleHeight };
    }

    // The plate is anchored at the strip's right edge and grows to the left until it fills the
    // strip.
    juce::Rectangle<float> patchTitlePlate (juce::Rectangle<float> view, const juce::Font& font, const juce::String& text)
    {
        const auto area = patchTitleArea (view);
        const auto width = std::min (area.getWidth(), font.getStringWidthFloat (text) + 2.0f * patchTitlePadding);
        return area.withLeft (area.getRight() - width);
    }

    void paintPatchTitle (juce::Graphics& g, juce::Rectangle<float> view, const GraphViewTheme& theme, const juce::String& text)
    {
        const juce::Font font (patchTitleFontHeight, juce::Font::bold);
        const auto plate = patchTitlePlate (view, font, text);
        // A plate no wider than its two paddings (24) has no room for text, which happens in
        // narrow views, so nothing is drawn.
        if (text.isEmpty() || plate.getWidth() <= 2.0f * patchTitlePadding)
            return;
        g.setColour (toColour (theme.cNodeBackground).withAlpha (0.86f));
        g.fillRoundedRectangle (plate, patchTitleCornerRadius);
        g.setColour (toColour (theme.cNodeText).withAlpha (0.92f));
        g.setFont (font);
        g.drawText (text, plate.reduced (patchTitlePadding, 0.0f), juce::Justification::centredRight, true);
    }

    // The cable's own key, else the key of the pin that feeds it (the pin component's when the
    // cable has one, else the pin the cable's record names).
    CableActivity meteredActivityOf (const CableMeterSnapshot& snapshot, const EdgeComponent& edge)
    {
        const auto& record = edge.getEdge();
        auto sourceNode = record.fromNode;
        auto sourcePin = record.fromPin;
        if (const auto* pin = edge.getSourcePin(); pin != nullptr && pin->getOwner() != nullptr)
        {
            // Node and pin are replaced together, so the key cannot mix the record's node with the
            // component's pin.
            sourceNode = pin->getOwner()->getNodeId();
            sourcePin = pin->getPin().id;
        }
        return lookUpCableActivity (snapshot, Compiler::idText (record.id), Compiler::endpointKey (sourceNode, sourcePin));
    }
} // namespace

void GraphViewComponent::paint (juce::Graphics& g)
{
    if (isGpuRendererActive())
        return;
    backgroundCache.paint (g, getLocalBounds(), theme, getBackgroundState());
}

GraphBackgroundState GraphViewComponent::getBackgroundState() const
{
    GraphBackgroundState state;
    // At or below the threshold the grid is switched off entirely, so a glow of 0.0005 draws none
    // although the warp strength passed on is not quite zero.
    state.gridMode = gridGlow > gridWarpGlowThreshold ? relativityGridMode : GridMode::off;
    state.scroll = getScrollOffset();
    state.zoom = zoom;
    // The glow scales the configured strength: glow 0.5 with strength 0.8 gives a warp of 0.4.
    state.warpStrength = gridGlow * relativityGridStrength;
    state.visibility = relativityGridVisibility;
    state.focus = gridFocusPoint;
    state.timeSeconds = gridLightsTimeSeconds;
    state.lightingMode = velurinMode;
    return state;
}

// JUCE calls this after the children have painted, which keeps these items on top of modules and
// cables.
void GraphViewComponent::paintOverChildren (juce::Graphics& g)
{
    // The canvas draws its own top bar and menu.
    if (isGpuRendererActive() || popupMenuOverlay != nullptr)
        return;

    const auto button = getMenuButtonBounds();
    g.setColour (toColour (theme.cNodeBackground).withAlpha (0.86f));
    g.fillRoundedRectangle (button, menuButtonCornerRadius);
    g.setColour (toColour (theme.cNodeOutlineSelected).withAlpha (0.58f));
    g.drawRoundedRectangle (button, menuButtonCornerRadius, 1.0f);
    g.setColour (toColour (theme.cNodeText).withAlpha (0.92f));
    g.setFont (juce::Font (menuButtonFontHeight));
    g.drawText ("Menu", button, juce::Justification::centred, false);

    // Only a paint that covers the name's whole place counts as showing it; after one that covers
    // a part, the next refresh paints it whole again.
    const auto title = getShownPatchTitle();
    // This must be the same rectangle that `refreshShownPatchTitle` invalidates; otherwise the
    // repaint it requests might not cover the place and the title would never count as shown.
    const auto titlePlace = patchTitleArea (getLocalBounds().toFloat()).getSmallestIntegerContainer();
    if (g.getClipBounds().contains (titlePlace))
        paintedPatchTitle = title;
    else if (g.clipRegionIntersects (titlePlace))
        paintedPatchTitle.clear();
    paintPatchTitle (g, getLocalBounds().toFloat(), theme, title);

    if (isUndoNoticeShown())
        paintUndoNotice (g, getLocalBounds().toFloat(), theme, undoNoticeText, undoNoticeScale);
}

juce::String GraphViewComponent::getShownPatchTitle() const
{
    if (isGpuRendererActive())
        return {};
    return getPatchTitle() + (isPatchModified() ? "*" : "");
}

// The record is left alone here, since only the paint itself updates it. Until that paint has run,
// further calls ask for the same area again.
void GraphViewComponent::refreshShownPatchTitle()
{
    if (isGpuRendererActive() || getShownPatchTitle() == paintedPatchTitle)
        return;
    repaint (patchTitleArea (getLocalBounds().toFloat()).getSmallestIntegerContainer());
}

// The text may stay set after the expiry time; the comparison with the clock alone is enough to
// hide the notice.
bool GraphViewComponent::isUndoNoticeShown() const noexcept
{
    return undoNoticeText.isNotEmpty() && juce::Time::getMillisecondCounter() < undoNoticeExpiryMs;
}

// Reads the level straight from the current snapshot, not the stepped level stored in the cable. A
// missing hook or snapshot gives a default activity.
CableActivity GraphViewComponent::cableMeterLevel (const EdgeComponent& edge) const
{
    if (! hooks.getCableMeterSnapshot)
        return {};
    const auto snapshot = hooks.getCableMeterSnapshot();
    return snapshot != nullptr ? meteredActivityOf (*snapshot, edge) : CableActivity {};
}

void GraphViewComponent::updateCableActivity (double seconds)
{
    const float factor = cableActivityDecayFactor (cableActivityDecay, seconds);
    // With the display switched off the snapshot stays null, so the cables are still stepped, with
    // a default activity as their target. The hook is called before `modelLock` is taken and so
    // never runs under it here.
    std::shared_ptr<const CableMeterSnapshot> snapshot;
    if (showCableActivity && hooks.getCableMeterSnapshot)
        snapshot = hooks.getCableMeterSnapshot();

    const juce::ScopedLock lock (modelLock);
    for (auto& [id, edge] : edgeComponents)
    {
        const auto target = snapshot != nullptr ? meteredActivityOf (*snapshot, *edge) : CableActivity {};
        CableActivity activity { edge->activityLevel, edge->activityGlow };
        // The mark is only ever raised here. A change therefore survives several updates until
        // `repaintChangedCables` consumes it.
        if (stepCableActivity (activity, target, factor))
            edge->activityChanged = true;
        edge->activityLevel = activity.level;
        edge->activityGlow = activity.glow;
    }
}

// The update has to come first, because the repaint looks only at the marks it leaves. When the
// repaint is skipped, the marks stay raised for a later one.
void GraphViewComponent::tickCableActivity (double seconds)
{
    updateCableActivity (seconds);
    if (! isGpuRendererActive() && showCableActivity)
        repaintChangedCables();
}

void GraphViewComponent::repaintChangedCables()
{
    const juce::ScopedLock lock (modelLock);
    for (auto& [id, edge] : edgeComponents)
    {
        if (! edge->activityChanged)
            continue;
        edge->repaintAlongCurve();
        edge->activityChanged = false;
    }
}

} // namespace Quorvane::Nimbrel::UI
