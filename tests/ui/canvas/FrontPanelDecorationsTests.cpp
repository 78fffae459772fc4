// What the front-panel controls draw around themselves: the meter channels of a graph's audio
// input and output modules with their levels, the shortened title and its tooltip, and the badge.

#include "canvas/ImGuiHeadless.h"
#include "engine/NodeNames.h"
#include "processors/ProcessorRegistry.h"
#include "processors/io/AudioIoNodeProcessor.h"
#include "ui/canvas/FrontPanelControlRules.h"
#include "ui/canvas/FrontPanelDecorations.h"

#include <gtest/gtest.h>
#include <imgui_internal.h>

namespace
{
namespace ui = Quorvane::Nimbrel::UI;
namespace lw = Quorvane::Loomwork;
namespace processors = Quorvane::Nimbrel::Processors;
namespace compiler = Quorvane::Nimbrel::Compiler;
using Quorvane::Nimbrel::Testing::ImGuiHeadless;

// Builds a small graph of real processors for the meter tests. Audio cables go through the graph's
// own connect, while MIDI cables are written straight into its containers.
struct MeterGraphRig
{
    // Channels count from 1 here, so the default 0 leaves the module on whatever channel its
    // initialisation gave it. A type that is not an audio I/O module fails the cast and ignores
    // the argument.
    std::shared_ptr<lw::NodeProcessor> add (std::string_view type, int channel = 0)
    {
        auto made = processors::createProcessor (type, &graph);
        lw::initialiseNewNode (*made);
        if (auto* io = dynamic_cast<processors::AudioIoNodeProcessor*> (made.get()); io != nullptr && channel > 0)
            io->selectChannel (channel);
        graph.addNode (made);
        return made;
    }

    // Returns the first match in the order of graph.pins, so it suits tests that don't care which
    // of several equal pins is taken. Without a match the result is a default-constructed id.
    lw::Uuid pinOf (const lw::NodeProcessor& node, lw::PinDirection direction, lw::PinKind kind) const
    {
        for (const auto& [id, pin] : graph.pins)
            if (pin.node == node.id && pin.direction == direction && pin.kind == kind)
                return id;
        return {};
    }

    // False means connect made no edge; the tests assert on it so that a missing cable isn't
    // mistaken for a wrong meter result.
    bool audioCable (const lw::NodeProcessor& from, const lw::NodeProcessor& to)
    {
        return graph.connect (pinOf (from, lw::PinDirection::output, lw::PinKind::audio),
                              pinOf (to, lw::PinDirection::input, lw::PinKind::audio))
            .has_value();
    }

    // A cable into `to` that carries MIDI: its target pin is a MIDI pin of the module.
    void midiCable (const lw::NodeProcessor& from, const lw::NodeProcessor& to)
    {
        // Both pins are made by hand, so the cable doesn't depend on the modules having MIDI pins
        // of their own.
        lw::Graph::Pin source { graph.generateUuid(), 0, lw::PinDirection::output, lw::PinKind::midi, from.id, "m", "m" };
        lw::Graph::Pin target { graph.generateUuid(), 0, lw::PinDirection::input, lw::PinKind::midi, to.id, "m", "m" };
        graph.pins[source.id] = source;
        graph.pins[target.id] = target;
        const lw::Graph::Edge edge { graph.generateUuid(), from.id, source.id, to.id, target.id };
        graph.edges[edge.id] = edge;
        // The edge is entered in both edges and edgeOrder, which have to name the same set of
        // edges.
        graph.edgeOrder.push_back (edge.id);
    }

