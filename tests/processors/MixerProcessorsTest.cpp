/*
 * Checks the gain and pan laws, the mono, stereo and surround mixer modules, and the table type
 * that swaps whole sets of records under a reader. A typical test makes a module in a graph,
 * changes parameters through the dispatch that also updates the channel records, steps one sample
 * and compares records and outputs with worked figures. Resizing the "inputs" group rebuilds the
 * records but does not size the audio slots, so preparePins has to follow before new inputs can be
 * heard. Later tests rebuild while another thread mixes, and compare span processing with
 * per-sample steps bit for bit.
 */
#include "MixerSwitchDriving.h"

#include "processors/utility/MixerLevels.h"
#include "processors/utility/MixerProcessors.h"

#include <atomic>
#include <bit>
#include <cmath>
#include <set>
#include <thread>
#include <tuple>
#include <vector>

namespace
{
using namespace nimbrel::test::driving;
using namespace Quorvane::Nimbrel::Processors;

// 10^(-3 / 20), the linear gain of the -3 dB at which every new input starts.
constexpr float minus3DbGain = 0.70794576f;

std::vector<std::string> parameterKeysOf (const NodeProcessor& module)
{
    return module.parameterOrder;
}

//==============================================================================
TEST (MixerLevels, GainAndPanLawsGiveTheirFigures)
{
    struct GainCase { float gainDb, gain; };
    // The gain is 10^(dB / 20): -6 dB gives 10^-0.3 = 0.50118723, and -100 dB gives 10^-5.
    const GainCase gains[] = {
        { 0.0f, 1.0f },
        { -3.0f, minus3DbGain },
        { -6.0f, 0.50118723f },
        { -100.0f, 1.0e-5f },
    };

    for (const auto& c : gains)
    {
        SCOPED_TRACE (c.gainDb);
        EXPECT_FLOAT_EQ (decibelsToGain (c.gainDb), c.gain);
        // The way back starts from a rounded float, so it is held to a thousandth of a dB instead
        // of to the last bits.
        EXPECT_NEAR (gainToDecibels (c.gain), c.gainDb, 1.0e-3f);
    }

    struct PanCase { float pan, left, right; };
    // Pan -1 to 1 maps to an angle of 0 to 90 degrees, with the cosine going left and the sine
    // right, so the squares of the two shares add up to 1. Pan 0.5 is 67.5 degrees: 0.38268343 and
    // 0.92387953. At pan 1 the float nearest to pi / 2 lies slightly above it, which makes the
    // cosine -4.371139e-8 and not 0.
    const PanCase pans[] = {
        { -1.0f, 1.0f, 0.0f },
        { 0.0f, 0.70710677f, 0.70710677f },
        { 1.0f, -4.371139e-8f, 1.0f },
        { 0.5f, 0.38268343f, 0.92387953f },
    };

    for (const auto& c : pans)
    {
        SCOPED_TRACE (c.pan);
        const auto shares = constantPowerPan (c.pan);
        EXPECT_FLOAT_EQ (shares.left, c.left);
        EXPECT_FLOAT_EQ (shares.right, c.right);
    }
}

//==============================================================================
TEST (Mixers, DeclareTheirIdentityPinGroupsAndFirstEntry)
{
    struct Expected
    {
        std::string typeName, displayName;
        std::vector<std::string> inputGroups, outputGroups;
        std::size_t audioOutputs;
        std::vector<std::string> parameterKeys;
        // Runs parallel to parameterKeys: the entry at index k names the input pin group that
        // holds the pin of key k.
        std::vector<std::string> parameterPinGroups;   // per parameter key
    };

    // The modules keep a pointer to the graph, so it is declared first and destroyed after them.
    Graph graph;
    const std::vector<std::pair<std::shared_ptr<NodeProcessor>, Expected>> cases = {
        { makeModule<MixerProcessor> (graph),
          { "MixerProcessor", "Mixer", { "inputs", "gains" }, { "outputs" }, 1, { "inputs[1].gain" }, { "gains" } } },
        { makeModule<StereoMixerProcessor> (graph),
          { "StereoMixerProcessor", "StereoMixer", { "inputs", "channelControls" }, { "outputs" }, 2,
            { "inputs[1].gain", "inputs[1].pan" }, { "channelControls", "channelControls" } } },
        { makeModule<SurroundMixerProcessor> (graph),
          { "SurroundMixerProcessor", "SurroundMixer", { "inputs", "gains", "lrpans", "frpans" }, { "builtin" }, 4,
            { "inputs[1].gain", "inputs[1].lrpan", "inputs[1].frpan" }, { "gains", "lrpans", "frpans" } } },
    };

    for (const auto& [module, expected] : cases)
    {
        SCOPED_TRACE (expected.typeName);
        EXPECT_EQ (module->typeName(), expected.typeName);
        EXPECT_EQ (module->displayName(), expected.displayName);
        EXPECT_EQ (module->nodeFlags(), 0u);
        EXPECT_EQ (groupNames (*module, PinSide::input), expected.inputGroups);
        EXPECT_EQ (groupNames (*module, PinSide::output), expected.outputGroups);
        EXPECT_EQ (pinIdsOfKind (module->outputs, PinKind::audio).size(), expected.audioOutputs);
        EXPECT_EQ (parameterKeysOf (*module), expected.parameterKeys);

        const auto& group = module->variableGroups.at ("inputs");
        EXPECT_EQ (group.displayName, "Inputs");
        EXPECT_EQ (group.instancePrefix, "in");
        EXPECT_EQ (group.minimum, 1);
        EXPECT_EQ (group.maximum, 50);
        EXPECT_EQ (group.defaultCount, 1);
        EXPECT_TRUE (group.userResizable);
        // Fatal, because entries[0] is read straight after it.
        ASSERT_EQ (group.entries.size(), 1u);

        const auto audioPin = group.entries[0].inputPins.at ("audio");
        EXPECT_EQ (module->inputs.at (audioPin).displayName, "in1");
        EXPECT_EQ (groupOfPin (*module, PinSide::input, audioPin).name, "inputs");

        // The pin group must carry the same limits of 1 and 50 as the variable group checked
        // above; it is found as the first input group, which is "inputs" for all three mixers.
        const auto& inputsGroup = module->inputGroups.at (module->inputGroupOrder.front());
        EXPECT_EQ (inputsGroup.minPins, 1);
        EXPECT_EQ (inputsGroup.maxPins, 50);

        for (std::size_t k = 0; k < expected.parameterKeys.size(); ++k)
        {
            const auto* parameter = module->findParameter (expected.parameterKeys[k]);
            ASSERT_NE (parameter, nullptr);
            EXPECT_EQ (groupOfPin (*module, PinSide::input, parameter->pinId).name, expected.parameterPinGroups[k]);
        }

        // Needs no null check of its own: every expected key list begins with this key, and the
        // loop above has already asserted that each key is found.
        const auto* gain = module->findParameter ("inputs[1].gain");
        EXPECT_EQ (gain->displayName, "gain1");
        EXPECT_EQ (gain->unit, "dB");
        EXPECT_EQ (gain->lowerBound(), -100.0f);
        EXPECT_EQ (gain->upperBound(), 0.0f);
        EXPECT_EQ (gain->value, -3.0f);
    }
}

TEST (Mixers, NewMixerOutputsItsInputAtMinus3Db)
{
    Graph graph;
    auto mixer = makeModule<MixerProcessor> (graph);

    ASSERT_EQ (mixer->channelCount(), 1u);
    // The decibel value is compared exactly because it is stored as given, while the linear gain
    // is computed and gets the few units in the last place that EXPECT_FLOAT_EQ allows.
    EXPECT_EQ (mixer->channelAt (0)->gainDb.get(), -3.0f);
    EXPECT_FLOAT_EQ (mixer->channelAt (0)->gainLinear.get(), minus3DbGain);
    EXPECT_FLOAT_EQ (stepAndRead (*mixer, { 1.0f }), minus3DbGain);
    EXPECT_FLOAT_EQ (stepAndRead (*mixer, { -0.5f }), -0.5f * minus3DbGain);
}

TEST (Mixers, GainIsClampedAndFollowedByItsRecord)
{
    struct Case { float requestedDb, storedDb, gain; };
    // A request outside -100 to 0 dB is stored as the nearer limit, and the gain follows the
    // stored value: -120 becomes -100 dB and so 1e-5, and 6 becomes 0 dB and so 1.
    const Case cases[] = {
        { -120.0f, -100.0f, 1.0e-5f },
        { 6.0f, 0.0f, 1.0f },
        { 0.0f, 0.0f, 1.0f },
        { -6.0f, -6.0f, 0.50118723f },
        { -3.0f, -3.0f, minus3DbGain },
    };

    Graph graph;
    auto mixer = makeModule<MixerProcessor> (graph);

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.requestedDb);

