// The graph view's input in a real window on the X display, with the pointer and keyboard driven
// by xdotool: keys the view leaves alone (undo and redo with nothing to take among them) reach
// its parent, a hovered pin shows its card, and a cable dragged from pin to pin asks for one
// connection.

#include "GraphViewFixture.h"
#include "MessagePump.h"
#include "Snapshots.h"
#include "TestWindow.h"
#include "XdoInput.h"

namespace nimbrel::test
{
namespace
{

// The editor's stand-in: it holds the view and records the keys that reach it.
class KeyRecordingParent : public juce::Component
{
public:
    // The parent keeps only a reference, and addAndMakeVisible takes no ownership of a child
    // passed this way, so the view must outlive this object. In the test the parent is a local and
    // the view a fixture member, which gives that order.
    explicit KeyRecordingParent (juce::Component& child) : view (child) { addAndMakeVisible (view); }
    void resized() override { view.setBounds (getLocalBounds()); }
    // JUCE offers a key to the focused component first and then to its parents while each returns
    // false. A key recorded here is therefore one the view declined, and returning true ends its
    // journey.
    bool keyPressed (const juce::KeyPress& key) override
    {
        received.add (key);
        return true;
    }

    juce::Array<juce::KeyPress> received;

private:
    juce::Component& view;
};

class GraphViewInputWindowTest : public RealWindowTest
{
protected:
    void SetUp() override
    {
        RealWindowTest::SetUp();
        // A skip or fatal failure in the base SetUp only returns from that function, so it has to
        // be tested here before going on. The view then stays null, which TearDown's reset
        // accepts.
        if (IsSkipped() || HasFatalFailure())
            return;
        src = addNode (graph, { audioOut ("Audio out") }, "Source");
        dst = addNode (graph, { audioIn ("Audio in") }, "Sink");
        // The rebuild below reads these records, keyed by node id, so they must be filled in
        // before it runs.
        records[src->id] = makeNodeRecord (src, 40, 60);
        records[dst->id] = makeNodeRecord (dst, 320, 80);
        view = std::make_unique<ui::GraphViewComponent> (&graph);
        view->setFrontPanelViewMode (EditorViewMode::editGraph);
        view->clearViewContents();
        view->rebuildNodeComponents (records);
        view->resetViewTransform();
    }

    // The view goes while the graph and the records it was built from still exist.
    void TearDown() override { view.reset(); }

    ui::PinComponent* pin (const TestNode& node, Uuid id) const { return view->findPinComponent (node.id, id); }

