/*
 * Checks that a node's parameter values and group entry counts survive being saved and read back,
 * once as a juce::ValueTree and once as JSON. Both round trips use the same node: declareRich
 * gives its shape, makeEditedRich moves it off its defaults, and expectSameSavedValues judges the
 * restored copy. Group members such as "inputs[3].gain" exist only while the group has that many
 * entries, so the entry count has to be restored before the values. The other tests cover what is
 * left out of a record, input the readers must skip, refreshing a record inside a larger state,
 * and values supplied by a provider in place of the live ones.
 */
#include <gtest/gtest.h>

#include "GroupTestNodes.h"

#include "documents/NodeParameterJson.h"
#include "documents/NodeParameterTree.h"

#include <algorithm>

using namespace nimbrel::test;
using namespace Quorvane::Nimbrel::Serialization;

namespace
{
    // Every parameter type, parameters that are never saved, and a mixer channel group.
    void declareRich (ScriptedNode& n)
    {
        n.addFloatParameter ("gain", "Gain", "dB", -60.0f, 12.0f, 0.0f);
        n.addIntParameter ("voices", "Voices", 1, 8, 2, false);
        n.addToggleParameter ("bypass", "Bypass", false);
        // The option values have a gap, so saving 5 shows that the option's value is stored and
        // not its position, which would be 2.
        n.addChoiceParameter ("mode", "Mode", { { 0, "a" }, { 1, "b" }, { 5, "c" } }, 0, "Mode", false);
        n.addTextParameter ("label", "Label", "");
        n.addTextParameter ("title", "Title", "hello");
        n.addFloatParameter ("secret", "Secret", "", false, 0.0f, 1.0f, 0.5f);
        // "fixed" is kept out of records by its saveable flag, and "secret" by the node's
        // hiddenKeys below. These are separate routes, so the tests need one parameter for each.
        n.addFloatParameter ("fixed", "Fixed", "", false, 0.0f, 1.0f, 0.25f)->saveable = false;
        n.addVariableGroup (declareMixerInputs (n, 1, 8, 1));
        n.hiddenKeys = { "secret" };
    }

    std::shared_ptr<ScriptedNode> makeRich (Graph& graph)
    {
        return makeScriptedNode (graph, declareRich, "Rich");
    }

    // The source of the round trips: changed values everywhere, three mixer channels.
    std::shared_ptr<ScriptedNode> makeEditedRich (Graph& graph)
    {
        // "label" is left at its empty text and the second channel's gain at 0, so the round trips
        // also carry values that were not edited.
        auto node = makeRich (graph);
        node->findParameter ("gain")->setFloatValue (-6.5f);
        node->findParameter ("voices")->setIntValue (5);
        node->findParameter ("bypass")->setBoolValue (true);
        node->findParameter ("mode")->setIntValue (5);
        // The two escaped bytes are one non-ASCII character in UTF-8, so a conversion that mangles
        // text encoding on the way would show.
        node->findParameter ("title")->textValue = "w\xc3\xb6rld";
        // These two differ from their defaults of 0.5 and 0.25 so that a leak into the record
        // would be visible in the restored node.
        node->findParameter ("secret")->setFloatValue (0.9f);
        node->findParameter ("fixed")->setFloatValue (0.75f);
        // The resize has to come before the lookups below: the group starts with one entry, and
        // "inputs[3].gain" exists only once there are three.
        node->resizePinGroup ("inputs", 3);
        node->findParameter ("inputs[1].gain")->setFloatValue (-3.0f);
        node->findParameter ("inputs[3].gain")->setFloatValue (-14.25f);
        return node;
    }

    // Lists the children in order as one comparable vector. A "param" child is shown with its key,
    // for example "param:gain", because the type alone would not tell such children apart; others
    // appear by type, such as "in1".
    std::vector<std::string> childTypes (const juce::ValueTree& tree)
    {
        std::vector<std::string> types;
        for (const auto& child : tree)
            types.push_back (child.hasType ("param") ? "param:" + child["key"].toString().toStdString()
                                                     : child.getType().toString().toStdString());
        return types;
    }