    lw::Graph graph;
};

TEST (FrontPanelMeterChannels, ConnectedOutputsByChannelWithTheirLevels)
{
    MeterGraphRig rig;
    const auto source = rig.add ("GainProcessor");
    // Channel 2 is added and cabled before channel 1, so the ascending order expected below can't
    // come from insertion order.
    const auto second = rig.add ("AudioOutNodeProcessor", 2);
    const auto first = rig.add ("AudioOutNodeProcessor", 1);
    const auto midiOnly = rig.add ("AudioOutNodeProcessor", 3);
    const auto unconnected = rig.add ("AudioOutNodeProcessor", 4);
    ASSERT_TRUE (rig.audioCable (*source, *second));
    ASSERT_TRUE (rig.audioCable (*source, *first));
    rig.midiCable (*source, *midiOnly);

    ui::ChannelMeterReadings readings;
    // Readings are indexed by channel minus one: outputs[0] belongs to channel 1 and outputs[1] to
    // channel 2. An amplitude of 0.001 is 20 * log10 (0.001) = -60 dB, which is expected to give a
    // level of 0, while 0 dB gives 1.
    readings.outputs = { { 1.0f, 0 }, { 0.001f, 0 } };   // channel 1 at 0 dB, channel 2 at -60 dB

    const auto channels = ui::collectConnectedMeterChannels (&rig.graph, ui::MeterChannelKind::output, &readings);
    // Four output modules exist but two are reported: channel 3 has only a MIDI cable and channel
    // 4 has none.
    ASSERT_EQ (channels.size(), 2u);
    EXPECT_EQ (channels[0].channel, 1);
    EXPECT_NEAR (channels[0].level, 1.0f, 1.0e-4f);
    EXPECT_NEAR (channels[0].heat, 0.42f, 1.0e-4f);
    EXPECT_EQ (channels[1].channel, 2);
    EXPECT_NEAR (channels[1].level, 0.0f, 1.0e-3f);

    EXPECT_TRUE (ui::collectConnectedMeterChannels (&rig.graph, ui::MeterChannelKind::input, &readings).empty())
        << "no audio input module";
    (void) unconnected;
}

TEST (FrontPanelMeterChannels, InputsNeedAnOutgoingAudioCableAndReadingsAreOptional)
{
    MeterGraphRig rig;
    const auto input = rig.add ("AudioInNodeProcessor", 5);
    const auto sink = rig.add ("GainProcessor");
    ASSERT_TRUE (rig.audioCable (*input, *sink));

    ui::ChannelMeterReadings shortReadings;
    shortReadings.inputs = { { 1.0f, 0 } };   // channel 5 has no reading

    // Channel 5 would be index 4, past the single entry of shortReadings. Both cases must still
    // list the connected module, with level and heat at exactly zero.
    const ui::ChannelMeterReadings* const cases[] = { nullptr, &shortReadings };
    for (const auto* readings : cases)
    {
        const auto channels = ui::collectConnectedMeterChannels (&rig.graph, ui::MeterChannelKind::input, readings);
        ASSERT_EQ (channels.size(), 1u);
        EXPECT_EQ (channels[0].channel, 5);
        EXPECT_EQ (channels[0].level, 0.0f);
        EXPECT_EQ (channels[0].heat, 0.0f);
    }
    EXPECT_TRUE (ui::collectConnectedMeterChannels (nullptr, ui::MeterChannelKind::input, nullptr).empty());
}

//==============================================================================
class FrontPanelTitleTest : public ::testing::Test
{
protected:
    // The text of every glyph run drawn this frame is not kept by ImGui; the vertex count is a
    // fair measure of how many characters were drawn (shadow and text, six vertices a glyph).
    int drawnVertices (const std::string& label, ui::CanvasRect control, ImVec2 pointer)
    {
        imgui.setPointer (pointer);
        int vertices = 0;
        imgui.frame ([&] (ImDrawList& drawList) {
            // The list may already hold vertices from the frame itself, so only the growth during
            // the title call is counted.
            const auto before = drawList.VtxBuffer.Size;
            ui::drawFrontPanelControlTitle (drawList, control, label, 0xFFFFFFFFu);
            vertices = drawList.VtxBuffer.Size - before;
        });
        return vertices;
    }

    // ImGui keeps a tooltip's window after it has disappeared, so finding it by name is not
    // enough; Active tells whether it was submitted in the latest frame. Before the first tooltip
    // there is no such window and the lookup gives null.
    bool tooltipShown() const
    {
        auto* tooltip = ImGui::FindWindowByName ("##Tooltip_00");
        return tooltip != nullptr && tooltip->Active;
    }

