/*
 * Takes variant sets, named collections of module values that may nest, through JSON and value
 * trees and checks what survives. JSON files modules under their names and drops node identities,
 * while the tree keeps identities along with the working and committed bases. The helpers build
 * scopes with fixed identities, and later lookups use those same identities to reach a value at
 * any depth. The remaining cases cover runtime state, pruning, name lookup and the independence of
 * copies.
 */
#include <gtest/gtest.h>

#include "ParsedJson.h"
#include "documents/VariantForms.h"

using namespace Quorvane::Nimbrel::Serialization;
using Quorvane::Loomwork::Uuid;

using nimbrel::test::parseJson;

namespace
{
    // Calling value() on a failed parse throws, so a mistyped literal stops the test instead of
    // passing on a nil identity.
    Uuid idOf (const char* text)
    {
        return uuids::uuid::from_string (text).value();
    }

    // The const key matches a map's element type, which lets `values` take the list in one
    // assignment. Leaving out `id` gives a nil identity, enough for cases that go by name.
    VariantModuleState entry (const char* name, std::initializer_list<std::pair<const std::string, juce::var>> values,
                              Uuid id = {})
    {
        VariantModuleState state;
        state.nodeId = id;
        state.nodeName = name;
        state.values = values;
        return state;
    }

    // A submodule "Sub" whose inner module "Inner" stores gain.
    VariantScopeState nestedScope()
    {
        VariantScopeState inner;
        inner.modules.push_back (entry ("Inner", { { "gain", -3.0 } }, idOf ("aaaaaaaa-0000-4000-8000-000000000001")));

        auto sub = entry ("Sub", {}, idOf ("aaaaaaaa-0000-4000-8000-000000000002"));
        // make_shared copies `inner`, so the nested scope belongs to `sub` and not to this local.
        sub.nested = std::make_shared<VariantScopeState> (inner);

        VariantScopeState scope;
        // Position matters: Delay must stay at index 0 and Sub at index 1, because later cases
        // reach Inner through modules[1].nested->modules[0].
        scope.modules.push_back (entry ("Delay", { { "mix", 0.5 }, { "on", true }, { "mode", "tape" } },
                                        idOf ("aaaaaaaa-0000-4000-8000-000000000003")));
        scope.modules.push_back (sub);
        return scope;
    }

    // Keeps the order of the set, so comparing the result checks sequence as well as content.
    juce::StringArray namesOf (const VariantSet& set)
    {
        juce::StringArray names;

        for (const auto& variant : set.variants)
            names.add (variant.name);

        return names;
    }
} // namespace

TEST (VariantsJson, ItemsAreTrimmedDeduplicatedAndMovedToFrontByLoad)
{
    // " Wide " trims to "Wide", the second entry then counts as a duplicate, and the empty name is
    // dropped, leaving one.
    const auto set = readVariantsJson (parseJson (R"({"items": [{"name": " Wide "}, {"name": "Wide"}, {"name": ""}]})"));
    EXPECT_EQ (namesOf (set), juce::StringArray ({ "Wide" }));
    EXPECT_TRUE (set.variants[0].scope.isEmpty());

    // A bare array is read as the item list itself, whereas an "items" that is no array gives an
    // empty set.
    EXPECT_EQ (namesOf (readVariantsJson (parseJson (R"([{"name": "A"}, {"name": "B"}])"))), juce::StringArray ({ "A", "B" }));
    EXPECT_TRUE (readVariantsJson (parseJson (R"({"items": "A"})")).variants.empty());

    struct Case { const char* load; juce::StringArray expected; };
    // "b" finds B without regard to case and moves it to the front, with A and C keeping their
    // order. A reserved, empty or unknown name changes nothing.
    for (const auto& [load, expected] : { Case { "b", { "B", "A", "C" } }, Case { "Base", { "A", "B", "C" } },
                                          Case { "", { "A", "B", "C" } }, Case { "Z", { "A", "B", "C" } } })
    {
        // `load` goes into the text unescaped, so a new case must not contain quotes or
        // backslashes.
        const auto json = juce::String (R"({"load": ")") + load + R"(", "items": [{"name": "A"}, {"name": "B"}, {"name": "C"}]})";
        EXPECT_EQ (namesOf (readVariantsJson (juce::JSON::parse (json))), expected) << load;
    }
}

TEST (VariantsJson, ReservedNamesFoldIntoTheBase)
{
    // Three spellings of the reserved names compete for the base and the first wins, giving gain
    // 1.0 rather than 2.0 or 3.0. "warm" likewise gives way to the earlier "Warm".
    const auto set = readVariantsJson (parseJson (R"({"items": [
        {"name": "default", "modules": {"M": {"p": ["gain", 1.0]}}},
        {"name": "Default", "modules": {"M": {"p": ["gain", 2.0]}}},
        {"name": "BASE", "modules": {"M": {"p": ["gain", 3.0]}}},
        {"name": "Warm"}, {"name": "warm"}]})"));

    EXPECT_EQ (namesOf (set), juce::StringArray ({ "Warm" }));
    ASSERT_EQ (set.defaultScope.modules.size(), 1u);
    EXPECT_EQ (static_cast<double> (set.defaultScope.modules[0].values.at ("gain")), 1.0);
    ASSERT_EQ (set.committedBase.modules.size(), 1u) << "an empty committed base follows the working base";

    EXPECT_TRUE (isReservedVariantName (" base "));
    EXPECT_TRUE (variantNameProblem (set, "Base").contains ("base values"));
    EXPECT_TRUE (variantNameProblem (set, "WARM").contains ("already exists"));
    // Passing the variant itself exempts it from the duplicate check, so a rename may keep its
    // current name.
    EXPECT_TRUE (variantNameProblem (set, "Warm", &set.variants[0]).isEmpty());
    EXPECT_TRUE (variantNameProblem (set, "Cold").isEmpty());
}