        // Whoever makes the change, the parameter limit, the record and the output must end up the
        // same.
        for (const auto origin : { ChangeOrigin::userEdit, ChangeOrigin::hostAutomation, ChangeOrigin::controlSource })
        {
            setParameter (*mixer, "inputs[1].gain", c.requestedDb, origin);
            EXPECT_EQ (mixer->channelAt (0)->gainDb.get(), c.storedDb);
            EXPECT_FLOAT_EQ (mixer->channelAt (0)->gainLinear.get(), c.gain);
            EXPECT_FLOAT_EQ (stepAndRead (*mixer, { 1.0f }), c.gain);
        }
    }
}

TEST (Mixers, SumInputsInOrderOverTheCommonPrefixOfInputsAndRecords)
{
    Graph graph;
    auto mixer = makeModule<MixerProcessor> (graph);
    mixer->resizePinGroup ("inputs", 3);
    // makeModule sized the slots for one input only, so the two inputs added by the resize need
    // this before they can receive samples.
    preparePins (*mixer);

    setParameter (*mixer, "inputs[1].gain", 0.0f);
    setParameter (*mixer, "inputs[2].gain", -6.0f);
    // inputs[3] stays at -3 dB.

    const auto g2 = decibelsToGain (-6.0f);
    // 0.5 * 1 + 1 * 0.50118723 + 2 * 0.70794576 comes to about 2.41708. The expected sum adds its
    // terms in input order, as float rounding depends on that order.
    EXPECT_FLOAT_EQ (stepAndRead (*mixer, { 0.5f, 1.0f, 2.0f }), 0.5f + g2 + 2.0f * minus3DbGain);

    // An input that receives nothing keeps its slot value; after a reset that value is 0.
    mixer->clearBuffers();
    // Without the reset the 1 and 2 from the step before would still be in their slots and the sum
    // would again be about 2.41708.
    EXPECT_FLOAT_EQ (stepAndRead (*mixer, { 0.5f }), 0.5f);

    // More input slots than records: the extra slots are not mixed.
    auto layout = pinIdsOfKind (mixer->inputs, PinKind::audio);
    // The new id belongs to no pin of the mixer, so it adds a fourth slot that has no record
    // behind it.
    layout.push_back (graph.generateUuid());
    // The qualified name calls the base class version directly, whatever the mixer overrides, so
    // the slot list can be made to disagree with the records.
    mixer->NodeProcessor::prepare (layout, pinIdsOfKind (mixer->outputs, PinKind::audio));
    // The first input is at 0 dB, so the result is exactly its 1; if the fourth slot were mixed,
    // its 100 would swamp that.
    EXPECT_FLOAT_EQ (stepAndRead (*mixer, { 1.0f, 0.0f, 0.0f, 100.0f }), 1.0f);

    // Fewer input slots than records: only the slots that exist are mixed.
    layout.resize (1);
    mixer->NodeProcessor::prepare (layout, pinIdsOfKind (mixer->outputs, PinKind::audio));
    // Slot 1 is gone, so the 7 offered to it must neither be mixed nor disturb slot 0, although
    // records 2 and 3 still exist.
    EXPECT_FLOAT_EQ (stepAndRead (*mixer, { 1.0f, 7.0f }), 1.0f);
}

