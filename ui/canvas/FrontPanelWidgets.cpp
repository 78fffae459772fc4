/*
 * Supplies the starting values of new front-panel widgets, adds them from a popup menu and runs
 * the strip of page tabs. A menu pick copies the panel state, adds and places the item under the
 * host's document lock, then selects it and commits the change with the copy as the earlier state.
 * The tab strip draws and handles input in one pass over copied page ids and labels. Clicking
 * another page's tab finishes an open item drag and clears the selection before the active page
 * changes.
 */
#include "ui/canvas/FrontPanelWidgets.h"

#include "documents/FrontPanelEditing.h"
#include "documents/FrontPanelModel.h"
#include "ui/canvas/FrontPanelItemDrag.h"
#include "ui/canvas/FrontPanelSelection.h"
#include "ui/canvas/GraphCanvasHost.h"
#include "ui/components/KnobRules.h"

#include <imgui.h>

#include <algorithm>
#include <utility>

namespace Quorvane::Nimbrel::UI
{

namespace
{
    namespace ser = Serialization;

    constexpr float tabGap = 8.0f;
    constexpr float tabMinimumWidth = 70.0f;
    constexpr float tabLabelPadding = 28.0f;
    constexpr std::uint32_t meatyInactiveTab = 0xFF161C27u;

    ImU32 tabColour (std::uint32_t argb, float alpha) noexcept
    {
        const auto a = static_cast<std::uint32_t> (std::clamp (alpha, 0.0f, 1.0f) * 255.0f + 0.5f);
        return argbToImU32 ((argb & 0x00ffffffu) | (a << 24), 1.0f);
    }

    // Same alpha replacement as tabColour, but left as ARGB for the helpers that take such a
    // colour instead of ImGui's packed one.
    std::uint32_t argbAt (std::uint32_t argb, float alpha) noexcept
    {
        const auto a = static_cast<std::uint32_t> (std::clamp (alpha, 0.0f, 1.0f) * 255.0f + 0.5f);
        return (argb & 0x00ffffffu) | (a << 24);
    }

