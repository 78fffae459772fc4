// The inspector panel off screen: what it says about a module, where it lays things out, its
// parameter rows and the edits they make, pin highlights, reveals and the deferred rebuild.

#include "ComponentTestSupport.h"
#include "GuiTestSession.h"
#include "MessagePump.h"
#include "ui/components/InspectorPanel.h"
#include "ui/components/NodeComponent.h"
#include "ui/components/NumberTexts.h"
#include "ui/components/ThemeColourConversion.h"

namespace nimbrel::test
{
namespace
{

namespace ui = Quorvane::Nimbrel::UI;
using ui::toColour;

// Every kind of row: a float without unit, a float with a narrower range, an integer, a toggle,
// a choice and a text; all but the text get parameter pins.
void declareInspectedParameters (TestNode& node)
{
    node.addFloatParameter ("mix", "Mix", "", 0.0f, 1.0f, 0.25f);
    // The minimum above zero matters: text that reads as 0 then has to be raised to 0.1, which a
    // range starting at 0 could not show.
    node.addFloatParameter ("level", "Level", "dB", 0.1f, 1.0f, 0.5f);
    node.addIntParameter ("steps", "Steps", 0, 10, 3, true);
    node.addToggleParameter ("on", "On", false);
    // The options' values 1 and 2 double as the combo's item ids, so they start at 1; JUCE keeps 0
    // for "nothing selected".
    node.addChoiceParameter ("mode", "Mode", { { 1, "Low" }, { 2, "High" } }, 1, "modes", true);
    node.addTextParameter ("note", "", "hi");
}

// Holds one panel and the node components shown in it. A test shows a node, may install the
// recording hook, then works the rows as a user would. The panel is given plain pointers, so a
// node must outlive its time there: those in the list do, and a test with a local node clears or
// destroys the panel first.
class InspectorPanelTest : public ComponentTest
{
protected:
    void SetUp() override
    {
        ComponentTest::SetUp();
        panel = std::make_unique<ui::InspectorPanel> (theme);
        panel->setBounds (0, 0, 280, 700);
    }

    void TearDown() override { panel.reset(); }

    ui::NodeComponent& show (std::shared_ptr<NodeProcessor> processor)
    {
        // The list owns the component and the panel gets a plain pointer. Growing the list moves
        // the unique pointers and not the components, so references handed out earlier stay valid.
        nodes.push_back (std::make_unique<ui::NodeComponent> (theme, std::move (processor)));
        panel->setNode (nodes.back().get());
        return *nodes.back();
    }

    ui::NodeComponent& showParameters()
    {
        module = addNode (graph, { audioIn(), audioOut() }, "Inspected", declareInspectedParameters);
        return show (module);
    }

    // Edits reach the hook as the editor window's would get them; the hook applies them as the
    // view's undoable edit does.
    void recordEdits()
    {
        panel->parameterEditHook = [this] (ui::NodeComponent* node, std::string key, juce::var before, juce::var after)
        {
            // Recorded, then applied, so the next edit of the same parameter starts from this
            // result. Without the second step a typed value would be listed here but would not
            // reach the parameter.
            edits.push_back ({ key, before, after });
            ui::applyVarToParameter (node->getProcessor()->findParameter (key), after);
        };
    }

    ui::ParameterRow& row (const std::string& key)
    {
        auto* found = panel->findRow (key);
        EXPECT_NE (found, nullptr) << key;
        return *found;
    }

    // Types into the row's value label and leaves with Return (or Escape).
    void typeInto (const std::string& key, const juce::String& text, bool escape = false)
    {
        auto& label = row (key).valueLabel;
        label.showEditor();
        auto* editor = label.getCurrentTextEditor();
        ASSERT_NE (editor, nullptr);
        EXPECT_EQ (panel->getActiveKey(), key) << "editing lights the parameter";
        editor->setText (text, false);
        editor->keyPressed (juce::KeyPress (escape ? juce::KeyPress::escapeKey : juce::KeyPress::returnKey));
        // The label may close its editor only when messages run, hence the pumping, for up to two
        // seconds. The editor pointer must not be used past the key press, since closing deletes
        // it.
        ASSERT_TRUE (pumpUntil ([&] { return ! label.isBeingEdited(); }, 2000));
        EXPECT_TRUE (panel->getActiveKey().empty());
    }

    struct Edit
    {
        std::string key;
        juce::var before, after;
    };