TEST (VariantsJson, ValuePairsAndNestedScopes)
{
    // "p" alternates keys and values. A trailing key without a value is dropped, the first of two
    // equal keys wins, and the number 7 becomes the key "7". Of eight entries four remain, in
    // document order, since those with neither values nor a non-empty child are left out.
    const auto scope = readVariantModulesJson (parseJson (R"({
        "odd": {"p": ["a", 1, "b"]},
        "repeat": {"p": ["a", 1, "a", 2]},
        "number": {"p": [7, true]},
        "emptyP": {"p": []},
        "nothing": {},
        "notObject": 3,
        "onlyChild": {"c": {"Inner": {"p": ["x", 1]}}},
        "emptyChild": {"c": {"Inner": {}}}})"));

    ASSERT_EQ (scope.modules.size(), 4u);
    EXPECT_EQ (scope.modules[0].nodeName, "odd");
    EXPECT_EQ (scope.modules[0].values.size(), 1u);
    EXPECT_EQ (static_cast<int> (scope.modules[1].values.at ("a")), 1);
    EXPECT_TRUE (static_cast<bool> (scope.modules[2].values.at ("7")));
    EXPECT_EQ (scope.modules[3].nodeName, "onlyChild");
    EXPECT_TRUE (scope.modules[3].values.empty());
    ASSERT_NE (scope.modules[3].nested, nullptr);
    EXPECT_EQ (scope.modules[3].nested->modules[0].nodeName, "Inner");
}

TEST (VariantsJson, RoundTripKeepsValuesAndNestedScopesButNotIdentities)
{
    VariantSet set;
    set.variants.push_back ({ "Wide", "stereo spread", nestedScope() });
    set.variants.push_back ({ "Dry", "", {} });

    // Going through text covers number formatting too; 15 is the maximum number of decimal places
    // written.
    const auto text = juce::JSON::toString (writeVariantsJson (set), true, 15);
    const auto parsed = juce::JSON::parse (text);
    // Three values make six elements. Byte order puts "mix" before "mode" and "on", whatever order
    // they were entered in.
    EXPECT_EQ (parsed["items"][0]["modules"]["Delay"]["p"].size(), 6) << "keys in byte order, alternating with values";
    EXPECT_EQ (parsed["items"][0]["modules"]["Delay"]["p"][0].toString(), "mix");
    EXPECT_FALSE (parsed["items"][1].hasProperty ("description"));

    const auto back = readVariantsJson (parsed);
    ASSERT_EQ (namesOf (back), juce::StringArray ({ "Wide", "Dry" }));
    EXPECT_EQ (back.variants[0].description, "stereo spread");
    const auto& modules = back.variants[0].scope.modules;
    ASSERT_EQ (modules.size(), 2u);
    EXPECT_TRUE (modules[0].nodeId.is_nil());
    EXPECT_EQ (modules[0].values.at ("mode").toString(), "tape");
    ASSERT_NE (modules[1].nested, nullptr);
    EXPECT_EQ (static_cast<double> (modules[1].nested->modules[0].values.at ("gain")), -3.0);
}

