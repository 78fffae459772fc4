/*
 * Draws the title and the badge of a front-panel control straight into an ImGui draw list, and
 * separately gathers the channels that a meter widget lists. Both drawing functions measure their
 * text with the current font at a scaled size, take their place from the shared control rules, and
 * draw nothing when the text, the font or the room is missing. The collector walks the graph's
 * nodes under the graph's mutex, keeps the audio modules with a cable and turns their raw readings
 * into display levels. Nothing is kept from one call to the next.
 */
#include "ui/canvas/FrontPanelDecorations.h"

#include "engine/Graph.h"
#include "processors/io/AudioInNodeProcessor.h"
#include "processors/io/AudioOutNodeProcessor.h"
#include "ui/canvas/FrontPanelControlRules.h"
#include "ui/components/KnobRules.h"

#include <algorithm>
#include <mutex>

namespace Quorvane::Nimbrel::UI
{

namespace
{
    constexpr float titleFontScale = 1.42f;
    constexpr float badgeFontScale = 0.86f;
    constexpr float badgeHeight = 18.0f;

    // Replaces the alpha byte instead of scaling it, so the alpha that `argb` came with is lost.
    // The value is clamped and rounded: 0.36 gives 0.36 * 255 + 0.5 = 92.3, stored as 92.
    std::uint32_t argbAtAlpha (std::uint32_t argb, float alpha) noexcept
    {
        const auto a = static_cast<std::uint32_t> (std::clamp (alpha, 0.0f, 1.0f) * 255.0f + 0.5f);
        return (argb & 0x00ffffffu) | (a << 24);
    }

    // A pin id that the graph does not hold counts as not audio, so a cable with such an end is
    // passed over.
    bool isAudioPin (const Loomwork::Graph& graph, Loomwork::Uuid pinId)
    {
        const auto found = graph.pins.find (pinId);
        return found != graph.pins.end() && found->second.kind == Loomwork::PinKind::audio;
    }