TEST (Mixers, ParameterChangeUpdatesOnlyTheRecordThatRefersToIt)
{
    Graph graph;
    auto mixer = makeModule<MixerProcessor> (graph);
    mixer->resizePinGroup ("inputs", 3);

    setParameter (*mixer, "inputs[2].gain", -20.0f);
    EXPECT_EQ (mixer->channelAt (0)->gainDb.get(), -3.0f);
    EXPECT_EQ (mixer->channelAt (1)->gainDb.get(), -20.0f);
    EXPECT_EQ (mixer->channelAt (2)->gainDb.get(), -3.0f);

    // A parameter that no record refers to changes nothing.
    Parameter stranger;
    // The value differs from every gain in the mixer, so a record that took it by mistake would
    // show it. Calling onParameterChanged directly skips the dispatch and tests only the search
    // for a matching record; a null pointer must match none either.
    stranger.value = -50.0f;
    mixer->onParameterChanged (&stranger, ChangeOrigin::userEdit);
    mixer->onParameterChanged (nullptr, ChangeOrigin::userEdit);
    EXPECT_EQ (mixer->channelAt (0)->gainDb.get(), -3.0f);
    EXPECT_EQ (mixer->channelAt (2)->gainDb.get(), -3.0f);
}

TEST (Mixers, StereoPanIsConstantPower)
{
    struct Case { float pan, left, right; };
    const Case cases[] = {
        { -1.0f, 1.0f, 0.0f },
        { 0.0f, 0.70710677f, 0.70710677f },
        { 1.0f, -4.371139e-8f, 1.0f },
        { -3.0f, 1.0f, 0.0f },   // clamped by the parameter
    };

    Graph graph;
    auto mixer = makeModule<StereoMixerProcessor> (graph);
    setParameter (*mixer, "inputs[1].gain", -6.0f);
    // Set away from the default so that the checks cover both factors: each side's gain is its pan
    // share times this, at centre 0.70710677 * 0.50118723, about 0.35439.
    const auto g = decibelsToGain (-6.0f);

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.pan);
        setParameter (*mixer, "inputs[1].pan", c.pan);

        const auto* channel = mixer->channelAt (0);
        EXPECT_FLOAT_EQ (channel->leftGain.get(), c.left * g);
        EXPECT_FLOAT_EQ (channel->rightGain.get(), c.right * g);

        step (*mixer, { 1.0f });
        EXPECT_FLOAT_EQ (mixer->readAudioOutput (0), c.left * g);
        EXPECT_FLOAT_EQ (mixer->readAudioOutput (1), c.right * g);
    }

    // Hard right leaves a tiny negative left share rather than an exact 0.
    setParameter (*mixer, "inputs[1].pan", 1.0f);
    EXPECT_LT (mixer->channelAt (0)->leftGain.get(), 0.0f);
}

