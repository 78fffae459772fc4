/*
 * Checks the rules that decide whether a parameter is saved, how its value is typed in a record,
 * and the helpers that find node records, collect connected pins and convert numbers. The two
 * exclusion tests are tables whose rows pick a node from the Modules fixture by kind, since the
 * same key can be saved for one kind of node and dropped for another. The preset rules build on
 * the state rules but judge a substitute value when one is given. Writing "param" children is more
 * lenient than both: it keeps empty texts and zero steps.
 */
#include <gtest/gtest.h>

#include "GroupTestNodes.h"

#include <limits>
#include <unordered_set>

#include "documents/ParameterState.h"

using namespace nimbrel::test;
using namespace Quorvane::Nimbrel::Serialization;

namespace
{
    // Fills in limits and options for all types at once, so one descriptor serves whichever type
    // is asked for. Numbers used by the callers have to stay within -10 to 10, or 0 to 10 for
    // integers.
    Parameter makeParameter (ParameterType type)
    {
        ParameterDescriptor d;
        d.type = type;
        d.floatMinimum = -10.0f;
        d.floatMaximum = 10.0f;
        d.intMinimum = 0;
        d.intMaximum = 10;
        d.options = { { 0, "a" }, { 1, "b" }, { 2, "c" } };
        return Parameter::fromDescriptor (std::move (d));
    }

    Parameter withValue (float value)
    {
        auto p = makeParameter (ParameterType::floatValue);
        p.setFloatValue (value);
        return p;
    }

    Parameter withText (std::string text)
    {
        auto p = makeParameter (ParameterType::textValue);
        p.textValue = std::move (text);
        return p;
    }

    Parameter unsaveable()
    {
        auto p = withValue (1.0f);
        p.saveable = false;
        return p;
    }

    // Names the node a table row is tested with; none stands for a null node pointer, as when the
    // caller has no node to ask.
    enum class Module { none, plain, steppable, hostAutomation };

    const NodeProcessor* moduleOf (Module kind, const ScriptedNode& plain, const SteppableNode& steppable,
                                   const HostAutomationNode& automation)
    {
        switch (kind)
        {
            case Module::plain:          return &plain;
            case Module::steppable:      return &steppable;
            case Module::hostAutomation: return &automation;
            case Module::none:           break;
        }
        // Reached for Module::none, whose case leaves the switch by break.
        return nullptr;
    }

    // One node of each kind in a shared graph. The graph has to stay the first member: members are
    // initialised in declaration order, and the node initialisers below already use it.
    struct Modules
    {
        Graph graph;
        std::shared_ptr<ScriptedNode> plain = makeScriptedNode (graph, {});
        std::shared_ptr<SteppableNode> steppable = makeScriptedNode<SteppableNode> (graph, {});
        std::shared_ptr<HostAutomationNode> automation = makeScriptedNode<HostAutomationNode> (graph, {});

        Modules()
        {
            // All three hide the same key, so a "secret" row depends on whether a node is present
            // and not on its kind.
            plain->hiddenKeys = { "secret" };
            steppable->hiddenKeys = { "secret" };
            automation->hiddenKeys = { "secret" };
        }

        const NodeProcessor* get (Module kind) const { return moduleOf (kind, *plain, *steppable, *automation); }
    };
} // namespace

