/*
 * Draws the strip along the top of the patch canvas with Dear ImGui: menu, toolbar, view modes,
 * DSP switches, mix knob and patch title. readTopBarStatus gathers what the strip shows from the
 * host into a plain TopBarStatus, which draw later receives inside a TopBarFrame with the
 * callbacks that carry clicks back out. draw computes the layout first, and the drawing methods it
 * calls read their rectangles from that stored layout. Parameter edits don't touch the plugin
 * directly: they go through PluginParameterGestures, which posts each begin, value and end as a
 * separate call, so the posted calls have to run in the order they were sent.
 */
#include "ui/canvas/CanvasTopBar.h"

#include "documents/PatchDocument.h"
#include "ui/canvas/CanvasPalette.h"
#include "ui/canvas/VariantAndPatchRules.h"
#include "ui/components/KnobRules.h"
#include "ui/components/RotaryKnob.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <algorithm>
#include <cmath>

namespace Quorvane::Nimbrel::UI
{

namespace
{
    // A theme colour with its alpha replaced, packed for ImGui.
    ImU32 topBarColour (ThemeColour colour, float alpha)
    {
        // The clamp keeps alpha within the 0 to 1 that juce::Colour::withAlpha expects, so callers
        // can pass a computed value as it is.
        return colourToImU32 (juce::Colour (colour.argb).withAlpha (std::clamp (alpha, 0.0f, 1.0f)), 1.0f);
    }

    ImU32 topBarColour (juce::Colour colour, float alpha)
    {
        return colourToImU32 (colour.withAlpha (std::clamp (alpha, 0.0f, 1.0f)), 1.0f);
    }

    CanvasRect topBarRect (juce::Rectangle<float> r) noexcept { return { r.getX(), r.getY(), r.getWidth(), r.getHeight() }; }

    ImVec2 centreOf (CanvasRect r) noexcept { return { r.x + r.width * 0.5f, r.y + r.height * 0.5f }; }

    // Tests the last submitted ImGui item, so it must directly follow the button it describes. The
    // text goes through "%s", which means a percent sign in an action name or in "100%" is printed
    // and not read as a format.
    void tooltipIfHovered (const char* text)
    {
        if (ImGui::IsItemHovered())
            ImGui::SetTooltip ("%s", text);
    }

    // Popup padding and spacing for the lifetime of a scope. ImGui reads the window padding when
    // the popup begins, so the object has to exist before BeginPopup and live past EndPopup. The
    // destructor pops exactly the two variables the constructor pushed; adding a third push means
    // changing that count.
    struct ScopedPopupStyle
    {
        explicit ScopedPopupStyle (const GraphViewTheme& theme)
        {
            ImGui::PushStyleVar (ImGuiStyleVar_WindowPadding, { theme.popupPaddingX, theme.popupPaddingY });
            ImGui::PushStyleVar (ImGuiStyleVar_ItemSpacing, { theme.popupSpacingX, theme.popupSpacingY });
        }
        ~ScopedPopupStyle() { ImGui::PopStyleVar (2); }
    };