TEST (Mixers, SurroundPansSplitBetweenSidesAndFrontRear)
{
    struct Case { float lrPan, frPan; std::vector<float> shares; };   // of the linear gain, per output
    // Each share is the product of two constant-power factors, one from each pan. An lrPan of -1
    // favours outputs 0 and 2 and one of 1 favours outputs 1 and 3; an frPan of 1 favours outputs
    // 0 and 1 and one of -1 favours outputs 2 and 3. With both centred each output gets 0.70710677
    // squared, which is 0.5.
    const Case cases[] = {
        { 0.0f, 0.0f, { 0.5f, 0.5f, 0.5f, 0.5f } },
        { -1.0f, 1.0f, { 1.0f, 0.0f, -4.371139e-8f, 0.0f } },
        { 1.0f, -1.0f, { 0.0f, 0.0f, -4.371139e-8f, 1.0f } },
        { 0.0f, 1.0f, { 0.70710677f, 0.70710677f, -3.0908616e-8f, -3.0908616e-8f } },
    };

    Graph graph;
    auto mixer = makeModule<SurroundMixerProcessor> (graph);
    const auto g = minus3DbGain;

    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << "lr " << c.lrPan << " fr " << c.frPan);
        setParameter (*mixer, "inputs[1].lrpan", c.lrPan);
        setParameter (*mixer, "inputs[1].frpan", c.frPan);
        step (*mixer, { 1.0f });

        for (std::uint32_t k = 0; k < 4; ++k)
        {
            // The tolerance is absolute because some shares are 0 or a residue near -4e-8, for
            // which a relative comparison would be far too strict.
            EXPECT_NEAR (mixer->channelAt (0)->outputGains[k].get(), c.shares[k] * g, 1.0e-7f) << "output " << k;
            EXPECT_NEAR (mixer->readAudioOutput (k), c.shares[k] * g, 1.0e-7f) << "output " << k;
        }
    }
}

TEST (Mixers, MultiOutputMixersLeaveUnsizedOutputsUntouched)
{
    Graph graph;
    auto stereo = makeModule<StereoMixerProcessor> (graph);
    auto surround = makeModule<SurroundMixerProcessor> (graph);

    // The casts give the list one element type; pointers to two different classes would not be
    // deduced as a common base.
    for (NodeProcessor* module : { static_cast<NodeProcessor*> (stereo.get()), static_cast<NodeProcessor*> (surround.get()) })
    {
        SCOPED_TRACE (module->typeName());
        auto outputs = pinIdsOfKind (module->outputs, PinKind::audio);
        // Leaves stereo with one output slot of two and surround with three of four.
        outputs.pop_back();
        module->prepare (pinIdsOfKind (module->inputs, PinKind::audio), outputs);
        // 9 is a marker that an input of 1 at -3 dB cannot produce, so a write to even one of the
        // remaining slots is noticed.
        module->audio.outputs.assign (outputs.size(), 9.0f);

        step (*module, { 1.0f });
        EXPECT_EQ (module->audio.outputs, std::vector<float> (outputs.size(), 9.0f));
    }
}

