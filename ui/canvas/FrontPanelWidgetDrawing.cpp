/*
 * Draws the front-panel items that carry no parameter into the rectangles it is given.
 * drawFrontPanelWidget picks the routine by item kind: a meter fetches its channels, runs them
 * through the shared meter states and then draws card, header, bars and scale, while text blocks
 * and dividers need only the item's own fields. layoutMeterBars works out a meter's geometry
 * without drawing, and its rectangles feed both drawBar and drawMeterScale, so their pixel
 * constants belong together. Positions are screen coordinates throughout, and a clip rectangle
 * pushed by a routine is popped on each of its ways out.
 */
#include "ui/canvas/FrontPanelWidgetDrawing.h"

#include "documents/FrontPanelModel.h"
#include "ui/components/KnobRules.h"

#include <juce_graphics/juce_graphics.h>

#include <algorithm>
#include <array>
#include <cfloat>
#include <cmath>

namespace Quorvane::Nimbrel::UI
{

namespace
{
    namespace ser = Serialization;

    constexpr std::uint32_t white = 0xffffffffu;
    constexpr std::uint32_t barBackground = 0xFF05070Cu;
    constexpr std::uint32_t coolLevel = 0xFF32CD32u;   // lime green
    constexpr std::uint32_t hotLevel = 0xFFFF4500u;    // orange-red
    // Height kept free above a meter's bars. The 22 px title box and the flat header's rule at 11
    // px both fit inside it, so a taller header needs a larger value here.
    constexpr float headerHeight = 24.0f;
    constexpr float areaInset = 6.0f;
    constexpr float verticalBarGap = 8.0f;
    constexpr float horizontalBarGap = 7.0f;
    // drawMeterScale maps -60 dB to the start and 0 dB to the end of its rectangle; a mark beyond
    // either would be clamped onto that end.
    constexpr std::array<float, 6> scaleMarksDb { -60.0f, -48.0f, -24.0f, -12.0f, -6.0f, 0.0f };

    // Replaces the colour's own alpha instead of multiplying it. The clamp keeps the byte within 0
    // to 255 and the added 0.5 rounds: 0.5 gives 127.5 + 0.5 = 128, or 0x80.
    std::uint32_t widgetAlpha (std::uint32_t argb, float alpha) noexcept
    {
        const auto a = static_cast<std::uint32_t> (std::clamp (alpha, 0.0f, 1.0f) * 255.0f + 0.5f);
        return (argb & 0x00ffffffu) | (a << 24);
    }

    ImU32 widgetPacked (std::uint32_t argb, float alpha) noexcept { return argbToImU32 (widgetAlpha (argb, alpha), 1.0f); }

    // The finite test comes first because std::clamp lets a NaN through. An infinite reading also
    // becomes 0, not a full bar.
    float meterUnit (float v) noexcept { return std::isfinite (v) ? std::clamp (v, 0.0f, 1.0f) : 0.0f; }

    std::uint32_t widgetTitleColour (const ser::FrontPanelItem& item, float defaultAlpha)
    {
        return ser::parseColourText (item.titleColor, widgetAlpha (white, defaultAlpha));
    }

    // Fallback card. Selection only doubles the outline's alpha, from 0.08 to 0.16; the fill stays
    // the same.
    void plainCard (ImDrawList& drawList, const CanvasRect& r, Settings::FrontPanelVisualStyle style, bool selected)
    {
        const float rounding = style == Settings::FrontPanelVisualStyle::meaty ? 10.0f : 6.0f;
        drawList.AddRectFilled (r.topLeft(), r.bottomRight(), widgetPacked (0xFF10151Eu, 0.9f), rounding);
        drawList.AddRect (r.topLeft(), r.bottomRight(), widgetPacked (white, selected ? 0.16f : 0.08f), rounding,
                          ImDrawFlags_RoundCornersAll, 1.0f);
    }

    // Dereferences the draw list unchecked, so callers must have ruled out null first.
    void drawCard (const FrontPanelWidgetDrawing& d, const CanvasRect& r, Settings::FrontPanelVisualStyle style)
    {
        if (d.drawCard)
            d.drawCard (*d.drawList, r, style, d.selected);
        else
            plainCard (*d.drawList, r, style, d.selected);
    }

