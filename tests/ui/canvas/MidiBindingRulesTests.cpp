// The MIDI binding table's texts and the learn flow, on real macro knobs in a graph.

#include "ui/canvas/MidiBindingRules.h"

#include "engine/Graph.h"
#include "engine/NodeNames.h"
#include "processors/ProcessorRegistry.h"

#include <gtest/gtest.h>

#include <vector>

namespace
{
namespace ui = Quorvane::Nimbrel::UI;
namespace lw = Quorvane::Loomwork;
namespace processors = Quorvane::Nimbrel::Processors;

// Two macro knobs in one graph and a session whose callbacks only write to the rig's own members.
// A test drives the session directly, reads from events which callbacks ran and in what order, and
// decides with runPosted when the posted calls take effect.
struct LearnRig
{
    LearnRig()
    {
        // Going through the addresses of a and b fills both members with the same code. Each knob
        // is then held twice, by the graph and by the rig.
        for (auto* knob : { &a, &b })
        {
            auto made = processors::createProcessor ("MacroKnobProcessor", &graph);
            lw::initialiseNewNode (*made);
            graph.addNode (made);
            *knob = std::dynamic_pointer_cast<processors::HostAutomationSourceProcessor> (made);
        }

        session.onStart = [this] (int channel) { events.push_back ("start " + std::to_string (channel)); };
        session.onStop = [this] { events.push_back ("stop"); };
        // The exchange hands a message out once and leaves pending empty. A pending that is still
        // filled after a poll therefore shows that the session never asked for it.
        session.onPoll = [this] { return std::exchange (pending, std::nullopt); };
        session.post = [this] (std::function<void()> call) { posted.push_back (std::move (call)); };
    }

    // What the message thread does next: the calls the session posted, in order.
    void runPosted()
    {
        // The queue is swapped out before it runs, so a call that posts again adds to a fresh
        // vector instead of growing the one being looped over. Such a call waits for the next
        // runPosted.
        for (auto calls = std::exchange (posted, {}); auto& call : calls)
            call();
    }

    static ui::MidiBindingValues values (const processors::HostAutomationSourceProcessor& p)
    {
        return ui::shownMidiBinding (p);
    }