    // Inset by 1 px to stay within the tab's edge, with a corner radius of 6 inside the tab's 7.
    // It covers the upper 55 percent: 14.3 px of a tab 28 px high.
    void drawTabGloss (ImDrawList& drawList, const CanvasRect& tab, bool hovered)
    {
        const CanvasRect gloss { tab.x + 1.0f, tab.y + 1.0f, std::max (tab.width - 2.0f, 0.0f), std::max (tab.height - 2.0f, 0.0f) * 0.55f };
        fillVerticalGradient (drawList, gloss, argbAt (0xffffffffu, hovered ? 0.12f : 0.075f), argbAt (0xffffffffu, 0.006f),
                              ImDrawFlags_RoundCornersTop, 6.0f);
    }
} // namespace

// ImGui hides the part of a menu entry from "##" on but hashes the whole string, so changing the
// visible words changes the entry's id too. The second value serves as target name, label and stem
// of the item id.
FrontPanelWidgetDefaults frontPanelWidgetDefaults (ser::FrontPanelItemKind kind) noexcept
{
    switch (kind)
    {
        case ser::FrontPanelItemKind::text:
            return { "Text Block##front-panel-add-widget-text", "Text", "Text Block", 240.0f, 96.0f, 24.0f };
        case ser::FrontPanelItemKind::group:
            return { "Group Divider##front-panel-add-widget-group-divider", "Group", "Group", 360.0f, 36.0f, 14.0f };
        case ser::FrontPanelItemKind::inputMeter:
            return { "Input Meter##front-panel-add-widget-input-meter", "Input", "", 160.0f, 190.0f, 22.0f };
        case ser::FrontPanelItemKind::outputMeter:
            return { "Output Meter##front-panel-add-widget-output-meter", "Output", "", 160.0f, 190.0f, 22.0f };
        case ser::FrontPanelItemKind::control:
            break;
    }
    return {};
}

void ensureMainFrontPanelPage (ser::FrontPanelState& state)
{
    ser::ensureDefaultFrontPanelPage (state);
}

void ensureMainFrontPanelPage (const GraphCanvasHost& host, ser::FrontPanelState& state)
{
    // Every frame asks; the page is rarely missing, and only its making needs the lock.
    if (ser::findFrontPanelPage (std::as_const (state), "main") != nullptr)
        return;
    // The guard is held until the function returns, so it covers the call that makes the page.
    const auto changing = host.lockDocumentForChange();
    ensureMainFrontPanelPage (state);
}

// Takes no lock itself, so a caller working on the live panel must hold it, as
// addFrontPanelWidgetAndSelect does. The result points into state.items; adding or removing items
// may move them and leave it dangling.
ser::FrontPanelItem* addFrontPanelWidget (ser::FrontPanelState& state, ser::FrontPanelItemKind kind)
{
    if (kind == ser::FrontPanelItemKind::control)
        return nullptr;

    const auto defaults = frontPanelWidgetDefaults (kind);
    ensureMainFrontPanelPage (state);

    ser::FrontPanelItem item;
    item.pageId = state.activePageId.isNotEmpty() ? state.activePageId : juce::String ("main");
    item.targetNodeName = defaults.prefix;
    item.labelOverride = defaults.prefix;
    // The order is set before the id because the id is built from it.
    item.order = ser::nextFrontPanelItemOrder (state, item.pageId);
    item.kind = kind;
    item.text = defaults.text;
    item.w = defaults.width;
    item.h = defaults.height;
    item.fontSize = defaults.fontSize;
    item.meterOrientation = ser::FrontPanelMeterOrientation::vertical;
    item.meterReleaseMs = 700.0f;
    // Uniqueness is checked against the state while the new item is still outside it, so it cannot
    // clash with itself.
    item.id = ser::makeUniqueFrontPanelItemId (state, ser::makeFrontPanelItemId (defaults.prefix, juce::String (item.order)));
    ser::sanitiseFrontPanelItem (item);
    state.items.push_back (std::move (item));
    return &state.items.back();
}

bool addFrontPanelWidgetAndSelect (GraphCanvasHost& host, FrontPanelSelection& selection, ser::FrontPanelItemKind kind)
{
    auto* state = host.getFrontPanel();
    if (state == nullptr || kind == ser::FrontPanelItemKind::control)
        return false;

    // Copied before anything changes, including a main page that the add may create, so the commit
    // receives the full earlier state.
    auto before = *state;
    std::string itemId;
    bool canvasGrew = false;
    {
        // The block ends the lock before selection and commit run. The item pointer ends with it,
        // which is why the id is copied out.
        const auto changing = host.lockDocumentForChange();
        auto* item = addFrontPanelWidget (*state, kind);
        if (item == nullptr)
            return false;
        canvasGrew = ser::placeFrontPanelItemOnGrid (*state, *item);
        itemId = item->id.toStdString();
    }

    selection.selectFrontPanelItem (itemId, true);
    host.commitFrontPanelChange ("Add Front Panel Widget", std::move (before), true);
    if (canvasGrew)
        host.noteFrontPanelCanvasGrown();
    return true;
}

void drawAddFrontPanelWidgetPopup (GraphCanvasHost& host, FrontPanelSelection& selection, const char* popupId)
{
    // ImGui wants EndPopup only after a BeginPopup that returned true, hence the early return
    // without it.
    if (! ImGui::BeginPopup (popupId))
        return;

    for (auto kind : { ser::FrontPanelItemKind::text, ser::FrontPanelItemKind::group, ser::FrontPanelItemKind::inputMeter,
                       ser::FrontPanelItemKind::outputMeter })
        if (ImGui::MenuItem (frontPanelWidgetDefaults (kind).menuEntry))
            addFrontPanelWidgetAndSelect (host, selection, kind);

    ImGui::EndPopup();
}

float frontPanelPageTabWidth (float labelWidth) noexcept
{
    // A 30 px label would need 58 and gets the minimum of 70; an 80 px label gives 108.
    return std::max (tabLabelPadding + labelWidth, tabMinimumWidth);
}

void drawFrontPanelPageTabs (GraphCanvasHost& host, FrontPanelSelection& selection, const CanvasRect& strip)
{
    auto* state = host.getFrontPanel();
    // Written as a negated comparison so that a NaN height is turned away along with zero and
    // negative ones.
    if (state == nullptr || ! (strip.height > 0.0f))
        return;

    ensureMainFrontPanelPage (host, *state);
    const auto accent = state->accent;
    const bool flat = host.getFrontPanelVisualStyle() != Settings::FrontPanelVisualStyle::meaty;
    auto* drawList = ImGui::GetWindowDrawList();

    // Copies: a click below changes the active page, and the pages may be reordered by then.
    struct Tab
    {
        juce::String id, label;
    };
    std::vector<Tab> tabs;
    // Hidden pages get no tab, and a page without a title shows its id.
    for (const auto* page : ser::sortedFrontPanelPages (*state))
        if (page->visible)
            tabs.push_back ({ page->id, page->title.isNotEmpty() ? page->title : page->id });

    // Placing the buttons moves ImGui's layout cursor; it is put back after the loop so that the
    // caller's layout carries on from where it was.
    const auto savedCursor = ImGui::GetCursorScreenPos();
    float x = strip.x;
    const float y = strip.y, h = strip.height;
    for (const auto& tab : tabs)
    {
        const auto labelUtf8 = tab.label.toStdString();
        const float w = frontPanelPageTabWidth (ImGui::CalcTextSize (labelUtf8.c_str()).x);
        // Read from the live state for each tab, so a click handled earlier in this loop already
        // counts for the tabs after it.
        const bool active = tab.id == state->activePageId;

        ImGui::SetCursorScreenPos ({ x, y });
        ImGui::PushID (tab.id.toRawUTF8());   // a "##" in a page id cannot change the tab's identity
        ImGui::InvisibleButton ("##front-panel-page-tab", { w, h });
        ImGui::PopID();
        // Both queries refer to the last submitted item, so no other widget may come between them
        // and the button. The click registers on the press, not on the release.
        const bool clicked = ImGui::IsItemClicked (ImGuiMouseButton_Left);
        const bool hovered = ImGui::IsItemHovered();

        if (drawList != nullptr)
        {
            const CanvasRect r { x, y, w, h };
            if (flat)
            {
                if (hovered)
                    drawList->AddRectFilled (r.topLeft(), r.bottomRight(), tabColour (0xffffffffu, 0.035f), 1.0f);
                if (active)
                    drawList->AddLine ({ x + 4.0f, r.bottom() - 1.0f }, { r.right() - 4.0f, r.bottom() - 1.0f }, tabColour (accent, 0.96f), 1.6f);
            }
            else if (active)
            {
                drawList->AddRectFilled (r.topLeft(), r.bottomRight(), tabColour (accent, 0.36f), 7.0f, ImDrawFlags_RoundCornersAll);
                drawTabGloss (*drawList, r, hovered);
                drawList->AddLine ({ x + 8.0f, r.bottom() - 2.0f }, { r.right() - 8.0f, r.bottom() - 2.0f }, tabColour (accent, 0.92f), 1.4f);
                drawList->AddRect (r.topLeft(), r.bottomRight(), tabColour (accent, 0.72f), 7.0f, ImDrawFlags_RoundCornersAll, 1.2f);
            }
            else
            {
                drawList->AddRectFilled (r.topLeft(), r.bottomRight(), tabColour (meatyInactiveTab, 0.94f), 7.0f, ImDrawFlags_RoundCornersAll);
                drawTabGloss (*drawList, r, hovered);
                drawList->AddRect (r.topLeft(), r.bottomRight(), tabColour (0xffffffffu, hovered ? 0.18f : 0.1f), 7.0f,
                                   ImDrawFlags_RoundCornersAll, 1.0f);
            }
            // The label has 8 px free on either side: 54 px of a 70 px tab.
            drawFittedLabel (*drawList, { x + 8.0f, y, std::max (w - 16.0f, 0.0f), h }, tab.label,
                             argbAt (0xffffffffu, active ? 0.96f : 0.82f), 0.92f, 0.72f);
        }

        if (clicked)
        {
            if (! active)
            {
                // A drag whose release was never seen keeps its step rather than being dropped.
                finishFrontPanelItemDrag (host, selection);
                // Cleared only after the drag is finished, since finishing works with the
                // selection. A click on the tab already active skips both and leaves the selection
                // alone.
                selection.clearFrontPanelSelection();
            }
            state->activePageId = tab.id;
            host.notifyDocumentChanged (false);
        }

        x += w + tabGap;
    }
    ImGui::SetCursorScreenPos (savedCursor);
}

} // namespace Quorvane::Nimbrel::UI
