// Node and pin components on their own: geometry, the automation badge, pin tooltips, renaming in
// place, hover, pin highlights, records, the module's callbacks from other threads, and bad input.

#include "ComponentTestSupport.h"
#include "GuiTestSession.h"
#include "MessagePump.h"
#include "engine/NodeNames.h"
#include "ui/components/NodeComponent.h"
#include "ui/components/ThemeColourConversion.h"

#include <atomic>
#include <thread>

namespace nimbrel::test
{
namespace
{

namespace ui = Quorvane::Nimbrel::UI;
using ui::toColour;
namespace ns = Quorvane::Nimbrel::Serialization;

// Nodes are built straight from a theme and a module, with no graph view around them, and are then
// driven by direct calls: resizing, mouse events, name edits, records and the module's callbacks.
// Graph and theme belong to the fixture, so they outlive the nodes a test body holds. Most of the
// sizes expected here follow from a few fixed measures, such as pin dots 12 high with gaps of 3.
// Where a callback runs on a worker thread, the test first checks that the node is unchanged and
// then pumps messages to let the update arrive.
class NodeComponentTest : public ComponentTest
{
protected:
    std::unique_ptr<ui::NodeComponent> show (const std::shared_ptr<NodeProcessor>& processor)
    {
        return std::make_unique<ui::NodeComponent> (theme, processor);
    }

    // A pin's dot in the node's coordinates.
    static juce::Rectangle<int> dotInNode (const ui::PinComponent& pin)
    {
        // The dot's bounds are relative to its pin, so the pin's own position inside the node has
        // to be added.
        return pin.getPinDotBounds().translated (pin.getX(), pin.getY());
    }

