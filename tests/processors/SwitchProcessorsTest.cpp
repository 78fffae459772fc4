/*
 * Drives the input and output switches sample by sample and checks how a change of "select"
 * becomes a crossfade. Most tests follow one path: make a module in a graph, size its pin group,
 * prepare the pins, clear the buffers so that no fade is running, then change "select" and step.
 * The order matters, since clearing snaps to the selection while stepping or preparing fades
 * towards it. The later tests clone modules in mid-fade, change the selection from another thread,
 * and compare whole spans with single steps bit for bit.
 */
#include "MixerSwitchDriving.h"

#include "processors/utility/SwitchProcessors.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <thread>
#include <utility>
#include <vector>

namespace
{
using namespace nimbrel::test::driving;
using namespace Quorvane::Nimbrel::Processors;

// The share of input 0 in an InputSwitch's output when input 0 carries 1 and input 1 carries 0.
constexpr float fadeWeight (int remaining, int length)
{
    // Both counts are converted before dividing, since an integer division would give 0 for every
    // unfinished fade. The length must not be zero. Many tests compare the result exactly, so they
    // rely on the switch arriving at the same float as this quotient.
    return static_cast<float> (remaining) / static_cast<float> (length);
}

// Moves a fade forward without looking at the output. A count of 0 leaves the module untouched.
void runSamples (NodeProcessor& module, const std::vector<float>& inputs, int count)
{
    for (int i = 0; i < count; ++i)
        step (module, inputs);
}

// Returns a switch at rest on input 0. The group is resized before the pins are prepared so that
// the new pins are prepared too, and clearing comes last so that a test's first change of "select"
// starts from a settled state.
std::shared_ptr<InputSwitchProcessor> makeInputSwitch (Graph& graph, int pins)
{
    auto module = makeModule<InputSwitchProcessor> (graph);
    module->resizePinGroup ("inputs", pins);
    preparePins (*module);
    module->clearBuffers();
    return module;
}

//==============================================================================
TEST (Switches, DeclareTheirIdentityPinsAndSelect)
{
    // Filled by position in the table below, so the order of the fields matters: four strings, two
    // pin counts, then the limits for the input and the output side.
    struct Expected
    {
        std::string typeName, displayName, groupName, label;
        std::size_t audioInputs, audioOutputs;
        std::int32_t inputsMin, inputsMax, outputsMin, outputsMax;
    };

    Graph graph;
    // The two rows mirror each other: the switched side may have 2 to 1024 pins, while the other
    // side is fixed at exactly one.
    const std::vector<std::pair<std::shared_ptr<AudioSwitchBase>, Expected>> cases = {
        { makeModule<InputSwitchProcessor> (graph), { "InputSwitchProcessor", "InputSwitch", "inputs", "in", 2, 1, 2, 1024, 1, 1 } },
        { makeModule<OutputSwitchProcessor> (graph), { "OutputSwitchProcessor", "OutputSwitch", "outputs", "out", 1, 2, 1, 1, 2, 1024 } },
    };

    for (const auto& [module, expected] : cases)
    {
        SCOPED_TRACE (expected.typeName);
        EXPECT_EQ (module->typeName(), expected.typeName);
        EXPECT_EQ (module->displayName(), expected.displayName);
        EXPECT_EQ (module->nodeFlags(), 0u);
        // Both switches have a "select" group on the input side, because the parameter has a pin
        // of its own there, even when it is the outputs that are switched.
        EXPECT_EQ (groupNames (*module, PinSide::input), (std::vector<std::string> { "inputs", "select" }));
        EXPECT_EQ (groupNames (*module, PinSide::output), std::vector<std::string> { "outputs" });
        EXPECT_EQ (pinIdsOfKind (module->inputs, PinKind::audio).size(), expected.audioInputs);
        EXPECT_EQ (pinIdsOfKind (module->outputs, PinKind::audio).size(), expected.audioOutputs);

        EXPECT_EQ (module->inputGroups.at (module->inputsGroup).minPins, expected.inputsMin);
        EXPECT_EQ (module->inputGroups.at (module->inputsGroup).maxPins, expected.inputsMax);
        EXPECT_EQ (module->outputGroups.at (module->outputsGroup).minPins, expected.outputsMin);
        EXPECT_EQ (module->outputGroups.at (module->outputsGroup).maxPins, expected.outputsMax);

        const auto& group = module->variableGroups.at (expected.groupName);
        EXPECT_EQ (module->variableGroupName(), expected.groupName);
        EXPECT_EQ (group.instancePrefix, expected.label);
        EXPECT_EQ (group.minimum, 2);
        EXPECT_EQ (group.maximum, 1024);
        EXPECT_TRUE (group.userResizable);
        ASSERT_EQ (group.entries.size(), 2u);

        // The group's entries keep input and output pins apart, so the pin ids must be looked up
        // on the side that this switch varies.
        const bool inputSide = expected.groupName == "inputs";
        for (std::size_t i = 0; i < 2; ++i)
        {
            const auto& pins = inputSide ? group.entries[i].inputPins : group.entries[i].outputPins;
            const auto& sidePins = inputSide ? module->inputs : module->outputs;
            // Pin labels count from 1 while entries count from 0: entry 0 of the input switch is
            // "in1".
            EXPECT_EQ (sidePins.at (pins.at ("audio")).displayName, expected.label + std::to_string (i + 1));
        }

        // "select" is re-ranged to the pin count at once.
        const auto* select = module->findParameter ("select");
        ASSERT_NE (select, nullptr);
        // The same object is expected, not an equal one, so a change made through either pointer
        // is seen through the other.
        EXPECT_EQ (select, module->selectParameter);
        EXPECT_EQ (module->parameterOrder, std::vector<std::string> { "select" });
        EXPECT_EQ (select->type, ParameterType::integerValue);
        EXPECT_EQ (select->displayName, "select");
        EXPECT_EQ (select->intMinimum, 0);
        EXPECT_EQ (select->intMaximum, 1);
        // The range is held both as integers and as floats, and both must follow the pin count;
        // two pins give 0 to 1.
        EXPECT_EQ (select->maximum, 1.0f);
        EXPECT_EQ (select->intValue, 0);
        EXPECT_EQ (groupOfPin (*module, PinSide::input, select->pinId).name, "select");
    }
}

TEST (Switches, FadeLastsTwentyMillisecondsOfSamples)
{
    // Twenty milliseconds is rate * 0.02, so 44100 Hz gives 882 samples. Zero, negative, NaN and
    // infinite rates must all give 0 and not reach a conversion to an unsigned count.
    struct Case { float sampleRateHz; std::uint64_t samples; };
    const Case cases[] = {
        { 44100.0f, 882 },
        { 48000.0f, 960 },
        { 96000.0f, 1920 },
        { 22050.0f, 441 },
        { 0.0f, 0 },
        { -48000.0f, 0 },
        { std::numeric_limits<float>::quiet_NaN(), 0 },
        { std::numeric_limits<float>::infinity(), 0 },
    };

    // The rate is added to the message because four rows expect the same count of 0.
    for (const auto& c : cases)
        EXPECT_EQ (AudioSwitchBase::fadeSamplesFor (c.sampleRateHz), c.samples) << c.sampleRateHz;
}

//==============================================================================
TEST (InputSwitch, FadesLinearlyToTheNewSelection)
{
    // This length is what can be heard, not what fadeSamplesFor returns: at 0 Hz that function
    // gives 0, yet the switch still plays one sample of the old input before it changes over.
    struct Case { float sampleRateHz; int length; };

    for (const auto& c : { Case { 44100.0f, 882 }, Case { 48000.0f, 960 }, Case { 0.0f, 1 } })
    {
        SCOPED_TRACE (c.sampleRateHz);
        Graph graph;
        // The rate is set before the module is made, because the helper prepares the pins and the
        // fade length follows the rate known at that time.
        graph.sampleRate = c.sampleRateHz;
        auto module = makeInputSwitch (graph, 2);

        setParameter (*module, "select", 1.0f);

        // Sample k of the fade carries input 0 at (length - k + 1) / length.
        for (int k = 1; k <= c.length; ++k)
            ASSERT_EQ (stepAndRead (*module, { 1.0f, 0.0f }), fadeWeight (c.length - k + 1, c.length)) << "sample " << k;

        // The sample after the fade holds input 1 alone. The next line feeds other values to show
        // that input 0 has no share left.
        EXPECT_EQ (stepAndRead (*module, { 1.0f, 0.0f }), 0.0f);
        EXPECT_EQ (stepAndRead (*module, { 0.25f, -0.5f }), -0.5f);
    }
}

TEST (InputSwitch, FadeSamplesHaveTheirFigures)
{
    struct Case { int sample; float expected; };
    // Neither input is zero, so an error in either weight shows. Sample 2 comes to about 0.5991:
    // 0.6 * 881/882 less 0.2 / 882.
    const float in0 = 0.6f, in1 = -0.2f;
    const Case cases[] = {
        { 1, in0 },
        { 2, (1.0f - 881.0f / 882.0f) * in1 + (881.0f / 882.0f) * in0 },
        { 882, (1.0f - 1.0f / 882.0f) * in1 + (1.0f / 882.0f) * in0 },
        { 883, in1 },
        { 1500, in1 },
    };

    Graph graph;
    auto module = makeInputSwitch (graph, 2);
    setParameter (*module, "select", 1.0f);

    // Carries on from case to case, so the sample numbers in the table must rise. A repeated
    // number would skip the loop below and compare the initial 0.
    int sample = 0;
    for (const auto& c : cases)
    {
        float output = 0.0f;
        while (sample < c.sample)
        {
            output = stepAndRead (*module, { in0, in1 });
            ++sample;
        }
        EXPECT_FLOAT_EQ (output, c.expected) << "sample " << c.sample;
    }
}

TEST (InputSwitch, ANewSelectionDuringAFadeStartsFromTheFadesDestination)
{
    Graph graph;
    auto module = makeInputSwitch (graph, 3);
    // The values lie a factor of ten apart, so the output tells which inputs are in the blend.
    const std::vector<float> inputs { 1.0f, 10.0f, 100.0f };

    setParameter (*module, "select", 1.0f);
    // At the 300th sample input 0 still has a weight of 583/882 and the output is about 4.05. The
    // new fade doesn't continue from that blend but begins at the 10 of input 1.
    runSamples (*module, inputs, 300);
    setParameter (*module, "select", 2.0f);

    // The unfinished fade is cut short: input 1 is the new source, at full weight.
    EXPECT_EQ (stepAndRead (*module, inputs), 10.0f);
    // One sample of the new fade has been read and these 880 follow, so the next one is the 882nd
    // and last, with 1/882 of input 1 left.
    runSamples (*module, inputs, 880);
    EXPECT_FLOAT_EQ (stepAndRead (*module, inputs), 10.0f / 882.0f + 100.0f * (881.0f / 882.0f));
    EXPECT_EQ (stepAndRead (*module, inputs), 100.0f);
}

// Selecting the input that is being faded out turns the fade round, so the selected input is
// the one that ends up audible, however far the fade had got.
TEST (InputSwitch, ReselectingTheOriginalInputDuringAFadeEndsOnIt)
{
    // Covers a reselection before any sample, just after the start, midway, and one sample before
    // the fade would have ended.
    for (const int samplesBeforeReselect : { 0, 1, 300, 881 })
    {
        SCOPED_TRACE (samplesBeforeReselect);
        Graph graph;
        auto module = makeInputSwitch (graph, 2);

        setParameter (*module, "select", 1.0f);
        // Input 0 is at full level before the first step, so this is also the right starting value
        // when no sample runs before the reselection.
        float previous = 1.0f;
        for (int i = 0; i < samplesBeforeReselect; ++i)
            previous = stepAndRead (*module, { 1.0f, 0.0f });

        setParameter (*module, "select", 0.0f);

        // Back to input 0 over as many samples as the fade had run, without a jump.
        for (int i = 0; i < samplesBeforeReselect; ++i)
        {
            const auto output = stepAndRead (*module, { 1.0f, 0.0f });
            // One step of the fade is 1/882, so a larger difference would be a jump. The small
            // addition allows for rounding.
            ASSERT_LE (std::abs (output - previous), 1.0f / 882.0f + 1.0e-6f) << "sample " << i;
            ASSERT_LT (output, 1.0f);
            previous = output;
        }

        // Runs for longer than a full fade of 882 samples, so a leftover fade back to input 1
        // would be caught.
        for (int i = 0; i < 1000; ++i)
            ASSERT_EQ (stepAndRead (*module, { 1.0f, 0.0f }), 1.0f) << "sample " << i;
    }
}

TEST (InputSwitch, SelectionsBetweenTwoSamplesCountOnlyByTheLastOne)
{
    Graph graph;
    auto module = makeInputSwitch (graph, 3);

    setParameter (*module, "select", 1.0f);
    runSamples (*module, { 1.0f, 0.0f, 0.0f }, 100);

    // Away and back to the pin being faded in: the running fade goes on untouched.
    setParameter (*module, "select", 2.0f);
    setParameter (*module, "select", 1.0f);
    // This is sample 101 of the fade, with 882 - 101 + 1 = 782 parts left. A restart would give 1
    // here.
    EXPECT_EQ (stepAndRead (*module, { 1.0f, 0.0f, 0.0f }), fadeWeight (782, 882));

    // Selecting the pin already being faded in changes nothing either.
    setParameter (*module, "select", 1.0f);
    EXPECT_EQ (stepAndRead (*module, { 1.0f, 0.0f, 0.0f }), fadeWeight (781, 882));
}

TEST (InputSwitch, SelectionsNamingNoInputAreIgnored)
{
    Graph graph;
    auto module = makeInputSwitch (graph, 2);
    auto* select = module->selectParameter;

    // With two inputs only 0 and 1 are valid, so 2 is the first value past the end. 3.0e9 doesn't
    // fit a 32-bit signed integer and NaN has no integer value, so the range has to be checked
    // before any conversion.
    for (const float bypassingTheRange : { -1.0f, 2.0f, 7.0f, 3.0e9f, std::numeric_limits<float>::quiet_NaN() })
    {
        SCOPED_TRACE (bypassingTheRange);
        // The value is written directly and dispatched by hand, so that it reaches the switch just
        // as it stands.
        select->value = bypassingTheRange;
        module->dispatchParameterChange (select, ChangeOrigin::controlSource);
        EXPECT_EQ (stepAndRead (*module, { 1.0f, 0.0f }), 1.0f) << "no fade starts";
    }
}

TEST (InputSwitch, ResetSnapsToTheSelectionWithoutAFade)
{
    Graph graph;
    auto module = makeInputSwitch (graph, 2);

    setParameter (*module, "select", 1.0f);
    runSamples (*module, { 1.0f, 0.0f }, 10);

    // Ten samples into the fade input 0 would still weigh 872/882; the 0 read next shows that
    // clearing dropped the rest of it.
    module->clearBuffers();
    EXPECT_EQ (stepAndRead (*module, { 1.0f, 0.0f }), 0.0f);

    // The selection made just before a reset is the one snapped to.
    setParameter (*module, "select", 0.0f);
    // No step lies between the selection and the clearing, so clearing itself must take up a
    // selection that is still waiting.
    module->clearBuffers();
    EXPECT_EQ (stepAndRead (*module, { 1.0f, 0.0f }), 1.0f);
}

TEST (InputSwitch, PlanRebuildStartsAFadeTowardASelectionMadeMeanwhile)
{
    Graph graph;
    auto module = makeInputSwitch (graph, 2);

    // Chosen while no plan runs the module: the next plan build starts the fade.
    setParameter (*module, "select", 1.0f);
    // Prepares without clearing, which is the difference from the reset test: the selection is
    // faded in and not snapped to.
    preparePins (*module);
    EXPECT_EQ (stepAndRead (*module, { 1.0f, 0.0f }), 1.0f);
    EXPECT_EQ (stepAndRead (*module, { 1.0f, 0.0f }), fadeWeight (881, 882));

    // A rebuild during the fade, even at another rate, leaves the running fade's length alone.
    runSamples (*module, { 1.0f, 0.0f }, 98);
    graph.sampleRate = 0.0f;
    preparePins (*module);
    EXPECT_EQ (stepAndRead (*module, { 1.0f, 0.0f }), fadeWeight (782, 882));

    // The next fade follows the new rate.
    runSamples (*module, { 1.0f, 0.0f }, 900);
    setParameter (*module, "select", 0.0f);
    // A rate of 0 gives a fade of one sample: this one still carries input 1 alone and the next
    // one input 0.
    EXPECT_EQ (stepAndRead (*module, { 1.0f, 0.0f }), 0.0f);
    EXPECT_EQ (stepAndRead (*module, { 1.0f, 0.0f }), 1.0f);
}

TEST (InputSwitch, ShrinkingReRangesSelectAndReadsRemovedInputsAsTheLast)
{
    Graph graph;
    auto module = makeInputSwitch (graph, 4);
    EXPECT_EQ (module->selectParameter->intMaximum, 3);

    setParameter (*module, "select", 3.0f);
    module->clearBuffers();
    EXPECT_EQ (stepAndRead (*module, { 1.0f, 2.0f, 3.0f, 4.0f }), 4.0f);

    int pinsChanged = 0;
    module->pinsChangedCallback = [&] { ++pinsChanged; };
    module->resizePinGroup ("inputs", 2);

    EXPECT_EQ (pinsChanged, 1);
    // The old selection 3 no longer exists and is brought down to the new last index, 1. The
    // integer and the float value must both follow.
    EXPECT_EQ (module->selectParameter->intValue, 1);
    EXPECT_EQ (module->selectParameter->value, 1.0f);
    EXPECT_EQ (module->selectParameter->intMaximum, 1);
    EXPECT_EQ (module->selectParameter->maximum, 1.0f);

    // Until the next reset the removed input 3 is faded out; it reads as input 1, the last.
    preparePins (*module);
    // Both ends of the fade read 2, so every blend must come to 2 whatever the weights. The
    // comparison allows for rounding, since the two shares are added.
    for (int i = 0; i < 1000; ++i)
        ASSERT_FLOAT_EQ (stepAndRead (*module, { 1.0f, 2.0f }), 2.0f) << "sample " << i;

    module->resizePinGroup ("inputs", 6);
    EXPECT_EQ (module->selectParameter->intMaximum, 5);
    // Growing widens the range only; the selection stays where shrinking had put it and doesn't
    // return to 3.
    EXPECT_EQ (module->selectParameter->intValue, 1);

    // Another group's name is not the switch's business.
    module->onStructuralParameterChanged ("select");
    // The count stands at 2 from the two resizes, so the call with "select" added nothing.
    EXPECT_EQ (pinsChanged, 2);
}

//==============================================================================
TEST (OutputSwitch, SendsTheInputToTheSelectedOutputOnly)
{
    Graph graph;
    auto module = makeModule<OutputSwitchProcessor> (graph);
    module->resizePinGroup ("outputs", 3);
    preparePins (*module);

    setParameter (*module, "select", 2.0f);
    // Clearing after the selection snaps to output 2, so the very first step can be checked
    // without a fade.
    module->clearBuffers();

    step (*module, { 0.8f });
    EXPECT_EQ (readOutputs (*module, 3), (std::vector<float> { 0.0f, 0.0f, 0.8f }));
}

TEST (OutputSwitch, FadesFromTheOldOutputToTheNewOne)
{
    Graph graph;
    auto module = makeModule<OutputSwitchProcessor> (graph);
    module->resizePinGroup ("outputs", 3);
    preparePins (*module);
    module->clearBuffers();

    setParameter (*module, "select", 1.0f);

    // The input is 1, so each output reads as its own weight. The two weights of a fade add up to
    // 1, and output 2, which takes no part, must stay at 0.
    struct Case { int sample; std::vector<float> outputs; };
    const Case cases[] = {
        { 1, { 1.0f, 0.0f, 0.0f } },
        { 2, { 881.0f / 882.0f, 1.0f - 881.0f / 882.0f, 0.0f } },
        { 882, { 1.0f / 882.0f, 1.0f - 1.0f / 882.0f, 0.0f } },
        { 883, { 0.0f, 1.0f, 0.0f } },
    };

    int sample = 0;
    for (const auto& c : cases)
    {
        while (sample < c.sample)
        {
            step (*module, { 1.0f });
            ++sample;
        }

        const auto outputs = readOutputs (*module, 3);
        for (std::size_t k = 0; k < 3; ++k)
            EXPECT_FLOAT_EQ (outputs[k], c.outputs[k]) << "sample " << c.sample << " output " << k;
    }
}

TEST (OutputSwitch, RemovedOutputsWriteToTheLastAndNothingIsLost)
{
    Graph graph;
    auto module = makeModule<OutputSwitchProcessor> (graph);
    module->resizePinGroup ("outputs", 4);
    preparePins (*module);
    setParameter (*module, "select", 3.0f);
    module->clearBuffers();

    // Only outputs 0 and 1 remain, while the switch was resting on output 3. Both the old and the
    // new destination now come down to output 1.
    module->resizePinGroup ("outputs", 2);
    preparePins (*module);

    // Both ends of the fade name output 1 now: it carries the whole input every sample.
    for (int i = 0; i < 900; ++i)
    {
        // The two shares of the fade have to be added on the same pin. If one overwrote the other,
        // the output would fall below 0.5 during the fade.
        step (*module, { 0.5f });
        ASSERT_EQ (module->readAudioOutput (0), 0.0f);
        ASSERT_FLOAT_EQ (module->readAudioOutput (1), 0.5f) << "sample " << i;
    }
}

//==============================================================================
TEST (Switches, CloneKeepsPinCountAndSelectionAndStartsWithoutAFade)
{
    Graph graph;

    auto inputSwitch = makeModule<InputSwitchProcessor> (graph);
    inputSwitch->resizePinGroup ("inputs", 5);
    auto outputSwitch = makeModule<OutputSwitchProcessor> (graph);
    outputSwitch->resizePinGroup ("outputs", 5);

    for (const std::shared_ptr<AudioSwitchBase>& source : { std::shared_ptr<AudioSwitchBase> (inputSwitch),
                                                            std::shared_ptr<AudioSwitchBase> (outputSwitch) })
    {
        SCOPED_TRACE (source->typeName());
        // The source must belong to the graph before it is cloned, as the copy is expected to have
        // the same owner and to raise an event there.
        graph.addNode (source);
        preparePins (*source);
        setParameter (*source, "select", 3.0f);
        step (*source, { 1.0f, 2.0f, 3.0f, 4.0f, 5.0f });   // the source is mid-fade
        source->muted = true;

        GraphEventRecorder recorder;
        graph.addListener (&recorder);
        auto copy = std::dynamic_pointer_cast<AudioSwitchBase> (source->clone());
        // The recorder is a local of this pass, so it is taken off the graph before it goes out of
        // scope.
        graph.removeListener (&recorder);

        ASSERT_NE (copy, nullptr);
        EXPECT_EQ (copy->typeName(), source->typeName());
        EXPECT_EQ (copy->ownerGraph, &graph);
        EXPECT_FALSE (copy->id.is_nil());
        EXPECT_NE (copy->id, source->id);
        EXPECT_NE (copy->name, source->name);
        EXPECT_TRUE (copy->muted);
        EXPECT_TRUE (recorder.saw (GraphEventKind::nodeStateChanged));
        EXPECT_EQ (copy->variableGroupCount (copy->variableGroupName()), 5);
        EXPECT_EQ (copy->selectParameter->intValue, 3);
        EXPECT_EQ (copy->selectParameter->intMaximum, 4);

        // The copy needs pin ids of its own; shared ids would make the pins of the two modules
        // impossible to tell apart.
        for (const auto& [pinId, pin] : copy->outputs)
            EXPECT_FALSE (source->outputs.contains (pinId));

        preparePins (*copy);
        // Nothing has cleared the copy, yet its first sample must already be on pin 3. Had it
        // inherited the source's fade, the old pin would still carry nearly everything.
        step (*copy, { 1.0f, 2.0f, 3.0f, 4.0f, 5.0f });

        if (copy->typeName() == "InputSwitchProcessor")
            EXPECT_EQ (copy->readAudioOutput (0), 4.0f);
        else
            EXPECT_EQ (readOutputs (*copy, 5), (std::vector<float> { 0.0f, 0.0f, 0.0f, 1.0f, 0.0f }));
    }
}

//==============================================================================
// The audio thread runs the switch while the message thread keeps changing "select". Every
// output must stay a blend of two inputs (within 1..4), and once the changes stop the last
// selection must be the input that is heard.
TEST (InputSwitch, AudioThreadFollowsSelectionsMadeOnAnotherThread)
{
    Graph graph;
    auto module = makeInputSwitch (graph, 4);
    const std::vector<float> inputs { 1.0f, 2.0f, 3.0f, 4.0f };

    // Results pass between the threads through atomics, and the checks are made on the test's own
    // thread after the join.
    std::atomic<bool> running { true };
    std::atomic<int> stepsTaken { 0 }, outOfRange { 0 };
    std::atomic<float> lastOutput { 0.0f };

    std::thread audioThread ([&]
    {
        while (running.load())
        {
            const auto output = stepAndRead (*module, inputs);
            // Written as a negated range check so that NaN, which fails every comparison, is
            // counted as well.
            if (! (output >= 1.0f - 1.0e-5f && output <= 4.0f + 1.0e-5f))
                outOfRange.fetch_add (1);
            // Stored before the step is counted, so whoever has seen the count rise also finds the
            // output of that step or a later one.
            lastOutput.store (output);
            stepsTaken.fetch_add (1);
        }
    });

    // Each change waits for a few audio steps, so that changes land before, during and after
    // fades on the other thread.
    for (int change = 0; change < 600; ++change)
    {
        // Goes 0, 3, 2, 1 and round again, so each change names a different input from the one
        // before.
        setParameter (*module, "select", static_cast<float> ((change * 3) % 4));

        // Waits for 0 to 6 steps, far fewer than the 882 of a fade, so many selections arrive
        // while a fade is running.
        const auto resumeAt = stepsTaken.load() + change % 7;
        while (stepsTaken.load() < resumeAt)
            std::this_thread::yield();
    }

    setParameter (*module, "select", 2.0f);
    // Leaves room for a fade already under way and a complete new one, 1764 samples, plus ten to
    // spare.
    const auto settledAfter = stepsTaken.load() + 2 * 882 + 10;
    while (stepsTaken.load() < settledAfter)
        std::this_thread::yield();

    running = false;
    // The thread uses the module and the locals by reference, so it must have ended before they
    // are destroyed.
    audioThread.join();

    EXPECT_EQ (outOfRange.load(), 0);
    EXPECT_EQ (lastOutput.load(), 3.0f);
}

} // namespace