//==============================================================================
TEST (Mixers, ResizingRebuildsTheTableWithStableKeys)
{
    Graph graph;
    auto mixer = makeModule<StereoMixerProcessor> (graph);
    graph.addNode (mixer);

    int pinsChanged = 0, statusChanged = 0;
    mixer->pinsChangedCallback = [&] { ++pinsChanged; };
    mixer->statusChangedCallback = [&] { ++statusChanged; };

    // Set before the resize, so that the loop below can tell the kept first entry (-10 dB, pan
    // -0.5) from new ones, which start at -3 dB and pan 0.
    setParameter (*mixer, "inputs[1].gain", -10.0f);
    setParameter (*mixer, "inputs[1].pan", -0.5f);

    mixer->resizePinGroup ("inputs", 3);
    EXPECT_EQ (pinsChanged, 1);
    EXPECT_EQ (statusChanged, 1);
    ASSERT_EQ (mixer->channelCount(), 3u);

    for (int n = 1; n <= 3; ++n)
    {
        const auto gainKey = "inputs[" + std::to_string (n) + "].gain";
        const auto panKey = "inputs[" + std::to_string (n) + "].pan";
        auto* gain = mixer->findParameter (gainKey);
        auto* pan = mixer->findParameter (panKey);
        ASSERT_NE (gain, nullptr) << gainKey;
        ASSERT_NE (pan, nullptr) << panKey;
        EXPECT_EQ (gain->displayName, "gain" + std::to_string (n));
        EXPECT_EQ (pan->displayName, "pan" + std::to_string (n));

        // Keys count from 1 and records from 0, so "inputs[3].gain" belongs to record 2.
        const auto* channel = mixer->channelAt (static_cast<std::size_t> (n - 1));
        // A record is found by the address of its parameter, so after a rebuild it must point at
        // the object the module holds now; a stale pointer would make later edits miss it.
        EXPECT_EQ (channel->gainParameter, gain);
        EXPECT_EQ (channel->panParameter, pan);
        EXPECT_EQ (channel->gainDb.get(), n == 1 ? -10.0f : -3.0f);
        EXPECT_EQ (channel->pan.get(), n == 1 ? -0.5f : 0.0f);
    }

    EXPECT_EQ (pinIdsOfKind (mixer->inputs, PinKind::audio).size(), 3u);
    // Three inputs with a gain and a pan pin each.
    EXPECT_EQ (pinIdsOfKind (mixer->inputs, PinKind::parameter).size(), 6u);
    // An endpoint text names the instance by prefix and number, "in3", where the parameter key
    // uses an index, "[3]"; both must lead to the same pin.
    EXPECT_EQ (*mixer->resolveVariableGroupEndpoint ("inputs.in3.pan"), mixer->findParameter ("inputs[3].pan")->pinId);

    // The new inputs are mixed once the plan has sized their slots.
    preparePins (*mixer);
    step (*mixer, { 0.0f, 0.0f, 1.0f });
    // Only the third input sounds, centred and at -3 dB: 0.70710677 * 0.70794576 is about 0.50059.
    EXPECT_FLOAT_EQ (mixer->readAudioOutput (0), 0.70710677f * minus3DbGain);

    // Shrinking back to one keeps the first entry's values and drops the others' records.
    mixer->resizePinGroup ("inputs", 1);
    ASSERT_EQ (mixer->channelCount(), 1u);
    EXPECT_EQ (mixer->channelAt (0)->gainDb.get(), -10.0f);
    EXPECT_EQ (mixer->findParameter ("inputs[2].gain"), nullptr);
    EXPECT_EQ (pinsChanged, 2);
    EXPECT_EQ (statusChanged, 2);

    // Limits hold: 0 gives the minimum of 1, 80 the maximum of 50.
    mixer->resizePinGroup ("inputs", 80);
    EXPECT_EQ (mixer->channelCount(), 50u);
    EXPECT_NE (mixer->findParameter ("inputs[50].pan"), nullptr);
    mixer->resizePinGroup ("inputs", 0);
    EXPECT_EQ (mixer->channelCount(), 1u);

    // Another group's name is not the mixer's business.
    mixer->onStructuralParameterChanged ("other");
    // Four resizes have run (to 3, 1, 80 and 0), with one callback each; the foreign group name
    // must not add a fifth.
    EXPECT_EQ (pinsChanged, 4);
}