    GraphViewTheme theme;
    Graph graph;
    std::shared_ptr<TestNode> module;
    std::vector<std::unique_ptr<ui::NodeComponent>> nodes;
    std::unique_ptr<ui::InspectorPanel> panel;
    std::vector<Edit> edits;
};

TEST_F (InspectorPanelTest, EmptyPanelAndANodeWithoutParametersLayOutTheFixedLines)
{
    auto& content = panel->getContent();
    EXPECT_EQ (panel->getTitleLabel().getText(), "Inspector");
    for (auto* label : { &content.nameValue, &content.typeValue, &content.idValue })
        EXPECT_EQ (label->getText(), "-");
    EXPECT_EQ (content.positionLabel.getText(), "Position: -");
    EXPECT_EQ (content.sizeLabel.getText(), "Size: -");

    show (addNode (graph, { audioIn() }, "Bare"));
    // The tops are fixed: name, type and id 44 px apart at 8, 52 and 96, then pins at 146 and
    // state at 216. The parameter header takes no room here, so the content ends at 292.
    std::vector<int> headers;
    for (auto* header : { &content.nameHeader, &content.typeHeader, &content.idHeader, &content.pinsHeader, &content.stateHeader })
        headers.push_back (header->getY());
    EXPECT_EQ (headers, (std::vector<int> { 8, 52, 96, 146, 216 }));
    EXPECT_EQ (content.getHeight(), 292);
    EXPECT_TRUE (content.parametersHeader.getBounds().isEmpty());
    EXPECT_EQ (content.getWidth(), panel->getViewport().getMaximumVisibleWidth());
}

TEST_F (InspectorPanelTest, APanelNoTallerThanTheTitleIsAllTitle)
{
    // The title takes up to 36 px and the viewport the rest: 37 gives 36 and 1, 20 gives 20 and 0,
    // so the viewport height doesn't go negative.
    for (const auto& [height, title, viewport] : { std::tuple { 20, 20, 0 }, std::tuple { 36, 36, 0 }, std::tuple { 37, 36, 1 }, std::tuple { 400, 36, 364 } })
    {
        panel->setSize (200, height);
        EXPECT_EQ (panel->getTitleLabel().getHeight(), title) << height;
        EXPECT_EQ (panel->getViewport().getHeight(), viewport) << height;
    }
}

TEST_F (InspectorPanelTest, SelectingANodeDescribesItAndNullClearsIt)
{
    // The midi input is counted under "param": three inputs read as 2 audio and 1 param, so the
    // numbers in brackets add up to the total.
    auto processor = addNode (graph, { audioIn(), audioIn(), { PinDirection::input, PinKind::midi, "midi" }, audioOut(), modOut() },
                              "Described");
    auto node = std::make_unique<ui::NodeComponent> (theme, processor);
    node->setBounds (30, 40, 150, 90);
    panel->setNode (node.get());

    auto& content = panel->getContent();
    EXPECT_EQ (content.nameValue.getText(), "Described");
    EXPECT_EQ (content.typeValue.getText(), "TestNode");
    EXPECT_EQ (content.idValue.getText(), juce::String (uuids::to_string (processor->id)));
    EXPECT_EQ (content.idValue.getText().length(), 36);
    EXPECT_EQ (content.inputsLabel.getText(), "Inputs: 3 (2 audio, 1 param)");
    EXPECT_EQ (content.outputsLabel.getText(), "Outputs: 2 (1 audio, 1 param)");
    EXPECT_EQ (content.positionLabel.getText(), "Position: 30, 40");
    EXPECT_EQ (content.sizeLabel.getText(), "Size: 150 x 90");

    // The node is a local that dies at the end of this test, before TearDown destroys the panel,
    // so the panel must let go of it and of its processor here.
    panel->setNode (nullptr);
    EXPECT_EQ (content.nameValue.getText(), "-");
    EXPECT_EQ (content.inputsLabel.getText(), "Inputs: 0");
    EXPECT_EQ (content.outputsLabel.getText(), "Outputs: 0");
    EXPECT_EQ (panel->getProcessor(), nullptr);
    EXPECT_EQ (panel->getNodeComponent(), nullptr);
}

TEST_F (InspectorPanelTest, RowsShowRangesUnitsChoicesAndValues)
{
    showParameters();
    auto& content = panel->getContent();
    ASSERT_EQ (content.parameterRows.size(), 6u);
    EXPECT_GT (content.parametersHeader.getHeight(), 0);

    auto& mix = row ("mix");
    EXPECT_EQ (mix.titleLabel.getText(), "Mix (mix)");
    EXPECT_EQ (mix.minLabel.getText(), "min: 0");
    EXPECT_EQ (mix.maxLabel.getText(), "max: 1");
    EXPECT_EQ (mix.unitLabel.getText(), "unit: -");
    EXPECT_EQ (mix.captionLabel.getText(), "Value:");
    EXPECT_EQ (mix.valueLabel.getText(), "0.25");
    EXPECT_EQ (row ("level").unitLabel.getText(), "unit: dB");
    EXPECT_EQ (row ("steps").maxLabel.getText(), "max: 10");
    EXPECT_EQ (row ("note").titleLabel.getText(), "note") << "no display name: the key alone";
    EXPECT_EQ (row ("note").valueLabel.getText(), "hi");

    auto& on = row ("on");
    ASSERT_NE (on.toggle, nullptr);
    EXPECT_TRUE (on.minLabel.getText().isEmpty());
    EXPECT_FALSE (on.valueLabel.isShowing() || on.valueLabel.getParentComponent() != nullptr) << "toggles have no value label";

    auto& mode = row ("mode");
    ASSERT_NE (mode.combo, nullptr);
    ASSERT_EQ (mode.combo->getNumItems(), 2);
    EXPECT_EQ (mode.combo->getItemText (0), "Low (1)");
    EXPECT_EQ (mode.combo->getItemText (1), "High (2)");
    EXPECT_EQ (mode.combo->getItemId (1), 2);
    EXPECT_EQ (mode.combo->getSelectedId(), 1);

    // Rows follow the declaration order, one below the other.
    for (std::size_t i = 1; i < content.parameterRows.size(); ++i)
        EXPECT_GT (content.parameterRows[i]->titleLabel.getY(), content.parameterRows[i - 1]->titleLabel.getY());

    // Written straight into the parameter, past its two options and with no notice to the panel.
    // Setting the same node again has to read the value afresh.
    module->findParameter ("mode")->intValue = 7;
    panel->setNode (panel->getNodeComponent());
    EXPECT_EQ (row ("mode").combo->getSelectedId(), 0) << "no option has the value 7";
}

TEST_F (InspectorPanelTest, TypedValuesAreReadClampedAndRecordedOnce)
{
    showParameters();
    recordEdits();

    struct Case
    {
        const char* key;
        const char* typed;
        bool changes;
        juce::var before, after;
        const char* shown;
    };
    // The cases share one module and run in order, so a before value is what the last case for
    // that key left: steps goes 3, 2, 0 and level 0.5, 1, 0.1. Moving or adding a case can change
    // what the following ones must expect.
    const Case cases[] = {
        { "steps", "2.5", true, 3, 2, "2" },              // the integer read stops at the point
        { "steps", "  -3x", true, 2, 0, "0" },            // a sign and blanks read, then clamped
        { "level", "5", true, 0.5, 1.0, "1" },            // above the maximum: the maximum
        { "level", "abc", true, 1.0, 0.1f, "0.1" },       // not a number reads 0, clamped up
        { "level", "0.1000001", false, {}, {}, "0.1" },   // within 1e-6: no step
        { "note", "hello", true, "hi", "hello", "hello" },
        { "note", "hello", false, {}, {}, "hello" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << c.key << " <- " << c.typed);
        edits.clear();
        typeInto (c.key, c.typed);
        EXPECT_EQ (row (c.key).valueLabel.getText(), c.shown);
        ASSERT_EQ (edits.size(), c.changes ? 1u : 0u);
        if (! c.changes)
            continue;
        EXPECT_EQ (edits[0].key, c.key);
        // Float parameters hold floats, and 0.1f widened to double is about 0.100000001, so real
        // numbers are compared with a tolerance; integers and texts must match exactly.
        if (edits[0].after.isDouble())
        {
            EXPECT_NEAR (static_cast<double> (edits[0].before), static_cast<double> (c.before), 1e-6);
            EXPECT_NEAR (static_cast<double> (edits[0].after), static_cast<double> (c.after), 1e-6);
        }
        else
        {
            EXPECT_EQ (edits[0].before, c.before);
            EXPECT_EQ (edits[0].after, c.after);
        }
    }
}

TEST_F (InspectorPanelTest, EscapeRestoresTheTextAndMakesNoEdit)
{
    showParameters();
    recordEdits();
    typeInto ("mix", "0.9", true);
    EXPECT_TRUE (edits.empty());
    EXPECT_EQ (row ("mix").valueLabel.getText(), "0.25");
    EXPECT_FLOAT_EQ (module->findParameter ("mix")->value, 0.25f);
}

TEST_F (InspectorPanelTest, ToggleAndComboEditsAreOneRecordEach)
{
    showParameters();
    recordEdits();

    // triggerClick only posts the click, so messages must be pumped before the edit exists; the
    // combo below notifies synchronously and needs no pumping.
    row ("on").toggle->triggerClick();
    pumpPendingMessages();
    ASSERT_EQ (edits.size(), 1u);
    EXPECT_EQ (edits[0].key, "on");
    EXPECT_EQ (edits[0].before, juce::var (false));
    EXPECT_EQ (edits[0].after, juce::var (true));

    edits.clear();
    row ("mode").combo->setSelectedId (2, juce::sendNotificationSync);
    ASSERT_EQ (edits.size(), 1u);
    EXPECT_EQ (edits[0].before, juce::var (1));
    EXPECT_EQ (edits[0].after, juce::var (2));
    EXPECT_EQ (module->findParameter ("mode")->intValue.load(), 2);
}

TEST_F (InspectorPanelTest, WithoutAHookEditsGoStraightIntoTheParameterAndAreDispatched)
{
    showParameters();
    // Counted after the rows are built, so dispatches from setting up the module are left out. No
    // hook is installed in this test, so the edit takes the panel's own path, which both writes
    // and dispatches.
    const auto dispatchedBefore = module->parameterChanges.size();
    typeInto ("steps", "7");
    EXPECT_EQ (module->findParameter ("steps")->intValue.load(), 7);
    EXPECT_EQ (module->parameterChanges.size(), dispatchedBefore + 1);

    typeInto ("steps", "7");
    EXPECT_EQ (module->parameterChanges.size(), dispatchedBefore + 1) << "an unchanged value is not dispatched";
}

TEST_F (InspectorPanelTest, HoverAndComboPressLightTheParameterPin)
{
    auto& node = showParameters();
    const auto pinOf = [&] (const std::string& key) { return node.findPin (module->findParameter (key)->pinId); };
    ASSERT_NE (pinOf ("mix"), nullptr);
    ASSERT_NE (pinOf ("mode"), nullptr);

    auto& mix = row ("mix");
    auto& mode = *row ("mode").combo;
    // Mouse events can arrive from the combo's inner label, so the lookup has to lead from a child
    // to its registered control. The content around the controls belongs to no parameter and gives
    // null.
    EXPECT_EQ (panel->findRegisteredControl (mode.getChildComponent (0)), &mode) << "a child resolves to its control";
    EXPECT_EQ (panel->findRegisteredControl (&panel->getContent()), nullptr);

    panel->handleControlHover (mix.valueLabel, true);
    EXPECT_EQ (panel->getHoveredKey(), "mix");
    EXPECT_TRUE (pinOf ("mix")->isHighlighted());

    panel->handleControlHover (mix.valueLabel, false);
    EXPECT_TRUE (panel->getHoveredKey().empty());
    EXPECT_FALSE (pinOf ("mix")->isHighlighted());

    // The press keeps the pin lit while the popup may be open, with the pointer elsewhere.
    panel->handleControlPress (mode);
    EXPECT_EQ (panel->getActiveKey(), "mode");
    EXPECT_EQ (panel->getOpenCombo(), &mode);
    EXPECT_TRUE (panel->isTimerRunning());
    EXPECT_TRUE (pinOf ("mode")->isHighlighted());

    // Called by hand in place of waiting for the timer. The popup was not opened, so this one tick
    // must clear the key and the combo, stop the timer and unlight the pin.
    panel->timerCallback();   // the popup is closed
    EXPECT_TRUE (panel->getActiveKey().empty());
    EXPECT_EQ (panel->getOpenCombo(), nullptr);
    EXPECT_FALSE (panel->isTimerRunning());
    EXPECT_FALSE (pinOf ("mode")->isHighlighted());

    // Entering another value control while a combo key is active drops the active highlight.
    panel->handleControlPress (mode);
    // No tick comes between the press and this hover, so the hover itself has to end the combo's
    // highlight; otherwise two pins would be lit at once.
    panel->handleControlHover (mix.valueLabel, true);
    EXPECT_TRUE (panel->getActiveKey().empty());
    EXPECT_TRUE (pinOf ("mix")->isHighlighted());
    EXPECT_FALSE (pinOf ("mode")->isHighlighted());

    panel->setNode (nullptr);
    EXPECT_FALSE (pinOf ("mix")->isHighlighted()) << "clearing puts the lights out";
}

TEST_F (InspectorPanelTest, RevealScrollsTheRowEightPixelsBelowTheTopAndHighlightsIt)
{
    // A 300 px panel leaves 264 px under the 36 px title, short enough for the rows to overflow.
    // If they fitted, the viewport could not scroll to the wanted position.
    panel->setSize (280, 300);
    auto& node = showParameters();

    panel->revealParameter (&node, "steps");
    auto& steps = row ("steps");
    EXPECT_EQ (panel->getRevealedKey(), "steps");
    EXPECT_EQ (panel->getViewport().getViewPositionY(), steps.titleLabel.getY() - 8);
    EXPECT_EQ (steps.titleLabel.findColour (juce::Label::textColourId), toColour (theme.cPanelText));
    EXPECT_EQ (row ("mix").titleLabel.findColour (juce::Label::textColourId), toColour (theme.cPanelAccent).withAlpha (0.85f));

    panel->revealParameterById (&node, module->findParameter ("level")->pinId);
    EXPECT_EQ (panel->getRevealedKey(), "level");
    EXPECT_EQ (panel->getViewport().getViewPositionY(), row ("level").titleLabel.getY() - 8);

    auto other = addNode (graph, {}, "Other", declareInspectedParameters);
    ui::NodeComponent otherNode (theme, other);
    panel->revealParameter (&otherNode, "missing");
    EXPECT_EQ (panel->getContent().nameValue.getText(), "Other") << "an unknown key still shows the node";
    // The nil id matches no pin, so although this call names the first node, the panel stays on
    // the other one.
    panel->revealParameterById (&node, Uuid {});
    EXPECT_EQ (panel->getContent().nameValue.getText(), "Other") << "an unknown pin changes nothing";
    panel->setNode (nullptr);
}

TEST_F (InspectorPanelTest, ARefreshRebuildsOnlyForTheSameNodeAndALivePanel)
{
    showParameters();
    // Changes the parameter without telling the panel, so the row keeps 0.25 until a rebuild reads
    // the value again.
    module->findParameter ("mix")->setFloatValue (0.75f);   // behind the rows' back
    panel->postRefresh();
    EXPECT_EQ (row ("mix").valueLabel.getText(), "0.25") << "not inside the asking handler";
    // The row is looked up anew on each pass, because the rebuild may replace the row objects and
    // leave an older reference dangling.
    ASSERT_TRUE (pumpUntil ([&] { return row ("mix").valueLabel.getText() == "0.75"; }, 2000)) << "the same node is rebuilt";

    panel->postRefresh();
    auto second = addNode (graph, {}, "Second", declareInspectedParameters);
    ui::NodeComponent secondNode (theme, second);
    panel->setNode (&secondNode);
    // Set after the rows were built, so it works as a marker: had the pending refresh rebuilt this
    // node, the row would read 0.5 instead of 0.25.
    second->findParameter ("mix")->setFloatValue (0.5f);
    pumpFor (50);
    EXPECT_EQ (row ("mix").valueLabel.getText(), "0.25") << "a refresh for a replaced node does nothing";
    EXPECT_EQ (panel->getProcessor(), second);

    panel->postRefresh();
    // The panel is destroyed with a refresh still queued, and before the local secondNode it
    // shows.
    panel.reset();
    pumpFor (50);   // delivered to a panel that is gone: nothing happens
    SUCCEED();
}

TEST_F (InspectorPanelTest, AParameterRemovedBeforeTheRebuildIsNotEdited)
{
    showParameters();
    recordEdits();
    module->retireParameter ("steps");
    // The row is still there after its parameter was retired, so the label opens and takes the 4;
    // the commit must then make no edit, while the highlight still has to go out.
    typeInto ("steps", "4");
    EXPECT_TRUE (edits.empty());
    EXPECT_TRUE (panel->getActiveKey().empty());
}

} // namespace
} // namespace nimbrel::test