namespace
{
// Over spans both switches give the bits of per-sample steps, through fades that cross span
// boundaries, a new selection in mid-fade, and a reselection that turns a fade round.
TEST (SwitchSpans, GiveThePerSampleBits)
{
    Graph graph;
    graph.sampleRate = 4800.0f;   // fades of 96 samples: several spans each

    std::vector<std::vector<float>> signals (3);
    for (std::size_t pin = 0; pin < signals.size(); ++pin)
        for (int i = 0; i < 700; ++i)
            signals[pin].push_back (std::sin (0.05f * static_cast<float> (i) * static_cast<float> (pin + 1)) + static_cast<float> (pin));

    // Each pair is the earliest position and the value. A change is applied at the next span
    // start, so these land at 64, 156, 220, 227 and 532. With fades of 96 samples, the second and
    // third fall inside a running fade, and the fourth goes back to the pin that is just being
    // faded out.
    const std::vector<std::pair<int, float>> selections { { 10, 1.0f }, { 150, 2.0f }, { 190, 0.0f }, { 220, 2.0f }, { 500, 1.0f } };

    for (const bool inputSide : { true, false })
    {
        SCOPED_TRACE (inputSide ? "InputSwitch" : "OutputSwitch");
        std::shared_ptr<NodeProcessor> bySpan, bySample;
        for (auto* module : { &bySpan, &bySample })
        {
            if (inputSide)
                *module = makeInputSwitch (graph, 3);
            else
            {
                auto output = makeModule<OutputSwitchProcessor> (graph);
                output->resizePinGroup ("outputs", 3);
                preparePins (*output);
                output->clearBuffers();
                *module = output;
            }
        }

        const auto outputCount = inputSide ? 1u : 3u;
        int position = 0;
        std::size_t nextSelection = 0;
        while (position < 700)
        {
            // At most one change is made per span, so both modules take in every selection even
            // when two are already due.
            if (nextSelection < selections.size() && position >= selections[nextSelection].first)
            {
                for (auto* module : { bySpan.get(), bySample.get() })
                    setParameter (*module, "select", selections[nextSelection].second);
                ++nextSelection;
            }

            // Long and short spans alternate: 64, 7, 7, then 64 again from position 78. The last
            // one is cut to 5 samples to end at 700.
            const auto length = static_cast<std::uint32_t> (std::min (position % 3 == 0 ? 64 : 7, 700 - position));
            // The signals never exceed 3, so a 5 left in a buffer betrays a sample that the span
            // didn't write, including the zeros due on idle outputs.
            std::vector<std::vector<float>> outputs (outputCount, std::vector<float> (length, 5.0f));
            const float* inputs[] = { signals[0].data() + position, signals[1].data() + position, signals[2].data() + position };
            float* outputPointers[] = { outputs[0].data(), outputCount > 1 ? outputs[1].data() : nullptr,
                                        outputCount > 2 ? outputs[2].data() : nullptr };
            // The reference cast throws if the module doesn't offer this interface, so the test
            // can't go on with a wrong pointer. The output switch is told of one input only,
            // although three pointers are at hand.
            dynamic_cast<PlanStepTraits&> (*bySpan).processAudioSpan ({ inputs, inputSide ? 3u : 1u, outputPointers, outputCount, length });

            for (std::uint32_t s = 0; s < length; ++s)
            {
                const auto n = static_cast<std::size_t> (position) + s;
                if (inputSide)
                    step (*bySample, { signals[0][n], signals[1][n], signals[2][n] });
                else
                    step (*bySample, { signals[0][n] });

                // Comparing bits is stricter than comparing floats: 0 and -0 count as different,
                // and so does any difference in rounding between the two paths.
                for (std::uint32_t o = 0; o < outputCount; ++o)
                    ASSERT_EQ (std::bit_cast<std::uint32_t> (outputs[o][s]), std::bit_cast<std::uint32_t> (bySample->readAudioOutput (o)))
                        << "output " << o << ", sample " << n;
            }
            position += static_cast<int> (length);
        }
    }
}
} // namespace