TEST (Mixers, CloneCopiesEntriesAndValuesWithAFreshIdentity)
{
    Graph graph;
    auto source = makeModule<StereoMixerProcessor> (graph);
    graph.addNode (source);
    source->resizePinGroup ("inputs", 3);
    setParameter (*source, "inputs[1].gain", -1.0f);
    setParameter (*source, "inputs[2].pan", 0.25f);
    setParameter (*source, "inputs[3].gain", -40.0f);
    setParameter (*source, "inputs[3].pan", -1.0f);
    // Held in the module itself and not in a parameter, so the clone has to copy it separately.
    source->muted = true;

    GraphEventRecorder recorder;
    // Attached only around the clone call, so whatever the recorder holds was sent because of the
    // clone and not by the edits before it.
    graph.addListener (&recorder);
    // clone returns a more general pointer; the cast gives null if the copy is of another class,
    // which the assertion below catches.
    auto copy = std::dynamic_pointer_cast<StereoMixerProcessor> (source->clone());
    graph.removeListener (&recorder);

    ASSERT_NE (copy, nullptr);
    EXPECT_EQ (copy->ownerGraph, &graph);
    EXPECT_FALSE (copy->id.is_nil());
    EXPECT_NE (copy->id, source->id);
    EXPECT_NE (copy->name, source->name);
    EXPECT_TRUE (copy->muted);
    EXPECT_TRUE (recorder.saw (GraphEventKind::nodeStateChanged));
    EXPECT_EQ (copy->parameterOrder, source->parameterOrder);

    // Pins are keyed by id, so an id shared with the source would make the two modules' pins
    // indistinguishable.
    for (const auto& [pinId, pin] : copy->inputs)
        EXPECT_FALSE (source->inputs.contains (pinId));

    ASSERT_EQ (copy->channelCount(), 3u);
    for (const auto& key : source->parameterOrder)
        EXPECT_EQ (copy->findParameter (key)->value, source->findParameter (key)->value) << key;

    // The copy's records refer to the copy's own parameters.
    EXPECT_EQ (copy->channelAt (2)->gainParameter, copy->findParameter ("inputs[3].gain"));

    preparePins (*source);
    preparePins (*copy);
    const std::vector<float> inputs { 0.3f, -0.7f, 1.0f };
    step (*source, inputs);
    step (*copy, inputs);
    // Exact equality is fair here, since both modules run the same arithmetic on equal gains and
    // inputs.
    EXPECT_EQ (readOutputs (*copy, 2), readOutputs (*source, 2));

    // The two are independent afterwards.
    setParameter (*copy, "inputs[1].gain", -90.0f);
    // If the two shared a parameter or a record, this would read -90.
    EXPECT_EQ (source->channelAt (0)->gainDb.get(), -1.0f);
}

TEST (Mixers, SurroundCloneCarriesBothPans)
{
    Graph graph;
    auto source = makeModule<SurroundMixerProcessor> (graph);
    source->resizePinGroup ("inputs", 2);
    setParameter (*source, "inputs[2].lrpan", 0.75f);
    setParameter (*source, "inputs[2].frpan", -0.5f);

    auto copy = std::dynamic_pointer_cast<SurroundMixerProcessor> (source->clone());
    ASSERT_NE (copy, nullptr);
    ASSERT_EQ (copy->channelCount(), 2u);
    // The pans are compared first, then the four output gains derived from them, which would still
    // hold the defaults if the copy took over the values without recalculating.
    EXPECT_EQ (copy->channelAt (1)->lrPan.get(), 0.75f);
    EXPECT_EQ (copy->channelAt (1)->frPan.get(), -0.5f);
    for (std::size_t k = 0; k < 4; ++k)
        EXPECT_EQ (copy->channelAt (1)->outputGains[k].get(), source->channelAt (1)->outputGains[k].get());
}

