/*
 * Paints a notice card with one button at the top centre of the canvas's content area and reports
 * a click on that button. The panic-mute entry point supplies the texts; drawOutputNoticeBanner
 * measures the notice, asks panicMuteBannerLayout for the two rectangles and paints them inside an
 * ImGui window of the card's size. No state is kept between frames here, so the caller has to act
 * on the returned frame or the click is lost.
 */
#include "ui/canvas/CanvasPanicMuteBanner.h"

#include "ui/components/KnobRules.h"
#include "ui/graph_view/PanicMuteNotice.h"

#include <algorithm>

namespace Quorvane::Nimbrel::UI
{

namespace
{
    // The component view's card, in the canvas's pixels.
    constexpr float bannerTop = 8.0f;
    constexpr float bannerHeight = 32.0f;
    constexpr float bannerPadding = 12.0f;
    constexpr float bannerButtonWidth = 72.0f;
    constexpr float bannerButtonInset = 5.0f;
    constexpr float bannerEdgeMargin = 8.0f;
    constexpr float bannerCornerRadius = 6.0f;

    ImU32 bannerColour (ThemeColour colour, float alpha)
    {
        return argbToImU32 (colour.argb, alpha);
    }
} // namespace

PanicMuteBannerLayout panicMuteBannerLayout (CanvasRect contentArea, float textWidth) noexcept
{
    const auto wanted = textWidth + 3.0f * bannerPadding + bannerButtonWidth;
    // The inner max keeps clamp's upper bound from falling below its lower one in an area narrower
    // than the two margins. An area 800 wide at x 0 with a 200 pixel text wants 200 + 36 + 72 =
    // 308: the card starts at 246 and its button at 470, 12 pixels after the text ends. An area
    // 200 wide caps the card at 184.
    const auto width = std::clamp (wanted, 0.0f, std::max (0.0f, contentArea.width - 2.0f * bannerEdgeMargin));
    PanicMuteBannerLayout layout;
    layout.card = { contentArea.x + (contentArea.width - width) * 0.5f, contentArea.y + bannerTop, width, bannerHeight };
    layout.unmuteButton = { layout.card.right() - bannerPadding - bannerButtonWidth, layout.card.y + bannerButtonInset,
                            std::min (bannerButtonWidth, width), bannerHeight - 2.0f * bannerButtonInset };
    return layout;
}

PanicMuteBannerFrame drawPanicMuteBanner (CanvasRect contentArea, const GraphViewTheme& theme, const std::string& idSuffix)
{
    return drawOutputNoticeBanner (contentArea, theme, idSuffix,
                                   { PanicMuteNotice::noticeText, PanicMuteNotice::unmuteText, "Turn Panic Mute Output off",
                                     "##panic-mute-banner" });
}

PanicMuteBannerFrame drawOutputNoticeBanner (CanvasRect contentArea, const GraphViewTheme& theme, const std::string& idSuffix,
                                             const OutputNoticeTexts& texts)
{
    if (! contentArea.hasArea())
        return {};

    const auto textWidth = ImGui::CalcTextSize (texts.notice).x;
    const auto layout = panicMuteBannerLayout (contentArea, textWidth);
    if (! layout.card.hasArea())
        return {};

    ImGui::SetNextWindowPos (layout.card.topLeft());
    ImGui::SetNextWindowSize ({ layout.card.width, layout.card.height });
    ImGui::PushStyleVar (ImGuiStyleVar_WindowPadding, { 0.0f, 0.0f });
    ImGui::PushStyleVar (ImGuiStyleVar_WindowBorderSize, 0.0f);
    // The window's own background is transparent because the rounded, slightly translucent card is
    // painted by hand below; an opaque one would show square corners behind it.
    ImGui::PushStyleColor (ImGuiCol_WindowBg, IM_COL32 (0, 0, 0, 0));
    constexpr ImGuiWindowFlags flags = ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoSavedSettings
                                     | ImGuiWindowFlags_NoFocusOnAppearing | ImGuiWindowFlags_NoNav;
    const auto windowId = texts.windowId + idSuffix;
    PanicMuteBannerFrame drawn { layout.card, layout.unmuteButton, false };

    if (ImGui::Begin (windowId.c_str(), nullptr, flags))
    {
        auto& drawList = *ImGui::GetWindowDrawList();
        const auto card = layout.card;
        drawList.AddRectFilled (card.topLeft(), card.bottomRight(), bannerColour (theme.cNodeBackground, 0.96f), bannerCornerRadius);
        drawList.AddRect (card.topLeft(), card.bottomRight(), bannerColour (theme.cStatusWarning, 1.0f), bannerCornerRadius,
                          ImDrawFlags_RoundCornersAll, 1.5f);
        const auto textHeight = ImGui::GetTextLineHeight();
        // In a card capped by a narrow area the notice is longer than its room, so it is cut half
        // a padding before the button instead of running under it.
        drawList.PushClipRect (card.topLeft(), { layout.unmuteButton.x - bannerPadding * 0.5f, card.bottom() }, true);
        drawList.AddText ({ card.x + bannerPadding, card.y + (card.height - textHeight) * 0.5f },
                          bannerColour (theme.cNodeText, 1.0f), texts.notice);
        drawList.PopClipRect();

        const auto button = layout.unmuteButton;
        ImGui::SetCursorScreenPos (button.topLeft());
        // ImGui asserts on an invisible button of zero size, hence the minimum of one pixel. The
        // result is true in the frame the mouse is released over the button after being pressed on
        // it.
        drawn.unmutePressed = ImGui::InvisibleButton ("##panic-unmute", { std::max (1.0f, button.width), std::max (1.0f, button.height) });
        const auto fill = ImGui::IsItemActive() ? theme.cNodeBackgroundActive
                        : ImGui::IsItemHovered() ? theme.cSelectorHover : theme.cNodeHeaderTop;
        drawList.AddRectFilled (button.topLeft(), button.bottomRight(), bannerColour (fill, 1.0f), 4.0f);
        drawFittedLabel (drawList, button, texts.button, theme.cNodeText.argb, 1.0f, 0.7f);
        if (ImGui::IsItemHovered())
            ImGui::SetTooltip ("%s", texts.tooltip);
    }
    // ImGui wants End after Begin even when Begin returned false, so it stands outside the branch;
    // the two pops match the one colour and two variables pushed above.
    ImGui::End();
    ImGui::PopStyleColor (1);
    ImGui::PopStyleVar (2);
    return drawn;
}

} // namespace Quorvane::Nimbrel::UI