    // Shared by the tree and JSON round trips. The numbers are exact in binary floating point, so
    // a trip through double or text must return them unchanged and plain equality is enough.
    void expectSameSavedValues (NodeProcessor& restored)
    {
        EXPECT_EQ (restored.findParameter ("gain")->value, -6.5f);
        EXPECT_EQ (restored.findParameter ("voices")->intValue, 5);
        EXPECT_TRUE (restored.findParameter ("bypass")->boolValue);
        EXPECT_EQ (restored.findParameter ("mode")->intValue, 5);
        EXPECT_EQ (restored.findParameter ("title")->textValue, "w\xc3\xb6rld");
        EXPECT_EQ (restored.variableGroupCount ("inputs"), 3);
        EXPECT_EQ (restored.findParameter ("inputs[1].gain")->value, -3.0f);
        EXPECT_EQ (restored.findParameter ("inputs[2].gain")->value, 0.0f);
        EXPECT_EQ (restored.findParameter ("inputs[3].gain")->value, -14.25f);

        // Never saved, so the restored module keeps its own values.
        EXPECT_EQ (restored.findParameter ("secret")->value, 0.5f);
        EXPECT_EQ (restored.findParameter ("fixed")->value, 0.25f);
    }

    // Writes the object out as JSON text and parses it again, so the tests read values whose types
    // come from the text, as with a loaded document, and not the objects the writer made in
    // memory.
    juce::var reparsed (juce::DynamicObject::Ptr object)
    {
        return juce::JSON::parse (juce::JSON::toString (juce::var (object.get()), true));
    }

    // Returns the names in stored order. The result is empty both for an object without properties
    // and for a value that is no object, so a test that cares about the difference must also ask
    // isObject().
    std::vector<std::string> propertyNames (const juce::var& object)
    {
        std::vector<std::string> names;
        if (auto* dynamic = object.getDynamicObject())
            for (const auto& [name, value] : dynamic->getProperties())
                names.push_back (name.toString().toStdString());
        return names;
    }

    using Names = std::vector<std::string>;
} // namespace

//==============================================================================
TEST (NodeParameterTree, WritesPlainParametersThenEntriesAndTheStructure)
{
    Graph graph;
    auto node = makeEditedRich (graph);

    // The record starts without children, so the order of the two writer calls decides that
    // "structure" stands before "params".
    juce::ValueTree record { "ScriptedNode" };
    writeStructureState (*node, record);
    writeNodeParamsTree (*node, record);

    EXPECT_EQ (childTypes (record), (Names { "structure", "params" }));
    const auto structure = record.getChildWithName ("structure");
    EXPECT_EQ (structure.getNumProperties(), 1);
    EXPECT_EQ (static_cast<int> (structure["inputs"]), 3);

    const auto params = record.getChildWithName ("params");
    // Plain parameters come in the order declareRich adds them, followed by one child for each
    // group entry. "secret" and "fixed" are absent.
    EXPECT_EQ (childTypes (params), (Names { "param:gain", "param:voices", "param:bypass", "param:mode", "param:label",
                                             "param:title", "in1", "in2", "in3" }));
    // The value's type is checked as well as its content: a float parameter is stored as a double,
    // an integer as an int and a toggle as a bool.
    EXPECT_TRUE (params.getChild (0)["value"].isDouble());
    EXPECT_TRUE (params.getChild (1)["value"].isInt());
    EXPECT_TRUE (params.getChild (2)["value"].isBool());
    EXPECT_EQ (params.getChild (4)["value"].toString(), "") << "an empty text is saved too";
    // Six "param" children take indexes 0 to 5, so index 6 is "in1". An entry holds its members as
    // properties named without the "inputs[1]." prefix.
    EXPECT_EQ (static_cast<double> (params.getChild (6)["gain"]), -3.0);
    EXPECT_EQ (params.getChild (6).getNumProperties(), 1);
}

TEST (NodeParameterTree, RoundTripRestoresEverySavedValue)
{
    Graph graph;
    auto source = makeEditedRich (graph);

    juce::ValueTree record { "ScriptedNode" };
    writeStructureState (*source, record);
    writeNodeParamsTree (*source, record);

    auto restored = makeRich (graph);
    // The text is set to something else first; otherwise the empty default would hide whether the
    // saved empty text was applied.
    restored->findParameter ("label")->textValue = "kept";
    // Declaring and editing the node may already have logged changes, and the origin check below
    // is meant for those made by the readers.
    restored->parameterChanges.clear();

    // The structure is read first because the fresh node has one channel. It must grow to three
    // before "in2" and "in3" have members that can take their values.
    readStructureState (*restored, record);
    readNodeParamsTreeEntries (*restored, record);

    expectSameSavedValues (*restored);
    EXPECT_EQ (restored->findParameter ("label")->textValue, "") << "the empty text was saved and comes back";

    // Without this check the loop below would pass on an empty log and prove nothing.
    ASSERT_FALSE (restored->parameterChanges.empty());
    for (const auto& [parameter, origin] : restored->parameterChanges)
        EXPECT_EQ (origin, ChangeOrigin::savedValues);
}