    // Measures on one line: FLT_MAX as the width limit and 0 as the wrap width switch off cutting
    // and wrapping. It uses ImGui's current font, so the result matches text drawn at the same
    // size under that font.
    ImVec2 widgetTextSize (const std::string& text, float fontSize)
    {
        auto* font = ImGui::GetFont();
        return font->CalcTextSizeA (fontSize, FLT_MAX, 0.0f, text.c_str(), text.c_str() + text.size());
    }

    void drawMeterHeader (const FrontPanelWidgetDrawing& d, const ser::FrontPanelItem& item, const CanvasRect& r,
                          const std::string& title)
    {
        auto& dl = *d.drawList;
        if (d.style == Settings::FrontPanelVisualStyle::meaty)
        {
            drawFittedLabel (dl, { r.x + 12.0f, r.y, r.width - 24.0f, 22.0f }, juce::String::fromUTF8 (title.c_str()),
                             widgetTitleColour (item, 0.88f), 1.0f, 0.78f);
            return;
        }

        // The same 0.88 must go to drawScaledText below, or the title would be measured at one
        // size and drawn at another, off centre.
        const float fs = 0.88f * ImGui::GetFontSize();
        const auto size = widgetTextSize (title, fs);
        const float centre = r.x + r.width * 0.5f;
        const float left = centre - size.x * 0.5f, right = centre + size.x * 0.5f;
        const float lineY = r.y + 11.0f;
        const auto lineColour = widgetPacked (white, 0.18f);
        // A rule is drawn only where the title leaves room, since otherwise its end would lie
        // before its start and it would run back through the text. With r.x at 0, a 160 px card
        // and a 60 px title, left is 50 and the rule runs from 10 to 41.
        if (left - 9.0f > r.x + 10.0f)
            dl.AddLine ({ r.x + 10.0f, lineY }, { left - 9.0f, lineY }, lineColour, 1.0f);
        if (r.right() - 10.0f > right + 9.0f)
            dl.AddLine ({ right + 9.0f, lineY }, { r.right() - 10.0f, lineY }, lineColour, 1.0f);
        drawScaledText (dl, title, argbToImU32 (widgetTitleColour (item, 0.66f), 1.0f), { left, lineY - size.y * 0.5f }, 0.88f);
    }

    void drawBar (ImDrawList& dl, const CanvasRect& bar, const MeterChannelInfo& channel, bool vertical, bool meaty)
    {
        const float rounding = meaty ? 4.0f : 1.5f;
        dl.AddRectFilled (bar.topLeft(), bar.bottomRight(), widgetPacked (barBackground, meaty ? 0.78f : 0.62f), rounding);

        const float level = meterUnit (channel.level);
        const float extent = level * (vertical ? bar.height : bar.width);
        // A fill of one pixel or less is left out, so a silent channel shows just the empty
        // trough.
        if (extent > 1.0f)
        {
            // Colour follows heat and length follows level, each limited to 0..1 separately, so a
            // short bar can still be orange-red.
            const auto colour = juce::Colour (coolLevel).interpolatedWith (juce::Colour (hotLevel), meterUnit (channel.heat)).withAlpha (0.88f);
            // Screen y grows downwards, so a vertical fill starts at the bottom minus its extent:
            // a 100 px bar at y 0 with level 0.25 fills from 75 to 100.
            const CanvasRect filled = vertical ? CanvasRect { bar.x, bar.bottom() - extent, bar.width, extent }
                                               : CanvasRect { bar.x, bar.y, extent, bar.height };
            if (meaty)
                fillVerticalGradient (dl, filled, colour.brighter (0.28f).getARGB(), colour.darker (0.42f).getARGB(), ImDrawFlags_None, 0.0f);
            else
                dl.AddRectFilled (filled.topLeft(), filled.bottomRight(), argbToImU32 (colour.getARGB(), 1.0f), 1.0f);
        }
        // Outlined last so that the fill does not cover the edge.
        dl.AddRect (bar.topLeft(), bar.bottomRight(), widgetPacked (white, meaty ? 0.12f : 0.1f), rounding, ImDrawFlags_RoundCornersAll, 1.0f);
    }