TEST (VariantsJson, EntriesSharingANameKeepTheLaterInJsonButBothInTheTree)
{
    VariantScopeState scope;
    scope.modules.push_back (entry ("M", { { "a", 1 } }));
    scope.modules.push_back (entry ("M", { { "a", 2 } }));
    scope.modules.push_back (entry ("", { { "a", 3 } }));

    // Names are the object's keys, so the second "M" replaces the first and the nameless entry
    // gets no property. The tree writes one child per entry and keeps all three.
    const auto json = writeVariantModulesJson (scope);
    EXPECT_EQ (json.getDynamicObject()->getProperties().size(), 1);
    EXPECT_EQ (static_cast<int> (json["M"]["p"][1]), 2);
    EXPECT_EQ (writeVariantScopeTree (scope).getNumChildren(), 3);
}

TEST (VariantsTree, RoundTripKeepsBasesIdentitiesAndNestedScopes)
{
    VariantSet set;
    set.defaultScope = nestedScope();
    set.committedBase.modules.push_back (entry ("Delay", { { "mix", 0.1 } }, idOf ("aaaaaaaa-0000-4000-8000-000000000003")));
    set.variants.push_back ({ "Wide", "", nestedScope() });
    set.variants.push_back ({ "Empty", "", {} });

    const auto tree = writeVariantsTree (set);
    // The two bases take children 0 and 1, so variants start at 2 and child 3 is "Empty".
    EXPECT_EQ (tree.getChild (0).getType().toString(), "default");
    EXPECT_EQ (tree.getChild (1).getType().toString(), "committedBase");
    EXPECT_TRUE (tree.getChild (3).getChildWithName ("scope").isValid()) << "an empty scope is still written";

    juce::MemoryOutputStream out;
    tree.writeToStream (out);
    const auto back = readVariantsTree (juce::ValueTree::readFromData (out.getData(), out.getDataSize()));

    ASSERT_EQ (namesOf (back), juce::StringArray ({ "Wide", "Empty" }));
    EXPECT_EQ (findScopeValue (back.defaultScope, idOf ("aaaaaaaa-0000-4000-8000-000000000001"), "gain"), juce::var (-3.0));
    // The working base stores 0.5 under this same identity and key, so 0.1 also shows that the two
    // bases were not swapped.
    EXPECT_EQ (findScopeValue (back.committedBase, idOf ("aaaaaaaa-0000-4000-8000-000000000003"), "mix"), juce::var (0.1));
    EXPECT_EQ (back.variants[0].scope.modules[1].nested->modules[0].nodeName, "Inner");
}

TEST (VariantsTree, UnreadableIdentitiesAreNilAndWriteAsZeros)
{
    juce::ValueTree scope ("scope");
    // Text that cannot be parsed gives nil but keeps its module. Braces, capitals and missing
    // hyphens are tolerated, so the other two read as the same identity.
    for (const auto* id : { "not-a-uuid", "{AAAAAAAA-0000-4000-8000-000000000001}", "aaaaaaaa00004000-8000-000000000001" })
    {
        juce::ValueTree module ("module");
        module.setProperty ("id", id, nullptr).setProperty ("name", "M", nullptr);
        module.appendChild (juce::ValueTree ("p").setProperty ("key", "k", nullptr).setProperty ("value", 1, nullptr), nullptr);
        scope.appendChild (module, nullptr);
    }

    const auto read = readVariantScopeTree (scope);
    ASSERT_EQ (read.modules.size(), 3u);
    EXPECT_TRUE (read.modules[0].nodeId.is_nil());
    EXPECT_EQ (read.modules[1].nodeId, idOf ("aaaaaaaa-0000-4000-8000-000000000001"));
    EXPECT_EQ (read.modules[2].nodeId, idOf ("aaaaaaaa-0000-4000-8000-000000000001"));
    EXPECT_EQ (writeVariantScopeTree (read).getChild (0)["id"].toString(), "00000000-0000-0000-0000-000000000000");
}

