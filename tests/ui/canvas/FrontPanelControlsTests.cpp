// The front panel's controls: the rules they decide by (value snapping, the badge's room and its
// slot field, titles, the tempo selector's division text and rows, the switch's double click), and
// the controls drawn and operated in a headless ImGui frame against a fake graph view.

#include "canvas/FakeGraphCanvasHost.h"
#include "canvas/ImGuiHeadless.h"
#include "engine/NodeNames.h"
#include "processors/ProcessorRegistry.h"
#include "processors/control/HostAutomationSourceProcessor.h"
#include "processors/control/TextSelectorProcessor.h"
#include "processors/tempo/TempoSelectorProcessor.h"
#include "ui/canvas/FrontPanelControlRules.h"
#include "ui/canvas/FrontPanelControls.h"
#include "ui/canvas/FrontPanelItemTargets.h"
#include "ui/canvas/FrontPanelView.h"
#include "ui/components/TempoDivisionTexts.h"

#include <gtest/gtest.h>
#include <imgui_internal.h>

#include <climits>
#include <cmath>
#include <limits>

namespace
{
namespace ui = Quorvane::Nimbrel::UI;
namespace lw = Quorvane::Loomwork;
namespace ser = Quorvane::Nimbrel::Serialization;
namespace settings = Quorvane::Nimbrel::Settings;
namespace processors = Quorvane::Nimbrel::Processors;
using Quorvane::Nimbrel::Testing::FakeGraphCanvasHost;
using Quorvane::Nimbrel::Testing::ImGuiHeadless;

// NaN compares unequal to everything, itself included, so the cases that feed it in state the
// plain number expected back. It also serves below as a card coordinate and size.
constexpr float controlsNan = std::numeric_limits<float>::quiet_NaN();
constexpr float controlsInf = std::numeric_limits<float>::infinity();

//==============================================================================
TEST (FrontPanelControlRules, SnapFrontPanelValue)
{
    // a and b are the two limits in either order. The step is counted from the lower of them, and
    // a step of 0 means clamping without snapping.
    struct Case
    {
        bool snap;
        float value, a, b, step, expected;
        const char* what;
    };
    // Worked for the 0.37 row: (0.37 - 0.1) / 0.25 is 1.08, which rounds to 1 step, so the result
    // is 0.1 + 0.25 = 0.35. Steps counted from 0 would give 0.25 or 0.5 instead. In the last row
    // 16777216 is 2 to the 24th, up to which a float still holds each whole number exactly.
    const Case cases[] {
        { true, 0.6f, 0.0f, 1.0f, 0.25f, 0.5f, "to the nearest quarter" },
        { true, 0.63f, 0.0f, 1.0f, 0.25f, 0.75f, "up as well as down" },
        { false, 0.6f, 0.0f, 1.0f, 0.25f, 0.6f, "no snapping asked" },
        { true, 0.37f, 0.1f, 1.0f, 0.25f, 0.35f, "steps count from the lower limit" },
        { true, 0.9f, 1.0f, 0.95f, 0.25f, 0.95f, "limits in either order" },
        { true, 5.0f, -1.0f, 1.0f, 0.0f, 1.0f, "clamped" },
        { true, controlsNan, -1.0f, 1.0f, 0.5f, 0.0f, "not a number is 0" },
        { true, controlsNan, 2.0f, 3.0f, 0.5f, 2.0f, "and 0 clamped where the range lacks it" },
        { true, 1.0e-12f, -1.0f, 1.0f, 0.0f, 0.0f, "tiny is 0" },
        { true, 0.3f, 0.0f, 1.0f, controlsInf, 0.3f, "an infinite step does not snap" },
        { true, 0.3f, 0.0f, 1.0f, -0.25f, 0.3f, "nor a negative one" },
        { true, 1.0e9f, -16777216.0f, 16777216.0f, 1.0f, 16777216.0f, "a huge value stays in range" },
    };

    for (const auto& c : cases)
    {
        const auto got = ui::snapFrontPanelValue (c.snap, c.value, c.a, c.b, c.step);
        EXPECT_NEAR (got, c.expected, 1.0e-5f) << c.what;
        // -0 equals +0 in a comparison, so EXPECT_NEAR passes for both; the sign bit is what tells
        // them apart.
        EXPECT_FALSE (std::signbit (got) && got == 0.0f) << c.what << ": -0 reads +0";
    }
    // With a step of 0 no rounding takes place, so the sign has to be dropped on the path that
    // merely clamps as well.
    EXPECT_FALSE (std::signbit (ui::snapFrontPanelValue (true, -0.0f, -1.0f, 1.0f, 0.0f)));
}

TEST (FrontPanelControlRules, BadgeReserveAndSlotField)
{
    // The points fit a straight fall from 24 at 64 to 0 at 128: halfway, at 96, half of the 24 is
    // left. Below 64 the reserve stays at 24 instead of growing, and a false flag or a NaN
    // reserves nothing.
    EXPECT_FLOAT_EQ (ui::automationBadgeReserve (64.0f, true), 24.0f);
    EXPECT_FLOAT_EQ (ui::automationBadgeReserve (20.0f, true), 24.0f);
    EXPECT_FLOAT_EQ (ui::automationBadgeReserve (96.0f, true), 12.0f);
    EXPECT_FLOAT_EQ (ui::automationBadgeReserve (128.0f, true), 0.0f);
    EXPECT_FLOAT_EQ (ui::automationBadgeReserve (64.0f, false), 0.0f);
    EXPECT_FLOAT_EQ (ui::automationBadgeReserve (controlsNan, true), 0.0f);

    struct Case
    {
        int typed;
        std::optional<std::int32_t> slot;
    };
    // Typed numbers count from 1 and slots from 0, so 5 becomes slot 4. Zero and negative numbers
    // mean no slot, and numbers over 64 are held to slot 63. INT_MIN is here because subtracting 1
    // from it overflows: the test for "no slot" has to come before the subtraction.
    const Case cases[] { { 0, std::nullopt }, { -3, std::nullopt }, { INT_MIN, std::nullopt }, { 1, 0 }, { 5, 4 },
                         { 64, 63 },          { 65, 63 },           { 100, 63 },            { INT_MAX, 63 } };
    for (const auto& c : cases)
        EXPECT_EQ (ui::automationSlotFromTypedNumber (c.typed), c.slot) << c.typed;

    // The way back from slot to field: no slot reads 0 and slot 63 reads 64, so typing in the
    // number already shown leaves the assignment as it is. The badge uses the same count from 1,
    // with a bare "A" when there is no slot.
    EXPECT_EQ (ui::automationSlotFieldNumber (std::nullopt), 0);
    EXPECT_EQ (ui::automationSlotFieldNumber (63), 64);
    EXPECT_EQ (ui::automationBadgeLabel (std::nullopt), "A");
    EXPECT_EQ (ui::automationBadgeLabel (4), "A5");
}

TEST (FrontPanelControlRules, TypedDivisions)
{
    struct Case
    {
        const char* text;
        std::optional<std::string> shown;   // none: refused
    };
    // Accepted texts are two whole numbers above zero round one slash, blanks allowed, and they
    // are shown in lowest terms: 3/12 is divided by 3 to give 1/4. A whole number keeps its
    // denominator, as in 8/1. "1e9/1" is refused for its letter and not for its size, since large
    // plain digits are accepted further down.
    const Case cases[] {
        { "3/12", "1/4" },   { " 3 / 12 ", "1/4" }, { "1/4", "1/4" },     { "8/1", "8/1" },   { "2/4", "1/2" },
        { "0/4", {} },       { "3/", {} },          { "/4", {} },         { "3/4/5", {} },    { "1e9/1", {} },
        { "", {} },          { "4", {} },           { "a/b", {} },        { "1/4x", {} },     { "-1/4", {} },
        { "1/0", {} },       { "1.5/4", {} },
    };

    for (const auto& c : cases)
    {
        const auto parsed = ui::parseTempoDivisionText (c.text);
        // An ASSERT, because the next check dereferences c.shown, which is empty for the refused
        // texts.
        ASSERT_EQ (parsed.has_value(), c.shown.has_value()) << '"' << c.text << '"';
        if (parsed)
        {
            EXPECT_EQ (ui::formatTempoDivision (parsed->numerator, parsed->denominator), *c.shown) << c.text;
        }
    }

    // Huge numbers are held to what the selector stores, never refused as a crash would be.
    const auto huge = ui::parseTempoDivisionText ("99999999999/3");
    ASSERT_TRUE (huge.has_value());
    // 99999999999 does not fit a 32-bit int, whose largest value is 2147483647, so the digits have
    // to be limited while or before they are turned into one.
    EXPECT_LE (huge->numerator, 1024);
}

TEST (FrontPanelControlRules, NumberTextsAndSelectorRows)
{
    // At most two decimals, with trailing zeros dropped. -0.004 rounds to zero and has to read
    // "0", where plain formatting would leave a minus sign in front.
    EXPECT_EQ (ui::frontPanelNumberText (250.0f), "250");
    EXPECT_EQ (ui::frontPanelNumberText (62.5f), "62.5");
    EXPECT_EQ (ui::frontPanelNumberText (100.25f), "100.25");
    EXPECT_EQ (ui::frontPanelNumberText (0.004f), "0");
    EXPECT_EQ (ui::frontPanelNumberText (-0.004f), "0");
    EXPECT_EQ (ui::frontPanelNumberText (controlsNan), "0");

    struct Case
    {
        float available, height, gap;
    };
    // Height and gap describe three rows with two gaps between them. At 60 the gaps take 2 * 2 and
    // each row (60 - 4) / 3 = 56 / 3; at 69 it is 3 * 20 + 2 * 4.5. Little room stops at 16 and 2
    // even when the rows then overflow it, much room stops at 28 and 7, and NaN gets the smallest
    // rows.
    const Case cases[] { { 48.0f, 16.0f, 2.0f }, { 10.0f, 16.0f, 2.0f },  { 60.0f, 56.0f / 3.0f, 2.0f },
                         { 69.0f, 20.0f, 4.5f }, { 200.0f, 28.0f, 7.0f }, { controlsNan, 16.0f, 2.0f },
                         { 1.0e9f, 28.0f, 7.0f } };
    for (const auto& c : cases)
    {
        const auto rows = ui::frontPanelSelectorRows (c.available);
        EXPECT_NEAR (rows.height, c.height, 1.0e-4f) << c.available;
        EXPECT_NEAR (rows.gap, c.gap, 1.0e-4f) << c.available;
    }
}

TEST (FrontPanelControlRules, SwitchDoubleClickPutsBackTheValueBeforeItsFirstClick)
{
    // noteToggle stores the value from before a toggle with its time. takeValueBeforeDoubleClick
    // hands that value out if the toggle lies within the given double-click time, here 0.3
    // seconds, before the time passed in.
    ui::FrontPanelSwitchClicks clicks;
    EXPECT_FALSE (clicks.takeValueBeforeDoubleClick (1.0, 0.3).has_value()) << "no click toggled it";

    clicks.noteToggle (0.0f, 1.0);
    EXPECT_EQ (clicks.takeValueBeforeDoubleClick (1.2, 0.3), 0.0f);
    // Taking the value clears it, so a third quick click cannot put the same old value back again.
    EXPECT_FALSE (clicks.takeValueBeforeDoubleClick (1.25, 0.3).has_value()) << "used up";

    // 2.5 - 2.0 is 0.5 seconds, more than the 0.3 allowed.
    clicks.noteToggle (1.0f, 2.0);
    EXPECT_FALSE (clicks.takeValueBeforeDoubleClick (2.5, 0.3).has_value()) << "a toggle long before is another gesture";
    // 2.9 - 3.0 is -0.1, which a bare "at most 0.3" would let through, so a negative time span
    // needs a test of its own.
    clicks.noteToggle (1.0f, 3.0);
    EXPECT_FALSE (clicks.takeValueBeforeDoubleClick (2.9, 0.3).has_value()) << "a clock that went back";
}

//==============================================================================
struct ControlsRig
{
    // Adds a new module to the graph under the given name. Panel items find their module by that
    // name, so it has to match the one later passed to control().
    std::shared_ptr<lw::NodeProcessor> add (std::string_view type, std::string name)
    {
        auto made = processors::createProcessor (type, &graph);
        lw::initialiseNewNode (*made);
        made->name = std::move (name);
        graph.addNode (made);
        return made;
    }