TEST (ParameterState, ValuesAreTypedByParameterType)
{
    auto number = withValue (2.5f);
    auto integer = makeParameter (ParameterType::integerValue);
    integer.setIntValue (7);
    auto toggle = makeParameter (ParameterType::toggleValue);
    toggle.setBoolValue (true);
    auto text = withText ("hello \xc3\xa9");
    auto choice = makeParameter (ParameterType::choiceValue);
    choice.setIntValue (2);

    // The same tree takes one value after another, so each type check also shows that the new
    // value replaced the previous one, type included.
    juce::ValueTree tree { "param" };

    writeParameterValue (number, tree);
    EXPECT_TRUE (tree["value"].isDouble());
    EXPECT_EQ (static_cast<double> (tree["value"]), 2.5);

    writeParameterValue (integer, tree);
    EXPECT_TRUE (tree["value"].isInt());
    EXPECT_EQ (static_cast<int> (tree["value"]), 7);

    writeParameterValue (toggle, tree);
    EXPECT_TRUE (tree["value"].isBool());
    EXPECT_TRUE (static_cast<bool> (tree["value"]));

    writeParameterValue (text, tree);
    EXPECT_TRUE (tree["value"].isString());
    EXPECT_EQ (tree["value"].toString().toStdString(), "hello \xc3\xa9");

    writeParameterValue (choice, tree);
    EXPECT_TRUE (tree["value"].isInt());
    EXPECT_EQ (static_cast<int> (tree["value"]), 2);

    auto unknown = withValue (1.0f);
    // A type outside the handled ones must write nothing. This needs a fresh tree, because the one
    // above already has a "value".
    unknown.type = static_cast<ParameterType> (9);
    juce::ValueTree empty { "param" };
    writeParameterValue (unknown, empty);
    EXPECT_FALSE (empty.hasProperty ("value"));
}

TEST (ParameterState, StateExclusionRules)
{
    Modules modules;

    struct Case
    {
        Module module;
        const char* key;
        Parameter parameter;
        bool excluded;
    };

    // An unsaveable parameter or an empty text is excluded even without a node. Steps are dropped
    // at zero or below: for the steppable node 0 and -1 go, 1 stays. The host automation node
    // applies the same to "automationstep" and also drops "name", while its "value" of 0 is kept,
    // so zero alone is no reason to exclude.
    const Case cases[] = {
        { Module::plain, "gain", withValue (1.0f), false },
        { Module::plain, "gain", unsaveable(), true },
        { Module::none, "gain", unsaveable(), true },
        { Module::plain, "secret", withValue (1.0f), true },
        { Module::none, "secret", withValue (1.0f), false },               // nobody to ask about hidden keys
        { Module::plain, "label", withText (""), true },
        { Module::none, "label", withText (""), true },
        { Module::plain, "label", withText ("x"), false },
        { Module::plain, "step", withValue (0.0f), false },                // only control sources drop a zero step
        { Module::steppable, "step", withValue (0.0f), true },
        { Module::steppable, "step", withValue (-1.0f), true },
        { Module::steppable, "step", withValue (1.0f), false },
        { Module::steppable, "automationstep", withValue (0.0f), false },
        { Module::steppable, "name", withText ("Knob"), false },
        { Module::hostAutomation, "name", withText ("Knob"), true },
        { Module::hostAutomation, "step", withValue (0.0f), true },
        { Module::hostAutomation, "automationstep", withValue (0.0f), true },
        { Module::hostAutomation, "automationstep", withValue (0.5f), false },
        { Module::hostAutomation, "value", withValue (0.0f), false },
    };

    for (const auto& c : cases)
        EXPECT_EQ (isParameterExcludedFromState (modules.get (c.module), c.key, c.parameter), c.excluded)
            << "module " << static_cast<int> (c.module) << " key " << c.key;
}