    Graph graph;
    ns::NodeDescriptorMap records;
    std::shared_ptr<TestNode> src, dst;
    std::unique_ptr<ui::GraphViewComponent> view;
};

TEST_F (GraphViewInputWindowTest, UnusedKeysReachTheParentWhileTheViewHasFocus)
{
    KeyRecordingParent parent (*view);
    TestWindow window (parent, { 60, 60, 640, 360 });
    // Keyboard focus can only be taken by a component that is on screen, so both states are waited
    // for in this order.
    ASSERT_TRUE (pumpUntil ([&] { return view->isShowing(); }));
    view->grabKeyboardFocus();
    ASSERT_TRUE (pumpUntil ([&] { return view->hasKeyboardFocus (false); }));

    // Undo and redo with no step to take are the host's: its own shortcuts must still work.
    bool undoable = false;
    // Both hooks raise the same counter, so a zero later on shows that neither undo nor redo ran.
    int undos = 0;
    view->hooks.undoHook = [&] { ++undos; };
    view->hooks.redoHook = [&] { ++undos; };
    // The hook reads the variable by reference, so setting undoable further down changes its
    // answer without installing it again.
    view->hooks.canUndoHook = [&] { return undoable; };
    view->hooks.canRedoHook = [&] { return false; };

    for (const auto* key : { "space", "q", "Delete", "ctrl+z", "ctrl+y", "ctrl+shift+z" })
    {
        // The mode is set before each key, so that a change made by one key cannot carry over to
        // the next.
        view->setFrontPanelViewMode (EditorViewMode::operate);
        const auto before = parent.received.size();
        ASSERT_TRUE (xdo::key (key));
        EXPECT_TRUE (pumpUntil ([&] { return parent.received.size() > before; }, 3000)) << key << " reaches the parent";
    }
    EXPECT_EQ (parent.received.getFirst().getKeyCode(), juce::KeyPress::spaceKey);

    // A key the view acts on stays with it.
    const auto before = parent.received.size();
    ASSERT_TRUE (xdo::key ("ctrl+a"));
    // That a key does not arrive cannot be polled for, so the test gives it a fixed time and then
    // compares the counts.
    pumpFor (300);
    EXPECT_EQ (parent.received.size(), before);
    EXPECT_EQ (view->getSelectedNodeComponents().size(), 2u);
    EXPECT_EQ (undos, 0);

    // The same shortcut that reached the parent in the loop must now be consumed, as there is a
    // step to undo.
    undoable = true;
    ASSERT_TRUE (xdo::key ("ctrl+z"));
    EXPECT_TRUE (pumpUntil ([&] { return undos == 1; }, 3000));
    // The hook may run before the key would be passed on, so a little more time is allowed for a
    // wrongly forwarded key.
    pumpFor (200);
    EXPECT_EQ (parent.received.size(), before) << "an undo the view acts on stays with it";
}

TEST_F (GraphViewInputWindowTest, HoveredPinShowsItsCardAndLeavingHidesIt)
{
    TestWindow window (*view, { 60, 60, 640, 360 });
    ASSERT_TRUE (pumpUntil ([&] { return view->isShowing(); }));
    auto* out = pin (*src, src->outputPin (0));
    // The pointer is parked near the far corner first, so that the move to the pin really enters
    // it wherever the pointer was before.
    ASSERT_TRUE (xdo::moveTo (*view, { 600, 330 }));
    pumpFor (150);

    ASSERT_TRUE (xdo::moveTo (*out, out->getPinCentre().roundToInt()));
    ASSERT_TRUE (pumpUntil ([&] { return view->getPinTooltip()->isVisible(); }, 3000));
    EXPECT_EQ (view->getHoveredPin(), out);
    EXPECT_EQ (view->getPinTooltip()->getText(), "Audio out (Audio output)");
    const auto card = view->getPinTooltip()->getBoundsInParent();
    // The pin's centre is in the pin's own coordinates and the card's bounds are in its parent's,
    // so the centre is converted to the view's before comparing. A centre at (100, 90) puts the
    // card's top left corner at (114, 106).
    const auto centre = view->getLocalPoint (out, out->getPinCentre()).roundToInt();
    EXPECT_EQ (card.getPosition(), centre + juce::Point<int> (14, 16));

    const auto image = window.snapshot();
    EXPECT_TRUE (saveSnapshot (image, "graph-view-pin-tooltip").existsAsFile());
    // The card's body is lighter than the black background around it.
    const auto body = probePixel (image, card.getCentreX(), card.getBottom() - 4);
    EXPECT_GT (body.getBrightness(), 0.05f);

    ASSERT_TRUE (xdo::moveTo (*view, { 600, 330 }));
    EXPECT_TRUE (pumpUntil ([&] { return ! view->getPinTooltip()->isVisible(); }, 3000));
}

TEST_F (GraphViewInputWindowTest, PointerDraggedFromOutputToInputAsksForOneCable)
{
    TestWindow window (*view, { 60, 60, 640, 360 });
    ASSERT_TRUE (pumpUntil ([&] { return view->isShowing(); }));
    std::vector<std::pair<Uuid, Uuid>> connected;
    // The replacement only notes the pair and reports success, so the graph gains no edge and the
    // test counts requests alone.
    view->connectPins = [&] (ui::PinComponent* output, ui::PinComponent* input)
    {
        connected.emplace_back (output->getPin().id, input->getPin().id);
        return true;
    };
    auto* out = pin (*src, src->outputPin (0));
    auto* in = pin (*dst, dst->inputPin (0));

    ASSERT_TRUE (xdo::moveTo (*out, out->getPinCentre().roundToInt()));
    pumpFor (100);
    ASSERT_TRUE (xdo::press());
    pumpFor (100);
    const auto target = in->getPinCentre().roundToInt();
    // The pointer stops 20 px left of and 4 px below the pin's centre before the final step, so
    // the drag is made of more than one move with the button held.
    ASSERT_TRUE (xdo::moveTo (*in, target + juce::Point<int> (-20, 4)));
    pumpFor (100);
    ASSERT_TRUE (xdo::moveTo (*in, target));
    // The highlight and the drawn cable have to be checked before the release, which takes both
    // away.
    EXPECT_TRUE (pumpUntil ([&] { return in->isHighlighted(); }, 3000)) << "the input is a drop target";
    EXPECT_TRUE (view->isCableDragShown());
    ASSERT_TRUE (xdo::release());
    EXPECT_TRUE (pumpUntil ([&] { return ! connected.empty(); }, 3000));
    ASSERT_EQ (connected.size(), 1u);
    EXPECT_EQ (connected.front(), std::make_pair (src->outputPin (0), dst->inputPin (0)));
    EXPECT_FALSE (in->isHighlighted());
    EXPECT_FALSE (view->isCableDragShown());
}

} // namespace
} // namespace nimbrel::test