TEST (NodeParameterTree, NothingSavedMeansNoRecords)
{
    Graph graph;
    // Both parameters are excluded, one by its flag and one by its hidden key. The writers must
    // then add no empty "structure" or "params" child.
    auto node = makeScriptedNode (graph, [] (ScriptedNode& n)
    {
        n.addFloatParameter ("fixed", "Fixed", "", 0.0f, 1.0f, 0.0f)->saveable = false;
        n.addFloatParameter ("secret", "Secret", "", 0.0f, 1.0f, 0.0f);
        n.hiddenKeys = { "secret" };
    });

    juce::ValueTree record { "ScriptedNode" };
    writeStructureState (*node, record);
    writeNodeParamsTree (*node, record);
    EXPECT_EQ (record.getNumChildren(), 0);

    // Default entry counts leave "structure" out even when parameters are saved.
    auto rich = makeRich (graph);
    juce::ValueTree richRecord { "ScriptedNode" };
    writeStructureState (*rich, richRecord);
    writeNodeParamsTree (*rich, richRecord);
    EXPECT_EQ (childTypes (richRecord), Names { "params" });
}

TEST (NodeParameterTree, ParametersOutsideTheDeclarationOrderFollowInKeyOrder)
{
    Graph graph;
    auto node = makeScriptedNode (graph, [] (ScriptedNode& n) { n.addFloatParameter ("gain", "Gain", "", 0.0f, 1.0f, 0.5f); });

    ParameterDescriptor d;
    d.floatMaximum = 1.0f;
    // These parameters go straight into the map, so the node's declaration order does not know
    // them. "zeta" is inserted before "alpha", yet "alpha" is expected first, which shows that
    // such leftovers are sorted by key and placed after the declared "gain".
    node->parameters.emplace ("zeta", Parameter::fromDescriptor (ParameterDescriptor (d)));
    node->parameters.emplace ("alpha", Parameter::fromDescriptor (ParameterDescriptor (d)));
    auto stray = Parameter::fromDescriptor (ParameterDescriptor (d));
    // Marked as a group member although no group "beta" is declared. It is expected neither among
    // the plain parameters nor as an entry.
    stray.isGroupInstance = true;
    node->parameters.emplace ("beta[1].x", std::move (stray));

    juce::ValueTree record { "ScriptedNode" };
    writeNodeParamsTree (*node, record);
    EXPECT_EQ (childTypes (record.getChildWithName ("params")), (Names { "param:gain", "param:alpha", "param:zeta" }));
}