    void drawMeter (const FrontPanelWidgetDrawing& d, const ser::FrontPanelItem& item, const CanvasRect& r)
    {
        const bool input = item.kind == ser::FrontPanelItemKind::inputMeter;
        const auto fresh = d.meterChannels ? d.meterChannels (input ? MeterChannelKind::input : MeterChannelKind::output)
                                           : std::vector<MeterChannelInfo> {};
        // The step runs before the draw list is checked, so that the smoothing keeps advancing in
        // frames where nothing is drawn. State is looked up by item id, and without a state store
        // the raw readings are shown.
        const auto channels = d.meterStates != nullptr
                                ? d.meterStates->step (item.id.toStdString(), fresh, d.nowSeconds, item.meterReleaseMs)
                                : fresh;
        if (d.drawList == nullptr)
            return;

        auto& dl = *d.drawList;
        const bool meaty = d.style == Settings::FrontPanelVisualStyle::meaty;
        drawCard (d, r, d.style);
        auto title = item.labelOverride.trim();
        // A label of nothing but spaces counts as unset, because it was trimmed first.
        if (title.isEmpty())
            title = input ? "Input" : "Output";
        drawMeterHeader (d, item, r, title.toStdString());

        // A 160 x 190 item leaves 148 x 154 for the bars. One only 30 high gives 6 - 12 = -6,
        // which the check below turns into a card with a header alone.
        const CanvasRect area { r.x + areaInset, r.y + headerHeight + areaInset, r.width - 2.0f * areaInset,
                                std::max (r.height - headerHeight, 0.0f) - 2.0f * areaInset };
        if (! area.hasArea())
            return;

        // Intersected with the clip already in force, so a partly scrolled-out meter cannot paint
        // outside its surroundings. Each return after this point needs its own PopClipRect.
        dl.PushClipRect (area.topLeft(), area.bottomRight(), true);
        if (channels.empty())
        {
            drawFittedLabel (dl, area, input ? "No connected inputs" : "No connected outputs", widgetAlpha (white, 0.42f), 0.82f, 0.66f);
            dl.PopClipRect();
            return;
        }

        // Any orientation value other than horizontal is drawn as vertical.
        const bool vertical = item.meterOrientation != ser::FrontPanelMeterOrientation::horizontal;
        const auto layout = layoutMeterBars (area, channels.size(), vertical);
        for (std::size_t i = 0; i < channels.size(); ++i)
        {
            const auto& bar = layout.bars[i];
            drawBar (dl, bar, channels[i], vertical, meaty);
            // The number boxes use space that layoutMeterBars leaves free: 18 px below vertical
            // bars (a 2 px gap and 16 px of text) and a 24 px column left of horizontal ones.
            const auto number = juce::String (channels[i].channel);
            if (vertical)
                drawFittedLabel (dl, { bar.x - 4.0f, bar.bottom() + 2.0f, bar.width + 8.0f, 16.0f }, number, widgetAlpha (white, 0.62f), 0.76f, 0.58f);
            else
                drawFittedLabel (dl, { area.x, bar.y - 2.0f, 20.0f, bar.height + 4.0f }, number, widgetAlpha (white, 0.62f), 0.78f, 0.6f);

            // Horizontal bars each get their own ticks, but only the first asks for labels,
            // because all share the one band below. A band of zero height, as a very low area
            // gets, turns the labels off.
            if (! vertical)
                drawMeterScale (dl, bar, false, d.accent, i == 0 && layout.labelBand.height > 0.0f,
                                std::optional<CanvasRect> (layout.labelBand));
        }
        // One scale spans all vertical bars, drawn after them so that its ticks lie on top of the
        // fills.
        if (vertical)
            drawMeterScale (dl, layout.scale, true, d.accent, true, layout.labelBand);
        dl.PopClipRect();
    }

    void drawTextBlock (const FrontPanelWidgetDrawing& d, const ser::FrontPanelItem& item, const CanvasRect& r)
    {
        auto& dl = *d.drawList;
        // Outside layout mode an unselected text block has no card and sits straight on what is
        // behind it. The card style is fixed, whatever the panel's own style.
        if (d.layoutMode || d.selected)
            drawCard (d, r, Settings::FrontPanelVisualStyle::flatter);

        const auto text = (item.text.isNotEmpty() ? item.text : juce::String ("Text Block")).toStdString();
        // The inset also sets the wrap width: a 240 px block wraps at 220 px in layout mode and at
        // 232 px otherwise.
        const float inset = d.layoutMode ? 10.0f : 4.0f;
        const CanvasRect content { r.x + inset, r.y + inset, r.width - 2.0f * inset, r.height - 2.0f * inset };
        if (! content.hasArea())
            return;
        // A size that is not finite becomes 22; a finite one is held between 8 and 96.
        const float fontSize = std::isfinite (item.fontSize) ? std::clamp (item.fontSize, 8.0f, 96.0f) : 22.0f;
        dl.PushClipRect (content.topLeft(), content.bottomRight(), true);
        // The last argument makes ImGui wrap at the content width; lines that run past the bottom
        // are cut by the clip rectangle.
        dl.AddText (ImGui::GetFont(), fontSize, content.topLeft(), argbToImU32 (widgetTitleColour (item, 0.88f), 1.0f), text.c_str(),
                    text.c_str() + text.size(), content.width);
        dl.PopClipRect();
    }