    Graph graph;
    GraphViewTheme theme;
};

TEST_F (NodeComponentTest, NodeWithoutPinsIsSizedByItsName)
{
    // The short name meets the lower limits of the size, the long one the upper limit of the width
    // and the wrapping.
    for (const std::string name : { "Gain", "A module with a name far wider than one title line can hold" })
    {
        auto node = show (addNode (graph, {}, name));
        const auto nameWidth = node->measureNameWidth (name);
        const auto lines = node->getNameLineCount (name, 176);
        // The name counts for at most 176 pixels, 12 are added, and 80 is the least. A name 50
        // wide gives 62 and so a node of 80; one 300 wide gives 188.
        EXPECT_EQ (node->getWidth(), std::max (80, std::min (nameWidth, 176) + 12)) << name;
        // Each line of the title adds 16 to a base of 12. One line gives 28, which is raised to
        // 44; two give exactly 44, and three give 60.
        EXPECT_EQ (node->getHeight(), std::max (44, 12 + 16 * lines)) << name;
        EXPECT_EQ (node->getContentBounds().getX(), 12) << name;
        EXPECT_EQ (node->getBodyBounds(), node->getLocalBounds()) << "no pin columns";
    }
    auto wide = show (addNode (graph, {}, "A module with a name far wider than one title line can hold"));
    EXPECT_GT (wide->getNameLineCount (wide->getTitle(), 176), 1) << "the long name wraps";
}

TEST_F (NodeComponentTest, FiveInputsAndOneOutputStackAroundTheMiddle)
{
    auto node = show (addNode (graph, { audioIn(), audioIn(), audioIn(), modIn(), paramIn(), audioOut() }, "Mix"));
    ASSERT_EQ (node->getInputPins().size(), 5u);
    ASSERT_EQ (node->getOutputPins().size(), 1u);
    EXPECT_EQ (node->getHeight(), 78) << "5 x 12 + 6 x 3";

    for (const int height : { 78, 200 })
    {
        // The second height is set by hand to show that the pins are laid out again on a resize,
        // not only when the node is built.
        node->setSize (node->getWidth(), height);
        const auto firstInput = dotInNode (*node->getInputPins().front());
        // Five dots and four gaps make a stack of 72. At height 78 it starts at 3, at height 200
        // at 64, and 3 is the least distance from the top.
        EXPECT_EQ (firstInput.getY(), std::max (3, (height - 72) / 2)) << height;
        EXPECT_EQ (firstInput.getX(), 0) << "input dots sit on the left edge";
        EXPECT_EQ (firstInput.getWidth(), 10);
        EXPECT_EQ (firstInput.getHeight(), 12);
        // Each dot follows 15 below the last, 12 for the dot and 3 for the gap. At height 200 they
        // start at 64, 79, 94, 109 and 124.
        for (std::size_t i = 1; i < node->getInputPins().size(); ++i)
            EXPECT_EQ (dotInNode (*node->getInputPins()[i]).getY(), firstInput.getY() + 15 * static_cast<int> (i));

        // The lone output lines up with the third of the five inputs: at height 200 both start at
        // 94, at height 78 both at 33.
        const auto output = dotInNode (*node->getOutputPins().front());
        EXPECT_EQ (output.getY(), (height - 12) / 2) << "the single output is centred";
        EXPECT_EQ (output.getRight(), node->getWidth()) << "output dots sit on the right edge";
    }

    EXPECT_EQ (node->getContentBounds().getX(), 14);
    EXPECT_EQ (node->getContentBounds().getWidth(), node->getWidth() - 28);
    // The body starts 6 in from each side while the dots are 10 wide, so each dot overlaps it by
    // 4. The content starts at 14, clear of the dots.
    EXPECT_EQ (node->getBodyBounds(), juce::Rectangle<int> (6, 0, node->getWidth() - 12, node->getHeight()));
}

TEST_F (NodeComponentTest, ClicksBetweenThePinsFallThrough)
{
    auto node = show (addNode (graph, { audioIn(), audioOut() }, "Gain"));
    const auto input = node->getInputPins().front()->getBounds();
    EXPECT_TRUE (node->hitTest (input.getCentreX(), input.getCentreY())) << "on a pin";
    EXPECT_TRUE (node->hitTest (node->getWidth() / 2, node->getHeight() / 2)) << "on the body";
    // The body begins at x 6 and the single pin is centred in the height, so the corner belongs to
    // neither and the click can reach what lies behind the node.
    EXPECT_FALSE (node->hitTest (1, 1)) << "left of the body, above the pin";
}

TEST_F (NodeComponentTest, AutomationBadgeNamesTheSlot)
{
    auto module = addModule<BadgedTestNode> (graph, {}, "Auto");
    auto node = show (module);

    struct Case { std::uint32_t flags; std::optional<std::int32_t> slot; bool badgesOn; const char* text; };
    // Flag 0x1 alone gives a bare A. With 0x3 and a slot the number is added, counted from one:
    // slot 11 reads A12 and slot 0 reads A1, so slot 0 must not be taken for no slot. Hidden
    // badges give an empty text whatever the flags say.
    const Case cases[] {
        { 0x0, std::nullopt, true, "" },
        { 0x1, std::nullopt, true, "A" },
        { 0x3, 11, true, "A12" },
        { 0x3, 0, true, "A1" },
        { 0x3, 11, false, "" },
    };
    for (const auto& c : cases)
    {
        // One node serves all the cases, so flags, slot and visibility are all set again each
        // time; otherwise a case would inherit them from the one before.
        module->statusFlags = c.flags;
        module->slot = c.slot;
        node->setBadgesVisible (c.badgesOn);
        EXPECT_EQ (node->getAutomationBadgeText(), juce::String (c.text)) << c.flags << " badges " << c.badgesOn;
    }
}

TEST_F (NodeComponentTest, PinTooltipsNameThePinOrItsParameter)
{
    auto module = addNode (graph, {}, "Filter", [] (TestNode& n)
    {
        n.addFloatParameter ("cutoff", "Cutoff", "Hz", true, 20.0f, 20000.0f, 1000.0f);
        // With neither display name nor unit, the tooltip falls back to the key and the limits
        // stand without a unit. The limits also show that fractions keep their digits and that
        // whole numbers, as in the cutoff, get no decimals.
        n.addFloatParameter ("fine", "", "", true, -0.125f, 0.5f, 0.0f);
        n.addIntParameter ("voices", "Voices", 1, 8, 2, true);
        // The toggle's descriptor is filled in by hand and sets no limits; its tooltip gives them
        // as false and true.
        Quorvane::Loomwork::ParameterDescriptor bypass;
        bypass.key = "bypass";
        bypass.displayName = "Bypass";
        bypass.type = Quorvane::Loomwork::ParameterType::toggleValue;
        bypass.createPin = true;
        n.addParameter (std::move (bypass));
    });
    auto node = show (module);

    // The way from a parameter to its pin component goes through the pin id, so this finds nothing
    // for a parameter made without a pin.
    const auto pinOfParameter = [&] (const char* key) { return node->findPin (module->findParameter (key)->pinId); };
    ASSERT_NE (pinOfParameter ("cutoff"), nullptr);
    EXPECT_EQ (ui::pinTooltipText (*pinOfParameter ("cutoff")), "Cutoff (cutoff)\nmin: 20 Hz\nmax: 20000 Hz");
    EXPECT_EQ (ui::pinTooltipText (*pinOfParameter ("fine")), "fine (fine)\nmin: -0.125\nmax: 0.5");
    EXPECT_EQ (ui::pinTooltipText (*pinOfParameter ("voices")), "Voices (voices)\nmin: 1\nmax: 8");
    EXPECT_EQ (ui::pinTooltipText (*pinOfParameter ("bypass")), "Bypass (bypass)\nmin: false\nmax: true");

    // Pins of no parameter, as records: name or number, then second name or kind and direction.
    struct Case { std::uint32_t index; PinDirection direction; int kind; const char* name; const char* secondName; const char* text; };
    // A pin without a name shows its index counted from one, so index 3 reads 4. A second name
    // replaces kind and direction, unless it is empty or repeats the first name; case is ignored
    // there, as out and Out show. A kind outside the known ones, here 9, is called Pin.
    const Case cases[] {
        { 0, PinDirection::input, 0, "in1", "", "in1 (Audio input)" },
        { 3, PinDirection::output, 3, "", "", "4 (Modulation output)" },
        { 1, PinDirection::input, 1, "midi", "", "midi (MIDI input)" },
        { 0, PinDirection::output, 2, "p", "", "p (Parameter output)" },
        { 0, PinDirection::input, 9, "odd", "", "odd (Pin input)" },
        { 0, PinDirection::input, 0, "in1", "Left", "in1 (Left)" },
        { 0, PinDirection::input, 0, "in1", "in1", "in1 (Audio input)" },   // the name again says nothing
        { 0, PinDirection::output, 3, "out", "Out", "out (Modulation output)" },
    };
    for (const auto& c : cases)
    {
        Graph::Pin record { graph.generateUuid(), c.index, c.direction, static_cast<PinKind> (c.kind), module->id, c.name, c.secondName };
        // The pin component is made directly from the record, which is never added to the graph.
        // Its fresh id belongs to no parameter, so the tooltip has to be made from the record's
        // own fields.
        const ui::PinComponent pin (*node, record);
        EXPECT_EQ (ui::pinTooltipText (pin), juce::String (c.text));
    }

    Graph::Pin odd { graph.generateUuid(), 0, PinDirection::input, static_cast<PinKind> (9), module->id, "odd", "" };
    EXPECT_EQ (ui::PinComponent (*node, odd).getColour(), toColour (theme.cPinParameter)) << "unknown kinds look like parameter pins";
}

TEST_F (NodeComponentTest, ParameterPinHighlightLightsOnlyThatPin)
{
    auto module = addNode (graph, { audioIn() }, "Filter", [] (TestNode& n)
    {
        n.addFloatParameter ("cutoff", "Cutoff", "Hz", true, 20.0f, 20000.0f, 1000.0f);
        // This parameter is made without a pin, so lighting it later has nothing to light.
        n.addFloatParameter ("hidden", "Hidden", "", false, 0.0f, 1.0f, 0.0f);
    });
    auto node = show (module);
    auto* cutoffPin = node->findPin (module->findParameter ("cutoff")->pinId);

    node->setParameterPinHighlight ("cutoff", true, true);
    EXPECT_TRUE (cutoffPin->isPinHighlighted());
    // A key without a pin and a key that does not exist must both be ignored: they may neither
    // light another pin nor put out the one already lit.
    node->setParameterPinHighlight ("hidden", true, true);
    node->setParameterPinHighlight ("no such key", true, true);
    // Both columns are walked, so the audio input is checked too, and the comparison demands
    // exactly one lit pin.
    for (const auto* pins : { &node->getInputPins(), &node->getOutputPins() })
        for (const auto* pin : *pins)
            EXPECT_EQ (pin->isHighlighted(), pin == cutoffPin);

    node->clearPinHighlights (true);
    EXPECT_FALSE (cutoffPin->isPinHighlighted());
}

// Counts the repaints asked of the component it is set on (and stops them there).
struct PinRepaintCounter final : juce::CachedComponentImage
{
    explicit PinRepaintCounter (std::atomic<int>& counted) : count (counted) {}
    void paint (juce::Graphics&) override {}
    // JUCE hands a repaint on to the parent only when the cached image returns true. Returning
    // false ends it here, so a repaint of the pin is not counted a second time by the node's
    // counter.
    bool invalidateAll() override { ++count; return false; }
    bool invalidate (const juce::Rectangle<int>&) override { ++count; return false; }
    void releaseResources() override {}
    // Held by reference, so the counted variable must outlive the component's use of this image.
    // It is atomic because a repaint asked for on a worker would be counted there.
    std::atomic<int>& count;
};

// The canvas's inspector lights a row's pin from its frame, on the render thread, where no JUCE
// component may be repainted (the canvas draws the pins itself): those forms only set the flags.
TEST_F (NodeComponentTest, TheHighlightFormsWithoutRepaintTouchNoComponent)
{
    auto module = addNode (graph, { audioIn() }, "Filter", [] (TestNode& n)
    {
        n.addFloatParameter ("cutoff", "Cutoff", "Hz", true, 20.0f, 20000.0f, 1000.0f);
    });
    auto node = show (module);
    // JUCE ignores repaints of an invisible component, so without this the count would stay at
    // zero whatever the highlight calls did.
    node->setVisible (true);
    auto* pin = node->findPin (module->findParameter ("cutoff")->pinId);
    ASSERT_NE (pin, nullptr);
    ASSERT_TRUE (pin->isVisible());
    std::atomic<int> repaints { 0 };
    // The component takes ownership of the image. Node and pin get one each, since either of them
    // could be the one asked to repaint.
    node->setCachedComponentImage (new PinRepaintCounter (repaints));
    pin->setCachedComponentImage (new PinRepaintCounter (repaints));
    repaints = 0;   // setting the images repaints once each

    // As a frame does it: light the row's pin, then clear every pin before the next frame.
    std::thread frame ([&]
    {
        node->setParameterPinHighlight ("cutoff", true, false);
        EXPECT_TRUE (pin->isHighlighted());
        node->clearPinHighlights (false);
        EXPECT_FALSE (pin->isHighlighted());
    });
    // The worker must be finished before the count is read, or a late repaint would be missed.
    frame.join();
    EXPECT_EQ (repaints.load(), 0);

    // The message thread's forms repaint what changed.
    node->setParameterPinHighlight ("cutoff", true, true);
    EXPECT_GT (repaints.load(), 0);
    // Set back to zero so that the repaint counted next can only come from the clearing, not from
    // the lighting before it.
    repaints = 0;
    node->clearPinHighlights (true);
    EXPECT_GT (repaints.load(), 0);
    EXPECT_FALSE (pin->isHighlighted());
    // Both counters are removed before the test ends. The count is declared after the node and so
    // destroyed first, and the node's destruction would otherwise run with counters that refer to
    // a variable already gone.
    node->setCachedComponentImage (nullptr);
    pin->setCachedComponentImage (nullptr);
}

TEST_F (NodeComponentTest, HoverFollowsTheBody)
{
    auto node = show (addNode (graph, { audioIn(), audioOut() }, "Gain"));
    const auto centre = node->getLocalBounds().getCentre().toFloat();

    node->mouseMove (mouseEventAt (*node, centre));
    EXPECT_TRUE (node->isHovered());
    EXPECT_EQ (node->getCurrentBackground(), toColour (theme.cNodeBackgroundHover));

    // The node is still hovered from the move before, so this shows that moving off the body ends
    // the hover even while the pointer is inside the component's bounds.
    node->mouseMove (mouseEventAt (*node, { 1.0f, 1.0f }));
    EXPECT_FALSE (node->isHovered()) << "beside the body";

    // Hovered once more, so that the exit has a state to clear.
    node->mouseMove (mouseEventAt (*node, centre));
    node->mouseExit (mouseEventAt (*node, { -5.0f, -5.0f }));
    EXPECT_FALSE (node->isHovered());
    EXPECT_EQ (node->getCurrentBackground(), toColour (theme.cNodeBackground));
}

//==============================================================================
TEST_F (NodeComponentTest, UniqueNameRefusesEmptyUnchangedAndTakenNames)
{
    auto module = addNode (graph, {}, "Delay");
    addNode (graph, {}, "Reverb");
    // Listening starts after both modules are in the graph, so the events at the end come from the
    // renames alone.
    ScopedListener listener (graph);
    int appearanceCalls = 0;
    module->appearanceChangedCallback = [&] { ++appearanceCalls; };

    struct Case { const char* text; bool renamed; const char* name; };
    // Spaces, dots and control characters are removed before the name is judged, so the first case
    // becomes Delay again and the third becomes empty. The cases work on one module in turn, so
    // the one that succeeds has to come last; the others expect the name Delay to be still there.
    const Case cases[] {
        { " De.lay ", false, "Delay" },     // differs only by spaces and dots
        { "Reverb", false, "Delay" },       // taken
        { "\x01\x02\t.", false, "Delay" },  // nothing left
        { "Tape\nDelay", true, "TapeDelay" },
    };
    for (const auto& c : cases)
    {
        EXPECT_EQ (Quorvane::Loomwork::setUniqueName (*module, c.text), c.renamed) << c.text;
        EXPECT_EQ (module->name, c.name);
    }
    // Four attempts give one callback and one event, so a refused name must tell nobody.
    EXPECT_EQ (appearanceCalls, 1);
    EXPECT_EQ (listener->events, std::vector<GraphEventKind> { GraphEventKind::pinsChanged });
}

TEST_F (NodeComponentTest, NameEditorCommitsRefusesAndCancels)
{
    auto module = addNode (graph, {}, "Delay");
    addNode (graph, {}, "Reverb");
    auto node = show (module);
    // One point serves all the edits, because the name, and with it the title's place, stays the
    // same until the last of them.
    const auto title = node->getTitleBounds().getCentre().toFloat();

    EXPECT_FALSE (node->beginNameEdit (mouseEventAt (*node, { 0.0f, 0.0f }))) << "off the title";
    ASSERT_TRUE (node->beginNameEdit (mouseEventAt (*node, title)));
    ASSERT_NE (node->getNameEditor(), nullptr);
    EXPECT_EQ (node->getNameEditor()->getText(), "Delay");
    EXPECT_FALSE (node->beginNameEdit (mouseEventAt (*node, title))) << "one editor at a time";

    node->getNameEditor()->setText ({});
    // Inserting at the caret passes through the editor's input limits as typing does, whereas
    // setText goes round them. The 80 characters are therefore cut to the maximum length.
    node->getNameEditor()->insertTextAtCaret (juce::String::repeatedString ("x", 80));
    EXPECT_EQ (node->getNameEditor()->getText().length(), ui::NodeComponent::maximumNameLength);

    node->getNameEditor()->setText ("Echo");
    // The key handlers are called directly, so no window or keyboard focus is needed. Ending an
    // edit removes the editor, so its pointer has to be fetched anew each time and never kept.
    node->getNameEditor()->onEscapeKey();
    EXPECT_EQ (node->getNameEditor(), nullptr);
    EXPECT_EQ (module->name, "Delay") << "Escape keeps the old name";

    ASSERT_TRUE (node->beginNameEdit (mouseEventAt (*node, title)));
    node->getNameEditor()->setText ("Reverb");
    // A refused name still closes the editor, otherwise the next beginNameEdit would return false.
    EXPECT_FALSE (node->endNameEdit (true));
    EXPECT_EQ (module->name, "Delay") << "a taken name is refused";

    ASSERT_TRUE (node->beginNameEdit (mouseEventAt (*node, title)));
    node->getNameEditor()->setText ("A much longer delay name than before");
    node->getNameEditor()->onReturnKey();
    // The spaces are dropped, not replaced, and the node is resized in the same call.
    EXPECT_EQ (module->name, "Amuchlongerdelaynamethanbefore");
    EXPECT_EQ (node->getWidth(), node->getMinimumWidth()) << "the node fits its new name";
    EXPECT_GT (node->getWidth(), 80);
}

//==============================================================================
TEST_F (NodeComponentTest, RecordKeepsSelectionBackgroundAndPlace)
{
    auto module = addNode (graph, { audioOut() }, "Osc");
    auto node = show (module);
    node->setSelected (true);
    node->setGraphPosition ({ 120.0f, -40.0f });
    // Hovering before the record is made gives the node a background other than the default, so
    // the record is seen to carry the colour of the moment.
    node->mouseMove (mouseEventAt (*node, node->getLocalBounds().getCentre().toFloat()));

    const auto record = node->createUiRecord();
    EXPECT_EQ (record->kind, ns::NodeDescriptor::plainNode);
    EXPECT_TRUE (record->selected);
    EXPECT_EQ (record->backgroundColour, theme.cNodeBackgroundHover);
    EXPECT_EQ (record->translation, ns::NodeTransform::translation (120.0f, -40.0f));
    EXPECT_FLOAT_EQ (record->zoom, theme.defaultZoom);

    auto restored = ui::NodeComponent::makeNodeComponent (*record);
    ASSERT_NE (restored, nullptr);
    EXPECT_TRUE (restored->isSelected());
    EXPECT_EQ (restored->getGraphPosition(), juce::Point<float> (120.0f, -40.0f));
    // The restored node shows the hover colour although no mouse has touched it: the colour comes
    // from the record.
    EXPECT_EQ (restored->getCurrentBackground(), toColour (theme.cNodeBackgroundHover));
    // The place in the graph is kept apart from the component's own bounds, so restoring it leaves
    // the component at the origin.
    EXPECT_EQ (restored->getPosition(), juce::Point<int> (0, 0));
}

TEST_F (NodeComponentTest, BadInputGivesDefaultsWithoutCrashing)
{
    // No module: empty title, no pins, no renaming, no badge, and it still paints.
    ui::NodeComponent empty (theme, nullptr);
    EXPECT_TRUE (empty.getTitle().isEmpty());
    EXPECT_TRUE (empty.getInputPins().empty() && empty.getOutputPins().empty());
    EXPECT_FALSE (empty.beginNameEdit (mouseEventAt (empty, empty.getTitleBounds().getCentre().toFloat())));
    EXPECT_TRUE (empty.getAutomationBadgeText().isEmpty());
    // Without a module the size falls to the same least values, 80 by 44, as for a node with a
    // short name.
    EXPECT_EQ (empty.getWidth(), 80);
    EXPECT_EQ (empty.getHeight(), 44);
    EXPECT_TRUE (empty.createComponentSnapshot (empty.getLocalBounds()).isValid());

    // A record without a module gives no component; one missing everything else gives defaults.
    ns::NodeDescriptor bare;
    // The descriptor has no processor yet, and that alone makes the factory return null; giving it
    // one in the next line is enough to get a node.
    EXPECT_EQ (ui::NodeComponent::makeNodeComponent (bare), nullptr);
    bare.processor = addNode (graph, {}, "Bare");
    auto fromBare = ui::NodeComponent::makeNodeComponent (bare);
    ASSERT_NE (fromBare, nullptr);
    EXPECT_EQ (fromBare->getCurrentBackground(), toColour (theme.cNodeBackground));
    EXPECT_FALSE (fromBare->isSelected());
    EXPECT_EQ (fromBare->getGraphPosition(), juce::Point<float>());

    // A name of control characters only is refused; the old name stays.
    auto named = addNode (graph, {}, "Keep");
    auto node = show (named);
    ASSERT_TRUE (node->beginNameEdit (mouseEventAt (*node, node->getTitleBounds().getCentre().toFloat())));
    // setText goes round the input limits, so the control characters do reach endNameEdit. They
    // are removed there, which leaves an empty name.
    node->getNameEditor()->setText (juce::String::fromUTF8 ("\x07\x1b\x7f"));
    EXPECT_FALSE (node->endNameEdit (true));
    EXPECT_EQ (named->name, "Keep");
}

//==============================================================================
TEST_F (NodeComponentTest, TwoNodesOfOneModuleBothListenAndEachTakesOnlyItsOwnListenerAway)
{
    auto module = addNode (graph, {}, "Shared");
    int outsideCalls = 0;
    module->pinsChangedCallback = [&outsideCalls] { ++outsideCalls; };   // installed by someone else

    // One more input pin each time; the module tells its listeners.
    const auto addPin = [&]
    {
        module->declaredPins.push_back (audioIn());
        module->declarePinsAndParameters();
        // The pins are declared again before the listeners are called, so the nodes find the new
        // pin when they look at the module.
        module->pinsChangedCallback();
        return static_cast<std::size_t> (module->inputPinCount);
    };

    // Destroyed in the order they were made, and the other way round.
    for (const bool firstGoesFirst : { true, false })
    {
        // The module keeps its pins from one pass to the next, which is why the nodes are compared
        // with the count addPin returns: 1 and 2 in the first pass, 3 and 4 in the second.
        SCOPED_TRACE (firstGoesFirst);
        auto first = show (module);
        auto second = show (module);
        const auto before = outsideCalls;
        auto pins = addPin();
        EXPECT_EQ (first->getInputPins().size(), pins);
        EXPECT_EQ (second->getInputPins().size(), pins);
        EXPECT_EQ (outsideCalls, before + 1);

        // These are references to the owning pointers, so resetting one destroys the node itself,
        // in the order this pass asks for.
        auto& goes = firstGoesFirst ? first : second;
        auto& stays = firstGoesFirst ? second : first;
        goes.reset();
        pins = addPin();
        EXPECT_EQ (stays->getInputPins().size(), pins) << "the node still shown keeps listening";
        EXPECT_EQ (outsideCalls, before + 2);

        stays.reset();
        // With both nodes gone the callback is called directly. It must still hold the outside
        // function and nothing that leads to a destroyed node.
        module->pinsChangedCallback();
        EXPECT_EQ (outsideCalls, before + 3) << "what was there before the nodes stays";
    }
    // The function refers to a local counter, while the module lives on in the fixture's graph, so
    // it is removed before the counter goes.
    module->pinsChangedCallback = nullptr;
}

//==============================================================================
TEST_F (NodeComponentTest, CallbacksFromAnotherThreadTouchNoComponentThere)
{
    auto module = addNode (graph, {}, "Short");
    auto node = show (module);
    const auto width = node->getWidth();
    // Writing the name directly tells nobody, so the node keeps its old width until a callback
    // makes it look again.
    module->name = "A considerably longer module name";

    for (auto* callback : { &module->statusChangedCallback, &module->appearanceChangedCallback })
    {
        ASSERT_TRUE (*callback) << "the node installs its look callbacks";
        std::thread worker ([callback] { (*callback)(); });
        worker.join();
        // The test runs on the message thread and has pumped nothing since the callback, so an
        // update that was properly posted cannot have run yet. A changed width here would mean
        // that the worker resized the component itself.
        EXPECT_EQ (node->getWidth(), width) << "nothing was resized on the worker";
    }
    // Pumping lets the posted updates run; both callbacks may have left one, and the node then
    // fits the longer name.
    EXPECT_TRUE (pumpUntil ([&] { return node->getWidth() == node->getMinimumWidth(); }));
    EXPECT_GT (node->getWidth(), width);

    // Pins added on a worker arrive on the message thread.
    module->declaredPins = { audioIn(), audioOut() };
    module->declarePinsAndParameters();
    std::thread pins ([&] { module->pinsChangedCallback(); });
    pins.join();
    // The module already has its new pins, but the node must not take them over until its message
    // has run.
    EXPECT_TRUE (node->getInputPins().empty());
    EXPECT_TRUE (pumpUntil ([&] { return node->getInputPins().size() == 1; }));

    // A call posted for a component that is gone by the time it runs is dropped.
    std::thread late ([&] { module->statusChangedCallback(); });
    late.join();
    // The order matters: the call is posted first, then the node is destroyed, and only then are
    // messages pumped, so the call finds its component gone.
    node.reset();
    pumpPendingMessages();
    EXPECT_FALSE (module->statusChangedCallback) << "the component took its callbacks with it";
}

} // namespace
} // namespace nimbrel::test