TEST (NodeParameterTree, ReadersSkipWhatTheyCannotApply)
{
    Graph graph;
    auto node = makeScriptedNode (graph, [] (ScriptedNode& n)
    {
        n.addFloatParameter ("step", "Step", "", 0.0f, 16.0f, 1.0f);
        n.addFloatParameter ("secret", "Secret", "", 0.0f, 1.0f, 0.5f);
        n.addIntParameter ("count", "Count", 0, 100, 10, false);
        n.addFloatParameter ("same", "Same", "", 0.0f, 1.0f, 0.5f);
        n.addVariableGroup (declareMixerInputs (n, 1, 8, 2));
        n.hiddenKeys = { "secret" };
    });
    node->parameterChanges.clear();

    // Builds one "param" child. A void value leaves the "value" property out altogether, which
    // stands for a record that names a key but holds nothing to apply.
    const auto param = [] (const char* key, juce::var value)
    {
        juce::ValueTree p { "param" };
        p.setProperty ("key", key, nullptr);
        if (! value.isVoid())
            p.setProperty ("value", value, nullptr);
        return p;
    };

    const auto entry = [] (const char* name, const char* member, double value)
    {
        juce::ValueTree e { juce::Identifier (name) };
        e.setProperty (member, value, nullptr);
        return e;
    };

    // A ValueTree is a handle to shared data, so children added to params after it was appended
    // still show up in record.
    juce::ValueTree record { "ScriptedNode" };
    juce::ValueTree params { "params" };
    record.appendChild (params, nullptr);
    params.appendChild (param ("automationstep", 4.0), nullptr);   // falls back to "step"
    params.appendChild (param ("secret", 0.9), nullptr);           // hidden: ignored
    params.appendChild (param ("unknown", 1.0), nullptr);
    params.appendChild (param ("count", 1.0e20), nullptr);         // saturates, then clamps
    params.appendChild (param ("same", 0.5), nullptr);             // no change, no dispatch
    params.appendChild (param ("gain", juce::var()), nullptr);     // no value
    // Entries are numbered from 1, so "in0" lies below the range and "inx" has no number. Neither
    // may fall back to a real entry.
    params.appendChild (entry ("in0", "gain", -1.0), nullptr);
    params.appendChild (entry ("inx", "gain", -2.0), nullptr);
    params.appendChild (entry ("in3", "gain", -3.0), nullptr);     // beyond the entry count
    params.appendChild (entry ("in2", "volume", -4.0), nullptr);   // no such member
    params.appendChild (entry ("in2", "gain", -5.0), nullptr);

    readNodeParamsTreeEntries (*node, record);

    EXPECT_EQ (node->findParameter ("step")->value, 4.0f);
    EXPECT_EQ (node->findParameter ("secret")->value, 0.5f);
    // 1.0e20 first becomes 2147483647, the largest 32-bit value, and is then limited to 100, the
    // parameter's maximum.
    EXPECT_EQ (node->findParameter ("count")->intValue, 100);
    // No valid record names the first entry, so its gain stays at 0 despite the -1 and -2 offered
    // under bad names.
    EXPECT_EQ (node->findParameter ("inputs[1].gain")->value, 0.0f);
    EXPECT_EQ (node->findParameter ("inputs[2].gain")->value, -5.0f);

    // Comparing the logged pointers checks which parameters changed, in what order and how often.
    // "same" is missing because the saved 0.5 equals its current value, and the skipped records
    // leave no trace either.
    std::vector<Parameter*> changed;
    for (const auto& [parameter, origin] : node->parameterChanges)
        changed.push_back (parameter);
    EXPECT_EQ (changed, (std::vector<Parameter*> { node->findParameter ("step"), node->findParameter ("count"),
                                                   node->findParameter ("inputs[2].gain") }));
}

TEST (NodeParameterTree, RefreshReplacesParamsInPlace)
{
    Graph graph;
    auto node = makeScriptedNode (graph, [] (ScriptedNode& n) { n.addFloatParameter ("gain", "Gain", "", -60.0f, 12.0f, 0.0f); });

    juce::ValueTree state { "graph" };
    juce::ValueTree nodes { "nodes" };
    state.appendChild (nodes, nullptr);
    juce::ValueTree record { "ScriptedNode" };
    // The refresh finds a node's record by this "id" property, which holds the node's uuid as
    // text.
    record.setProperty ("id", juce::String (uuids::to_string (node->id)), nullptr);
    // Siblings on both sides of "params" make its position visible: a refresh that removed the
    // child and appended a new one would leave it after "custom".
    record.appendChild (juce::ValueTree { "structure" }, nullptr);
    record.appendChild (juce::ValueTree { "params" }, nullptr);
    record.appendChild (juce::ValueTree { "custom" }, nullptr);
    nodes.appendChild (record, nullptr);

    node->findParameter ("gain")->setFloatValue (-9.0f);
    ASSERT_TRUE (refreshNodeParamsTree (&graph, node->id, state));
    EXPECT_EQ (childTypes (record), (Names { "structure", "params", "custom" }));
    // The record handle shares its data with state, so it shows the refreshed child without being
    // looked up again.
    EXPECT_EQ (static_cast<double> (record.getChild (1).getChild (0)["value"]), -9.0);

    // Nothing saved any more: the old record goes.
    node->findParameter ("gain")->saveable = false;
    // The result is true although no "params" child is written, so true tells that the record was
    // brought up to date and not that it holds values.
    ASSERT_TRUE (refreshNodeParamsTree (&graph, node->id, state));
    EXPECT_EQ (childTypes (record), (Names { "structure", "custom" }));

    // And comes back at the end when there was none.
    node->findParameter ("gain")->saveable = true;
    ASSERT_TRUE (refreshNodeParamsTree (&graph, node->id, state));
    EXPECT_EQ (childTypes (record), (Names { "structure", "custom", "params" }));

    // A copy is needed because a second handle would change along with state. The four calls that
    // follow lack a graph, a known node, a record for the node and a valid tree in turn; each must
    // return false and leave the state as it was.
    const auto before = state.createCopy();
    EXPECT_FALSE (refreshNodeParamsTree (nullptr, node->id, state));
    EXPECT_FALSE (refreshNodeParamsTree (&graph, graph.generateUuid(), state));
    auto unrelated = makeScriptedNode (graph, {});
    EXPECT_FALSE (refreshNodeParamsTree (&graph, unrelated->id, state));
    juce::ValueTree invalid;
    EXPECT_FALSE (refreshNodeParamsTree (&graph, node->id, invalid));
    EXPECT_TRUE (state.isEquivalentTo (before));
}