    void drawDivider (const FrontPanelWidgetDrawing& d, const ser::FrontPanelItem& item, const CanvasRect& r)
    {
        auto& dl = *d.drawList;
        if (d.layoutMode || d.selected)
            drawCard (d, r, Settings::FrontPanelVisualStyle::flatter);

        const auto caption = item.text.trim().toStdString();
        // 6 percent of the width, at most 16 px: 12 px at a width of 200, 16 px at 360.
        const float inset = std::min (0.06f * r.width, 16.0f);
        const float x0 = r.x + inset, x1 = r.right() - inset;
        const auto line = widgetPacked (white, d.style == Settings::FrontPanelVisualStyle::meaty ? 0.16f : 0.19f);
        if (caption.empty())
        {
            dl.AddLine ({ x0, r.y + 1.0f }, { x1, r.y + 1.0f }, line, 1.0f);
            return;
        }

        // Must equal the scale given to drawScaledText at the end, as the gap in the line is
        // computed from this measurement.
        const float fs = 0.82f * ImGui::GetFontSize();
        const auto size = widgetTextSize (caption, fs);
        const float left = r.x + r.width * 0.5f - size.x * 0.5f;
        const float right = left + size.x;
        const float y = r.y + size.y * 0.5f;
        if (left - 10.0f > x0)
            dl.AddLine ({ x0, y }, { left - 10.0f, y }, line, 1.0f);
        if (x1 > right + 10.0f)
            dl.AddLine ({ right + 10.0f, y }, { x1, y }, line, 1.0f);
        drawScaledText (dl, caption, argbToImU32 (widgetTitleColour (item, 0.62f), 1.0f), { left, r.y }, 0.82f);
    }
} // namespace

// The early return for no channels also protects the divisions by n below. Otherwise there is
// exactly one bar per channel, in channel order, which lets drawMeter index both lists together.
MeterBarLayout layoutMeterBars (const CanvasRect& area, std::size_t channels, bool vertical) noexcept
{
    MeterBarLayout layout;
    if (channels == 0)
        return layout;

    const auto n = static_cast<float> (channels);
    layout.bars.reserve (channels);
    if (vertical)
    {
        const float scaleWidth = std::clamp (0.28f * area.width, 24.0f, 38.0f);
        const float regionX = area.x + scaleWidth;
        const float regionWidth = std::max (area.right() - regionX, 0.0f);
        // For an area 148 px wide at x 0 with two channels, the scale column is 38 and the region
        // 110; (110 - 8) / 2 = 51 is cut to 34, the span is 76 and the first bar starts at 55.
        // With many channels the 10 px minimum wins over fitting the region.
        const float bar = std::clamp ((regionWidth - (n - 1.0f) * verticalBarGap) / n, 10.0f, 34.0f);
        const float span = n * bar + (n - 1.0f) * verticalBarGap;
        const float firstX = regionX + regionWidth * 0.5f - span * 0.5f;
        const float height = std::max (area.height - 16.0f - 2.0f, 20.0f);
        for (std::size_t i = 0; i < channels; ++i)
            layout.bars.push_back ({ firstX + static_cast<float> (i) * (bar + verticalBarGap), area.y, bar, height });
        layout.scale = { firstX, area.y, span, height };
        layout.labelBand = { area.x, area.y, scaleWidth, height };
        return layout;
    }

    // An area under 24 px high gives up its label band and keeps the whole height for bars. At 154
    // px with two channels the band takes 17 and each bar gets (137 - 7) / 2 = 65.
    const float band = area.height >= 24.0f ? 17.0f : 0.0f;
    const float barsHeight = area.height - band;
    const float bar = std::max ((barsHeight - (n - 1.0f) * horizontalBarGap) / n, 9.0f);
    const float x = area.x + 24.0f;
    const float width = std::max (area.right() - x, 0.0f);
    for (std::size_t i = 0; i < channels; ++i)
        layout.bars.push_back ({ x, area.y + static_cast<float> (i) * (bar + horizontalBarGap), width, bar });
    layout.labelBand = { x, area.bottom() - band, width, band };
    return layout;
}

void drawScaledText (ImDrawList& drawList, const std::string& text, ImU32 colour, ImVec2 position, float scale)
{
    if (text.empty())
        return;
    drawList.AddText (ImGui::GetFont(), ImGui::GetFontSize() * scale, position, colour, text.c_str(), text.c_str() + text.size());
}

void drawMeterScale (ImDrawList& dl, const CanvasRect& rect, bool vertical, std::uint32_t accent, bool showLabels,
                     std::optional<CanvasRect> labelBand)
{
    if (rect.width < 6.0f || rect.height < 6.0f)
        return;

    // Without a band from the caller, labels go into a 30 px column ending 3 px left of the scale,
    // or a 14 px strip ending 1 px above it.
    const auto band = labelBand.value_or (vertical ? CanvasRect { rect.x - 33.0f, rect.y, 30.0f, rect.height }
                                                   : CanvasRect { rect.x, rect.y - 15.0f, rect.width, 14.0f });
    // Labels are dropped, ticks kept, when the band is too small to hold them.
    const bool labels = showLabels && (vertical ? band.width >= 18.0f : band.height >= 10.0f);
    const auto tick = widgetPacked (white, 0.155f);
    const auto zeroTick = argbToImU32 (juce::Colour (accent).brighter (0.25f).withAlpha (0.34f).getARGB(), 1.0f);
    const float labelSize = 0.82f * ImGui::GetFontSize();
    const auto labelColour = widgetPacked (white, 0.58f);

    for (const auto db : scaleMarksDb)
    {
        // Linear in dB: -24 lands at 0.6 of the length and -6 at 0.9.
        const float f = std::clamp ((60.0f + db) / 60.0f, 0.0f, 1.0f);
        const bool zero = db >= 0.0f;
        if (vertical)
        {
            const float y = rect.bottom() - f * rect.height;
            dl.AddLine ({ rect.x, y }, { rect.right(), y }, zero ? zeroTick : tick, zero ? 1.2f : 1.0f);
        }
        else
        {
            const float x = rect.x + f * rect.width;
            dl.AddLine ({ x, rect.y }, { x, rect.bottom() }, zero ? zeroTick : tick, zero ? 1.2f : 1.0f);
        }

        if (! labels)
            continue;

        const auto text = zero ? std::string ("0") : std::to_string (static_cast<int> (std::lround (db)));
        const auto size = widgetTextSize (text, labelSize);
        ImVec2 at;
        if (vertical)
        {
            const float y = rect.bottom() - f * rect.height - size.y * 0.5f;
            // The clamp keeps the end labels inside the band, where centring on the tick would
            // push half of them out. The inner max keeps the upper bound from falling below the
            // lower one, which std::clamp does not allow, when the text is taller than the band.
            at = { band.right() - 4.0f - size.x, std::clamp (y, band.y, std::max (band.bottom() - size.y, band.y)) };
        }
        else
        {
            const float x = rect.x + f * rect.width - size.x * 0.5f;
            at = { std::clamp (x, band.x, std::max (band.right() - size.x, band.x)), band.y };
        }
        dl.AddText (ImGui::GetFont(), labelSize, at, labelColour, text.c_str(), text.c_str() + text.size());
    }
}

void drawFrontPanelWidget (const FrontPanelWidgetDrawing& d, const ser::FrontPanelItem& item, const CanvasRect& r)
{
    switch (item.kind)
    {
        // Meters are called without a draw list check, unlike the kinds below, because their
        // levels must step even when nothing is drawn.
        case ser::FrontPanelItemKind::inputMeter:
        case ser::FrontPanelItemKind::outputMeter:
            drawMeter (d, item, r);
            return;
        case ser::FrontPanelItemKind::text:
            if (d.drawList != nullptr)
                drawTextBlock (d, item, r);
            return;
        case ser::FrontPanelItemKind::group:
            if (d.drawList != nullptr)
                drawDivider (d, item, r);
            return;
        // Controls draw nothing here. With no default label, a compiler that warns about unhandled
        // enum values can point to this switch when a kind is added.
        case ser::FrontPanelItemKind::control:
            return;
    }
}

} // namespace Quorvane::Nimbrel::UI