TEST (VariantRuntime, ActiveNameAndStoredScope)
{
    juce::ValueTree runtime ("variantRuntime");
    // A valid tree without "active" gives an empty name, while an invalid tree gives "Default".
    EXPECT_EQ (readVariants (runtime).activeName, "");
    EXPECT_EQ (readVariants ({}).activeName, "Default");

    runtime.setProperty ("active", "Wide", nullptr);
    auto state = readVariants (runtime);
    EXPECT_EQ (state.activeName, "Wide");
    EXPECT_TRUE (state.scope.isEmpty());

    juce::ValueTree variant ("variant");
    // The stored variant's name differs from the active "Wide", yet its scope is still read.
    variant.setProperty ("name", "Default", nullptr);
    variant.appendChild (writeVariantScopeTree (nestedScope()), nullptr);
    runtime.appendChild (variant, nullptr);
    state = readVariants (runtime);
    EXPECT_EQ (state.scope.modules.size(), 2u);
    EXPECT_FALSE (state.parkedValuesModified);
}

TEST (VariantScope, FindMatchesIdentityOnlyAndSearchesNestedScopes)
{
    const auto scope = nestedScope();
    EXPECT_EQ (findScopeValue (scope, idOf ("aaaaaaaa-0000-4000-8000-000000000001"), "gain"), juce::var (-3.0));
    EXPECT_FALSE (findScopeValue (scope, idOf ("aaaaaaaa-0000-4000-8000-000000000009"), "gain").has_value());
    // This identity is Delay's, which has no gain. Inner's gain must not be returned on the
    // strength of the key alone.
    EXPECT_FALSE (findScopeValue (scope, idOf ("aaaaaaaa-0000-4000-8000-000000000003"), "gain").has_value());
}

TEST (VariantScope, PruneDropsEmptyNestedScopesAndEntries)
{
    VariantScopeState scope;
    auto sub = entry ("Sub", {});
    sub.nested = std::make_shared<VariantScopeState>();
    sub.nested->modules.push_back (entry ("Inner", {}));
    scope.modules.push_back (sub);
    scope.modules.push_back (entry ("Kept", { { "a", 1 } }));

    // Losing Inner leaves Sub with neither values nor children, so Sub goes too. Pruning therefore
    // has to settle the nested scope before judging its owner.
    pruneVariantScope (scope);
    ASSERT_EQ (scope.modules.size(), 1u);
    EXPECT_EQ (scope.modules[0].nodeName, "Kept");
}

TEST (VariantScope, CopiesOfASetAreIndependentDownToNestedScopes)
{
    VariantSet set;
    set.defaultScope = nestedScope();
    // Fills the empty committed base from the working base. As `nested` is a shared pointer, a
    // shallow copy would leave both bases editing one inner scope.
    normaliseVariantSet (set);
    ASSERT_FALSE (set.committedBase.isEmpty());

    // A capture into the working base must leave the committed base as it was.
    set.defaultScope.modules[1].nested->modules[0].values["gain"] = 6.0;
    EXPECT_EQ (findScopeValue (set.committedBase, idOf ("aaaaaaaa-0000-4000-8000-000000000001"), "gain"), juce::var (-3.0));

    auto copy = set;
    copy.committedBase.modules[1].nested->modules[0].values["gain"] = 9.0;
    EXPECT_EQ (findScopeValue (set.committedBase, idOf ("aaaaaaaa-0000-4000-8000-000000000001"), "gain"), juce::var (-3.0));

    VariantModuleState assigned;
    assigned = set.defaultScope.modules[1];
    // Compares pointers, not contents: assignment must also allocate a nested scope of its own.
    EXPECT_NE (assigned.nested, set.defaultScope.modules[1].nested);
}

TEST (VariantSet, FindIgnoresCaseWithoutTrimming)
{
    VariantSet set;
    set.variants.push_back ({ "Wide", "", {} });
    EXPECT_NE (findVariant (set, "wIDE"), nullptr);
    // The JSON reader trims names, but lookup compares the text as given, so padding prevents a
    // match.
    EXPECT_EQ (findVariant (set, " Wide"), nullptr);
}