//==============================================================================
TEST (NodeParameterJson, RoundTripThroughJsonText)
{
    Graph graph;
    auto source = makeEditedRich (graph);

    auto written = juce::DynamicObject::Ptr (new juce::DynamicObject());
    writeNodeParamsJson (*source, *written);
    const auto document = reparsed (written);

    EXPECT_EQ (propertyNames (document), (Names { "params", "inputs" }));
    // "label" is missing here, unlike in the tree form: JSON leaves an empty text out. The
    // restored node still ends up with an empty label because that is its default.
    EXPECT_EQ (propertyNames (document["params"]), (Names { "gain", "voices", "bypass", "mode", "title" }));
    EXPECT_EQ (propertyNames (document["inputs"]), (Names { "in1", "in2", "in3" }));
    EXPECT_EQ (static_cast<double> (document["inputs"]["in3"]["gain"]), -14.25);

    // The document reader brings the group to its entry count before the values are read.
    auto restored = makeRich (graph);
    restored->resizePinGroup ("inputs", 3);
    // Both readers receive the whole document, and the expectations below apply to their combined
    // result.
    readNodeParamsJson (*restored, document);
    readNodeParamJsonEntry (*restored, document);

    expectSameSavedValues (*restored);
}

TEST (NodeParameterJson, GroupsAreWrittenWhenResizedOrHoldingSavedValues)
{
    Graph graph;
    auto node = makeScriptedNode (graph, [] (ScriptedNode& n)
    {
        // The group has pins but no parameters, so nothing except its entry count can cause it to
        // be written.
        const auto pins = n.addPinGroup (PinSide::input, "inputs", "Inputs", false, PinKind::audio, true, 2, 8);

        VariableGroupDescriptor group;
        group.name = "inputs";
        group.instancePrefix = "in";
        group.minimum = 2;
        group.maximum = 8;
        group.defaultCount = 2;

        VariableGroupTemplate audio;
        audio.key = "audio";
        audio.labelPrefix = "in";
        audio.groupId = pins;
        group.templates = { audio };
        n.addVariableGroup (group);
    });

    auto atDefault = juce::DynamicObject::Ptr (new juce::DynamicObject());
    // Two entries are the default and no member holds a value, so not even an empty "inputs"
    // object is expected.
    writeNodeParamsJson (*node, *atDefault);
    EXPECT_TRUE (propertyNames (juce::var (atDefault.get())).empty());

    node->resizePinGroup ("inputs", 3);
    auto resized = juce::DynamicObject::Ptr (new juce::DynamicObject());
    writeNodeParamsJson (*node, *resized);
    const auto document = reparsed (resized);
    // Three entries differ from the default of two, so the group is written with one empty object
    // per entry. The number of objects carries the count.
    EXPECT_EQ (propertyNames (document), Names { "inputs" });
    EXPECT_EQ (propertyNames (document["inputs"]), (Names { "in1", "in2", "in3" }));
    EXPECT_TRUE (propertyNames (document["inputs"]["in2"]).empty());
    // propertyNames() would also be empty for a missing or non-object value, so this line confirms
    // that the entry is really there.
    EXPECT_TRUE (document["inputs"]["in2"].isObject());
}