    // Leaves the item's kind at its default, which draws a parameter control; tests for other
    // kinds change it afterwards. An empty label means that no override is set.
    static ser::FrontPanelItem control (juce::String id, juce::String module, juce::String key, juce::String label = {})
    {
        ser::FrontPanelItem item;
        item.id = id;
        item.targetNodeName = module;
        item.parameterKey = key;
        item.labelOverride = label;
        return item;
    }

    lw::Graph graph;
};

TEST (FrontPanelControlTitles, OverridesNodeNamesAndKinds)
{
    ControlsRig rig;
    const auto gain = rig.add ("GainProcessor", "Drive");
    // Both lambdas resolve the target again on each call, so a rename made between two checks is
    // seen by the next one.
    const auto title = [&] (const ser::FrontPanelItem& item) { return ui::frontPanelControlTitle (item, ui::resolveFrontPanelItemTarget (rig.graph, item)); };
    const auto layoutTitle = [&] (const ser::FrontPanelItem& item)
    { return ui::frontPanelControlTitleWithNode (item, ui::resolveFrontPanelItemTarget (rig.graph, item)); };

    // The layout title puts the module's name in brackets after an override that differs from it.
    // When the two are equal the brackets are left out, so this does not read "Drive [Drive]".
    EXPECT_EQ (title (ControlsRig::control ("a", "Drive", "gain", "Drive")), "Drive") << "an override equal to the name";
    EXPECT_EQ (layoutTitle (ControlsRig::control ("a", "Drive", "gain", "Drive")), "Drive");
    EXPECT_EQ (title (ControlsRig::control ("a", "Drive", "gain", "Heat")), "Heat");
    EXPECT_EQ (layoutTitle (ControlsRig::control ("a", "Drive", "gain", "Heat")), "Heat [Drive]");
    // The order of fallbacks: the override, the module's own name, the name stored in the item,
    // and "Missing" when that is empty too.
    EXPECT_EQ (title (ControlsRig::control ("a", "Gone", "gain")), "Gone") << "module deleted: its stored name";
    EXPECT_EQ (title (ControlsRig::control ("a", "", "gain")), "Missing");

    // The item names the module with the same two blanks, so it still resolves, but a blank name
    // is no title and the processor's short name takes its place.
    gain->name = "  ";
    EXPECT_EQ (title (ControlsRig::control ("a", "  ", "gain")), juce::String (gain->shortName()).trim().toStdString());

    auto text = ControlsRig::control ("t", "", "");
    text.kind = ser::FrontPanelItemKind::text;
    EXPECT_EQ (title (text), "Text");
    text.kind = ser::FrontPanelItemKind::outputMeter;
    EXPECT_EQ (title (text), "Output");
    text.labelOverride = "Levels";
    EXPECT_EQ (layoutTitle (text), "Levels") << "no module name for other kinds";

    auto coloured = ControlsRig::control ("c", "Drive", "gain");
    // Colours are ARGB with the alpha in the top byte. "#ff0000" brings no alpha, so E0 from the
    // default joins FF0000 to make E0FF0000. No colour, or one that cannot be read, gives the
    // default unchanged.
    EXPECT_EQ (ui::frontPanelTitleColour (coloured, 0xE0FFFFFFu), 0xE0FFFFFFu);
    coloured.titleColor = "#ff0000";
    EXPECT_EQ (ui::frontPanelTitleColour (coloured, 0xE0FFFFFFu), 0xE0FF0000u) << "the default's alpha";
    coloured.titleColor = "not a colour";
    EXPECT_EQ (ui::frontPanelTitleColour (coloured, 0xE0FFFFFFu), 0xE0FFFFFFu);
}

TEST (FrontPanelControlTitles, AutomationBadgeTextFollowsTheSlot)
{
    ControlsRig rig;
    const auto macro = rig.add ("MacroKnobProcessor", "Macro");
    const auto gain = rig.add ("GainProcessor", "Drive");
    const auto item = ControlsRig::control ("m", "Macro", "value");
    auto* source = dynamic_cast<processors::HostAutomationSourceProcessor*> (macro.get());
    ASSERT_NE (source, nullptr);

    // The status flag decides whether there is a badge text at all; the slot decides just the
    // number after the "A".
    macro->statusFlags |= processors::HostAutomationSourceProcessor::automationBadgeStatus;
    EXPECT_EQ (ui::frontPanelAutomationBadgeText (ui::resolveFrontPanelItemTarget (rig.graph, item)), "A");
    source->setAutomationSlot (99);   // above the last slot: held to it
    EXPECT_EQ (ui::frontPanelAutomationBadgeText (ui::resolveFrontPanelItemTarget (rig.graph, item)), "A64");
    source->setAutomationSlot (ui::automationSlotFromTypedNumber (0));
    EXPECT_EQ (ui::frontPanelAutomationBadgeText (ui::resolveFrontPanelItemTarget (rig.graph, item)), "A");

    // With the flag cleared the text is empty and not "A", so an empty string means no badge while
    // "A" means a badge without a slot. The gain module never had the flag set here.
    macro->statusFlags &= ~processors::HostAutomationSourceProcessor::automationBadgeStatus;
    EXPECT_EQ (ui::frontPanelAutomationBadgeText (ui::resolveFrontPanelItemTarget (rig.graph, item)), "");
    EXPECT_EQ (ui::frontPanelAutomationBadgeText (ui::resolveFrontPanelItemTarget (rig.graph, ControlsRig::control ("g", "Drive", "gain"))), "");
    (void) gain;
}

//==============================================================================
// Controls drawn in a headless frame; what they hand the canvas is recorded.
class FrontPanelControlsTest : public ::testing::Test
{
protected:
    FrontPanelControlsTest() : imgui ({ 1200.0f, 800.0f })
    {
        // The host and the services stand in for the canvas. The callbacks count or store what a
        // control asks for, so a test can check the requests apart from the parameter's value.
        host.graph = &rig.graph;
        // The value is read at the moment of the call. A record therefore holds the old value if
        // the control records before it writes, and the new one if that order is swapped, which
        // the valueBefore checks would catch.
        services.recordEdit = [this] (const std::shared_ptr<lw::NodeProcessor>&, const std::string& key, const lw::Parameter& parameter, bool)
        { recorded.push_back ({ key, parameter.value.load() }); };
        services.holdEdit = [this] { ++holds; };
        services.finishEdit = [this] { ++finishes; };
        // Posted calls are kept and not run, so a test can look at the state between the frame and
        // the message-thread work. Nothing posted takes effect until runPosted().
        services.post = [this] (std::function<void()> call) { posted.push_back (std::move (call)); };
    }

