// MIDI learn across its two threads: the editor's polls race the audio thread's capture, and no
// capture may be consumed without being handed over.

#include "plugin/MidiLearn.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace nimbrel::test
{
namespace
{
namespace plugin = Quorvane::Nimbrel::Plugin;

TEST (MidiLearnThreads, APollRacingTheCaptureNeverLosesIt)
{
    constexpr int rounds = 5000;
    plugin::MidiLearn learn;
    juce::MidiBuffer midi;
    midi.addEvent (juce::MidiMessage::controllerEvent (3, 21, 64), 0);

    std::atomic<int> armedRound { 0 }, offeredRound { 0 };
    std::thread audio ([&]
    {
        for (int round = 1; round <= rounds; ++round)
        {
            while (armedRound.load() < round)
                std::this_thread::yield();
            learn.captureFrom (midi);
            offeredRound = round;
        }
    });

    int lost = 0, wrong = 0;
    for (int round = 1; round <= rounds; ++round)
    {
        learn.arm (0);
        armedRound = round;

        // The editor polls while the audio thread captures, and once more after it is done.
        plugin::MidiLearn::Capture capture;
        while (! capture.captured && offeredRound.load() < round)
            capture = learn.takeCapture (0, 0);
        if (! capture.captured)
            capture = learn.takeCapture (0, 0);

        if (! capture.captured)
            ++lost;
        else if (capture.kind != plugin::MidiLearn::controller || capture.number != 21)
            ++wrong;
    }

    audio.join();
    EXPECT_EQ (lost, 0) << "of " << rounds << " rounds";
    EXPECT_EQ (wrong, 0);
}

} // namespace
} // namespace nimbrel::test
