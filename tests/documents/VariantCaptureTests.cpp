// Capturing variant scopes from a live graph and keeping them in step with it: the capture rules,
// folding live edits into the base, refreshing and syncing scopes, and the scopes of submodules
// nested two levels deep.

#include "GraphDocumentFixtures.h"

#include "documents/VariantCapture.h"
#include "documents/VariantSet.h"
#include "engine/ParameterSets.h"

namespace nimbrel::test
{
namespace
{

using ser::CaptureTarget;

// Gives null when the module is not a submodule. VariantGraph uses the result at once to reach the
// inner graph, so the type name passed to addModule has to be right.
std::shared_ptr<proc::SubmoduleProcessor> asSubmodule (const std::shared_ptr<lw::NodeProcessor>& module)
{
    return std::dynamic_pointer_cast<proc::SubmoduleProcessor> (module);
}

// Takes the first parameter output it meets. If there is none, the test is marked as failed and a
// nil id returned, so the caller carries on.
lw::Uuid parameterOutputOf (const lw::NodeProcessor& module)
{
    for (const auto& [id, pin] : module.outputs)
        if (pin.kind == lw::PinKind::parameter)
            return id;
    ADD_FAILURE() << module.name << " has no parameter output";
    return {};
}

// A failed ASSERT returns from this helper alone. The calling test goes on with the value
// unchanged, so look for this failure first when later checks fail as well.
void setFloat (lw::NodeProcessor& module, const char* key, float value)
{
    auto* parameter = module.findParameter (key);
    ASSERT_NE (parameter, nullptr) << key;
    parameter->setFloatValue (value);
}

// Looks at the scope's own entries and not into nested ones. The pointer leads into the scope, so
// it must not be used after the list of modules changes.
const ser::VariantModuleState* entryNamed (const ser::VariantScopeState& scope, const std::string& name)
{
    for (const auto& entry : scope.modules)
        if (entry.nodeName == juce::String (name))
            return &entry;
    return nullptr;
}

// Names come in stored order, so comparing them also checks where entries were inserted or
// replaced. Nested scopes are left out.
std::vector<std::string> entryNames (const ser::VariantScopeState& scope)
{
    std::vector<std::string> names;
    for (const auto& entry : scope.modules)
        names.push_back (entry.nodeName.toStdString());
    return names;
}

// Finds the value by the module's identity, at whatever depth its entry lies. Nothing comes back
// when the scope does not hold the key, so tests that dereference the result rely on it being
// there.
std::optional<double> storedFloat (const ser::VariantScopeState& scope, const lw::NodeProcessor& module, const std::string& key)
{
    const auto value = ser::findScopeValue (scope, module.id, key);
    return value.has_value() ? std::optional<double> (static_cast<double> (*value)) : std::nullopt;
}

// AIn, AOut, GainA, GainB, Clamp and Auto (a host-automation module) at the top; Sub holds
// InnerGain and InnerSub, which holds DeepGain.
struct VariantGraph
{
    // Declared first, and therefore destroyed last, after the module pointers below have been
    // released.
    lw::Graph graph;
    std::shared_ptr<lw::NodeProcessor> in, out, gainA, gainB, clamp, automation, innerGain, deepGain;
    std::shared_ptr<proc::SubmoduleProcessor> sub, innerSub;

    VariantGraph()
    {
        graph.async = false;
        in = addModule (graph, "AudioInNodeProcessor", "AIn");
        out = addModule (graph, "AudioOutNodeProcessor", "AOut");
        gainA = addModule (graph, "GainProcessor", "GainA");
        gainB = addModule (graph, "GainProcessor", "GainB");
        clamp = addModule (graph, "ClampProcessor", "Clamp");
        automation = addModule (graph, "AutomationProcessor", "Auto");
        // Order matters from here on: each submodule must exist before modules can be added to its
        // inner graph.
        sub = asSubmodule (addModule (graph, "SubmoduleProcessor", "Sub"));
        innerGain = addModule (sub->innerGraph(), "GainProcessor", "InnerGain");
        innerSub = asSubmodule (addModule (sub->innerGraph(), "SubmoduleProcessor", "InnerSub"));
        deepGain = addModule (innerSub->innerGraph(), "GainProcessor", "DeepGain");

        // Four different values, so a mix-up between modules shows. They are exact as floats,
        // which lets the tests compare them as doubles without a tolerance.
        setFloat (*gainA, "gain", -3.0f);
        setFloat (*gainB, "gain", -6.0f);
        setFloat (*innerGain, "gain", 2.0f);
        setFloat (*deepGain, "gain", 4.0f);
    }