    // One context serves all frames of a test, so hover and window state carries over from one
    // drawnVertices call to the next.
    ImGuiHeadless imgui;
};

TEST_F (FrontPanelTitleTest, ALongTitleIsShortenedAndShowsItselfWholeAsATooltipInTheBand)
{
    const ui::CanvasRect control { 100.0f, 100.0f, 120.0f, 150.0f };
    const std::string longLabel (1000, 'W');
    const auto band = ui::frontPanelTitleBand (control);
    const ImVec2 inBand { band.x + 4.0f, band.y + 4.0f };

    const auto shortened = drawnVertices (longLabel, control, inBand);
    EXPECT_GT (shortened, 0);
    // The bound is 480 vertices, against a label of 1000 characters.
    EXPECT_LT (shortened, 2 * 6 * 40) << "only what fits the band is drawn";
    // The same frame is repeated with the pointer at rest, because ImGui works out hovering from
    // the windows of the frame before.
    drawnVertices (longLabel, control, inBand);
    EXPECT_TRUE (tooltipShown());

    drawnVertices (longLabel, control, { band.x + 4.0f, band.bottom() + 2.0f });
    EXPECT_FALSE (tooltipShown()) << "below the band";
    // The pointer is back inside the band, so the short label alone accounts for the absent
    // tooltip.
    drawnVertices ("Mix", control, inBand);
    EXPECT_FALSE (tooltipShown()) << "a title that fits has no tooltip";

    EXPECT_EQ (drawnVertices (longLabel, { 0.0f, 0.0f, 8.0f, 150.0f }, inBand), 0) << "no room even for the dots";
    EXPECT_EQ (drawnVertices ("", control, inBand), 0);
}

TEST_F (FrontPanelTitleTest, TheBadgeNeedsRoomAndIsAButtonOnlyOutsideLayout)
{
    const auto palette = ui::CanvasPalette::fromTheme (GraphViewTheme {});
    const ui::CanvasRect tall { 100.0f, 100.0f, 150.0f, 64.0f };
    const ui::CanvasRect shortControl { 100.0f, 100.0f, 150.0f, 40.0f };
    // The width of 20 is only a rough figure, since the text can't be measured until a frame has
    // set the font.
    ASSERT_TRUE (ui::frontPanelBadgeRect (tall, 20.0f).has_value());
    imgui.frame ([] (ImDrawList&) {});   // the font is set from the first frame on
    const auto badge = *ui::frontPanelBadgeRect (tall, ImGui::CalcTextSize ("A1").x * 0.86f);
    const ImVec2 onBadge { badge.x + badge.width * 0.5f, badge.y + 9.0f };

    // A button normally reports its click on release, after a press it saw in an earlier frame.
    // Press and release therefore get a frame each, and the result is gathered over both. The
    // pointer stays where the tall control has its badge, whichever control is drawn.
    const auto clickBadge = [&] (const ui::CanvasRect& control, bool layout)
    {
        bool clicked = false;
        imgui.setPointer (onBadge);
        imgui.input().pressButton (0);
        imgui.frame ([&] (ImDrawList& d) { clicked |= ui::drawFrontPanelBadge (d, palette, control, "A1", true, layout, "b"); });
        imgui.input().releaseButton (0);
        imgui.frame ([&] (ImDrawList& d) { clicked |= ui::drawFrontPanelBadge (d, palette, control, "A1", true, layout, "b"); });
        return clicked;
    };

    // The three cases change one condition at a time: first a click that counts, then the same
    // control in layout mode, then a control 40 high instead of 64.
    EXPECT_TRUE (clickBadge (tall, false));
    EXPECT_FALSE (clickBadge (tall, true)) << "layout mode draws it without a button";
    EXPECT_FALSE (clickBadge (shortControl, false)) << "no room below the title band";
}

} // namespace