    // The first cable in the graph's order that carries audio into (or out of) `node`.
    bool hasAudioCable (const Loomwork::Graph& graph, Loomwork::Uuid node, MeterChannelKind kind)
    {
        // Reads edges and pins without locking, so the caller must already hold the graph's mutex.
        for (const auto& edgeId : graph.edgeOrder)
        {
            const auto found = graph.edges.find (edgeId);
            if (found == graph.edges.end())
                continue;
            const auto& edge = found->second;

            // An output module needs an audio pin at both ends of the cable; for an input module
            // the pin the cable leaves from decides alone.
            if (kind == MeterChannelKind::output && edge.toNode == node && isAudioPin (graph, edge.toPin)
                && isAudioPin (graph, edge.fromPin))
                return true;
            if (kind == MeterChannelKind::input && edge.fromNode == node && isAudioPin (graph, edge.fromPin))
                return true;
        }
        return false;
    }
} // namespace

void drawFrontPanelControlTitle (ImDrawList& drawList, const CanvasRect& control, const std::string& label,
                                 std::uint32_t argb)
{
    auto* font = ImGui::GetFont();
    if (label.empty() || font == nullptr)
        return;

    const auto band = frontPanelTitleBand (control);
    if (band.width <= 0.0f)
        return;

    const float fontSize = ImGui::GetFontSize() * titleFontScale;
    // A string_view need not end in a null character, so the end of the text is passed explicitly.
    const auto measure = [font, fontSize] (std::string_view text)
    {
        return font->CalcTextSizeA (fontSize, FLT_MAX, 0.0f, text.data(), text.data() + text.size()).x;
    };
    const auto shown = fitTitleToWidth (label, band.width, measure);
    if (shown.empty())
        return;

    const auto size = font->CalcTextSizeA (fontSize, FLT_MAX, 0.0f, shown.c_str(), shown.c_str() + shown.size());
    // Centred in the band. Text taller than the band starts at the band's top edge instead of
    // above it, and the clip rectangle cuts what hangs out below: with a band of 20 and text of
    // 24, the lowest 4 pixels go.
    const ImVec2 position { band.x + (band.width - size.x) * 0.5f, band.y + std::max ((band.height - size.y) * 0.5f, 0.0f) };
    const ImVec4 clip { band.x, band.y, band.right(), band.bottom() };
    // The shadow fades along with the title: at a title alpha of 0xE0 (224) it gets 0.36 * 224,
    // rounded to 81.
    const float alpha = static_cast<float> (argb >> 24) / 255.0f;

    drawList.AddText (font, fontSize, { position.x + 1.0f, position.y + 1.0f },
                      argbToImU32 (argbAtAlpha (0xff000000u, 0.36f * alpha), 1.0f), shown.c_str(),
                      shown.c_str() + shown.size(), 0.0f, &clip);
    drawList.AddText (font, fontSize, position, argbToImU32 (argb, 1.0f), shown.c_str(), shown.c_str() + shown.size(),
                      0.0f, &clip);

    const auto mouse = ImGui::GetIO().MousePos;
    const bool inBand = mouse.x >= band.x && mouse.x < band.right() && mouse.y >= band.y && mouse.y < band.bottom();
    // The label goes through "%s" because it may hold percent signs, which ImGui would otherwise
    // read as format codes.
    if (shown != label && inBand)
        ImGui::SetTooltip ("%s", label.c_str());
}

bool drawFrontPanelBadge (ImDrawList& drawList, const CanvasPalette& palette, const CanvasRect& control,
                          const std::string& text, bool highlighted, bool layoutMode, const std::string& id)
{
    auto* font = ImGui::GetFont();
    if (text.empty() || font == nullptr)
        return false;

    const float fontSize = ImGui::GetFontSize() * badgeFontScale;
    const auto textSize = font->CalcTextSizeA (fontSize, FLT_MAX, 0.0f, text.c_str(), text.c_str() + text.size());
    const auto badge = frontPanelBadgeRect (control, textSize.x);
    if (! badge.has_value())
        return false;

    // Only the colour part of the palette entry matters here, since argbAtAlpha sets a new alpha
    // at each use.
    const auto highlight = highlighted ? palette.badgeActive.argb : palette.badgeIdle.argb;
    const auto textArgb = highlighted ? argbAtAlpha (highlight, 0.96f) : argbAtAlpha (highlight, layoutMode ? 0.62f : 0.54f);
    auto fillArgb = highlighted ? argbAtAlpha (highlight, 0.22f) : argbAtAlpha (0xff000000u, 0.24f);

    bool clicked = false;
    // In layout mode no ImGui item is submitted, so the badge takes no press and the result stays
    // false.
    if (! layoutMode)
    {
        // The badge is placed by absolute position. Putting the cursor back afterwards keeps the
        // button from shifting whatever the caller lays out next.
        const auto saved = ImGui::GetCursorScreenPos();
        ImGui::SetCursorScreenPos (badge->topLeft());
        ImGui::InvisibleButton (("##front-badge-" + id).c_str(), { badge->width, badgeHeight });
        // True on the frame the mouse goes down over the badge, not on release as the button's own
        // return value would be.
        clicked = ImGui::IsItemClicked (ImGuiMouseButton_Left);
        // The button is submitted before anything is drawn, so that hovering can brighten the fill
        // in the same frame.
        if (ImGui::IsItemHovered())
            fillArgb = juce::Colour (fillArgb).brighter (0.2f).getARGB();
        ImGui::SetCursorScreenPos (saved);
    }

    drawList.AddRectFilled (badge->topLeft(), badge->bottomRight(), argbToImU32 (fillArgb, 1.0f), 9.0f);
    drawList.AddRect (badge->topLeft(), badge->bottomRight(),
                      argbToImU32 (argbAtAlpha (textArgb, highlighted ? 0.78f : 0.52f), 1.0f), 9.0f,
                      ImDrawFlags_RoundCornersAll, 1.0f);
    // Centred on the text's measured size; 9 is half of badgeHeight, and the last half pixel lifts
    // the text slightly.
    drawList.AddText (font, fontSize,
                      { badge->x + badge->width * 0.5f - textSize.x * 0.5f, badge->y + 9.0f - textSize.y * 0.5f - 0.5f },
                      argbToImU32 (textArgb, 1.0f), text.c_str(), text.c_str() + text.size());
    return clicked;
}

std::vector<MeterChannelInfo> collectConnectedMeterChannels (const Loomwork::Graph* graph, MeterChannelKind kind,
                                                             const ChannelMeterReadings* readings)
{
    std::vector<MeterChannelInfo> channels;
    if (graph == nullptr)
        return channels;

    // Held until the function returns, because hasAudioCable reads the edges and pins for each
    // matching node.
    const std::lock_guard lock (graph->mutex);

    for (const auto& nodeId : graph->nodeOrder)
    {
        const auto found = graph->nodes.find (nodeId);
        if (found == graph->nodes.end())
            continue;

        const auto* node = found->second.get();
        const Processors::AudioIoNodeProcessor* module = nullptr;
        // The cast gives null for every other type of module, and those are skipped below.
        if (kind == MeterChannelKind::output)
            module = dynamic_cast<const Processors::AudioOutNodeProcessor*> (node);
        else
            module = dynamic_cast<const Processors::AudioInNodeProcessor*> (node);

        if (module == nullptr || ! hasAudioCable (*graph, nodeId, kind))
            continue;

        const auto index = module->getChannelIndex();
        MeterChannelInfo info;
        info.channel = index + 1;

        if (readings != nullptr)
        {
            const auto& meters = kind == MeterChannelKind::output ? readings->outputs : readings->inputs;
            // A negative index, or one beyond the readings, leaves level and heat at 0; the
            // channel is still listed.
            if (index >= 0 && static_cast<std::size_t> (index) < meters.size())
            {
                const auto& reading = meters[static_cast<std::size_t> (index)];
                const auto display = meterDisplayLevel (reading.flags, reading.peak);
                info.level = display.level;
                info.heat = display.heat;
            }
        }
        channels.push_back (info);
    }

    // Stable, so two modules set to the same channel keep the graph's node order and do not swap
    // places between frames.
    std::stable_sort (channels.begin(), channels.end(), [] (const auto& a, const auto& b) { return a.channel < b.channel; });
    return channels;
}

} // namespace Quorvane::Nimbrel::UI