TEST (ParameterState, PresetExclusionLooksAtTheSubstitute)
{
    Modules modules;

    struct Case
    {
        Module module;
        const char* key;
        Parameter parameter;
        // nullopt means there is no substitute. An optional that holds a void var is a substitute
        // without content, and the last row treats it as such.
        std::optional<juce::var> substitute;
        bool excluded;
    };

    // For a steppable "step", a live 0 with substitute 2 is kept, while a live 3 with substitute 0
    // is dropped. "automationstep" on the same node is kept at a live 0 but dropped at a
    // substitute 0, so the two rule sets differ there. A substitute never rescues an unsaveable
    // parameter, a hidden key or the host automation "name".
    const Case cases[] = {
        // Without a substitute the state rules apply.
        { Module::steppable, "step", withValue (0.0f), std::nullopt, true },
        { Module::steppable, "automationstep", withValue (0.0f), std::nullopt, false },
        // With one, the live value no longer matters.
        { Module::steppable, "step", withValue (0.0f), juce::var (2.0), false },
        { Module::steppable, "step", withValue (3.0f), juce::var (0), true },
        { Module::steppable, "automationstep", withValue (3.0f), juce::var (0), true },
        { Module::plain, "step", withValue (3.0f), juce::var (0), false },
        { Module::hostAutomation, "step", withValue (1.0f), juce::var (-1.0), true },
        { Module::hostAutomation, "automationstep", withValue (1.0f), juce::var (0.25), false },
        { Module::hostAutomation, "name", withText ("Knob"), juce::var ("Other"), true },
        { Module::plain, "gain", unsaveable(), juce::var (1.0), true },
        { Module::plain, "secret", withValue (1.0f), juce::var (1.0), true },
        { Module::plain, "label", withText ("live"), juce::var (""), true },
        { Module::plain, "label", withText (""), juce::var ("saved"), false },
        { Module::plain, "gain", withValue (1.0f), juce::var(), false },    // a void substitute for a number
    };

    for (const auto& c : cases)
        EXPECT_EQ (isParameterExcludedFromPreset (modules.get (c.module), c.key, c.parameter, c.substitute), c.excluded)
            << "module " << static_cast<int> (c.module) << " key " << c.key;
}

TEST (ParameterState, ParamChildrenSkipGroupMembersAndHiddenKeysButNoValue)
{
    Modules modules;
    juce::ValueTree params { "params" };

    auto member = withValue (1.0f);
    // The flag marks the value as part of a group entry, which is stored elsewhere and not as a
    // "param" child.
    member.isGroupInstance = true;

    // Six writes go into one tree and three are expected to add nothing: the group member, the
    // hidden key and the unsaveable "gain". The later, saveable "gain" therefore comes third,
    // after "label" and "step".
    writeParameterTree (*modules.plain, params, "inputs[1].gain", member);
    writeParameterTree (*modules.plain, params, "secret", withValue (1.0f));
    writeParameterTree (*modules.plain, params, "gain", unsaveable());
    writeParameterTree (*modules.plain, params, "label", withText (""));
    writeParameterTree (*modules.steppable, params, "step", withValue (0.0f));
    writeParameterTree (*modules.plain, params, "gain", withValue (-3.5f));

    // A host state keeps what a restore could not give back otherwise: the empty text and the
    // zero step, whose defaults may be something else.
    ASSERT_EQ (params.getNumChildren(), 3);
    EXPECT_EQ (params.getChild (0)["key"].toString(), "label");
    EXPECT_EQ (params.getChild (0)["value"].toString(), "");
    EXPECT_EQ (params.getChild (1)["key"].toString(), "step");
    const auto param = params.getChild (2);
    EXPECT_TRUE (param.hasType ("param"));
    EXPECT_EQ (param["key"].toString(), "gain");
    EXPECT_EQ (static_cast<double> (param["value"]), -3.5);
}