    // Connects Auto's output to a parameter's pin, which makes that value cable-driven. The target
    // has to be in the top graph, whose connect is used. The returned id lets a test remove the
    // cable again.
    lw::Uuid cableInto (const std::shared_ptr<lw::NodeProcessor>& target, const char* key)
    {
        const auto edge = graph.connect (parameterOutputOf (*automation), target->findParameter (key)->pinId);
        EXPECT_TRUE (edge.has_value());
        return edge.has_value() ? edge->id : lw::Uuid {};
    }
};

//==============================================================================
TEST (VariantCaptureRules, BaseAndVariantKeepDifferentParameters)
{
    VariantGraph g;
    // A second source is needed to drive Auto's own "value", because cableInto would connect Auto
    // to itself.
    auto secondAutomation = addModule (g.graph, "AutomationProcessor", "Auto2");
    ASSERT_TRUE (g.graph.connect (parameterOutputOf (*secondAutomation), g.automation->findParameter ("value")->pinId).has_value());
    const auto gainCable = g.cableInto (g.gainA, "gain");

    struct Case
    {
        std::shared_ptr<lw::NodeProcessor> module;
        std::string key;
        bool base, variant;
    };

    // The last two columns are the expected answers for the base and for a variant. The base
    // accepts more: it keeps the output module's channel and a cable-driven gain, and a variant
    // keeps neither.
    const Case cases[] {
        { g.out, "channel", true, false },          // the output module cannot be deleted
        { g.gainA, "gain", true, false },           // driven by a cable
        { g.gainB, "gain", true, true },
        { g.automation, "value", true, true },      // a cable into "value" does not exclude it
        { g.automation, "min", false, false },      // a host-automation module keeps "value" only
        { g.automation, "automationIndex", false, false },
    };

    for (const auto& c : cases)
    {
        const auto& parameter = c.module->parameters.at (c.key);
        EXPECT_EQ (ser::isParameterCapturedByVariant (*c.module, c.key, parameter, CaptureTarget::Base), c.base) << c.module->name << "." << c.key;
        EXPECT_EQ (ser::isParameterCapturedByVariant (*c.module, c.key, parameter, CaptureTarget::Variant), c.variant) << c.module->name << "." << c.key;
    }

    // The answer follows the cables present at the time of the call, so GainA's gain can be
    // captured again once its cable is gone.
    g.graph.removeEdge (gainCable);
    EXPECT_TRUE (ser::isParameterCapturedByVariant (*g.gainA, "gain", g.gainA->parameters.at ("gain"), CaptureTarget::Variant));
}

TEST (VariantCaptureRules, AGraphCaptureReachesSubmodulesTwoLevelsDown)
{
    VariantGraph g;

    // The same graph is captured for both targets, so any difference between the two scopes comes
    // from the target.
    const auto base = ser::captureGraphScope (g.graph, CaptureTarget::Base, true);
    const auto variant = ser::captureGraphScope (g.graph, CaptureTarget::Variant, true);

    EXPECT_NE (entryNamed (base, "AOut"), nullptr);
    EXPECT_EQ (entryNamed (variant, "AOut"), nullptr);

    const auto* sub = entryNamed (variant, "Sub");
    ASSERT_NE (sub, nullptr);
    ASSERT_NE (sub->nested, nullptr);
    EXPECT_EQ (entryNames (*sub->nested), (std::vector<std::string> { "InnerGain", "InnerSub" }));
    // The search starts at the top scope and passes through Sub and InnerSub to reach DeepGain.
    EXPECT_EQ (storedFloat (variant, *g.deepGain, "gain"), 4.0);
    // The parameter is a float, but the scope stores its value as a double.
    EXPECT_TRUE (ser::findScopeValue (variant, g.innerGain->id, "gain")->isDouble());

    // With the last argument false, the contents of submodules are not captured, so DeepGain has
    // no stored value.
    const auto flat = ser::captureGraphScope (g.graph, CaptureTarget::Variant, false);
    EXPECT_FALSE (ser::findScopeValue (flat, g.deepGain->id, "gain").has_value());
}

//==============================================================================
TEST (VariantFold, FloatsWithinARelativeMillionthCountAsEqual)
{
    // The difference is judged against the size of the value. At 500 the allowance is 0.0005, so
    // 500.0004 counts as equal. Against a stored 0, a live 2.0e-6 already counts as a change.
    struct Case
    {
        double stored;
        float live;
        bool changes;
    };

    const Case cases[] { { 1.0, 1.0000005f, false }, { 500.0, 500.0004f, false }, { 0.0, 2.0e-6f, true }, { -3.0, -3.01f, true } };

    for (const auto& c : cases)
    {
        // A new graph for each case, so no value carries over from the one before.
        VariantGraph g;
        setFloat (*g.clamp, "maximum", c.live);
        // Captured after the live value is set and then overwritten in this one key, so "maximum"
        // is the sole difference the fold can find.
        auto base = ser::captureGraphScope (g.graph, CaptureTarget::Base, true);
        for (auto& entry : base.modules)
            if (entry.nodeId == g.clamp->id)
                entry.values["maximum"] = c.stored;

        EXPECT_EQ (ser::foldLiveValuesIntoBase (base, g.graph, nullptr), c.changes) << c.stored << " vs " << c.live;
        // Within the tolerance the stored number stays exactly as it was, rather than drifting to
        // the nearby float. Beyond it, the live float is stored, widened to a double.
        EXPECT_EQ (*storedFloat (base, *g.clamp, "maximum"), c.changes ? static_cast<double> (c.live) : c.stored);
    }
}

TEST (VariantFold, KeysTheVariantHoldsStayWhileEverythingElseJoinsTheBase)
{
    VariantGraph g;
    auto base = ser::captureGraphScope (g.graph, CaptureTarget::Base, true);

    // Marks two keys as held by the variant. Their values, 0.5 and 9.0, should not reach the base:
    // holding a key keeps the base's old value and does not replace it.
    ser::VariantScopeState variant;
    ser::VariantModuleState held;
    held.nodeId = g.clamp->id;
    held.nodeName = "Clamp";
    held.values["maximum"] = 0.5;
    variant.modules.push_back (held);
    // This entry has no name and sits at the variant's top level, although DeepGain is two
    // submodules down. It is matched by identity, so the base keeps 4.0 and does not take the live
    // 7.0.
    ser::VariantModuleState deepHeld;
    deepHeld.nodeId = g.deepGain->id;
    deepHeld.values["gain"] = 9.0;
    variant.modules.push_back (deepHeld);

    // Read before the edits, because the fixture does not set Clamp's maximum itself.
    const auto maximumBefore = *storedFloat (base, *g.clamp, "maximum");
    setFloat (*g.clamp, "maximum", 0.25f);
    setFloat (*g.clamp, "minimum", -0.25f);
    setFloat (*g.gainB, "gain", -12.0f);
    setFloat (*g.deepGain, "gain", 7.0f);
    setFloat (*g.innerGain, "gain", 1.0f);

    // True because minimum, GainB and InnerGain changed. Clamp's minimum joins the base even
    // though the variant holds the maximum of the same module: holding works key by key.
    EXPECT_TRUE (ser::foldLiveValuesIntoBase (base, g.graph, &variant));
    EXPECT_EQ (*storedFloat (base, *g.clamp, "maximum"), maximumBefore);
    EXPECT_EQ (*storedFloat (base, *g.clamp, "minimum"), -0.25);
    EXPECT_EQ (*storedFloat (base, *g.gainB, "gain"), -12.0);
    EXPECT_EQ (*storedFloat (base, *g.innerGain, "gain"), 1.0);
    EXPECT_EQ (*storedFloat (base, *g.deepGain, "gain"), 4.0);   // held in the variant's nested scope
}

TEST (VariantFold, CableDrivenValuesStayAndNewModulesAreAppendedOnce)
{
    VariantGraph g;
    auto base = ser::captureGraphScope (g.graph, CaptureTarget::Base, true);
    // Folding straight after a capture finds nothing to change, so a true result later comes from
    // the edits in between.
    EXPECT_FALSE (ser::foldLiveValuesIntoBase (base, g.graph, nullptr));

    // Connected before the value is changed, so -20 counts as the cable's doing and the base keeps
    // -3.
    g.cableInto (g.gainA, "gain");
    setFloat (*g.gainA, "gain", -20.0f);
    auto added = addModule (g.sub->innerGraph(), "GainProcessor", "Added");

    EXPECT_TRUE (ser::foldLiveValuesIntoBase (base, g.graph, nullptr));
    EXPECT_EQ (*storedFloat (base, *g.gainA, "gain"), -3.0);
    EXPECT_TRUE (storedFloat (base, *added, "gain").has_value());
    // The module added above now has its entry, so a second fold does not append it again. The
    // cable-driven difference that remains is not reported as a change either.
    EXPECT_FALSE (ser::foldLiveValuesIntoBase (base, g.graph, nullptr));
}

//==============================================================================
TEST (VariantRefresh, FollowsRenamesKeepsOrphansAndDropsKeysThatGainedACable)
{
    VariantGraph g;
    auto scope = ser::captureGraphScope (g.graph, CaptureTarget::Variant, true);

    // Its identity belongs to no module in the graph. A refresh has no live value for it and must
    // leave the entry and its 1.5 alone.
    ser::VariantModuleState orphan;
    orphan.nodeId = lw::Uuid::from_string ("30000000-0000-4000-8000-000000000001").value();
    orphan.nodeName = "Gone";
    orphan.values["gain"] = 1.5;
    scope.modules.push_back (orphan);

    // Renamed after the capture, so the entry can be found by identity but no longer by its stored
    // name. The refresh updates the name as well as the value.
    g.gainB->name = "Renamed";
    setFloat (*g.gainB, "gain", -1.0f);
    setFloat (*g.deepGain, "gain", 5.0f);
    g.cableInto (g.gainA, "gain");

    ser::refreshScopeFromGraph (scope, g.graph, CaptureTarget::Variant);

    ASSERT_NE (entryNamed (scope, "Renamed"), nullptr);
    EXPECT_EQ (entryNamed (scope, "Renamed")->nodeId, g.gainB->id);
    EXPECT_EQ (*storedFloat (scope, *g.gainB, "gain"), -1.0);
    EXPECT_EQ (*storedFloat (scope, *g.deepGain, "gain"), 5.0);
    EXPECT_EQ (entryNamed (scope, "GainA"), nullptr);   // its only key is now cable-driven
    ASSERT_NE (entryNamed (scope, "Gone"), nullptr);
    EXPECT_EQ (static_cast<double> (entryNamed (scope, "Gone")->values.at ("gain")), 1.5);
}

// Unlike a refresh, a sync adds what is missing and leaves stored values alone: InnerGain stays at
// 2.0 although it is now at -40, while the new module enters with its live 6.0.
TEST (VariantSync, AddsModulesOfInnerGraphsAndLeavesStoredValues)
{
    VariantGraph g;
    auto scope = ser::captureGraphScope (g.graph, CaptureTarget::Base, true);

    setFloat (*g.innerGain, "gain", -40.0f);
    auto added = addModule (g.innerSub->innerGraph(), "GainProcessor", "Added");
    setFloat (*added, "gain", 6.0f);

    ser::syncScopeWithGraph (scope, g.graph, CaptureTarget::Base);

    EXPECT_EQ (*storedFloat (scope, *added, "gain"), 6.0);
    EXPECT_EQ (*storedFloat (scope, *g.innerGain, "gain"), 2.0);
    const auto* innerSub = entryNamed (*entryNamed (scope, "Sub")->nested, "InnerSub");
    ASSERT_NE (innerSub, nullptr);
    // The new module is placed after the existing entry of the same inner scope, not at the top
    // level.
    EXPECT_EQ (entryNames (*innerSub->nested), (std::vector<std::string> { "DeepGain", "Added" }));

    // An entry found by name takes the module's identity.
    ser::VariantScopeState byName;
    ser::VariantModuleState entry;
    entry.nodeName = "GainB";
    // Differs from GainB's live -6.0, so the check below shows that matching by name does not
    // overwrite the value.
    entry.values["gain"] = 0.0;
    byName.modules.push_back (entry);
    ser::syncScopeWithGraph (byName, g.graph, CaptureTarget::Variant);
    EXPECT_EQ (entryNamed (byName, "GainB")->nodeId, g.gainB->id);
    EXPECT_EQ (static_cast<double> (entryNamed (byName, "GainB")->values.at ("gain")), 0.0);
    // Syncing for a variant adds missing modules too, but still leaves out the output module.
    EXPECT_EQ (entryNamed (byName, "AOut"), nullptr);
}

//==============================================================================
TEST (VariantNestedScopes, FindFollowsOnlyExistingEntriesAndCreateMakesThem)
{
    VariantGraph g;
    // A graph that no submodule of g.graph contains, so no path leads to it.
    lw::Graph elsewhere;
    ser::VariantScopeState empty;

    // Asking for the root graph itself gives the scope passed in, with no entry needed.
    EXPECT_EQ (ser::findNestedScope (empty, g.graph, g.graph), &empty);
    EXPECT_EQ (ser::findNestedScope (empty, g.graph, g.innerSub->innerGraph()), nullptr);
    EXPECT_EQ (ser::findOrCreateNestedScope (empty, g.graph, elsewhere), nullptr);
    // The failed call for the unrelated graph must not leave half a path behind.
    EXPECT_TRUE (empty.isEmpty());

    // Creates an entry for Sub and, nested in it, one for InnerSub. The plain find then reaches
    // the same scope object.
    auto* deep = ser::findOrCreateNestedScope (empty, g.graph, g.innerSub->innerGraph());
    ASSERT_NE (deep, nullptr);
    EXPECT_EQ (ser::findNestedScope (empty, g.graph, g.innerSub->innerGraph()), deep);
    EXPECT_EQ (entryNames (empty), (std::vector<std::string> { "Sub" }));
    EXPECT_EQ (entryNames (*empty.modules.front().nested), (std::vector<std::string> { "InnerSub" }));

    // The path is followed by identity: an entry that only shares the name does not lead on.
    auto scope = ser::captureGraphScope (g.graph, CaptureTarget::Variant, true);
    // Clears the identity but keeps the name "Sub" and the nested scope, so a lookup by name would
    // still succeed. syncScopeWithGraph does accept a name, but this search does not.
    for (auto& entry : scope.modules)
        if (entry.nodeName == "Sub")
            entry.nodeId = {};
    EXPECT_EQ (ser::findNestedScope (scope, g.graph, g.sub->innerGraph()), nullptr);
}

TEST (VariantNestedScopes, RecaptureBuildsThePathAndRemovePrunesIt)
{
    VariantGraph g;
    lw::Graph elsewhere;
    ser::VariantScopeState scope;

    // With no modules to capture, the call reports false and creates no entries on the way to the
    // inner graph.
    EXPECT_FALSE (ser::recaptureNodesInScope (scope, g.graph, g.innerSub->innerGraph(), {}, CaptureTarget::Variant));
    EXPECT_TRUE (scope.isEmpty());

    ASSERT_TRUE (ser::recaptureNodesInScope (scope, g.graph, g.innerSub->innerGraph(), { g.deepGain->id }, CaptureTarget::Variant));
    ASSERT_EQ (entryNames (scope), (std::vector<std::string> { "Sub" }));
    // Sub's entry is there just to lead to the inner scopes. Its own parameters were not asked
    // for, so it has no values.
    EXPECT_TRUE (scope.modules.front().values.empty());
    EXPECT_EQ (*storedFloat (scope, *g.deepGain, "gain"), 4.0);

    // A second capture replaces the stored values; an identity from another graph is skipped.
    setFloat (*g.deepGain, "gain", -4.0f);
    EXPECT_TRUE (ser::recaptureNodesInScope (scope, g.graph, g.innerSub->innerGraph(), { g.gainA->id, g.deepGain->id },
                                             CaptureTarget::Variant));
    EXPECT_EQ (*storedFloat (scope, *g.deepGain, "gain"), -4.0);
    EXPECT_FALSE (ser::findScopeValue (scope, g.gainA->id, "gain").has_value());

    // Taken so that the two failed removals can be shown to change nothing: one names a module the
    // scope does not hold, the other a graph with no path to it.
    const auto before = ser::collectScopeModuleIds (scope);
    EXPECT_FALSE (ser::removeNodesFromScope (scope, g.graph, g.innerSub->innerGraph(), { g.gainA->id }));
    EXPECT_FALSE (ser::removeNodesFromScope (scope, g.graph, elsewhere, { g.deepGain->id }));
    EXPECT_EQ (ser::collectScopeModuleIds (scope), before);

    // DeepGain was the last module held, so the entries for InnerSub and Sub, left with nothing in
    // them, go as well.
    EXPECT_TRUE (ser::removeNodesFromScope (scope, g.graph, g.innerSub->innerGraph(), { g.deepGain->id }));
    EXPECT_TRUE (scope.isEmpty());
}

TEST (VariantNestedScopes, MembershipRebuildKeepsMembersValuesAtEveryLevel)
{
    VariantGraph g;
    // Captured before the live values move, so a kept value (-3 for GainA) can be told from a
    // freshly captured one (-10).
    const auto previous = ser::captureGraphScope (g.graph, CaptureTarget::Variant, true);

    setFloat (*g.gainA, "gain", -10.0f);
    setFloat (*g.gainB, "gain", -11.0f);
    setFloat (*g.deepGain, "gain", -12.0f);
    auto added = addModule (g.innerSub->innerGraph(), "GainProcessor", "Added");
    setFloat (*added, "gain", 3.0f);

    // Neither Sub nor InnerSub is a member. They still get entries because members lie below them,
    // but collectScopeModuleIds does not list them.
    const std::unordered_set<lw::Uuid> members { g.gainA->id, g.deepGain->id, added->id, g.out->id };
    const auto rebuilt = ser::captureGraphScopeForNodes (previous, g.graph, members);

    EXPECT_EQ (storedFloat (rebuilt, *g.gainA, "gain"), -3.0);      // kept
    EXPECT_EQ (storedFloat (rebuilt, *g.deepGain, "gain"), 4.0);    // kept, two levels down
    EXPECT_EQ (storedFloat (rebuilt, *added, "gain"), 3.0);         // new member, captured
    EXPECT_FALSE (storedFloat (rebuilt, *g.gainB, "gain").has_value());
    EXPECT_FALSE (storedFloat (rebuilt, *g.innerGain, "gain").has_value());
    EXPECT_EQ (entryNamed (rebuilt, "AOut"), nullptr);               // a variant never holds it
    EXPECT_EQ (ser::collectScopeModuleIds (rebuilt), (std::unordered_set<lw::Uuid> { g.gainA->id, g.deepGain->id, added->id }));
    EXPECT_EQ (entryNames (*entryNamed (rebuilt, "Sub")->nested), (std::vector<std::string> { "InnerSub" }));
}

// An entry is matched by identity first, then by name, and a match is replaced whole in its old
// position.
TEST (VariantNestedScopes, UpsertReplacesByIdentityThenByNameAndIgnoresEmptyEntries)
{
    const auto idA = lw::Uuid::from_string ("40000000-0000-4000-8000-00000000000a").value();
    const auto idB = lw::Uuid::from_string ("40000000-0000-4000-8000-00000000000b").value();
    const auto make = [] (lw::Uuid id, const char* name, double value)
    {
        ser::VariantModuleState entry;
        entry.nodeId = id;
        entry.nodeName = name;
        entry.values["gain"] = value;
        return entry;
    };

    ser::VariantScopeState scope;
    scope.modules = { make (idA, "A", 1.0), make (idB, "B", 2.0) };

    // B's identity matches, so the second entry takes the new name and value and no third is
    // added.
    ser::upsertModuleState (scope, make (idB, "Renamed", 3.0));
    // With no identity to go by, the name "A" matches. The whole entry is replaced, so idA is lost
    // and the stored identity becomes nil.
    ser::upsertModuleState (scope, make ({}, "A", 4.0));
    ser::upsertModuleState (scope, make ({}, "C", 5.0));   // the nil identity of the new "A" does not make them one
    // An entry with no identity, name or values adds nothing, so the list stays at three.
    ser::upsertModuleState (scope, ser::VariantModuleState {});

    EXPECT_EQ (entryNames (scope), (std::vector<std::string> { "A", "Renamed", "C" }));
    EXPECT_TRUE (scope.modules[0].nodeId.is_nil());
    EXPECT_EQ (static_cast<double> (scope.modules[0].values.at ("gain")), 4.0);
    EXPECT_EQ (static_cast<double> (scope.modules[1].values.at ("gain")), 3.0);
}

} // namespace
} // namespace nimbrel::test