    void draw (const ser::FrontPanelItem& item, ui::CanvasRect rect, bool layout = false)
    {
        imgui.frame ([&] (ImDrawList&)
        {
            // The frame object is built anew for each draw, while states and wheelConsumed belong
            // to the fixture and carry over to the next one. Style and badge visibility are copied
            // from the host, so a test sets them there before drawing.
            ui::FrontPanelControlFrame frame { host, services, states, wheelConsumed };
            frame.style = host.frontPanelStyle;
            frame.layoutMode = layout;
            frame.badgesShown = host.badgesShown;
            ui::drawFrontPanelControl (frame, item, rect);
        });
    }

    // A press and release at `at`, one frame each (and one to settle).
    void click (const ser::FrontPanelItem& item, ui::CanvasRect rect, ImVec2 at, bool layout = false)
    {
        imgui.setPointer (at);
        draw (item, rect, layout);
        // ImGui compares the button with its state in the frame before. Press and release each
        // need a frame of their own, or the two would cancel out and no click would be seen.
        imgui.input().pressButton (0);
        draw (item, rect, layout);
        imgui.input().releaseButton (0);
        draw (item, rect, layout);
    }

    void runPosted()
    {
        // The list is moved out before the calls run. A call that posts again then adds to the
        // emptied list, where it waits for the next runPosted(), and does not disturb this loop.
        auto calls = std::move (posted);
        posted.clear();
        for (auto& call : calls)
            call();
    }