//==============================================================================
TEST (PublishedTable, KeepsAReplacedTableUntilItsReaderHasGone)
{
    PublishedTable<int> table;

    // Each table holds three equal values, so a table mixed from two versions would be visible.
    // Ownership passes to the table on publish.
    auto makeTable = [] (int value) { return std::make_unique<std::vector<int>> (3, value); };
    table.publish (makeTable (1));
    EXPECT_EQ (table.retiredCount(), 0u);

    {
        // As long as this object lives it counts as a reader inside the table; the braces around
        // it decide when it leaves.
        const auto reader = table.read();
        const auto held = reader.records();

        table.publish (makeTable (2));
        EXPECT_EQ (table.retiredCount(), 1u) << "a reader still holds the first table";

        table.publish (makeTable (3));
        // The second table waits as well, though nobody ever read it: while any reader is inside,
        // no replaced table is freed.
        EXPECT_EQ (table.retiredCount(), 2u);

        // The reader still sees its own table whole.
        EXPECT_EQ (std::vector<int> (held.begin(), held.end()), std::vector<int> (3, 1));
        // A reader that enters now gets the newest table, even while the older reader keeps the
        // first one.
        EXPECT_EQ (table.read().records()[0], 3);
    }

    // The reader left at the closing brace. This publish replaces table 3, and after it tables 1,
    // 2 and 3 must all be gone.
    table.publish (makeTable (4));
    EXPECT_EQ (table.retiredCount(), 0u) << "nobody inside: every replaced table is freed";
    EXPECT_EQ (table.read().records()[0], 4);
}

TEST (Mixers, RebuildsFreeReplacedTablesOffTheAudioThread)
{
    Graph graph;
    auto mixer = makeModule<MixerProcessor> (graph);

    for (int count = 2; count <= 10; ++count)
    {
        mixer->resizePinGroup ("inputs", count);
        // No reader is inside between these calls, so each rebuild must free the table it replaces
        // at once and nothing may pile up.
        EXPECT_EQ (mixer->retiredTableCount(), 0u);
    }
}

// The audio thread mixes 50 inputs of 1.0 while the message thread resizes the mixer and edits
// the first gain. Every output must be the sum of one whole table: k inputs at -3 dB, the first
// at either of its two gains. A torn or freed table would show up as any other figure.
TEST (Mixers, AudioThreadSeesOnlyWholeTablesWhileTheMessageThreadRebuilds)
{
    Graph graph;
    auto mixer = makeModule<MixerProcessor> (graph);
    mixer->resizePinGroup ("inputs", 50);
    preparePins (*mixer);

    // Every sum a whole table can give: 1 to 50 inputs, for each of the two first gains.
    // Membership is tested exactly, so the sums are built from 0 in input order to get the same
    // rounding as the mixer.
    std::set<float> wholeTableSums;
    for (const auto firstGain : { minus3DbGain, 1.0f })
    {
        float sum = 0.0f;
        for (int k = 0; k < 50; ++k)
        {
            sum += 1.0f * (k == 0 ? firstGain : minus3DbGain);
            wholeTableSums.insert (sum);
        }
    }

    std::atomic<bool> running { true };
    // The audio thread only counts; the expectations are checked on the test's own thread after
    // the join.
    std::atomic<int> stepsTaken { 0 }, unexpected { 0 };
    const std::vector<float> ones (50, 1.0f);

    std::thread audioThread ([&]
    {
        while (running.load())
        {
            // The slots stay sized for 50 inputs throughout, so the number of records in the
            // current table decides how many are summed.
            if (! wholeTableSums.contains (stepAndRead (*mixer, ones)))
                unexpected.fetch_add (1);
            stepsTaken.fetch_add (1);
        }
    });

    for (int round = 0; round < 400; ++round)
    {
        // 7 and 50 share no factor, so every count from 1 to 50 comes up once in each 50 rounds,
        // in jumps: 1, 8, 15 and so on, then 50 followed by 7.
        mixer->resizePinGroup ("inputs", 1 + (round * 7) % 50);
        setParameter (*mixer, "inputs[1].gain", round % 2 == 0 ? 0.0f : -3.0f);

        // Let the audio thread run between rebuilds, so that rebuilds and steps interleave.
        const auto resumeAt = stepsTaken.load() + 1;
        while (stepsTaken.load() < resumeAt)
            std::this_thread::yield();
    }

    while (stepsTaken.load() < 1000)
        std::this_thread::yield();

    // The thread must be joined before the counters are judged and before `mixer` goes out of
    // scope, as it uses both by reference.
    running = false;
    audioThread.join();

    EXPECT_EQ (unexpected.load(), 0);
    // With the reader thread gone, one more rebuild gives the mixer the chance to free whatever
    // tables that thread had kept waiting.
    mixer->resizePinGroup ("inputs", 3);
    EXPECT_EQ (mixer->retiredTableCount(), 0u);
}

} // namespace