TEST (ParameterState, NodeRecordsAreFoundInNestedGraphs)
{
    const auto makeNodeRecord = [] (const char* id)
    {
        juce::ValueTree node { "ScriptedNode" };
        node.setProperty ("id", id, nullptr);
        return node;
    };

    juce::ValueTree root { "graph" };
    juce::ValueTree nodes { "nodes" };
    root.appendChild (nodes, nullptr);
    nodes.appendChild (makeNodeRecord ("a"), nullptr);

    // The inner record lies four levels below this node: "submodule-graph", "GraphState", "nodes",
    // then the record itself. The nested graph's type differs from the root's "graph", so the
    // search may not rely on one name for both.
    auto submodule = makeNodeRecord ("sub");
    juce::ValueTree nestedGraph { "GraphState" };
    juce::ValueTree nestedNodes { "nodes" };
    nestedGraph.appendChild (nestedNodes, nullptr);
    nestedNodes.appendChild (makeNodeRecord ("inner"), nullptr);
    juce::ValueTree submoduleGraph { "submodule-graph" };
    submoduleGraph.appendChild (nestedGraph, nullptr);
    submodule.appendChild (submoduleGraph, nullptr);
    nodes.appendChild (submodule, nullptr);
    // Placed after the submodule, so finding "b" requires the search to return from the nested
    // graph without a hit and carry on with the next sibling.
    nodes.appendChild (makeNodeRecord ("b"), nullptr);

    // ValueTree equality compares the underlying shared object and not the contents, so these
    // lines prove that the record itself is returned and not a copy. Changes made through the
    // result therefore reach the searched tree.
    EXPECT_EQ (findNodeTreeById (root, "a"), nodes.getChild (0));
    EXPECT_EQ (findNodeTreeById (root, "sub"), submodule);
    EXPECT_EQ (findNodeTreeById (root, "inner"), nestedNodes.getChild (0));
    EXPECT_EQ (findNodeTreeById (root, "b"), nodes.getChild (2));
    EXPECT_FALSE (findNodeTreeById (root, "missing").isValid());
    // A graph without a "nodes" child and an invalid tree both yield an invalid result.
    EXPECT_FALSE (findNodeTreeById (juce::ValueTree { "graph" }, "a").isValid());
    EXPECT_FALSE (findNodeTreeById (juce::ValueTree(), "a").isValid());
}

TEST (ParameterState, CableTargetsAreCollected)
{
    Graph graph;
    auto source = makeScriptedNode (graph, [] (ScriptedNode& n) { n.addBuiltinOutputPin (PinKind::audio); });
    auto target = makeScriptedNode (graph, [] (ScriptedNode& n)
    {
        n.addBuiltinInputPin (PinKind::audio);
        n.addBuiltinInputPin (PinKind::audio);
        n.addBuiltinInputPin (PinKind::audio);
    });

    const auto out = source->outputs.begin()->first;
    // These are the ids of input pins, not of nodes. Three are gathered but two get connected, so
    // the expected set shows that an unconnected pin is left out, as are the source's output pin
    // and both node ids.
    std::vector<Uuid> targets;
    for (const auto& [pinId, pin] : target->inputs)
        targets.push_back (pinId);

    ASSERT_TRUE (graph.connect (out, targets[0]).has_value());
    ASSERT_TRUE (graph.connect (out, targets[1]).has_value());

    EXPECT_EQ (collectGraphNodeIds (graph), (std::unordered_set<Uuid> { targets[0], targets[1] }));
    EXPECT_TRUE (collectGraphNodeIds (Graph {}).empty());
}

TEST (ParameterState, DocumentNumbersSaturateToThirtyTwoBits)
{
    // Fractions are cut towards zero: 3.9 gives 3 and -3.9 gives -3. Values beyond the 32-bit
    // range stop at its ends, and numeric text follows the same limit. NaN, text without a number
    // and a void value give 0. The lowest value is written as a subtraction because 2147483648
    // does not fit an int, and the shift by 40 needs the 64-bit cast for the same reason.
    const std::pair<juce::var, std::int32_t> cases[] = {
        { juce::var (7), 7 },
        { juce::var (true), 1 },
        { juce::var (3.9), 3 },
        { juce::var (-3.9), -3 },
        { juce::var (1.0e20), 2147483647 },
        { juce::var (-1.0e20), -2147483647 - 1 },
        { juce::var (static_cast<juce::int64> (1) << 40), 2147483647 },
        { juce::var (std::numeric_limits<double>::quiet_NaN()), 0 },
        { juce::var ("12"), 12 },
        { juce::var ("99999999999999999999"), 2147483647 },
        { juce::var ("abc"), 0 },
        { juce::var(), 0 },
    };

    for (const auto& [value, expected] : cases)
        EXPECT_EQ (varToInt32 (value), expected) << value.toString();
}