TEST (NodeParameterJson, ProviderValuesReplaceLiveOnes)
{
    Graph graph;
    auto node = makeScriptedNode<SteppableNode> (graph, [] (ScriptedNode& n)
    {
        n.addFloatParameter ("gain", "Gain", "", -60.0f, 12.0f, 0.0f);
        n.addFloatParameter ("step", "Step", "", 0.0f, 16.0f, 2.0f);
        n.addVariableGroup (declareMixerInputs (n, 1, 8, 2));
    });

    std::vector<std::string> asked;
    // Supplies three substitute values and returns nullopt for other keys, which keeps the live
    // value: "in1" is therefore written with its own gain of 0. Each request is noted in asked, so
    // the test can tell an unanswered key from one that was never asked about.
    const ParameterValueProvider provider = [&] (Uuid nodeId, const std::string& key, const Parameter&) -> std::optional<juce::var>
    {
        EXPECT_EQ (nodeId, node->id);
        asked.push_back (key);
        if (key == "gain")
            return juce::var (-20.0);
        if (key == "step")
            return juce::var (0);
        if (key == "inputs[2].gain")
            return juce::var (-7.0);
        return std::nullopt;
    };

    auto written = juce::DynamicObject::Ptr (new juce::DynamicObject());
    writeNodeParamsJson (*node, *written, provider);
    const auto document = reparsed (written);

    EXPECT_EQ (propertyNames (document["params"]), Names { "gain" });   // the substitute step of 0 drops "step"
    EXPECT_EQ (static_cast<double> (document["params"]["gain"]), -20.0);
    EXPECT_EQ (static_cast<double> (document["inputs"]["in1"]["gain"]), 0.0);
    EXPECT_EQ (static_cast<double> (document["inputs"]["in2"]["gain"]), -7.0);
    EXPECT_NE (std::find (asked.begin(), asked.end(), "inputs[1].gain"), asked.end());

    const auto& group = node->variableGroups.at ("inputs");
    // The index counts from 0 while entry names count from 1: index 1 is "in2", and with two
    // entries index 2 is already outside. Indexes out of range give false.
    EXPECT_TRUE (hasSavedGroupEntryParameters (*node, group, 1, provider));
    EXPECT_FALSE (hasSavedGroupEntryParameters (*node, group, 2, provider));
    EXPECT_FALSE (hasSavedGroupEntryParameters (*node, group, -1, provider));

    // Answers with a void value, which is not the same as nullopt: a substitute was given, but it
    // is empty.
    const ParameterValueProvider blanking = [] (Uuid, const std::string&, const Parameter&) -> std::optional<juce::var> { return juce::var(); };
    node->findParameter ("inputs[1].gain")->saveable = false;
    // Index 0 is "in1", whose one parameter has just been made unsaveable, and no substitute
    // overrides that. Index 1 still counts as saved, since a void substitute does not exclude a
    // number.
    EXPECT_FALSE (hasSavedGroupEntryParameters (*node, group, 0, blanking));
    EXPECT_TRUE (hasSavedGroupEntryParameters (*node, group, 1, blanking));
}

TEST (NodeParameterJson, ReadersSkipWhatTheyCannotApply)
{
    Graph graph;
    auto node = makeScriptedNode (graph, [] (ScriptedNode& n)
    {
        n.addFloatParameter ("step", "Step", "", 0.0f, 16.0f, 1.0f);
        n.addFloatParameter ("secret", "Secret", "", 0.0f, 1.0f, 0.5f);
        n.addVariableGroup (declareMixerInputs (n, 1, 8, 2));
        n.hiddenKeys = { "secret" };
    });

    // "automationstep" has no parameter of its own here, so its 3 goes to "step". "in1" is a
    // number where an object is expected and is skipped. In "in2" the unknown "volume" is dropped
    // without losing the gain beside it.
    const auto document = juce::JSON::parse (R"({
        "params": { "automationstep": 3, "secret": 0.9, "unknown": 1 },
        "inputs": { "in0": { "gain": -1 }, "in3": { "gain": -3 }, "in1": 5, "in2": { "gain": -2, "volume": -9 } }
    })");

    readNodeParamsJson (*node, document);
    readNodeParamJsonEntry (*node, document);

    EXPECT_EQ (node->findParameter ("step")->value, 3.0f);
    EXPECT_EQ (node->findParameter ("secret")->value, 0.5f);
    EXPECT_EQ (node->findParameter ("inputs[1].gain")->value, 0.0f);
    EXPECT_EQ (node->findParameter ("inputs[2].gain")->value, -2.0f);

    // Wrongly shaped records are ignored as a whole.
    node->parameterChanges.clear();
    // Arrays stand where the readers expect objects, and the last call passes a void document. An
    // empty change log shows that nothing was applied, not even a value equal to the current one
    // with a dispatch.
    readNodeParamsJson (*node, juce::JSON::parse (R"({ "params": [1, 2], "inputs": [ { "gain": 1 } ] })"));
    readNodeParamJsonEntry (*node, juce::JSON::parse (R"({ "params": [1, 2], "inputs": [ { "gain": 1 } ] })"));
    readNodeParamsJson (*node, juce::var());
    EXPECT_TRUE (node->parameterChanges.empty());
}