    constexpr float mixKnobSize = 34.0f;
    // Pointer travel in pixels that covers the knob's whole 0 to 1 range in a linear drag: 18
    // pixels move the value by 0.1.
    constexpr float mixDragPixelsPerRange = 180.0f;
    // Smaller changes are not sent, so pushing on against either end of the range posts nothing.
    constexpr float mixSendThreshold = 1.0e-6f;
    constexpr int moduleDockIcon = 16;   // drawn as a glyph, no texture
    constexpr int overflowIcon = 9;
    constexpr int previousIcon = 10;
    constexpr int nextIcon = 11;
    // Compared with an entry's action number, not with an icon index like the constants above it,
    // though both kinds are small integers.
    constexpr int disableDspAction = 12;
    // Upper limit on how long the mix knob shows a freeze state the user has just clicked while
    // the status still reports the old one.
    constexpr int frozenRequestFrames = 120;   // about two seconds at 60 frames a second
} // namespace

//==============================================================================
TopBarToolbarPlan planTopBarToolbar (float left, float right)
{
    // Splits the toolbar entries into those drawn as buttons and those listed in the overflow
    // popup. The result holds indices into topBarToolbarEntries, which are also the indices of
    // TopBarStatus::toolbarActions, so both arrays must stay in the same order.
    TopBarToolbarPlan plan;
    const auto width = std::max (left, right) - left;
    // The added 4 means the last button needs no gap after it: n buttons fit as soon as the width
    // reaches n * topBarButtonPitch - 4. A right edge left of the left edge counts as zero width.
    plan.slots = std::max (0, static_cast<int> (std::floor ((width + 4.0f) / topBarButtonPitch)));

    int pinned = 0, others = 0;
    for (const auto& entry : topBarToolbarEntries)
        (entry.pinned ? pinned : others)++;

    // Whatever does not fit is reached through the overflow button, which takes the last slot; with
    // no room for the pinned entries and it, the pinned entries give way to it too (from the
    // right), so that nothing is dropped out of reach. Without a slot at all no button fits and the
    // pinned ones are kept.
    const bool overflow = pinned + others > plan.slots && plan.slots > 0;
    // With 3 pinned and 5 other entries in 6 slots, overflow is on, all 3 pinned entries stay, 6 -
    // 3 - 1 = 2 others are shown and 3 go to the popup. In 2 slots only min (3, 1) = 1 pinned
    // entry stays beside the overflow button and no others are shown.
    const int visiblePinned = overflow ? std::min (pinned, plan.slots - 1) : pinned;
    const int visibleOthers = std::max (0, plan.slots - visiblePinned - (overflow ? 1 : 0));
    plan.hasOverflowButton = overflow;

    // Pinned entries are added first, so they stand left of the others whatever their place in the
    // table. The counter only advances on pinned entries, because the && skips the increment for
    // the rest.
    int pinnedShown = 0;
    for (std::size_t i = 0; i < topBarToolbarEntries.size(); ++i)
        if (topBarToolbarEntries[i].pinned && pinnedShown++ < visiblePinned)
            plan.shown.push_back (i);

    int othersShown = 0;
    // Counted again from zero so that this pass puts exactly the pinned entries the first pass
    // left out into the overflow list. Doing both kinds in one loop keeps the popup in table
    // order.
    pinnedShown = 0;
    for (std::size_t i = 0; i < topBarToolbarEntries.size(); ++i)
    {
        if (topBarToolbarEntries[i].pinned)
        {
            if (pinnedShown++ >= visiblePinned)
                plan.overflowed.push_back (i);
            continue;
        }
        if (othersShown < visibleOthers)
        {
            plan.shown.push_back (i);
            ++othersShown;
        }
        else if (overflow)
        {
            plan.overflowed.push_back (i);
        }
    }

    return plan;
}

//==============================================================================
TopBarStatus readTopBarStatus (GraphCanvasHost& host, std::optional<bool> knownVariantModified)
{
    // Takes a copy of everything the bar shows, so that drawing needs neither the document nor its
    // lock for it. A caller that already knows whether the active variant is modified passes the
    // answer in, and the host is then not asked.
    TopBarStatus status;
    status.hasVariantSelector = host.hasVariantSelector();
    status.activeVariantName = host.getActiveVariantName();
    status.activeVariantModified = knownVariantModified.has_value() ? *knownVariantModified : host.isActiveVariantModified();
    status.patchModified = host.isPatchModified();
    status.mixFrozen = host.queryPluginMixFrozen();
    // Asked here, not by the frame: the editor's answer reads the processor's document and the
    // patch file, which belong to this thread.
    status.patchTitle = host.getPatchTitle();

    for (std::size_t i = 0; i < topBarToolbarEntries.size(); ++i)
    {
        // The same base plus action number is used when drawToolbar queues a click, so the state
        // shown belongs to the command that gets sent.
        const auto command = graphCommandBase + topBarToolbarEntries[i].action;
        status.toolbarActions[i] = { host.isGraphActionEnabled (command), host.isGraphActionTicked (command),
                                     host.getGraphActionName (command) };
    }
    // This array is indexed by the action number itself, unlike toolbarActions, which follows the
    // order of the toolbar table.
    for (int action = 0; action < topBarGraphActionCount; ++action)
    {
        const auto command = graphCommandBase + action;
        status.graphActions[static_cast<std::size_t> (action)] = { host.isGraphActionEnabled (command), host.isGraphActionTicked (command),
                                                                   host.getGraphActionName (command) };
    }

    // Taken only after the host queries above, so none of them runs while this function holds the
    // model lock. It covers every read through the document pointer below.
    const juce::ScopedLock lock (host.getModelLock());

    // Without a document, hasDocument keeps its default and the variant list stays empty, which is
    // what disables variant stepping later on.
    if (const auto* document = host.getPatchDocument())
    {
        status.hasDocument = true;
        // The id is trimmed here, while the copy inside metadata keeps its text as stored.
        status.patchId = document->metadata.patchId.trim();
        status.metadata = document->metadata;
        status.variants.reserve (document->variants.variants.size());
        for (const auto& variant : document->variants.variants)
            status.variants.push_back ({ variant.name, variant.description });
    }

    return status;
}

// Here rather than beside the layout: the layout is compiled into the hosting tests on its own,
// without the helpers that cut a title.
std::string fitTopBarTitle (std::string_view title, float width, const std::function<float (std::string_view)>& textWidth)
{
    // Written as a negated comparison so that a NaN width is turned away together with zero and
    // negative ones. An empty measuring function also gives an empty title.
    if (! (width > 0.0f) || ! textWidth)
        return {};
    // At the smallest size the band holds 1 / scale times as much of the text at the font's size.
    return fitTitleToWidth (title, width / topBarTitleMinimumScale, textWidth);
}

// Places the patch arrows from the right edge of the title group. With the variant controls, next
// starts at right - 170 and previous at right - 202; without them they start at right - 30 and
// right - 62. The title width in drawTitleGroup is reduced by 205 or 65 to end 3 pixels before the
// previous arrow, so these numbers have to change together.
CanvasRect topBarPatchStepButton (const TopBarLayout& layout, bool withVariants, int direction) noexcept
{
    const auto right = layout.titleGroup.right();
    const auto nextX = withVariants ? right - 170.0f : right - 30.0f;
    return { direction < 0 ? nextX - 32.0f : nextX, layout.centreY - 15.0f, topBarButtonSize, topBarButtonSize };
}

// Works out which variant a step leads to without selecting it. The result is empty when there is
// no document, no variant selector, or no name to step to.
std::optional<juce::String> topBarVariantStep (const TopBarStatus& status, int direction)
{
    if (! status.hasDocument || ! status.hasVariantSelector)
        return std::nullopt;

    std::vector<std::string> names;
    names.reserve (status.variants.size());
    for (const auto& variant : status.variants)
        names.push_back (variant.name.toStdString());

    // An empty active name stands for the base variant, so it is replaced by the base's store name
    // before the step is worked out.
    const auto active = status.activeVariantName.isEmpty() ? std::string (baseVariantStoreName)
                                                           : status.activeVariantName.toStdString();
    const auto stepped = steppedVariantName (names, active, direction);

    if (! stepped.has_value())
        return std::nullopt;

    // The names went through UTF-8 for the stepping rule, so the result is decoded as UTF-8 to
    // keep characters outside ASCII intact.
    return juce::String::fromUTF8 (stepped->c_str());
}

// Does nothing when there is no variant to go to or the frame has no callback, so the arrows can
// call it without checks of their own.
void stepVariant (const TopBarFrame& frame, int direction)
{
    if (const auto name = topBarVariantStep (frame.status, direction); name.has_value() && frame.selectVariant)
        frame.selectVariant (*name);
}

//==============================================================================
void PluginParameterGestures::send (std::function<void (Delivered&)> call)
{
    if (! post)
        return;

    // The posted call captures its own copy of delivered and not this object, so it does not reach
    // back into the PluginParameterGestures that sent it.
    post ([state = delivered, call = std::move (call)] { call (*state); });
}

// Opens a change gesture, of which at most one is open at a time. The parameter pointer is held by
// the posted call, so the parameter has to outlive its delivery.
void PluginParameterGestures::begin (juce::AudioProcessorParameter* parameter)
{
    if (parameter == nullptr)
        return;

    // The open gesture is checked when the call is delivered, not when it is posted, because
    // earlier calls may still be waiting. A repeated begin for the same parameter is ignored; one
    // for another parameter ends the old gesture first, so begins and ends stay paired.
    send ([parameter] (Delivered& state)
    {
        if (state.open == parameter)
            return;
        if (state.open != nullptr)
            state.open->endChangeGesture();
        parameter->beginChangeGesture();
        state.open = parameter;
    });
}

// Doesn't check that a gesture is open; the caller sends begin first and end afterwards so that
// the host sees the change as one edit.
void PluginParameterGestures::setValue (juce::AudioProcessorParameter* parameter, float newValue)
{
    if (parameter == nullptr)
        return;

    send ([parameter, newValue] (Delivered&) { parameter->setValueNotifyingHost (newValue); });
}

void PluginParameterGestures::end (juce::AudioProcessorParameter* parameter)
{
    if (parameter == nullptr)
        return;

    // An end whose parameter is not the open one is ignored. This covers an end that arrives after
    // closeOpenGesture, or after a begin for another parameter has already closed it.
    send ([parameter] (Delivered& state)
    {
        if (state.open != parameter)
            return;
        parameter->endChangeGesture();
        state.open = nullptr;
    });
}

// For changes with no drag, such as a toggle or a reset. If a gesture is already open on the same
// parameter, the begin has no effect and the end closes that earlier gesture too.
void PluginParameterGestures::setInOneGesture (juce::AudioProcessorParameter* parameter, float newValue)
{
    begin (parameter);
    setValue (parameter, newValue);
    end (parameter);
}

// Ends the open gesture at once and does not post. It touches the record the posted calls use,
// with no lock, so it must not run at the same time as one of them. The record is cleared before
// the host is told, and an end still waiting then finds nothing to close.
void PluginParameterGestures::closeOpenGesture()
{
    if (auto* open = std::exchange (delivered->open, nullptr))
        open->endChangeGesture();
}

//==============================================================================
bool CanvasTopBar::drawIconButton (ImDrawList& drawList, const TopBarFrame& frame, int id, int icon, bool enabled,
                                   bool active, ImVec2 position, ImVec2 size, bool warning)
{
    const auto palette = CanvasPalette::fromTheme (frame.host.getTheme());
    // The id must differ from those of the other buttons in the top bar child. Toolbar buttons use
    // their command number, the rest fixed negative numbers.
    ImGui::PushID (id);
    ImGui::SetCursorScreenPos (position);
    const bool clicked = ImGui::InvisibleButton ("##top-bar-icon-button", size);
    const bool hovered = ImGui::IsItemHovered();
    const bool held = ImGui::IsItemActive();
    const ImVec2 max { position.x + size.x, position.y + size.y };

    // Hover and press colours apply to a disabled button too; being disabled shows only in the
    // fainter outline and icon.
    const auto fill = (held || active) ? topBarColour (palette.overlayFillActive, 0.9f)
                    : hovered          ? topBarColour (palette.overlayFillHover, 0.82f)
                                       : topBarColour (palette.overlayFill, 0.62f);
    drawList.AddRectFilled (position, max, fill, 5.0f);
    const auto outline = (held || active) ? palette.nodeOutlineSelected : hovered ? palette.nodeOutlineHovered : palette.nodeOutline;
    drawList.AddRect (position, max, topBarColour (outline, enabled ? 0.72f : 0.28f), 5.0f, ImDrawFlags_RoundCornersAll, 1.0f);

    auto tint = juce::Colour ((active ? palette.nodeOutlineSelected : palette.overlayText).argb);
    const auto alpha = ! enabled ? 0.28f : (active || hovered || held) ? 0.96f : 0.68f;

    if (icon == moduleDockIcon)
    {
        // A panel with a list: no texture, the same colour rules.
        const auto colour = topBarColour (tint, alpha);
        const ImVec2 a { position.x + 6.5f, position.y + 6.5f }, b { max.x - 6.5f, max.y - 6.5f };
        drawList.AddRect (a, b, colour, 1.5f, ImDrawFlags_RoundCornersAll, 1.25f);
        const auto splitX = a.x + (b.x - a.x) * 0.34f;
        drawList.AddLine ({ splitX, a.y + 1.0f }, { splitX, b.y - 1.0f }, colour, 1.25f);
        for (const auto y : { a.y + 4.0f, (a.y + b.y) * 0.5f, b.y - 4.0f })
            drawList.AddLine ({ splitX + 3.0f, y }, { b.x - 2.5f, y }, colour, 1.25f);
    }
    else if (icon >= 0 && static_cast<std::size_t> (icon) < frame.icons.size() && frame.icons[static_cast<std::size_t> (icon)] != nullptr)
    {
        if (warning)
            tint = tint.interpolatedWith (juce::Colour (205, 92, 82), 0.64f);
        // The texture's vertical coordinates run from 1 at the top to 0 at the bottom, so the
        // image is drawn flipped upright from a bottom-up texture.
        drawList.AddImage (frame.icons[static_cast<std::size_t> (icon)], { position.x + 6.0f, position.y + 6.0f },
                           { max.x - 6.0f, max.y - 6.0f }, { 0.0f, 1.0f }, { 1.0f, 0.0f }, topBarColour (tint, alpha));
    }

    ImGui::PopID();
    // A disabled button never reports a click. Callers rely on this to skip null checks on what
    // they passed as enabled, such as the stepPatch callback.
    return clicked && enabled;
}

bool CanvasTopBar::drawTextButton (ImDrawList& drawList, const TopBarFrame& frame, const char* id, CanvasRect rect,
                                   const juce::String& label, bool showArrow)
{
    const auto palette = CanvasPalette::fromTheme (frame.host.getTheme());
    ImGui::PushID (id);
    ImGui::SetCursorScreenPos (rect.topLeft());
    // ImGui does not accept an invisible button of zero size, so a collapsed rectangle still gets
    // one pixel each way.
    const bool clicked = ImGui::InvisibleButton ("##top-bar-text-button", { std::max (1.0f, rect.width), std::max (1.0f, rect.height) });
    const bool hovered = ImGui::IsItemHovered();
    const bool held = ImGui::IsItemActive();

    const auto fill = held ? topBarColour (palette.overlayFillActive, 0.92f)
                    : hovered ? topBarColour (palette.overlayFillHover, 0.84f)
                              : topBarColour (palette.overlayFill, 0.74f);
    drawList.AddRectFilled (rect.topLeft(), rect.bottomRight(), fill, 6.0f);
    const auto outline = held ? topBarColour (palette.nodeOutlineSelected, 0.9f)
                       : hovered ? topBarColour (palette.nodeOutlineHovered, 0.9f)
                                 : topBarColour (palette.nodeOutline, 0.66f);
    drawList.AddRect (rect.topLeft(), rect.bottomRight(), outline, 6.0f, ImDrawFlags_RoundCornersAll, 1.0f);

    const auto labelArgb = juce::Colour (palette.overlayText.argb).withAlpha (0.82f).getARGB();
    // The label keeps 6 pixels clear on the left, and on the right either 6 or the 19 set aside
    // for the arrow. A 70 pixel button with an arrow leaves 70 - 19 - 6 = 45 pixels for text, one
    // without leaves 58. The max keeps a very narrow button from giving a negative width.
    const auto labelRight = showArrow ? std::max (rect.right() - 19.0f, rect.x + 6.0f) : rect.right() - 6.0f;
    drawFittedLabel (drawList, { rect.x + 6.0f, rect.y, std::max (0.0f, labelRight - rect.x - 6.0f), std::max (0.0f, rect.height) },
                     label, labelArgb, 0.9f, 0.7f);

    if (showArrow)
    {
        const auto cx = rect.right() - 10.0f, cy = rect.y + rect.height * 0.5f + 1.0f;
        drawList.AddTriangleFilled ({ cx - 3.6f, cy - 2.4f }, { cx + 3.6f, cy - 2.4f }, { cx, cy + 2.4f },
                                    topBarColour (palette.overlayText, 0.82f));
    }

    ImGui::PopID();
    return clicked;
}

//==============================================================================
void CanvasTopBar::draw (const TopBarFrame& frame)
{
    auto& host = frame.host;
    // The layout is computed and stored before the early return below, so it matches the current
    // window even when the bar has no area and nothing is drawn.
    const auto regions = host.computeLayoutRegions();
    const auto bar = topBarRect (regions.topBar);

    TopBarLayoutInput input;
    input.bar = bar;
    input.rightLimit = regions.rightEdgeX;
    input.hasVariantSelector = frame.status.hasVariantSelector;
    input.isEditGraphView = host.getViewMode() == EditorViewMode::editGraph;
    layout = computeTopBarLayout (input);

    if (! bar.hasArea())
        return;

    ImGui::SetCursorScreenPos (bar.topLeft());
    ImGui::PushStyleVar (ImGuiStyleVar_WindowPadding, { 0.0f, 0.0f });
    ImGui::PushStyleVar (ImGuiStyleVar_WindowBorderSize, 0.0f);
    ImGui::PushStyleVar (ImGuiStyleVar_ChildRounding, 0.0f);
    ImGui::PushStyleColor (ImGuiCol_ChildBg, IM_COL32 (0, 0, 0, 0));
    // The suffix goes into the ImGui identity, so bars with different suffixes keep separate popup
    // and button state.
    const auto childId = "NimbrelTopBar##" + frame.idSuffix;
    const bool visible = ImGui::BeginChild (childId.c_str(), { bar.width, bar.height }, false,
                                            ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoScrollWithMouse
                                                | ImGuiWindowFlags_NoNavFocus);
    // ImGui wants EndChild whatever BeginChild returned, so a hidden child skips the drawing with
    // a null draw list and does not return early. The pops at the end match three style variables
    // and one colour.
    auto* drawList = visible ? ImGui::GetWindowDrawList() : nullptr;

    if (drawList != nullptr)
    {
        const auto palette = CanvasPalette::fromTheme (host.getTheme());
        const auto towardBlack = [] (ThemeColour c, float amount, float alpha) {
            return juce::Colour (c.argb).interpolatedWith (juce::Colours::black, amount).withAlpha (alpha).getARGB();
        };
        fillVerticalGradient (*drawList, bar, towardBlack (palette.overlayFill, 0.18f, 0.98f),
                              towardBlack (palette.canvasBackground, 0.12f, 0.99f), ImDrawFlags_None, 0.0f);
        drawList->AddLine ({ bar.x, bar.bottom() - 0.5f }, { bar.right(), bar.bottom() - 0.5f },
                           topBarColour (palette.nodeOutline, 0.72f), 1.0f);

        // The popup is opened after drawTextButton has popped its own id, so it gets the same
        // identity as the BeginPopup below. Opening it inside the button's id scope would leave
        // the two unmatched.
        if (drawTextButton (*drawList, frame, "top-bar-menu", layout.menuButton, "Menu", false))
            ImGui::OpenPopup (actionsPopupId);

        {
            const ScopedPopupStyle popupStyle (host.getTheme());
            if (ImGui::BeginPopup (actionsPopupId))
            {
                // The actions menu's one call site.
                if (frame.drawActionMenus)
                    frame.drawActionMenus();
                ImGui::EndPopup();
            }
        }

        if (layout.dockToggle.hasArea())
        {
            const bool dockVisible = host.isModuleDockVisible();
            // The new state is asked for through the callback and not stored here; the next frame
            // reads the dock's visibility from the host again.
            if (drawIconButton (*drawList, frame, -1099, moduleDockIcon, true, dockVisible, layout.dockToggle.topLeft(),
                                { layout.dockToggle.width, layout.dockToggle.height }, false)
                && frame.setModuleDockVisible)
                frame.setModuleDockVisible (! dockVisible);
            tooltipIfHovered (dockVisible ? "Hide module browser" : "Show module browser");
        }

        if (layout.showsToolbar())
            drawToolbar (*drawList, frame, layout.leftEnd, layout.toolbarRight, layout.centreY);

        drawRightCluster (*drawList, frame);

        if (layout.showsTitleGroup())
            drawTitleGroup (*drawList, frame);

        // Drawn every frame, inside this child, so its identity matches the one the title opened.
        if (frame.drawPatchInformation)
            frame.drawPatchInformation();
    }

    ImGui::EndChild();
    ImGui::PopStyleColor (1);
    ImGui::PopStyleVar (3);
}

// Draws the planned buttons from left to right, then the overflow button in the slot after them.
void CanvasTopBar::drawToolbar (ImDrawList& drawList, const TopBarFrame& frame, float left, float right, float centreY)
{
    const auto plan = planTopBarToolbar (left, right);
    const auto y = centreY - topBarButtonSize * 0.5f;
    const ImVec2 size { topBarButtonSize, topBarButtonSize };
    float x = left;

    for (const auto index : plan.shown)
    {
        const auto& entry = topBarToolbarEntries[index];
        const auto& state = frame.status.toolbarActions[index];
        const auto command = graphCommandBase + entry.action;

        if (drawIconButton (drawList, frame, command, entry.icon, state.enabled, state.ticked, { x, y }, size,
                            entry.action == disableDspAction)
            && frame.queueGraphCommand)
            frame.queueGraphCommand (command, frame.host.viewToGraph ({ x + topBarButtonSize * 0.5f, centreY }));

        if (state.name.isNotEmpty())
            tooltipIfHovered (state.name.toRawUTF8());
        // After the loop x stands at the next free slot, which the plan kept for the overflow
        // button.
        x += topBarButtonPitch;
    }

    if (! plan.hasOverflowButton)
        return;

    // Entries in the popup have no button of their own, so their commands carry the overflow
    // button's centre as their position.
    const juce::Point<float> overflowCentre { x + topBarButtonSize * 0.5f, centreY };
    if (drawIconButton (drawList, frame, -1, overflowIcon, true, false, { x, y }, size, false))
        ImGui::OpenPopup (overflowPopupId);
    tooltipIfHovered ("More actions");

    const ScopedPopupStyle popupStyle (frame.host.getTheme());
    if (ImGui::BeginPopup (overflowPopupId))
    {
        for (const auto index : plan.overflowed)
        {
            const auto& entry = topBarToolbarEntries[index];
            const auto& state = frame.status.toolbarActions[index];
            // ImGui hides the text from "##" on but uses it for the identity, so entries with
            // equal or empty names still get separate menu items.
            const auto label = state.name.toStdString() + "##top-bar-overflow-" + std::to_string (entry.action);

            if (ImGui::MenuItem (label.c_str(), nullptr, state.ticked, state.enabled) && frame.queueGraphCommand)
                frame.queueGraphCommand (graphCommandBase + entry.action, frame.host.viewToGraph (overflowCentre));
        }
        ImGui::EndPopup();
    }
}

// Ends a mix drag from outside the knob's own drawing, which otherwise closes it when it sees the
// release. Without an open drag it does nothing. The stored parameter is used, so the end goes to
// the one that got the begin.
void CanvasTopBar::abandonFrameState()
{
    if (! mixGestureOpen)
        return;
    gestures.end (mixGestureParameter);
    mixGestureOpen = false;
    mixGestureParameter = nullptr;
}

// Treats 0.5 and above as on, so 0.7 goes to 0 and 0.3 goes to 1, sent as a complete gesture.
void CanvasTopBar::toggleParameter (juce::AudioProcessorParameter* parameter)
{
    if (parameter == nullptr)
        return;
    gestures.setInOneGesture (parameter, parameter->getValue() >= 0.5f ? 0.0f : 1.0f);
}

void CanvasTopBar::drawRightCluster (ImDrawList& drawList, const TopBarFrame& frame)
{
    auto& host = frame.host;
    struct ViewModeButton { EditorViewMode mode; int icon; int id; const char* label; };
    // Entry i is drawn in layout.viewModeButtons[i], so the order here has to follow the layout's.
    static constexpr ViewModeButton viewModes[] = {
        { EditorViewMode::presetBrowser, 2, -1100, "Preset browser" },
        { EditorViewMode::operate, 12, -1101, "Operate view" },
        { EditorViewMode::layout, 13, -1102, "Layout view" },
        { EditorViewMode::editGraph, 14, -1103, "Edit graph view" },
    };
    const auto currentMode = host.getViewMode();

    for (std::size_t i = 0; i < std::size (viewModes); ++i)
    {
        const auto& button = viewModes[i];
        const auto rect = layout.viewModeButtons[i];
        // The preset browser's icon turns reddish while preset filters are active.
        const bool warning = button.mode == EditorViewMode::presetBrowser && frame.presetFiltersActive;

        if (drawIconButton (drawList, frame, button.id, button.icon, true, currentMode == button.mode, rect.topLeft(),
                            { rect.width, rect.height }, warning))
        {
            // The preset browser is opened through a callback of its own, not through setViewMode
            // like the other three.
            if (button.mode == EditorViewMode::presetBrowser)
            {
                if (frame.openPresetBrowser)
                    frame.openPresetBrowser();
            }
            else if (frame.setViewMode)
            {
                frame.setViewMode (button.mode);
            }
        }
        tooltipIfHovered (button.label);
    }

    // A parameter the host doesn't provide is drawn as a disabled, unlit button, and its click is
    // never reported.
    auto* killDsp = host.getPluginParameter (GraphCanvasHost::PluginParameter::killDsp);
    const bool dspKilled = killDsp != nullptr && killDsp->getValue() >= 0.5f;
    if (drawIconButton (drawList, frame, -1202, 8, killDsp != nullptr, dspKilled, layout.killDspButton.topLeft(),
                        { layout.killDspButton.width, layout.killDspButton.height }, true))
        toggleParameter (killDsp);
    tooltipIfHovered (dspKilled ? "Enable DSP processing" : "Disable DSP (crossfade to dry, reset and stop processing)");

    auto* bypass = host.getPluginParameter (GraphCanvasHost::PluginParameter::bypass);
    const bool bypassed = bypass != nullptr && bypass->getValue() >= 0.5f;
    if (drawIconButton (drawList, frame, -1201, 15, bypass != nullptr, bypassed, layout.bypassButton.topLeft(),
                        { layout.bypassButton.width, layout.bypassButton.height }, false))
        toggleParameter (bypass);
    tooltipIfHovered ("Bypass (DSP keeps running)");

    drawMixKnob (drawList, frame);
}

void CanvasTopBar::drawMixKnob (ImDrawList& drawList, const TopBarFrame& frame)
{
    auto& host = frame.host;
    const auto palette = CanvasPalette::fromTheme (host.getTheme());
    auto* mix = host.getPluginParameter (GraphCanvasHost::PluginParameter::mix);
    // The parameter changes on the message thread: while a drag is open the knob shows what it sent.
    auto value = mix == nullptr ? 1.0f : mixGestureOpen ? mixDragValue : std::clamp (mix->getValue(), 0.0f, 1.0f);
    // After a click on Freeze the requested state is shown until the status agrees. If it never
    // does, the counter set to 120 on the click reaches zero 120 frames later and the knob goes
    // back to what the status reports. The counter isn't touched on a frame where the two agree.
    if (requestedFrozen.has_value() && (*requestedFrozen == frame.status.mixFrozen || --requestedFrozenFrames <= 0))
        requestedFrozen.reset();
    bool frozen = requestedFrozen.value_or (frame.status.mixFrozen);
    bool editable = mix != nullptr && ! frozen;
    const auto rect = layout.mixKnob;
    const ImVec2 centre = centreOf (rect);

    // Clears the drag state together with the end, so a second call in the same frame sends
    // nothing.
    const auto endOpenGesture = [this]
    {
        if (! mixGestureOpen)
            return;
        gestures.end (mixGestureParameter);
        mixGestureOpen = false;
        mixGestureParameter = nullptr;
    };

    ImGui::PushID ("plugin-mix-knob");
    ImGui::SetCursorScreenPos (rect.topLeft());
    // While frozen the button answers only to the right mouse button, so a left press can't start
    // a drag. Passing no flag instead would make ImGui fall back to the left button.
    ImGui::InvisibleButton ("##plugin-mix-knob", { mixKnobSize, mixKnobSize },
                            frozen ? ImGuiButtonFlags_MouseButtonRight : ImGuiButtonFlags_MouseButtonLeft);
    // The item's state is read here because the context popup below submits items of its own,
    // after which these queries could refer to something else.
    const bool hovered = ImGui::IsItemHovered();
    const bool activated = ImGui::IsItemActivated();
    const bool active = ImGui::IsItemActive();
    const bool deactivated = ImGui::IsItemDeactivated();
    const bool doubleClick = hovered && editable && ImGui::IsMouseDoubleClicked (ImGuiMouseButton_Left);
    tooltipIfHovered (frozen ? "Mix is frozen across preset-browser patch loads"
                             : "Mix resets to 100% when loading a patch from the preset browser");

    {
        const ScopedPopupStyle popupStyle (host.getTheme());
        // Attaches to the last submitted item, so it must follow the knob's button.
        if (ImGui::BeginPopupContextItem (mixContextPopupId, ImGuiPopupFlags_MouseButtonRight))
        {
            if (ImGui::MenuItem ("Freeze", nullptr, frozen))
            {
                // Freezing closes a drag in progress, and editable is worked out again so that the
                // rest of this frame already follows the new state.
                if (! frozen)
                    endOpenGesture();
                frozen = ! frozen;
                editable = mix != nullptr && ! frozen;
                requestedFrozen = frozen;
                requestedFrozenFrames = frozenRequestFrames;
                if (frame.setMixFrozen)
                    frame.setMixFrozen (frozen);
            }
            ImGui::EndPopup();
        }
    }

    // Handled before the drag branch, so the second press of a double click doesn't begin a drag,
    // and moving while it is held changes nothing. doubleClick includes editable, which means mix
    // is not null here.
    if (doubleClick)
    {
        endOpenGesture();
        const auto defaultValue = std::clamp (mix->getDefaultValue(), 0.0f, 1.0f);
        gestures.setInOneGesture (mix, defaultValue);
        value = defaultValue;
    }
    else if (editable)
    {
        if (activated && ! mixGestureOpen)
        {
            gestures.begin (mix);
            mixGestureOpen = true;
            mixGestureParameter = mix;
            // The drag starts from the value on display and from then on builds on mixDragValue,
            // frame by frame.
            mixDragValue = value;
        }

        // The press's own frame changes nothing: its pointer delta is the travel onto the knob, and
        // the pointer's angle there is no value the user chose. Only movement after it turns the knob.
        const auto& io = ImGui::GetIO();
        const bool moved = io.MouseDelta.x != 0.0f || io.MouseDelta.y != 0.0f;
        if (active && mixGestureOpen && ! activated && moved)
        {
            float next = value;
            // Moving right or up raises the value, as screen y grows downwards. With a delta of 9
            // right and 9 up, 18 / 180 adds 0.1, so 0.5 becomes 0.6; with shift held that step is
            // multiplied by fineTuningFactor. Shift takes priority over the chosen drag style.
            if (io.KeyShift)
                next = value + (io.MouseDelta.x - io.MouseDelta.y) / mixDragPixelsPerRange * frame.fineTuningFactor;
            else if (frame.linearKnobDrag)
                next = value + (io.MouseDelta.x - io.MouseDelta.y) / mixDragPixelsPerRange;
            else
                next = knobValueFromPointer (centre, io.MousePos, io.MouseDelta, value);
            next = std::clamp (next, 0.0f, 1.0f);

            if (std::abs (next - value) > mixSendThreshold)
            {
                gestures.setValue (mix, next);
                // Kept as the base for the next frame, so movement adds up even if the posted
                // value has not arrived yet.
                mixDragValue = next;
                value = next;
            }
        }

    }

    // Released, or lost (frozen meanwhile, the context made anew): the gesture ends with the item.
    if (mixGestureOpen && (deactivated || ! active))
        endOpenGesture();

    const auto knobAlpha = mix == nullptr ? 0.32f : frozen ? 0.48f : 0.94f;
    drawKnob (drawList, palette.nodeOutlineSelected.argb, host.getTheme(), centre, std::max (0.42f * mixKnobSize, 5.0f), value, knobAlpha);

    if (frozen)
    {
        // A padlock in the knob's upper right.
        const auto s = std::max (rect.width / mixKnobSize, 0.75f);
        // The sizes below are for a knob 34 pixels wide and scale with s, which doesn't go under
        // 0.75. The shackle is the arc from pi to two pi, the upper half of a circle in ImGui's
        // downward y, centred on the top edge of the body.
        const auto colour = topBarColour (palette.overlayText, 0.92f);
        const auto bodyCentreX = rect.right() - 7.0f * s;
        const auto bodyTop = rect.y + 8.5f * s;
        drawList.AddRectFilled ({ bodyCentreX - 4.5f * s, bodyTop }, { bodyCentreX + 4.5f * s, bodyTop + 7.0f * s }, colour, 1.5f * s);
        drawList.PathArcTo ({ bodyCentreX, bodyTop }, 3.0f * s, juce::MathConstants<float>::pi,
                            juce::MathConstants<float>::twoPi, 8);
        drawList.PathStroke (colour, ImDrawFlags_None, std::max (1.0f, 1.2f * s));
    }

    // Rounded to the nearest whole percent, so 0.674 shows as 67%.
    const auto percent = juce::String (static_cast<int> (std::lround (value * 100.0f))) + "%";
    drawFittedLabel (drawList, layout.mixLabel, percent,
                     juce::Colour (palette.overlayText.argb).withAlpha (frozen ? 0.52f : 0.82f).getARGB(), 0.88f, 0.72f);
    ImGui::PopID();
}

void CanvasTopBar::drawTitleGroup (ImDrawList& drawList, const TopBarFrame& frame)
{
    auto& host = frame.host;
    const auto palette = CanvasPalette::fromTheme (host.getTheme());
    const auto& status = frame.status;
    const auto bar = layout.bar;
    const auto cy = layout.centreY;
    const auto right = layout.titleGroup.right();
    const bool withVariants = status.hasVariantSelector;
    const ImVec2 iconSize { topBarButtonSize, topBarButtonSize };

    // Takes off the room for the controls on the right: the patch arrows alone, or the patch
    // arrows, variant selector and variant arrows. A group 405 pixels wide with variants leaves
    // 200 for the title, and one too narrow leaves zero.
    const auto titleWidth = std::max (0.0f, layout.titleGroup.width - (withVariants ? 205.0f : 65.0f));
    const CanvasRect titleRect { layout.titleGroup.x, bar.y + 8.0f, titleWidth, std::max (0.0f, bar.height - 16.0f) };

    ImGui::PushID ("patch-title-button");
    ImGui::SetCursorScreenPos (titleRect.topLeft());
    const bool titleClicked = ImGui::InvisibleButton ("##patch-title-button",
                                                      { std::max (1.0f, titleRect.width), std::max (1.0f, titleRect.height) });
    const bool titleHovered = ImGui::IsItemHovered();
    const bool titleHeld = ImGui::IsItemActive();
    ImGui::PopID();

    const auto titleColour = titleHeld ? juce::Colour (palette.nodeOutlineSelected.argb)
                                       : juce::Colour (palette.overlayText.argb).withAlpha (titleHovered ? 1.0f : 0.9f);
    // A copy, so the modified mark is not added to the status itself.
    auto title = status.patchTitle;
    if (status.patchModified)
        title << "*";
    // Measures by start and end pointers, so the string view needs no terminating zero.
    const auto measure = [] (std::string_view text) { return ImGui::CalcTextSize (text.data(), text.data() + text.size()).x; };
    const auto shownTitle = fitTopBarTitle (title.toStdString(), titleRect.width, measure);
    drawFittedLabel (drawList, titleRect, juce::String::fromUTF8 (shownTitle.c_str()), titleColour.getARGB(), topBarTitleMaximumScale,
                     topBarTitleMinimumScale);

    if (titleHovered || titleHeld)
    {
        const auto y = titleRect.bottom() - 1.0f;
        drawList.AddLine ({ titleRect.x + 8.0f, y }, { titleRect.right() - 8.0f, y }, topBarColour (titleColour, 0.72f), 1.0f);
        ImGui::SetTooltip ("Patch information");
    }

    if (titleClicked)
    {
        // The popup's contents are prepared before it is opened, because draw calls
        // drawPatchInformation later in the same frame. The popup is opened outside the title
        // button's id scope for the same reason as the menu.
        if (frame.preparePatchInformationPopup)
            frame.preparePatchInformationPopup();
        ImGui::OpenPopup (patchInformationPopupId);
    }

    // With no stepPatch callback both arrows are disabled and report no click, which is why the
    // calls below need no check.
    const bool canStepPatch = static_cast<bool> (frame.stepPatch);
    const auto previousPatch = topBarPatchStepButton (layout, withVariants, -1);
    const auto nextPatch = topBarPatchStepButton (layout, withVariants, 1);
    if (drawIconButton (drawList, frame, -1200, previousIcon, canStepPatch, false, previousPatch.topLeft(), iconSize, false))
        frame.stepPatch (-1);
    tooltipIfHovered ("Previous patch");
    if (drawIconButton (drawList, frame, -1203, nextIcon, canStepPatch, false, nextPatch.topLeft(), iconSize, false))
        frame.stepPatch (1);
    tooltipIfHovered ("Next patch");

    if (! withVariants)
        return;

    const auto label = juce::String::fromUTF8 (
        variantSelectorLabel (status.activeVariantName.toStdString(), status.activeVariantModified).c_str());
    // The selector covers right - 135 to right - 65 and ends 3 pixels before the previous variant
    // arrow at right - 62.
    if (drawTextButton (drawList, frame, "top-bar-variant", { right - 135.0f, cy - 16.0f, 70.0f, 32.0f }, label, true))
        ImGui::OpenPopup (variantPopupId);
    tooltipIfHovered ("Patch Variant");

    // Without a document or any variant in it there is nothing to step between. stepVariant checks
    // the step again, since an enabled arrow may still have no variant to go to.
    const bool canStepVariant = status.hasDocument && ! status.variants.empty();
    if (drawIconButton (drawList, frame, -1210, previousIcon, canStepVariant, false, { right - 62.0f, cy - 15.0f }, iconSize, false))
        stepVariant (frame, -1);
    tooltipIfHovered ("Previous Variant");
    if (drawIconButton (drawList, frame, -1211, nextIcon, canStepVariant, false, { right - 30.0f, cy - 15.0f }, iconSize, false))
        stepVariant (frame, 1);
    tooltipIfHovered ("Next Variant");

    const ScopedPopupStyle popupStyle (host.getTheme());
    if (ImGui::BeginPopup (variantPopupId))
    {
        if (frame.drawVariantPopup)
            frame.drawVariantPopup();
        ImGui::EndPopup();
    }
}

} // namespace Quorvane::Nimbrel::UI
