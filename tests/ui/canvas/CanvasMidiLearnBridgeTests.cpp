// The automation manager's MIDI learn joined to the view through the message thread: the frame's
// start and stop reach the view in order, the timer's poll hands a capture to the next frame once,
// and a capture made for a request the user has since left never binds another row.

#include "canvas/FakeGraphCanvasHost.h"
#include "engine/NodeNames.h"
#include "processors/ProcessorRegistry.h"
#include "ui/canvas/CanvasMidiLearnBridge.h"

#include <gtest/gtest.h>

#include <deque>
#include <functional>

namespace
{
namespace ui = Quorvane::Nimbrel::UI;
namespace lw = Quorvane::Loomwork;
namespace processors = Quorvane::Nimbrel::Processors;
using Quorvane::Nimbrel::Testing::FakeGraphCanvasHost;

class CanvasMidiLearnBridgeTest : public ::testing::Test
{
protected:
    CanvasMidiLearnBridgeTest()
    {
        // The message thread's queue, run when the test says so.
        bridge.setPoster ([this] (std::function<void()> call) { posted.push_back (std::move (call)); });
        session.post = [this] (std::function<void()> call) { posted.push_back (std::move (call)); };
        const auto callbacks = bridge.makeCallbacks();
        session.onStart = callbacks.start;
        session.onStop = callbacks.stop;
        session.onPoll = [poll = callbacks.poll]() -> std::optional<ui::MidiLearnMessage>
        {
            if (const auto message = poll())
                return ui::MidiLearnMessage { message->first, message->second };
            return std::nullopt;
        };
    }

    std::shared_ptr<lw::NodeProcessor> makeKnob (int channel, int controller)
    {
        auto made = processors::createProcessor ("MacroKnobProcessor", &graph);
        lw::initialiseNewNode (*made);
        graph.addNode (made);
        auto& knob = dynamic_cast<processors::HostAutomationSourceProcessor&> (*made);
        knob.setMidiBinding (0, channel, controller, 3);
        return made;
    }

    static ui::MidiBindingValues bindingOf (const std::shared_ptr<lw::NodeProcessor>& node)
    {
        return ui::shownMidiBinding (dynamic_cast<processors::HostAutomationSourceProcessor&> (*node));
    }

    // The message thread runs what was posted, then its timer ticks once.
    void runMessageThread()
    {
        while (! posted.empty())
        {
            auto call = std::move (posted.front());
            posted.pop_front();
            call();
        }
        bridge.pollOnMessageThread();
    }

    lw::Graph graph;
    FakeGraphCanvasHost host;
    ui::CanvasMidiLearnBridge bridge { host };
    ui::MidiLearnSession session;
    std::deque<std::function<void()>> posted;
};

TEST_F (CanvasMidiLearnBridgeTest, ALearnedControllerReachesTheRowThroughTheMessageThreadOnce)
{
    const auto knob = makeKnob (5, 9);
    session.toggle (knob);
    EXPECT_TRUE (host.midiLearnCalls.empty()) << "the frame only posts";

    runMessageThread();
    EXPECT_EQ (host.midiLearnCalls, (std::vector<std::string> { "begin 5" })) << "armed with the row's channel";
    EXPECT_TRUE (bridge.isArmedOnMessageThread());

    session.poll();   // nothing captured yet: the learn goes on
    EXPECT_TRUE (session.isLearning());

    host.midiLearnCapture = std::pair { 1, 74 };
    runMessageThread();
    EXPECT_FALSE (bridge.isArmedOnMessageThread()) << "a capture ends the arming";
    EXPECT_EQ (bindingOf (knob), (ui::MidiBindingValues { 0, 5, 9 })) << "nothing is bound before a frame takes it";
    session.poll();
    EXPECT_FALSE (session.isLearning());
    runMessageThread();   // the binding is stored there
    EXPECT_EQ (bindingOf (knob), (ui::MidiBindingValues { 1, 5, 74 }));

    // Once taken, it is gone; the view is not asked again until the next arming.
    const auto polls = host.midiLearnPolls;
    runMessageThread();
    EXPECT_EQ (host.midiLearnPolls, polls);
    EXPECT_FALSE (bridge.takeCapture().has_value());
    EXPECT_EQ (host.midiLearnCalls, (std::vector<std::string> { "begin 5" })) << "a completed capture is not cancelled";
}

TEST_F (CanvasMidiLearnBridgeTest, StopDisarmsAndACaptureOfALeftRequestBindsNothing)
{
    const auto first = makeKnob (0, 3);
    const auto second = makeKnob (2, 4);

    // Stop before anything arrives: the view is armed, then disarmed, in that order.
    session.toggle (first);
    session.toggle (first);
    runMessageThread();
    EXPECT_EQ (host.midiLearnCalls, (std::vector<std::string> { "begin 0", "cancel" }));
    EXPECT_FALSE (bridge.isArmedOnMessageThread());

    // Learn on the first row, armed; the user moves to the second row before the timer polls. The
    // view's capture belongs to the first arming: it waits until the second arming has reached the view.
    host.midiLearnCalls.clear();
    session.toggle (first);
    runMessageThread();
    session.toggle (second);
    host.midiLearnCapture = std::pair { 1, 100 };
    bridge.pollOnMessageThread();
    session.poll();
    EXPECT_TRUE (session.isLearning (second.get()));
    EXPECT_EQ (bindingOf (second).type, 0);

    runMessageThread();   // the switch reaches the view: cancel, then arm for the second row
    EXPECT_EQ (host.midiLearnCalls, (std::vector<std::string> { "begin 0", "cancel", "begin 2" }));
    session.poll();
    EXPECT_TRUE (session.isLearning (second.get()));
    EXPECT_EQ (bindingOf (second).type, 0);

    // The canvas closing disarms what it armed, once.
    bridge.disarm();
    bridge.disarm();
    EXPECT_EQ (host.midiLearnCalls.back(), "cancel");
    EXPECT_EQ (host.midiLearnCalls.size(), 4u);
    EXPECT_EQ (bindingOf (first).type, 0);
}

} // namespace
