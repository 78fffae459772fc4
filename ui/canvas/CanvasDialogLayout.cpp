/*
 * Works out a dialog's size, button rectangles, labels and number format by plain arithmetic on
 * the model, the display size and a text-measuring callback, without drawing anything. No state is
 * kept here: the one lasting value, the copy confirmation's expiry, belongs to the caller, who
 * gets it from copyConfirmationExpiry and passes it back to dialogCopyLabel.
 */
#include "ui/canvas/CanvasDialogLayout.h"

#include <algorithm>

namespace Quorvane::Nimbrel::UI
{

ImVec2 computeDialogSize (const GraphDialogModel& model, ImVec2 display, const DialogTextHeight& textHeight, float lineHeight)
{
    // The width must be settled first, since the wrapped text heights depend on it. A 420 wide
    // model on an 800 wide display gets min(746, 420) = 420, and its text wraps at 372.
    const auto width = std::min (std::max (display.x - dialogDisplayMargin, dialogMinimumWidth), static_cast<float> (model.width));
    const auto wrapWidth = width - 2.0f * dialogContentInsetX;
    // Without a callback, text counts as zero height and only the fixed spacing remains.
    const auto measure = [&] (const juce::String& text) { return textHeight ? textHeight (text, wrapWidth) : 0.0f; };

    float content = 0.0f;

    // The about card's fixed height stands in for the message, which is then not measured;
    // sections still add to it.
    if (model.style == GraphDialogStyle::aboutCard)
        content = aboutCardContentHeight;
    else if (model.message.isNotEmpty())
        content = measure (model.message) + 10.0f;

    for (const auto& section : model.sections)
    {
        if (section.title.isNotEmpty())
            content += lineHeight + 4.0f;
        if (section.description.isNotEmpty())
            content += measure (section.description) + 4.0f;
        if (section.title.isNotEmpty() || section.description.isNotEmpty())
            content += 8.0f;
        content += dialogFieldHeight * static_cast<float> (section.fields.size());
    }

    const auto total = std::max (static_cast<float> (model.preferredHeight()), content + dialogChrome);
    // Content of 300 makes a total of 434; a display 480 high leaves 426, so the dialog opens at
    // 426.
    const auto height = std::min (std::max (display.y - dialogDisplayMargin, dialogMinimumHeight), std::min (total, dialogMaximumHeight));
    return { width, height };
}

DialogResizeLimits dialogResizeLimits (ImVec2 display) noexcept
{
    // The maximum is floored at the minimum so the limits never cross: a display 300 wide gives
    // 320 for both.
    return { { 320.0f, 220.0f }, { std::max (display.x - 24.0f, 320.0f), std::max (display.y - 24.0f, 220.0f) } };
}

//==============================================================================
std::vector<DialogButtonPlacement> layoutDialogButtons (ImVec2 windowSize, bool showCancel, bool showCopy)
{
    constexpr float buttonWidth = 104.0f, buttonHeight = 28.0f, gap = 14.0f, bottomOffset = 42.0f;

    std::vector<DialogButton> order;
    if (showCopy)
        order.push_back (DialogButton::copy);
    order.push_back (DialogButton::accept);
    if (showCancel)
        order.push_back (DialogButton::cancel);

    // Never zero, because accept is always present. Two buttons in a 420 x 300 window span 222, so
    // they start at x = 99 and 217, with y = 258.
    const auto n = static_cast<float> (order.size());
    auto x = (windowSize.x - (buttonWidth * n + gap * (n - 1.0f))) / 2.0f;
    const auto y = windowSize.y - bottomOffset;

    std::vector<DialogButtonPlacement> placements;
    for (const auto button : order)
    {
        placements.push_back ({ button, { x, y, buttonWidth, buttonHeight } });
        x += buttonWidth + gap;
    }
    return placements;
}

juce::String dialogAcceptLabel (const GraphDialogModel& model)
{
    return model.acceptText.isNotEmpty() ? model.acceptText : juce::String ("OK");
}

juce::String dialogCancelLabel (const GraphDialogModel& model)
{
    return model.cancelText.isNotEmpty() ? model.cancelText : juce::String ("Cancel");
}

juce::String dialogCopyLabel (const GraphDialogModel& model, juce::uint32& copyConfirmedUntil, juce::uint32 nowMs)
{
    // The signed difference survives the counter's wrap: a copy made 16 ms before it expires at
    // 1384, and the difference is still 1400, where a plain comparison would fail.
    if (copyConfirmedUntil != 0 && static_cast<std::int32_t> (copyConfirmedUntil - nowMs) > 0)
        return "Copied!";

    // Clearing matters because an old expiry would seem to lie ahead again once the counter had
    // moved on by half its range.
    copyConfirmedUntil = 0;
    return model.copyButtonText.isNotEmpty() ? model.copyButtonText : juce::String ("Copy Info");
}

juce::uint32 copyConfirmationExpiry (juce::uint32 nowMs) noexcept
{
    const auto expiry = nowMs + copyConfirmationMs;
    return expiry != 0 ? expiry : 1;
}

//==============================================================================
const char* dialogSliderFormat (double interval) noexcept
{
    return interval >= 0.1 ? "%.1f" : "%.2f";
}

float reorderListHeight (float lineHeightWithSpacing, int rowCount) noexcept
{
    constexpr int shownRowsAtLeast = 4;
    // With a line height of 17, up to four rows give 98, raised to 130; ten give 236; twenty give
    // 466, cut to 310.
    const auto height = (lineHeightWithSpacing + 6.0f) * static_cast<float> (std::max (rowCount, shownRowsAtLeast)) + 6.0f;
    return std::clamp (height, 130.0f, 310.0f);
}

} // namespace Quorvane::Nimbrel::UI