    int verticesOf (ImU32 colour) const
    {
        // Matches the whole packed colour, alpha included, in the draw list of the last frame.
        // Tests use it to ask whether a shape of that colour was drawn, not how large it is.
        int n = 0;
        for (const auto& v : imgui.drawList().VtxBuffer)
            n += v.col == colour ? 1 : 0;
        return n;
    }

    bool allVerticesFinite() const
    {
        // A NaN or infinite card size that reaches the drawing code shows up here as a vertex
        // position that is not finite.
        for (const auto& v : imgui.drawList().VtxBuffer)
            if (! std::isfinite (v.pos.x) || ! std::isfinite (v.pos.y))
                return false;
        return true;
    }

    struct Record
    {
        std::string key;
        float valueBefore;
    };

    ImGuiHeadless imgui;
    // Declared before host, which points at this rig's graph. Members are destroyed in reverse
    // order, so the host goes first.
    ControlsRig rig;
    FakeGraphCanvasHost host;
    ui::FrontPanelControlServices services;
    // Keyed by the item's id. Kept between frames, because presses, drags and open lists last
    // longer than one draw.
    std::map<std::string, ui::FrontPanelControlUiState> states;
    bool wheelConsumed = false;
    std::vector<Record> recorded;
    int holds = 0, finishes = 0;
    // Work the controls hand to the message thread, in the order it was posted.
    std::vector<std::function<void()>> posted;
    const ui::CanvasRect card { 100.0f, 100.0f, 150.0f, 150.0f };
    // x is the middle of the card, 100 + 150 / 2; y is 4 px below its middle of 175. Tests use
    // this one point to hit the switch and the text selector's field.
    const ImVec2 cardCentre { 175.0f, 179.0f };
};

// Has to stay the same ARGB value and opacity as the drawing code uses, since verticesOf()
// compares packed colours exactly.
const ImU32 missingLinkColour = ui::argbToImU32 (0xD9FF4500u, 1.0f);

TEST_F (FrontPanelControlsTest, MissingModuleOrParameterShowsMissingLinkAndTakesNoInput)
{
    const auto gain = rig.add ("GainProcessor", "Drive");
    const auto gainBefore = gain->findParameter ("gain")->value.load();

    // Two ways to lose the target: no module of that name, and a module that lacks the parameter.
    for (const auto& item : { ControlsRig::control ("gone", "Deleted", "gain"), ControlsRig::control ("key", "Drive", "nope") })
    {
        click (item, card, cardCentre);
        EXPECT_GT (verticesOf (missingLinkColour), 0) << item.id;
        EXPECT_TRUE (recorded.empty());
    }

    // The module deleted while its control is on the panel.
    const auto live = ControlsRig::control ("live", "Drive", "gain");
    draw (live, card);
    // The counterpart to the checks above: a control whose target resolves draws nothing in this
    // colour, so a count above zero does mean a broken link.
    EXPECT_EQ (verticesOf (missingLinkColour), 0);
    // Takes the module out of the graph, but the shared pointer held here keeps it alive, so its
    // value can still be read at the end.
    rig.graph.removeNode (gain->id);
    click (live, card, cardCentre);
    EXPECT_GT (verticesOf (missingLinkColour), 0);
    EXPECT_TRUE (recorded.empty());
    EXPECT_EQ (gain->findParameter ("gain")->value.load(), gainBefore);
}

TEST_F (FrontPanelControlsTest, EveryStyleAndKindAtOddSizesDrawsWithoutFault)
{
    rig.add ("GainProcessor", "Drive");
    rig.add ("SwitchKnobProcessor", "Switch");
    rig.add ("ReverbProcessor", "Room");
    rig.add ("TempoSelectorProcessor", "Tempo");
    rig.add ("TextSelectorProcessor", "Words");
    // One item for each sort of control: knob, switch, toggle, tempo selector, text selector, and
    // one whose module does not exist.
    const ser::FrontPanelItem items[] { ControlsRig::control ("k", "Drive", "gain"), ControlsRig::control ("s", "Switch", "value"),
                                        ControlsRig::control ("t", "Room", "wetonly"), ControlsRig::control ("m", "Tempo", "msec"),
                                        ControlsRig::control ("w", "Words", "value"), ControlsRig::control ("x", "Gone", "gain") };
    // No area, a single pixel, huge, flat, cramped, NaN and infinite sizes, and a card far off the
    // screen. With 3 styles, 2 modes and 6 items these 9 rectangles make 324 draws.
    const ui::CanvasRect sizes[] { { 100, 100, 0, 0 },       { 100, 100, 1, 1 },         { 100, 100, 1.0e9f, 1.0e9f },
                                   { 100, 100, 0, 150 },     { 100, 100, 30, 20 },       { controlsNan, 100, 150, 150 },
                                   { 100, 100, controlsNan, controlsNan }, { 100, 100, controlsInf, 64 },
                                   { -1.0e9f, -1.0e9f, 64, 64 } };

    for (const auto style : { settings::FrontPanelVisualStyle::meaty, settings::FrontPanelVisualStyle::flat,
                              settings::FrontPanelVisualStyle::flatter })
        for (const bool layout : { false, true })
            for (const auto& item : items)
                for (const auto& rect : sizes)
                {
                    host.frontPanelStyle = style;
                    host.badgesShown = true;
                    // Puts the pointer over the card where it is large enough, so that the hovered
                    // look is drawn too. For a NaN card the pointer becomes NaN as well.
                    imgui.setPointer ({ rect.x + 5.0f, rect.y + 5.0f });
                    draw (item, rect, layout);
                    EXPECT_TRUE (allVerticesFinite()) << item.id << " " << rect.width << "x" << rect.height;
                }

    // A card with no area draws nothing in any style.
    for (const auto style : { settings::FrontPanelVisualStyle::meaty, settings::FrontPanelVisualStyle::flat,
                              settings::FrontPanelVisualStyle::flatter })
    {
        imgui.frame ([&] (ImDrawList& list)
        {
            // The frame's list may already hold vertices, so growth is compared and not the total.
            // A NaN width has to count as no area, although it is neither zero nor below it.
            const auto before = list.VtxBuffer.Size;
            ui::drawFrontPanelCard (list, { 10, 10, 0, 50 }, 0xFF54B9FFu, true, true, style);
            ui::drawFrontPanelCard (list, { 10, 10, controlsNan, 50 }, 0xFF54B9FFu, true, true, style);
            EXPECT_EQ (list.VtxBuffer.Size, before);
        });
    }
}

TEST_F (FrontPanelControlsTest, CardStylesDiffer)
{
    // Flatter in Operate draws no card unless selected; Meaty draws more than Flat.
    const auto vertices = [&] (settings::FrontPanelVisualStyle style, bool selected, bool layout)
    {
        // Counts the vertices the card alone adds, as the difference in list size before and after
        // it is drawn.
        int count = 0;
        imgui.frame ([&] (ImDrawList& list)
        {
            const auto before = list.VtxBuffer.Size;
            ui::drawFrontPanelCard (list, { 10, 10, 120, 80 }, 0xFF54B9FFu, selected, layout, style);
            count = list.VtxBuffer.Size - before;
        });
        return count;
    };

    EXPECT_EQ (vertices (settings::FrontPanelVisualStyle::flatter, false, false), 0);
    EXPECT_GT (vertices (settings::FrontPanelVisualStyle::flatter, true, false), 0);
    EXPECT_GT (vertices (settings::FrontPanelVisualStyle::flatter, false, true), 0);
    // Compares the two styles with each other and not with fixed counts, so details of a card may
    // change without breaking the test.
    EXPECT_GT (vertices (settings::FrontPanelVisualStyle::meaty, false, false), vertices (settings::FrontPanelVisualStyle::flat, false, false));
}

TEST_F (FrontPanelControlsTest, SwitchClickTogglesAndDoubleClickLeavesTheValueAsBefore)
{
    const auto node = rig.add ("SwitchKnobProcessor", "Switch");
    auto* value = node->findParameter ("value");
    // Sets a known start and checks that it was taken, since the expected 1, 0, 1 below depend on
    // it.
    value->setFloatValue (0.0f);
    ASSERT_EQ (value->value.load(), 0.0f);
    const auto item = ControlsRig::control ("s", "Switch", "value");

    click (item, card, cardCentre);
    EXPECT_EQ (value->value.load(), 1.0f);
    ASSERT_EQ (recorded.size(), 1u);
    EXPECT_EQ (recorded[0].key, "value");
    EXPECT_EQ (recorded[0].valueBefore, 0.0f) << "recorded before the write";

    // Let the double-click time pass, then double click: the first click toggles to 0, the
    // second puts it back to 1 and asks for the stored value.
    for (int i = 0; i < 30; ++i)
        draw (item, card);
    click (item, card, cardCentre);
    EXPECT_EQ (value->value.load(), 0.0f);
    // Pressed again at once, with no pointer move or extra frame between, so that ImGui counts
    // this press as the second of a double click.
    imgui.input().pressButton (0);
    draw (item, card);
    imgui.input().releaseButton (0);
    draw (item, card);
    EXPECT_EQ (value->value.load(), 1.0f) << "the double click undid its first click";
    // The request for the stored value goes through the host, which here just notes it. The 1
    // checked above therefore comes from undoing the first click, not from a value loaded by the
    // host.
    ASSERT_EQ (host.parameterHookRuns.size(), 1u);
    EXPECT_EQ (host.parameterHookRuns[0].module, node.get());
    EXPECT_EQ (host.parameterHookRuns[0].parameterIds, std::vector<std::string> { "value" });
    EXPECT_GE (finishes, 1) << "the double click ends the gesture";

    // Layout: drawn, not operated.
    click (item, card, cardCentre, true);
    // The value was 1 before this click as well, so a toggle in Layout would show as 0.
    EXPECT_EQ (value->value.load(), 1.0f);
}

TEST_F (FrontPanelControlsTest, ToggleFlipsInOperateOnly)
{
    const auto room = rig.add ("ReverbProcessor", "Room");
    auto* wet = room->findParameter ("wetonly");
    ASSERT_NE (wet, nullptr);
    // The reverb's own default, whatever it is; the checks compare against it and do not assume on
    // or off.
    const bool start = wet->boolValue.load();
    const auto item = ControlsRig::control ("t", "Room", "wetonly");
    const ImVec2 onField { 175.0f, 100.0f + 58.0f + 17.0f };   // a 150-px card puts the field at 0.48 h (min 58)

    // Layout comes first, so a wrong toggle there shows up before the Operate click could hide it
    // by toggling back.
    click (item, card, onField, true);
    EXPECT_EQ (wet->boolValue.load(), start);
    EXPECT_TRUE (recorded.empty());

    click (item, card, onField);
    EXPECT_EQ (wet->boolValue.load(), ! start);
    // Just the number of records is checked: the toggle's state lives in boolValue, while the
    // recorder copies value.
    EXPECT_EQ (recorded.size(), 1u);
    EXPECT_EQ (finishes, 1) << "a click is a gesture of its own";
}

TEST_F (FrontPanelControlsTest, KnobDragIsOneGestureFromPressToRelease)
{
    const auto macro = rig.add ("MacroKnobProcessor", "Macro");
    // The step of 0.25 decides the result of the drag below. Each setting is read back, so a value
    // refused or changed by the parameter fails here and not later in the drag.
    for (const auto& [key, v] : { std::pair { "min", 0.0f }, std::pair { "max", 0.0f }, std::pair { "step", 0.25f } })
    {
        macro->findParameter (key)->setFloatValue (v);
        ASSERT_EQ (macro->findParameter (key)->value.load(), v) << key;
    }
    auto* value = macro->findParameter ("value");
    value->setFloatValue (0.0f);
    const auto item = ControlsRig::control ("k", "Macro", "value");

    // The dial of a 150-px card sits under the title, centred (min and max both 0 repair to a
    // 0..1 range): a press on its top, far from the value's angle, keeps the value.
    const ImVec2 dialTop { 175.0f, 100.0f + 42.0f + 41.0f - 25.0f };
    imgui.setPointer (dialTop);
    draw (item, card);
    imgui.input().pressButton (0);
    draw (item, card);
    EXPECT_FLOAT_EQ (value->value.load(), 0.0f);
    EXPECT_TRUE (recorded.empty()) << "a press records no change";
    EXPECT_EQ (finishes, 0) << "held: the gesture goes on";

    // Held still for a while: the gesture stays open.
    for (int i = 0; i < 5; ++i)
        draw (item, card);
    // Each frame with the button held asks again to keep the edit open, so five still frames give
    // at least five calls.
    EXPECT_GE (holds, 5);
    EXPECT_EQ (finishes, 0);

    // Turned round to the right by 0.4 pi, a quarter of the 1.6 pi sweep: a step up, snapped.
    imgui.setPointer ({ 175.0f + 30.0f, 100.0f + 83.0f - 10.0f });
    // The dial's centre is at (175, 183), so the pointer is now 30 to the right and 10 above it,
    // about 71.6 degrees from the top, or 0.398 pi. Divided by the 1.6 pi sweep that is 0.249 of
    // the range, which snaps to 0.25. The second frame, with the pointer still, must not turn the
    // knob further.
    draw (item, card);
    draw (item, card);
    EXPECT_FLOAT_EQ (value->value.load(), 0.25f);
    // A drag may record more than once; what counts is that the first record holds the value from
    // before the gesture.
    ASSERT_FALSE (recorded.empty());
    EXPECT_EQ (recorded.front().valueBefore, 0.0f);

    imgui.input().releaseButton (0);
    draw (item, card);
    draw (item, card);
    // Exactly one, although two frames were drawn after the release: the second must not end the
    // gesture again.
    EXPECT_EQ (finishes, 1) << "the release ends it";
    for (const auto& r : recorded)
        EXPECT_EQ (r.key, "value");
}

TEST_F (FrontPanelControlsTest, SlotPopupFromTheBadgeClampsAndRemoves)
{
    const auto macro = rig.add ("MacroKnobProcessor", "Macro");
    auto* source = dynamic_cast<processors::HostAutomationSourceProcessor*> (macro.get());
    // The badge needs both the module's status flag and the host's badgesShown.
    macro->statusFlags |= processors::HostAutomationSourceProcessor::automationBadgeStatus;
    host.badgesShown = true;
    const auto item = ControlsRig::control ("k", "Macro", "value");
    // The 10 is a made-up text width. The click point is measured 4 px in from the badge's right
    // edge, so it hits a badge of 20 px, the least width, as well as a wider one.
    const auto badge = ui::frontPanelBadgeRect (card, 10.0f);
    ASSERT_TRUE (badge.has_value());
    const ImVec2 onBadge { badge->right() - 4.0f, badge->y + badge->height / 2.0f };

    click (item, card, onBadge, true);
    EXPECT_TRUE (GImGui->OpenPopupStack.empty()) << "not in Layout";

    click (item, card, onBadge);
    // An ASSERT, because the code below takes the last entry of this stack.
    ASSERT_FALSE (GImGui->OpenPopupStack.empty());
    draw (item, card);   // a popup takes the pointer from its second frame on

    // The slot field's step buttons sit at the right of its 100 px, under the heading and a
    // spacing; with Ctrl they step by 100.
    const auto& style = ImGui::GetStyle();
    const auto* popup = GImGui->OpenPopupStack.back().Window;
    ASSERT_NE (popup, nullptr);
    const auto frameHeight = ImGui::GetFrameHeight();
    const float rowY = popup->Pos.y + style.WindowPadding.y + ImGui::GetTextLineHeight() + 2.0f * style.ItemSpacing.y + frameHeight / 2.0f;
    // ImGui's number field ends in two square buttons, minus and then plus, each as wide as the
    // frame is high. The centre of plus is half a button in from the right edge, and minus is one
    // button and one inner spacing further left.
    const ImVec2 plus { popup->Pos.x + style.WindowPadding.x + 100.0f - frameHeight / 2.0f, rowY };
    const ImVec2 minus { plus.x - frameHeight - style.ItemInnerSpacing.x, rowY };

    // Held for the whole click, since ImGui picks the large step by the Ctrl state in the frame
    // where the button acts.
    ImGui::GetIO().KeyCtrl = true;
    click (item, card, plus);
    ImGui::GetIO().KeyCtrl = false;
    EXPECT_FALSE (source->getAutomationSlot().has_value()) << "assigned on the message thread, not in the frame";
    ASSERT_FALSE (posted.empty());
    runPosted();
    // From no slot the field stands at 0, so the large step makes it 100, which is held to number
    // 64, slot 63.
    EXPECT_EQ (source->getAutomationSlot(), std::optional<std::int32_t> (63)) << "100 holds to the last slot";
    EXPECT_EQ (ui::frontPanelAutomationBadgeText (ui::resolveFrontPanelItemTarget (rig.graph, item)), "A64");

    // One frame to let the field take up the newly assigned 64 before minus is clicked.
    draw (item, card);
    ImGui::GetIO().KeyCtrl = true;
    click (item, card, minus);   // 64 - 100: removes the assignment
    ImGui::GetIO().KeyCtrl = false;
    runPosted();
    EXPECT_FALSE (source->getAutomationSlot().has_value());
    EXPECT_EQ (ui::frontPanelAutomationBadgeText (ui::resolveFrontPanelItemTarget (rig.graph, item)), "A");
}

//==============================================================================
TEST_F (FrontPanelControlsTest, TypedDivisionIsOneStepAndRefusedFormsChangeNothing)
{
    const auto node = rig.add ("TempoSelectorProcessor", "Tempo");
    auto* tempo = dynamic_cast<processors::TempoSelectorProcessor*> (node.get());
    ASSERT_NE (tempo, nullptr);
    // Note mode makes row 1 show the division; the milliseconds test leaves the mode alone and
    // finds the number field there.
    node->findParameter ("mode")->setIntValue (processors::TempoSelectorProcessor::note);
    const auto item = ControlsRig::control ("d", "Tempo", "msec");
    auto& io = ImGui::GetIO();
    // ImGui looks Enter up through this table. Mapped to its own index, it is found under the
    // number that pressKey() is given.
    io.KeyMap[ImGuiKey_Enter] = ImGuiKey_Enter;

    // A 150-px card: rows of 28 px, 7 apart, from 146; the division's combo is in row 1, right of
    // its label. Its list opens under it with the typed field first.
    const ImVec2 combo { 199.0f, 190.0f };
    // Opens the list, clicks its text field, types and presses Enter. A failed ASSERT in here
    // returns from the lambda alone, which therefore has to return nothing.
    const auto typeDivision = [&] (const char* text)
    {
        click (item, card, combo);
        draw (item, card);   // a popup takes the pointer from its second frame on
        ASSERT_FALSE (GImGui->OpenPopupStack.empty());
        const auto* list = GImGui->OpenPopupStack.back().Window;
        click (item, card, { list->Pos.x + 30.0f, list->Pos.y + ImGui::GetStyle().WindowPadding.y + 8.0f });
        for (const char* c = text; *c != '\0'; ++c)
            io.AddInputCharacter (static_cast<unsigned int> (*c));
        // The queued characters are read in this frame, before Enter is pressed, so that Enter
        // confirms the finished text.
        draw (item, card);
        imgui.input().pressKey (ImGuiKey_Enter);
        draw (item, card);
        imgui.input().releaseKey (ImGuiKey_Enter);
        draw (item, card);
        draw (item, card);
    };

    const auto division = [&] { return ui::formatTempoDivision (tempo->storedDivision().numerator, tempo->storedDivision().denominator); };
    const auto closeList = [&]
    {
        // The list stays open on a refused division; closed before the next try.
        imgui.frame ([] (ImDrawList&) { if (! GImGui->OpenPopupStack.empty()) ImGui::ClosePopupToLevel (0, false); });
        draw (item, card);
    };

    typeDivision ("1/8");
    EXPECT_EQ (division(), "1/8");
    // Numerator and denominator travel in one change set, so no half-changed division such as 1/4
    // on the way to 3/8 can appear between two steps.
    ASSERT_EQ (host.moduleParameterChangeSets.size(), 1u) << "both numbers in one step";
    EXPECT_EQ (host.moduleParameterChangeSets[0].changes.size(), 2u);
    EXPECT_EQ (host.moduleParameterChangeSets[0].module, node.get());
    closeList();

    for (const auto* refused : { "0/4", "3/", "3/4/5", "1e9/1" })
    {
        typeDivision (refused);
        EXPECT_EQ (division(), "1/8") << refused;
        // Still the one set from "1/8": a refused text must not send a set that merely repeats the
        // old values.
        EXPECT_EQ (host.moduleParameterChangeSets.size(), 1u) << refused;
        closeList();
    }

    typeDivision ("3/12");
    EXPECT_EQ (division(), "1/4");
    // The second accepted division adds exactly one set, which also shows that a refused text
    // leaves nothing behind to be sent later.
    EXPECT_EQ (host.moduleParameterChangeSets.size(), 2u);
}

TEST_F (FrontPanelControlsTest, TypedMillisecondsAreClampedAndLayoutRowsTakeNoInput)
{
    const auto node = rig.add ("TempoSelectorProcessor", "Tempo");
    auto* msec = node->findParameter ("msec");
    ASSERT_NE (msec, nullptr);
    const auto item = ControlsRig::control ("ms", "Tempo", "msec");
    auto& io = ImGui::GetIO();
    io.KeyMap[ImGuiKey_Enter] = ImGuiKey_Enter;
    // Rows count from 0: row 0 covers 146 to 174, a gap of 7 follows, and row 1 covers 181 to 209,
    // so y = 190 lies inside it.
    const ImVec2 field { 199.0f, 190.0f };   // row 1 of a 150-px card, right of its label

    // The click gives the field the keyboard, the characters go in during the next frame, and
    // Enter follows in a frame of its own.
    const auto typeMilliseconds = [&] (const char* text, bool layout)
    {
        click (item, card, field, layout);
        for (const char* c = text; *c != '\0'; ++c)
            io.AddInputCharacter (static_cast<unsigned int> (*c));
        draw (item, card, layout);
        imgui.input().pressKey (ImGuiKey_Enter);
        draw (item, card, layout);
        imgui.input().releaseKey (ImGuiKey_Enter);
        draw (item, card, layout);
    };

    const auto before = msec->value.load();
    typeMilliseconds ("9", true);
    // Typed with the same clicks and keys as the accepted number below, so Layout mode is the one
    // difference between the two runs.
    EXPECT_EQ (msec->value.load(), before) << "Layout shows the rows as fields only";
    EXPECT_TRUE (recorded.empty());

    // Five nines typed into the field make a number far above 60000, which is held there.
    typeMilliseconds ("99999", false);
    EXPECT_EQ (msec->value.load(), 60000.0f);
    ASSERT_FALSE (recorded.empty());
    EXPECT_EQ (recorded.front().key, "msec");
    // The first record holds the value from before the typing, which is what an undo of the whole
    // edit needs.
    EXPECT_EQ (recorded.front().valueBefore, before);
    EXPECT_GE (finishes, 1) << "leaving the field ends the edit";
}

TEST_F (FrontPanelControlsTest, TextSelectorListsItsEntriesAndChoosesOne)
{
    const auto node = rig.add ("TextSelectorProcessor", "Words");
    auto* selector = dynamic_cast<processors::TextSelectorProcessor*> (node.get());
    ASSERT_NE (selector, nullptr);
    selector->resizePinGroup ("values", 3);
    // Names the entries "A", "" and "C". The blank one in the middle checks that an unnamed entry
    // still counts and keeps its place in the list.
    for (int i = 0; i < 3; ++i)
        selector->findGroupParameter ("values", i, "name")->textValue = i == 1 ? "" : std::string (1, static_cast<char> ('A' + i));
    const auto item = ControlsRig::control ("w", "Words", "value");

    // The texts are read on the message thread and handed over.
    draw (item, card);
    // The first draw finds no texts yet and posts a request to read them; the entries exist once
    // that call has run.
    ASSERT_FALSE (posted.empty());
    runPosted();
    ASSERT_EQ (states["w"].textSelector->entries.size(), 3u);

    click (item, card, cardCentre);
    draw (item, card);
    ASSERT_FALSE (GImGui->OpenPopupStack.empty());
    const auto* list = GImGui->OpenPopupStack.back().Window;
    const auto& style = ImGui::GetStyle();
    // The distance from one list row to the next. Two of them plus 6 px land inside the third row.
    const auto row = ImGui::GetTextLineHeight() + style.ItemSpacing.y;
    click (item, card, { list->Pos.x + 20.0f, list->Pos.y + style.WindowPadding.y + 2.0f * row + 6.0f });

    // The index counts the blank entry too; if the list skipped it, "C" would sit one row higher
    // and the click would miss it.
    EXPECT_EQ (selector->selectedValueIndex(), 2);
    ASSERT_FALSE (recorded.empty());
    EXPECT_EQ (recorded.back().key, "value");
    EXPECT_GE (finishes, 1) << "a choice is a step of its own";
}

} // namespace
