// Inserting and removing variable-group entries in the middle: which values move where, what the
// bounds refuse, and that kept entries keep their pins and cables while the last ones go.

#include <gtest/gtest.h>

#include "GroupTestNodes.h"

#include <optional>

using namespace nimbrel::test;

namespace
{
    // The number of gains is also the group's default entry count. It has to lie between minimum
    // and maximum: registration clamps the default, and with fewer entries than gains the lookup
    // in makeSteppedMixer would throw.
    struct SteppedMixer
    {
        std::int32_t minimum = 0;
        std::int32_t maximum = 8;
        std::int32_t step = 1;
        std::vector<float> gains;
    };

    std::shared_ptr<ScriptedNode> makeSteppedMixer (Graph& graph, const SteppedMixer& shape)
    {
        // The shape is captured by copy, so the setup function does not depend on the caller's
        // object.
        auto mixer = makeScriptedNode (graph, [shape] (ScriptedNode& n)
        {
            n.addBuiltinOutputPin (PinKind::audio);
            auto group = declareMixerInputs (n, shape.minimum, shape.maximum, static_cast<std::int32_t> (shape.gains.size()));
            group.step = shape.step;
            n.addVariableGroup (group);
        }, "Mixer");

        // The entries and their gain parameters exist only once the group is registered, so the
        // starting values are written afterwards, by position and through the key each entry
        // stores.
        const auto& entries = mixer->variableGroups.at ("inputs").entries;
        for (std::size_t i = 0; i < shape.gains.size(); ++i)
            mixer->findParameter (entries.at (i).parameterKeys.at ("gain"))->setFloatValue (shape.gains[i]);
        return mixer;
    }

    // Reads the gains in entry order, so comparing the result with a list checks the entry count
    // and the positions of the values together.
    std::vector<float> gainsOf (NodeProcessor& mixer)
    {
        std::vector<float> gains;
        for (const auto& entry : mixer.variableGroups.at ("inputs").entries)
            gains.push_back (mixer.findParameter (entry.parameterKeys.at ("gain"))->value);
        return gains;
    }

    Uuid entryAudioPin (const NodeProcessor& mixer, std::size_t position)
    {
        return mixer.variableGroups.at ("inputs").entries.at (position).inputPins.at ("audio");
    }
} // namespace