    lw::Graph graph;
    std::shared_ptr<processors::HostAutomationSourceProcessor> a, b;
    ui::MidiLearnSession session;
    std::vector<std::string> events;
    std::optional<ui::MidiLearnMessage> pending;
    std::vector<std::function<void()>> posted;
};

TEST (MidiBindingTexts, ModesInListedOrderUnknownIsOffAndOmni)
{
    std::vector<std::string> names;
    for (const auto type : ui::midiBindingModeOrder())
        names.emplace_back (ui::midiBindingModeName (type));
    EXPECT_EQ (names, (std::vector<std::string> { "Off", "CC", "High Res CC", "Pitch Bend", "Channel Pressure" }));

    // Besides a negative and a far value this takes 5, one past 4, the highest type used in these
    // tests.
    for (const auto odd : { -1, 5, 99 })
        EXPECT_EQ (ui::midiBindingModeName (odd), "Off") << odd;

    EXPECT_EQ (ui::midiChannelText (0), "Omni");
    EXPECT_EQ (ui::midiChannelText (16), "16");
}

TEST (MidiBindingTexts, LearnedMessagesKeepWhatTheyDoNotCarry)
{
    // The fields are type, channel and controller. Channel 5 and controller 40 appear in none of
    // the messages below, so finding them in a result proves they were kept and not taken from the
    // message.
    const ui::MidiBindingValues current { 4, 5, 40 };
    struct Case
    {
        ui::MidiLearnMessage message;
        std::optional<ui::MidiBindingValues> expected;
    };
    const Case cases[] = {
        { { 1, 20 }, ui::MidiBindingValues { 1, 5, 20 } },    // CC: its number, channel kept
        { { 1, 300 }, ui::MidiBindingValues { 1, 5, 127 } },  // clamped
        { { 2, 99 }, ui::MidiBindingValues { 2, 5, 40 } },    // pitch bend keeps the controller
        { { 3, 0 }, ui::MidiBindingValues { 3, 5, 40 } },     // pressure too
        { { 4, 7 }, std::nullopt },                           // learn never makes High Res CC
        { { 0, 7 }, std::nullopt },
    };
    for (const auto& c : cases)
        EXPECT_EQ (ui::midiBindingFromLearn (current, c.message), c.expected) << c.message.kind;
}

TEST (MidiLearnSession, LearnArmsWithTheStoredChannelAndACapturedControllerKeepsIt)
{
    LearnRig rig;
    ui::storeMidiBinding (*rig.a, { 0, 5, 12 });

    rig.session.toggle (rig.a);
    EXPECT_TRUE (rig.session.isLearning (rig.a.get()));
    EXPECT_FALSE (rig.session.isLearning (rig.b.get()));

    rig.session.poll();   // nothing captured yet: still learning
    EXPECT_TRUE (rig.session.isLearning());

    rig.pending = ui::MidiLearnMessage { 1, 74 };
    // The poll takes the capture and ends the learn at once, but it only posts the store. The knob
    // keeps { 0, 5, 12 } until runPosted, then gets type 1 and controller 74 while channel 5
    // stays.
    rig.session.poll();
    EXPECT_FALSE (rig.session.isLearning());
    EXPECT_EQ (rig.values (*rig.a), (ui::MidiBindingValues { 0, 5, 12 })) << "stored on the message thread";
    rig.runPosted();
    EXPECT_EQ (rig.values (*rig.a), (ui::MidiBindingValues { 1, 5, 74 }));
    EXPECT_EQ (rig.events, (std::vector<std::string> { "start 5" })) << "a capture ends without the stop callback";
}

TEST (MidiLearnSession, PitchBendKeepsTheControllerAndClearKeepsChannelAndController)
{
    LearnRig rig;
    ui::storeMidiBinding (*rig.a, { 1, 3, 33 });

    rig.session.toggle (rig.a);
    // The message's number 0 must not replace the stored controller 33, because a pitch bend
    // carries no controller.
    rig.pending = ui::MidiLearnMessage { 2, 0 };
    rig.session.poll();
    rig.runPosted();
    EXPECT_EQ (rig.values (*rig.a), (ui::MidiBindingValues { 2, 3, 33 }));

    rig.session.clear (rig.a);
    rig.runPosted();
    EXPECT_EQ (rig.values (*rig.a), (ui::MidiBindingValues { 0, 3, 33 }));

    // Choosing CC again brings the old controller back.
    auto again = rig.values (*rig.a);
    // Only the type changes here. Controller 33 returns because neither the pitch bend nor the
    // clear overwrote it.
    again.type = 1;
    ui::storeMidiBinding (*rig.a, again);
    EXPECT_EQ (rig.values (*rig.a), (ui::MidiBindingValues { 1, 3, 33 }));
}

TEST (MidiLearnSession, OneRowLearnsAtATimeAndEveryOtherExitStops)
{
    LearnRig rig;
    rig.session.toggle (rig.a);
    rig.session.toggle (rig.b);   // B takes over: A's learn is stopped first
    EXPECT_TRUE (rig.session.isLearning (rig.b.get()));
    EXPECT_FALSE (rig.session.isLearning (rig.a.get()));

    rig.session.toggle (rig.b);   // Stop
    EXPECT_FALSE (rig.session.isLearning());

    rig.session.toggle (rig.a);
    rig.session.clear (rig.a);    // Clear on the learning row stops it
    EXPECT_FALSE (rig.session.isLearning());

    rig.session.stop();           // idle: nothing to tell
    // The pairs come from A's learn cut short by B, B's learn ended by its second toggle, and A's
    // learn ended by clear. The last stop adds nothing. The 0 is the channel of a knob that was
    // never bound.
    EXPECT_EQ (rig.events, (std::vector<std::string> { "start 0", "stop", "start 0", "stop", "start 0", "stop" }));
}

TEST (MidiLearnSession, TargetGoneOrStrangeMessageEndsWithoutAChange)
{
    LearnRig rig;
    ui::storeMidiBinding (*rig.b, { 1, 2, 9 });

    rig.session.toggle (rig.b);
    // Kind 9 gives no binding, yet it is used up and ends the learn, so B keeps { 1, 2, 9 }.
    rig.pending = ui::MidiLearnMessage { 9, 1 };
    rig.session.poll();
    rig.runPosted();
    EXPECT_FALSE (rig.session.isLearning());
    EXPECT_EQ (rig.values (*rig.b), (ui::MidiBindingValues { 1, 2, 9 }));

    rig.session.toggle (rig.a);
    // The graph and the rig both own the knob, so both have to let go before it is destroyed and
    // the session's target is gone.
    rig.graph.removeNode (rig.a->id);
    rig.a.reset();
    rig.pending = ui::MidiLearnMessage { 1, 5 };
    rig.session.poll();
    EXPECT_FALSE (rig.session.isLearning());
    EXPECT_EQ (rig.events.back(), "stop");
    EXPECT_TRUE (rig.pending.has_value()) << "a learn whose control is gone does not take the capture";
}

TEST (MidiLearnSession, NoStartCallbackMeansNoLearn)
{
    LearnRig rig;
    rig.session.onStart = nullptr;
    rig.session.toggle (rig.a);
    EXPECT_FALSE (rig.session.isLearning());
    // The stop callback is still set, so an empty list also shows that no stop is reported for a
    // learn that never began.
    EXPECT_TRUE (rig.events.empty());
}

} // namespace