namespace
{
// Over a span each output must have the bits that per-sample steps give it: the same terms added
// in the same order, from a sum that starts at 0 (so a lone -0 term still gives +0).
TEST (Mixers, SpansGiveTheBitsOfPerSampleSteps)
{
    Graph graph;
    auto mono = makeModule<MixerProcessor> (graph);
    auto monoTwin = makeModule<MixerProcessor> (graph);
    auto stereo = makeModule<StereoMixerProcessor> (graph);
    auto stereoTwin = makeModule<StereoMixerProcessor> (graph);

    // Each mixer and its twin get identical settings; one will run the whole span and the other
    // single steps, so neither run can influence the other.
    for (auto* mixer : std::initializer_list<NodeProcessor*> { mono.get(), monoTwin.get(), stereo.get(), stereoTwin.get() })
    {
        mixer->resizePinGroup ("inputs", 3);
        preparePins (*mixer);
        setParameter (*mixer, "inputs[1].gain", -0.7f);
        setParameter (*mixer, "inputs[2].gain", -13.0f);
        setParameter (*mixer, "inputs[3].gain", -100.0f);
    }
    for (auto* mixer : { stereo.get(), stereoTwin.get() })
    {
        setParameter (*mixer, "inputs[1].pan", -0.3f);
        setParameter (*mixer, "inputs[3].pan", 0.9f);
    }

    constexpr std::uint32_t samples = 29;   // three chunks of eight and a tail
    std::vector<std::vector<float>> inputs (3, std::vector<float> (samples));
    for (std::uint32_t s = 0; s < samples; ++s)
    {
        // Inputs of up to 1000 beside ones near 1e-30 make the rounding depend on the order of
        // addition, and the -0 samples test the sign of zero.
        inputs[0][s] = std::sin (0.3f * static_cast<float> (s)) * 1.0e3f;
        inputs[1][s] = s % 5 == 0 ? -0.0f : 0.1f * static_cast<float> (s) - 1.0f;
        inputs[2][s] = s % 7 == 0 ? -0.0f : 1.0e-30f * static_cast<float> (s);
    }
    const float* inputPointers[] = { inputs[0].data(), inputs[1].data(), inputs[2].data() };

    for (const auto& [bySpan, bySample, outputCount] : { std::tuple<NodeProcessor*, NodeProcessor*, std::uint32_t> { mono.get(), monoTwin.get(), 1 },
                                                          { stereo.get(), stereoTwin.get(), 2 } })
    {
        SCOPED_TRACE (bySpan->typeName());
        // The span must overwrite the 9 in every sample; adding to it, or skipping the tail after
        // the last full chunk, would leave a difference.
        std::vector<std::vector<float>> outputs (outputCount, std::vector<float> (samples, 9.0f));
        float* outputPointers[] = { outputs[0].data(), outputCount > 1 ? outputs[1].data() : nullptr };
        // The cast to a reference throws if the module does not offer span processing, so the test
        // fails instead of going on.
        dynamic_cast<PlanStepTraits&> (*bySpan).processAudioSpan ({ inputPointers, 3, outputPointers, outputCount, samples });

        for (std::uint32_t s = 0; s < samples; ++s)
        {
            step (*bySample, { inputs[0][s], inputs[1][s], inputs[2][s] });
            // Bits are compared, not values, because +0 and -0 are equal as floats.
            for (std::uint32_t o = 0; o < outputCount; ++o)
                ASSERT_EQ (std::bit_cast<std::uint32_t> (outputs[o][s]), std::bit_cast<std::uint32_t> (bySample->readAudioOutput (o)))
                    << "output " << o << ", sample " << s;
        }
    }

    // Carried into a loop: input 0 arrives as the argument.
    step (*mono, { 0.0f, 0.25f, 0.5f });
    step (*monoTwin, { 0.75f, 0.25f, 0.5f });
    // The slots of `mono` still hold 0, 0.25 and 0.5 from its step. The argument must take the
    // place of input 0, giving the twin's result for 0.75, 0.25 and 0.5; using the stored 0 would
    // give a smaller sum.
    EXPECT_EQ (mono->processCarriedSample (0.75f), monoTwin->readAudioOutput (0));
}
} // namespace