// With step 2, index 3 belongs to the block 2..3, so removing there leaves 0, -1, -4, -5. An
// insert moves the values from the index upward and the slot keeps its old one: x, y, z with an
// insert at 1 becomes x, y, y, z. Where a bound leaves less room than a step, only the remainder
// is changed: 3 entries with minimum 2 lose 3 - 2 = 1.
TEST (VariableGroupEditing, ValuesMoveByBlocksAndBoundsLetFewerThrough)
{
    constexpr float x = -10.0f, y = -20.0f, z = -30.0f;
    struct Case
    {
        const char* what;
        SteppedMixer shape;
        // True inserts at index, false removes there.
        bool insert;
        std::int32_t index;
        // The expected return value, which also decides whether a structural change is expected.
        bool changed;
        std::vector<float> expected;
    };
    const Case cases[] = {
        { "step 2, remove at 3 takes the block 2..3", { 0, 8, 2, { 0, -1, -2, -3, -4, -5 } }, false, 3, true, { 0, -1, -4, -5 } },
        { "step 1, insert at 1 repeats y", { 0, 8, 1, { x, y, z } }, true, 1, true, { x, y, y, z } },
        { "insert at the end keeps the new entry's default", { 0, 8, 1, { x, y, z } }, true, 3, true, { x, y, z, 0.0f } },
        { "index beyond the count inserts at the end", { 0, 8, 1, { x, y, z } }, true, 99, true, { x, y, z, 0.0f } },
        { "minimum 2, step 2: one may go, and only x goes", { 2, 8, 2, { x, y, z } }, false, 0, true, { y, z } },
        { "maximum 4, step 2: one may come, as a step-1 insert", { 0, 4, 2, { x, y, z } }, true, 1, true, { x, y, y, z } },
        { "at the minimum remove refuses", { 1, 8, 1, { x } }, false, 0, false, { x } },
        { "at the maximum insert refuses", { 0, 3, 1, { x, y, z } }, true, 0, false, { x, y, z } },
        { "an index outside the entries removes nothing", { 0, 8, 1, { x, y, z } }, false, 3, false, { x, y, z } },
        { "a negative index removes nothing", { 0, 8, 1, { x, y, z } }, false, -1, false, { x, y, z } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        Graph graph;
        auto mixer = makeSteppedMixer (graph, c.shape);
        // Registering the group already recorded a change; clearing leaves only what the edit
        // adds.
        mixer->structuralChanges.clear();

        const bool changed = c.insert ? mixer->insertVariableGroupEntry ("inputs", c.index)
                                      : mixer->removeVariableGroupEntry ("inputs", c.index);
        EXPECT_EQ (changed, c.changed);
        EXPECT_EQ (gainsOf (*mixer), c.expected);
        // One edit reports one change however many entries its block holds, and a refused edit
        // reports none.
        EXPECT_EQ (mixer->structuralChanges.size(), c.changed ? 1u : 0u);
    }
}

TEST (VariableGroupEditing, AMissingGroupChangesNothing)
{
    Graph graph;
    auto mixer = makeSteppedMixer (graph, { 0, 8, 1, { -1.0f, -2.0f } });
    EXPECT_FALSE (mixer->insertVariableGroupEntry ("outputs", 0));
    EXPECT_FALSE (mixer->removeVariableGroupEntry ("outputs", 0));
    // The empty value list does not matter here, since the unknown name alone makes the call
    // return false.
    EXPECT_FALSE (mixer->restoreVariableGroup ("outputs", 1, {}));
    EXPECT_EQ (gainsOf (*mixer), (std::vector<float> { -1.0f, -2.0f }));
}

TEST (VariableGroupEditing, RemovingInTheMiddleKeepsEntriesPinsAndDeletesTheLastEntrysCables)
{
    Graph graph;
    auto source = makeScriptedNode (graph, [] (ScriptedNode& n) { n.addBuiltinOutputPin (PinKind::audio); }, "Source");
    auto mixer = makeSteppedMixer (graph, { 1, 8, 1, { -1.0f, -2.0f, -3.0f } });
    const auto sourcePin = source->outputs.begin()->first;

    std::vector<Uuid> pins, cables;
    for (std::size_t i = 0; i < 3; ++i)
    {
        pins.push_back (entryAudioPin (*mixer, i));
        const auto edge = graph.connect (sourcePin, pins.back());
        ASSERT_TRUE (edge.has_value());
        cables.push_back (edge->id);
    }
    // Fetched before the removal, because afterwards there is no third entry left to ask for its
    // key.
    const auto lastGain = mixer->variableGroups.at ("inputs").entries.at (2).parameterKeys.at ("gain");

    ASSERT_TRUE (mixer->removeVariableGroupEntry ("inputs", 0));

    // The values slide down while the pins stay put: the cable into pins[0], which fed the entry
    // with gain -1, now feeds the one with -2.
    EXPECT_EQ (gainsOf (*mixer), (std::vector<float> { -2.0f, -3.0f }));
    EXPECT_EQ (entryAudioPin (*mixer, 0), pins[0]);
    EXPECT_EQ (entryAudioPin (*mixer, 1), pins[1]);
    EXPECT_TRUE (graph.edges.contains (cables[0]));
    EXPECT_TRUE (graph.edges.contains (cables[1]));
    EXPECT_FALSE (graph.edges.contains (cables[2])) << "the last entry went with its cable";
    EXPECT_FALSE (mixer->inputs.contains (pins[2]));
    EXPECT_EQ (mixer->findParameter (lastGain), nullptr);
}

TEST (VariableGroupEditing, RestoringBringsBackTheCountAndEveryValue)
{
    Graph graph;
    auto mixer = makeSteppedMixer (graph, { 1, 8, 1, { -1.0f, -2.0f, -3.0f, -4.0f } });
    const auto& group = mixer->variableGroups.at ("inputs");
    // One row per entry, and in each row one value per template in template order; the audio pin's
    // template comes first, so its empty slot is at index 0.
    const auto before = mixer->captureVariableGroupValues (group);
    ASSERT_EQ (before.size(), 4u);
    ASSERT_EQ (before[0].size(), group.templates.size());
    EXPECT_TRUE (before[0][0].isVoid()) << "the audio pin member has no value";

    // Scrambles the group before restoring: removing at 1 gives -1, -3, -4, inserting at 0 gives
    // -1, -1, -3, -4, and the resize leaves -1, -1. The restore must therefore both add two
    // entries and rewrite values.
    ASSERT_TRUE (mixer->removeVariableGroupEntry ("inputs", 1));
    ASSERT_TRUE (mixer->insertVariableGroupEntry ("inputs", 0));
    mixer->resizePinGroup ("inputs", 2);
    mixer->structuralChanges.clear();

    ASSERT_TRUE (mixer->restoreVariableGroup ("inputs", 4, before));
    EXPECT_EQ (gainsOf (*mixer), (std::vector<float> { -1.0f, -2.0f, -3.0f, -4.0f }));
    // Restoring the count and the values together is reported as a single change.
    EXPECT_EQ (mixer->structuralChanges, std::vector<std::string> { "inputs" });
}
