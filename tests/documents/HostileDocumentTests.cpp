// Damaged and hostile documents: every reader of outside text refuses what it cannot parse safely
// instead of crashing, and documents built to hit the readers' slowest paths (thousands of equal
// names, controls or cables) load in about linear time. The large cases are sized so that the
// earlier cubic and quadratic code would take minutes; they are not timed here.

#include <gtest/gtest.h>

#include "GraphDocumentFixtures.h"

#include "documents/FrontPanelForms.h"
#include "documents/FrontPanelModel.h"
#include "documents/GraphStateJsonReader.h"
#include "documents/GraphStateTreeReader.h"
#include "documents/GraphStateTreeWriter.h"
#include "documents/JsonText.h"
#include "documents/ModuleRenameFollowing.h"
#include "documents/PatchDocument.h"
#include "documents/StagingGraphLoad.h"
#include "engine/NestedGraphs.h"
#include "engine/ParameterSets.h"
#include "processors/files/GuardedJson.h"
#include "processors/nested/SubmoduleProcessor.h"

#include <set>
#include <string>

using namespace nimbrel::test;
using namespace Quorvane::Nimbrel::Serialization;
using Quorvane::Loomwork::Graph;

namespace
{
    // The size goes along with the pointer, so the text's length comes from the std::string and
    // not from a search for a terminating zero.
    juce::String utf8 (const std::string& text)
    {
        return juce::String::fromUTF8 (text.data(), static_cast<int> (text.size()));
    }

    // Gives `depth` arrays one inside another, two bytes a level: nested (3) is "[[[]]]". For any
    // depth from 1 up the result is well-formed JSON, so a reader that refuses it does so for its
    // depth and not for its grammar. A depth of 0 gives an empty text.
    std::string nested (std::size_t depth)
    {
        return std::string (depth, '[') + std::string (depth, ']');
    }

    // `count` copies of `element` joined by ", ", each "#" replaced by the copy's index.
    std::string repeated (const std::string& element, int count)
    {
        // For example repeated ("G#", 3) gives "G0, G1, G2". Every "#" in one copy gets the same
        // index, so an element cannot carry a "#" of its own. There is no separator after the last
        // copy, which lets callers put the result straight between JSON brackets. A count of 0
        // gives an empty text.
        std::string text;

        for (int i = 0; i < count; ++i)
        {
            if (i > 0)
                text += ", ";

            for (const auto c : element)
                text += c == '#' ? std::to_string (i) : std::string (1, c);
        }

        return text;
    }

    // Loads JSON text into `graph` as a patch file would be loaded. The rate settings of the root
    // graph go into a local and are dropped, so a test that needs them has to call the loader
    // itself. "Patch" is the name of the root scope, and the same word heads the scope paths in
    // the report's renames.
    GraphLoadReport loadGraph (const std::string& text, Graph& graph, NodeDescriptorMap& descriptors)
    {
        GraphRateSettings settings;
        return restoreGraphFromJson (utf8 (text), &graph, descriptors, settings, GraphLoadSource::sourcePatch, "test", "Patch");
    }
} // namespace

//==============================================================================
TEST (GuardedJson, RefusesWhatTheParserCannotTakeSafely)
{
    struct Case
    {
        // A std::string and not a plain pointer, because one row holds a zero byte in the middle
        // and its length has to survive.
        std::string text;
        std::size_t cap;
        GuardedJsonProblem expected;
    };

    // object (2, 5) gives {"k5": 1, "k6": 1}. The first index lets a caller build several objects
    // that share no key.
    const auto object = [] (int keys, int firstKey = 0)
    {
        std::string text = "{";
        for (int i = 0; i < keys; ++i)
            text += (i > 0 ? ", \"k" : "\"k") + std::to_string (firstKey + i) + "\": 1";
        return text + "}";
    };
    // Each object starts again at k0, so the number of distinct names stays at `keys` however many
    // objects there are. objects (250, 1000) holds 250,000 keys but only 1,000 different names.
    const auto objects = [&object] (int count, int keys)
    {
        std::string text = "[";
        for (int i = 0; i < count; ++i)
            text += (i > 0 ? ", " : "") + object (keys);
        return text + "]";
    };

    // `keys` distinct keys in objects of 5,000, then `tail`.
    const auto spread = [&object] (int keys, const std::string& tail)
    {
        // The index moves on by 5,000 from object to object, so no name repeats: 20,000 keys make
        // four objects, k0 to k19999. `keys` should be a multiple of 5,000, since the last object
        // is always a full one.
        std::string text = "[";
        for (int first = 0; first < keys; first += 5000)
            text += (first > 0 ? ", " : "") + object (5000, first);
        return text + tail + "]";
    };

    // The tooManyKeys rows pin two separate limits. Four objects of 5,000 keys pass with 20,000
    // distinct names, and one more name is refused. A single object of 17,000 keys is below that
    // count, yet it is refused for the sum of squared object sizes, 289 million. 250 objects of
    // 1,000 keys sum to 250 million and pass, while 300 of them reach 300 million and do not. When
    // changing a limit, keep each row on its own side of it.
    const std::vector<Case> cases {
        { R"({"a": [1, 2.5, "x"]})", maximumDocumentTextBytes, GuardedJsonProblem::none },
        { "\xef\xbb\xbf{\"a\": 1}", maximumDocumentTextBytes, GuardedJsonProblem::none },   // byte-order mark
        { spread (20000, ""), maximumDocumentTextBytes, GuardedJsonProblem::none },
        { spread (20000, R"(, {"one more": 1})"), maximumDocumentTextBytes, GuardedJsonProblem::tooManyKeys },
        { object (17000), maximumDocumentTextBytes, GuardedJsonProblem::tooManyKeys },   // 17,000 squared key steps
        { "[" + object (15000) + ", " + object (15000, 15000) + "]", maximumDocumentTextBytes, GuardedJsonProblem::tooManyKeys },
        { objects (250, 1000), maximumDocumentTextBytes, GuardedJsonProblem::none },
        { objects (300, 1000), maximumDocumentTextBytes, GuardedJsonProblem::tooManyKeys },   // 300 x 1000 x 1000 key steps
        { object (20000).substr (0, 200000), maximumDocumentTextBytes, GuardedJsonProblem::notJson },
        { "[" + nested (maximumJsonNesting - 1) + "]", maximumDocumentTextBytes, GuardedJsonProblem::none },
        { "[" + nested (maximumJsonNesting) + "]", maximumDocumentTextBytes, GuardedJsonProblem::tooDeep },
        { nested (100000), maximumDocumentTextBytes, GuardedJsonProblem::tooDeep },
        { R"({"a": ")" + nested (100000) + R"("})", maximumDocumentTextBytes, GuardedJsonProblem::none },   // inside a string
        { "{\"a\": \"\xc3\x28\"}", maximumDocumentTextBytes, GuardedJsonProblem::notUtf8 },
        { std::string ("{\"a\": 1}\0{", 10), maximumDocumentTextBytes, GuardedJsonProblem::notUtf8 },
        { R"({"a": 1})", 7, GuardedJsonProblem::tooLarge },
        { " \r\n\t", maximumDocumentTextBytes, GuardedJsonProblem::empty },
        { "{\"a\": ", maximumDocumentTextBytes, GuardedJsonProblem::notJson },
        { R"([123456789012345678901234567890, 1e99999, 7e-99999])", maximumDocumentTextBytes, GuardedJsonProblem::none },
    };

    // Several rows sit exactly on an edge. One pair of brackets around nested (maximumJsonNesting
    // - 1) is just the allowed depth, and one level more is refused. The text {"a": 1} is 8 bytes
    // long, one over its cap of 7. The shortened object ends after about 16,200 keys without its
    // closing brace, and is expected to count as bad JSON and not as too many keys.
    for (const auto& c : cases)
    {
        // Some of the texts run to hundreds of thousands of bytes, so a failure shows only the
        // beginning.
        SCOPED_TRACE (c.text.substr (0, 60));
        // The view takes its length from the std::string, so the row with a zero byte reaches the
        // parser with the bytes behind the zero included.
        const auto parsed = parseGuardedJson (std::string_view (c.text), c.cap);
        EXPECT_EQ (parsed.problem, c.expected);
        // Usable and having a value must agree in every row, so a refused text never hands over a
        // partly read value.
        EXPECT_EQ (parsed.isUsable(), ! parsed.value.isVoid());
    }
}

// Before the shared guard, each of these crashed the host on the first load.
TEST (GuardedJson, AZeroCharacterEscapeIsDroppedFromItsText)
{
    const auto parsed = parseGuardedJson (std::string_view (R"({"label": "Lo\u0000ud", "escaped": "a\\u0000b"})"));
    ASSERT_TRUE (parsed.isUsable());
    EXPECT_EQ (parsed.value["label"].toString(), "Loud");
    EXPECT_EQ (parsed.value["escaped"].toString(), "a\\u0000b") << "an escaped backslash is no escape";
}

// The table fixes how much each bad sequence turns into: one replacement mark for each byte that
// belongs to no valid sequence, with the good byte after it kept. So C3 28 gives one mark and "(",
// while the three bytes of a surrogate give three marks. A zero byte goes without leaving a mark.
TEST (GuardedJson, DocumentBytesAreCleanedAsNamesAre)
{
    struct Case { std::string bytes; const char* text; };
    // Literals are split after a hex escape when the next letter is itself a hex digit. Written in
    // one piece, "\xffb" would be read as a single escape instead of the byte FF and a "b".
    const Case cases[] {
        { "plain", "plain" },
        { "w\xc3\xb6rld \xe2\x82\xac \xf0\x9f\x8e\xb9", "w\xc3\xb6rld \xe2\x82\xac \xf0\x9f\x8e\xb9" },
        { "a\xff" "b", "a\xef\xbf\xbd" "b" },
        { "cut\xc3", "cut\xef\xbf\xbd" },
        { "\xc3\x28", "\xef\xbf\xbd(" },
        { "\xc0\xaf", "\xef\xbf\xbd\xef\xbf\xbd" },             // an overlong form
        { "\xed\xa0\x80", "\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd" },  // a surrogate
        { "\xf4\x90\x80\x80", "\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd" },  // above U+10FFFF
        { std::string ("a\0b", 3), "ab" },
    };

    for (const auto& c : cases)
        EXPECT_EQ (documentTextFromBytes (c.bytes), juce::String::fromUTF8 (c.text)) << c.bytes;
}

// Measured before: one zero character in a label, or one byte that is not UTF-8, refused the
// whole patch as not a patch at all.
TEST (GuardedJson, APatchWithAZeroCharacterOrBadBytesInItsTextsLoadsCleaned)
{
    // The name and the label are the raw bytes put between the JSON quotes. The first row
    // therefore carries a textual escape, which has to be dropped while the JSON is read, and the
    // last one a real zero byte, which has to go when the bytes become text.
    struct Case { const char* what; std::string name; std::string label; const char* cleanedName; const char* cleanedLabel; };
    const Case cases[] {
        { "escaped zero in a label", "Gain", "Lou\\u0000d", "Gain", "Loud" },
        { "bad bytes in a label", "Gain", "Lo\xff" "ud\xc3\x28", "Gain", "Lo\xef\xbf\xbd" "ud\xef\xbf\xbd(" },
        { "bad bytes in a module name", "Ga\xc0\xaf" "in", "Loud", "Ga\xef\xbf\xbd\xef\xbf\xbd" "in", "Loud" },
        { "a raw zero byte in a label", "Gain", std::string ("Lo\0ud", 5), "Gain", "Loud" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        // The module and the control's target get the same raw name, as in a saved patch.
        const auto bytes = R"({"nodes": [{"type": "GainProcessor", "name": ")" + c.name + R"("}], "edges": [],
                               "frontPanel": {"items": [{"targetNodeName": ")" + c.name + R"(", "parameterKey": "gain",
                                                         "labelOverride": ")" + c.label + R"("}]}})";
        // The bytes are cleaned first and parsed second. In the other order a stray byte would
        // make the guarded parser refuse the whole text as notUtf8.
        const auto contents = loadPatchDocumentText (documentTextFromBytes (bytes));
        ASSERT_TRUE (contents.isUsable()) << contents.problem;
        ASSERT_EQ (contents.document.frontPanel.items.size(), 1u);
        EXPECT_EQ (contents.document.frontPanel.items.front().labelOverride, juce::String::fromUTF8 (c.cleanedLabel));

        Quorvane::Loomwork::Graph graph;
        NodeDescriptorMap descriptors;
        auto settings = contents.graphSettings;
        // The graph is built from the text that the document reader kept, not from the original
        // bytes, so the cleaning has to hold through both readers.
        const auto report = restoreGraphFromJson (contents.graphText, &graph, descriptors, settings,
                                                  GraphLoadSource::sourcePatch, "cleaned", "Patch");
        EXPECT_TRUE (report.published);
        EXPECT_EQ (namesInOrder (graph), std::vector<std::string> { c.cleanedName });
    }
}

// Nodes and edges are well formed and only the value of one further key is too deep. The refusal
// must cover the document as a whole, whether or not a reader would look at that key, which is why
// "anything" is on the list too.
TEST (GuardedJson, EveryEnvelopeReaderSurvivesADeeplyNestedFile)
{
    const auto graph = std::string (R"({"nodes": [], "edges": [], )");

    for (const auto& key : { "frontPanel", "variants", "metadata", "editorViewSizes", "graph", "anything" })
    {
        SCOPED_TRACE (key);
        const auto text = graph + "\"" + key + "\": " + nested (50000) + "}";
        const auto contents = loadPatchDocumentText (utf8 (text));

        EXPECT_EQ (contents.document.frontPanel.pages.size(), 1u) << "the document takes its defaults";

        Graph destination;
        NodeDescriptorMap descriptors;
        const auto report = loadGraph (contents.graphText.toStdString(), destination, descriptors);
        // A refused document must not leave a graph text behind that still loads, even though its
        // empty nodes and edges would be acceptable by themselves.
        EXPECT_FALSE (report.published);
    }
}

// The fifteen digits are counted from the decimal point and are not significant digits.
// 0.0123456789012345678 is therefore rounded to 0.012345678901235, which has fourteen significant
// ones, and 0.1f shows its widened double value, 0.100000001490116. Numbers inside a list follow
// the same rule, and a whole number gets no decimals.
TEST (JsonText, NumbersKeepAtMostFifteenDecimals)
{
    auto object = std::make_unique<juce::DynamicObject>();
    object->setProperty ("float", 0.1f);
    object->setProperty ("third", 1.0 / 3.0);
    object->setProperty ("small", 0.0123456789012345678);
    object->setProperty ("list", juce::Array<juce::var> { 2.0 / 3.0, 1 });
    // The var takes over the object by reference count, so the unique_ptr has to let go of it here
    // or it would be deleted twice.
    const auto text = writeJsonText (juce::var (object.release()), true);

    EXPECT_EQ (text, R"({"float": 0.100000001490116, "third": 0.333333333333333, "small": 0.012345678901235, )"
                     R"("list": [0.666666666666667, 1]})");
    EXPECT_FLOAT_EQ (static_cast<float> (static_cast<double> (juce::JSON::parse (text)["float"])), 0.1f)
        << "a float reads back as itself";
}

//==============================================================================
TEST (LinearLoads, TwentyThousandEqualControlsGetDistinctIdsInOrder)
{
    // The id is built from the lower-case target name and parameter key. The first control takes
    // it bare and later ones add their place in the row, so the second ends in -2 and the last in
    // -20000. Searching from 2 again for each control would take some 200 million tries in all.
    constexpr int count = 20000;
    const auto text = R"({"items": [)" + repeated (R"({"targetNodeName": "Gain", "parameterKey": "gain"})", count) + "]}";
    const auto state = readFrontPanel (juce::JSON::parse (utf8 (text)));

    ASSERT_EQ (state.items.size(), static_cast<std::size_t> (count));
    EXPECT_EQ (state.items[0].id, "fp-gain-gain");
    EXPECT_EQ (state.items[1].id, "fp-gain-gain-2");
    EXPECT_EQ (state.items[count - 1].id, "fp-gain-gain-" + juce::String (count));

    // The three ids above are only samples. The set shows that no two of all the controls share
    // one.
    std::set<juce::String> ids;
    for (const auto& item : state.items)
        ids.insert (item.id);
    EXPECT_EQ (ids.size(), static_cast<std::size_t> (count));

    // The host state's tree form goes through the same rules.
    auto copies = state;
    // With every saved id the same, the last one is still expected to end in 20000. That needs all
    // the ids to be rebuilt from target and key, the first included. Had the first control kept
    // "fp-same", the last would end in 19999.
    for (auto& item : copies.items)
        item.id = "fp-same";
    const auto fromTree = readFrontPanelTree (writeFrontPanelTree (copies));
    ASSERT_EQ (fromTree.items.size(), static_cast<std::size_t> (count));
    EXPECT_EQ (fromTree.items.back().id, "fp-gain-gain-" + juce::String (count));
}

// One item already holds an id that the numbering would hand out later. The saved ids have to be
// known before the first number is given, or two items would end up with "fp-a-b-2".
TEST (LinearLoads, AnIdTakenBeforeItsTurnIsSkipped)
{
    FrontPanelState state;
    for (const auto* id : { "fp-a-b-2", "", "", "" })
    {
        FrontPanelItem item;
        item.kind = FrontPanelItemKind::text;
        item.id = id;
        state.items.push_back (item);
    }
    // All four items were made as text. The last three become controls here, and only the first
    // keeps the kind and the id it was made with.
    state.items[1].kind = state.items[2].kind = state.items[3].kind = FrontPanelItemKind::control;
    // The pointers into the vector hold because nothing is added to it after this point.
    for (auto* item : { &state.items[1], &state.items[2], &state.items[3] })
    {
        item->targetNodeName = "A";
        item->parameterKey = "B";
    }

    // The first control takes the bare "fp-a-b". The second would be number 2, finds it held by
    // the text item and moves on to 3, and the third goes on from there to 4.
    makeFrontPanelItemIdsUnique (state);
    EXPECT_EQ (state.items[1].id, "fp-a-b");
    EXPECT_EQ (state.items[2].id, "fp-a-b-3");
    EXPECT_EQ (state.items[3].id, "fp-a-b-4");
}

TEST (LinearLoads, OneHugeGroupGetsNoFrameAndSmallGroupsStillDo)
{
    // All 5,000 controls share one group and one position, so geometry rules out no pair early.
    // Comparing each with each would take about 12.5 million comparisons for this one group.
    const auto control = R"({"targetNodeName": "M#", "groupId": 1, "manualPosition": true, "x": 0, "y": 0, "w": 100, "h": 100})";
    auto huge = readFrontPanel (juce::JSON::parse (utf8 (R"({"items": [)" + repeated (control, 5000) + "]}")));
    EXPECT_FALSE (huge.items.front().inGroupFrame) << "thousands of members are not compared pair by pair";

    // Three controls side by side in a row.
    const auto row = std::string (R"({"items": [)")
                   + R"({"targetNodeName": "A", "groupId": 1, "manualPosition": true, "x": 0, "y": 0, "w": 100, "h": 100}, )"
                   + R"({"targetNodeName": "B", "groupId": 1, "manualPosition": true, "x": 100, "y": 0, "w": 100, "h": 100}, )"
                   + R"({"targetNodeName": "C", "groupId": 1, "manualPosition": true, "x": 200, "y": 0, "w": 100, "h": 100}]})";
    auto small = readFrontPanel (juce::JSON::parse (utf8 (row)));
    // Three boxes 100 wide at x 0, 100 and 200 touch without a gap, so the frame runs from 0 to
    // 300. The first control of the group carries the frame for the others.
    EXPECT_TRUE (small.items.front().leadsGroupFrame);
    EXPECT_FLOAT_EQ (small.items.front().groupFrameBounds.w, 300.0f);
}

// The source graph is made with distinct names and written out properly, and only then are the
// saved names made equal. What is loaded is thus a complete host state in which nothing but the
// names is wrong.
TEST (LinearLoads, FourThousandEqualSavedNamesInAHostStateBecomeDistinct)
{
    constexpr int count = 4000;
    Graph source;
    for (int i = 0; i < count; ++i)
        addModule (source, "GainProcessor", "Gain" + std::to_string (i));

    juce::ValueTree tree ("graph");
    NodeDescriptorMap none;
    ASSERT_TRUE (writeGraphStateTree (&source, none, {}, tree, "Patch").complete);
    // A ValueTree is a handle to shared data, so setting the property on the loop's copy changes
    // the tree itself.
    for (auto module : tree.getChildWithName ("nodes"))
        module.setProperty ("name", "Gain", nullptr);

    Graph destination;
    NodeDescriptorMap descriptors;
    GraphRateSettings settings;
    const auto report = restoreGraphFromValueTree (tree, &destination, descriptors, settings, GraphLoadSource::sourceHostState,
                                                   "test", "Patch");
    ASSERT_TRUE (report.published);

    std::set<std::string> names;
    for (const auto& [id, node] : destination.nodes)
        names.insert (node->name);
    // One module keeps the plain "Gain" and the other 3,999 need a number, so numbering from 1
    // ends at "Gain3999".
    EXPECT_EQ (names.size(), static_cast<std::size_t> (count));
    EXPECT_TRUE (names.contains ("Gain"));
    EXPECT_TRUE (names.contains ("Gain" + std::to_string (count - 1)));
}

// Measured before: a patch file of 100,000 tags did not load in 120 s, each tag compared with every
// kept one; a host state or a preset with 20,000 took 6.5 s.
TEST (LinearLoads, AHundredThousandTagsAreKeptOnceUpToTheCapOnEveryForm)
{
    constexpr int count = 100000;
    // Checks one form of the tags against the same expectations. An ASSERT inside the lambda
    // leaves only the lambda, so the remaining forms are still checked after one has failed.
    const auto expectCapped = [] (const PatchMetadata& metadata, int distinct, const char* form)
    {
        SCOPED_TRACE (form);
        ASSERT_EQ (metadata.tags.size(), maximumPatchTags);
        EXPECT_EQ (metadata.tags[0], "tag 0");
        EXPECT_EQ (metadata.tags[maximumPatchTags - 1], "tag " + juce::String (maximumPatchTags - 1));
        // The count left out is in distinct tags and ignores repeats. It is kept with the metadata
        // because the report needs it to name the full number, the kept tags plus those left out.
        EXPECT_EQ (metadata.tagsLeftOut, distinct - maximumPatchTags);

        GraphLoadReport report;
        reportPatchMetadataCaps (metadata, report, "Patch");
        ASSERT_EQ (report.issues.size(), 1u);
        EXPECT_EQ (report.issues[0].kind, GraphLoadIssueKind::patchInformationCut);
        EXPECT_EQ (report.issues[0].message, "The patch has " + std::to_string (distinct) + " tags; only the first "
                                                 + std::to_string (maximumPatchTags) + " were kept.");
    };

    // Each tag twice, the second time in capitals with blanks around it: one distinct tag a pair.
    const auto patch = R"({"nodes": [], "edges": [], "metadata": {"tags": [)" + repeated (R"("tag #", " TAG # ")", count) + "]}}";
    // The array has 200,000 entries but 100,000 distinct tags, since blanks around a tag and its
    // case do not count. The spelling that comes first is the one kept, so "tag 0" is expected and
    // not "TAG 0".
    expectCapped (loadPatchDocumentText (utf8 (patch)).document.metadata, count, "patch file, tags as an array");

    // One text, with runs of separators that make empty tokens between the tags.
    const auto listed = R"({"nodes": [], "edges": [], "metadata": {"tags": ")" + repeated ("tag #;;,", count) + "\"}}";
    // The text reads "tag 0;;,, tag 1;;,, tag 2;;,". Commas and semicolons both separate, and the
    // empty pieces between them count neither as tags nor as left out.
    expectCapped (loadPatchDocumentText (utf8 (listed)).document.metadata, count, "patch file, tags as one text");

    // The host state's tree form, as another writer may have filled it.
    PatchMetadata many;
    // The tags are added to the structure directly, so no cap has been applied before the tree is
    // written and read.
    for (int i = 0; i < count; ++i)
        many.tags.add ("tag " + juce::String (i));
    expectCapped (readPatchMetadataTree (writePatchMetadataTree (many)), count, "host-state tree");

    // Normalising what is already capped leaves nothing more out.
    auto again = readPatchMetadataTree (writePatchMetadataTree (many));
    // The number left out has to survive a second pass. If it were worked out afresh from the
    // capped list it would drop to zero, and the report would no longer mention the cut.
    normalisePatchMetadata (again);
    EXPECT_EQ (again.tagsLeftOut, count - maximumPatchTags);
}

TEST (LinearLoads, NinetyThousandCablesAreCheckedForDuplicatesByLookUp)
{
    // Every module feeds every other one: 300 x 299 distinct cables, then one duplicate.
    constexpr int count = 300;
    std::string edges;
    for (int from = 0; from < count; ++from)
        for (int to = 0; to < count; ++to)
            if (from != to)
                edges += std::string (edges.empty() ? "" : ", ") + R"({"from": "G)" + std::to_string (from) + R"(.out", "to": "G)"
                       + std::to_string (to) + R"(.in"})";
    // Repeats the very first cable, G0 to G1, after all the others have been read. A check against
    // only the latest cables would miss it.
    edges += R"(, {"from": "G0.out", "to": "G1.in"})";

    const auto text = R"({"nodes": [)" + repeated (R"({"type": "GainProcessor", "name": "G#"})", count) + R"(], "edges": [)" + edges + "]}";
    Graph graph;
    NodeDescriptorMap descriptors;
    const auto report = loadGraph (text, graph, descriptors);

    ASSERT_TRUE (report.published);
    // A duplicate costs only itself: the load is still published, with 89,700 cables restored and
    // one issue for the repeated one.
    EXPECT_EQ (report.connectionsRestored, count * (count - 1));
    ASSERT_EQ (report.issues.size(), 1u);
    EXPECT_EQ (report.issues[0].message, "The connection is duplicated in the saved state.");
    EXPECT_EQ (graph.edges.size(), static_cast<std::size_t> (count * (count - 1)));
}

TEST (LinearLoads, FiftyThousandVariantsAreSortedOutByLookUp)
{
    constexpr int count = 50000;
    // Every variant has its own module values, so each of the 50,000 is a full entry. The "v7" at
    // the end differs from "V7" in its value as well and is still dropped, because the name alone
    // decides.
    const auto items = repeated (R"({"name": "V#", "modules": {"Gain": {"p": ["gain", 1]}}})", count)
                     + R"(, {"name": "v7", "modules": {"Gain": {"p": ["gain", 2]}}})";
    const auto contents = loadPatchDocumentText (utf8 (R"({"nodes": [], "edges": [], "variants": {"items": [)" + items + "]}}"));

    const auto& variants = contents.document.variants.variants;
    ASSERT_EQ (variants.size(), static_cast<std::size_t> (count)) << "the later \"v7\" repeats \"V7\" ignoring case";
    EXPECT_EQ (variants[7].name, "V7");
    // The last variant is "V49999", so the repeated name was neither added at the end nor moved
    // there.
    EXPECT_EQ (variants.back().name, "V" + juce::String (count - 1));
}

TEST (LinearLoads, AVariantOfThousandsOfModulesFindsEachByName)
{
    constexpr int count = 5000;
    Graph graph;
    for (int i = 0; i < count; ++i)
        addModule (graph, "GainProcessor", "G" + std::to_string (i));

    VariantScopeState scope;
    // The entries are written in the reverse order of the modules. With an even count no entry
    // stands at the same place as its module, so only a match by name can get every one right.
    for (int i = count - 1; i >= 0; --i)
    {
        VariantModuleState entry;
        entry.nodeName = "G" + juce::String (i);
        entry.values["gain"] = 1.5;
        scope.modules.push_back (std::move (entry));
    }

    // Resolving comes first: it gives each entry the id of the module with its name. Applying the
    // set then writes the values to the modules.
    Quorvane::Loomwork::resolveParameterSetNodes (scope, graph);
    Quorvane::Loomwork::applyParameterSet (scope, graph, Quorvane::Loomwork::ParameterSetMode::applyAll);

    const auto last = Quorvane::Loomwork::findProcessorByName (graph, "G" + std::to_string (count - 1));
    ASSERT_NE (last, nullptr);
    // The front entry is the one for G4999, because the entries were written backwards.
    EXPECT_EQ (scope.modules.front().nodeId, last->id);
    EXPECT_FLOAT_EQ (last->findParameter ("gain")->value, 1.5f);
}

// Each module costs time and memory to make: a document declaring more than a patch could use is
// refused before any is made, in both forms, nested scopes counted.
TEST (LinearLoads, MoreModulesThanADocumentMayHoldAreRefusedUnmade)
{
    const auto limit = static_cast<int> (maximumModulesPerDocument);
    const auto module = std::string (R"({"type": "GainProcessor", "name": "G#"})");
    // Counts as three modules, the submodule and the two gains in it. Next to limit - 2 plain
    // modules that makes limit + 1, though neither scope is over the limit by itself. A count
    // taken scope by scope would let the document through.
    const auto inner = R"({"type": "SubmoduleProcessor", "name": "Sub", "subgraph": {"nodes": [)" + repeated (module, 2) + R"(], "edges": []}})";

    for (const auto& nodes : { repeated (module, limit + 1), repeated (module, limit - 2) + ", " + inner })
    {
        Graph graph;
        NodeDescriptorMap descriptors;
        const auto report = loadGraph (R"({"nodes": [)" + nodes + R"(], "edges": []})", graph, descriptors);
        EXPECT_FALSE (report.published);
        ASSERT_EQ (report.issues.size(), 1u);
        EXPECT_EQ (report.issues[0].message, tooManyModulesMessage());
        // The graph has no modules at all, which shows that the count came before the making and
        // not in the middle of it.
        EXPECT_TRUE (graph.nodes.empty());
    }

    juce::ValueTree tree ("graph");
    juce::ValueTree modules ("nodes");
    // The loop includes `limit`, so the tree holds one module too many. The entries have a type
    // but no name or parameters, since the count is expected to refuse the tree before any of that
    // matters.
    for (int i = 0; i <= limit; ++i)
        modules.appendChild (juce::ValueTree ("GainProcessor"), nullptr);
    tree.appendChild (modules, nullptr);
    tree.appendChild (juce::ValueTree ("edges"), nullptr);

    Graph graph;
    NodeDescriptorMap descriptors;
    GraphRateSettings settings;
    const auto report = restoreGraphFromValueTree (tree, &graph, descriptors, settings, GraphLoadSource::sourceHostState, "test", "Patch");
    EXPECT_FALSE (report.published);
    ASSERT_EQ (report.issues.size(), 1u);
    EXPECT_EQ (report.issues[0].message, tooManyModulesMessage());

    // The same module text loads when there are only three of them, so the refusals above come
    // from the number and not from the form of the entries.
    Graph fits;
    EXPECT_TRUE (loadGraph (R"({"nodes": [)" + repeated (module, 3) + R"(], "edges": []})", fits, descriptors).published);
}

namespace
{
    // A chain of submodules each inside the one before, `levels` deep, with a gain at the bottom;
    // the innermost submodule's graph has the settings `settings`.
    // Written front to back: wrapping the text once per level would copy it once per level, which
    // at ten thousand levels is gigabytes of copying.
    std::string submoduleChainText (int levels, const std::string& settings = "{}")
    {
        // One submodule adds three JSON levels: the graph object, its nodes array and the module
        // object. Ten thousand submodules therefore make about 30,000 nested JSON levels, far more
        // than the submodule count suggests. With `levels` at 0 the result is the innermost graph
        // alone.
        const std::string opening = R"({"nodes": [{"type": "SubmoduleProcessor", "name": "S", "subgraph": )";
        const std::string closing = R"(}], "edges": []})";
        const std::string innermost = R"({"nodes": [{"type": "GainProcessor", "name": "G"}], "edges": [], "settings": )" + settings + "}";

        std::string text;
        // Reserves the exact final length, so the appends below never have to move the text.
        text.reserve (static_cast<std::size_t> (levels) * (opening.size() + closing.size()) + innermost.size());
        for (int level = 0; level < levels; ++level)
            text += opening;
        text += innermost;
        for (int level = 0; level < levels; ++level)
            text += closing;
        return text;
    }
} // namespace

// Submodules nested deeper than a patch may hold: the file is refused whole, with a message, and
// the graph loaded before stays. Ten thousand levels stop at the parser; a few past the limit at
// the reader. Up to the limit every level loads.
TEST (HostileNesting, SubmodulesNestedTooDeeplyAreRefusedAndTheGraphKept)
{
    Graph graph;
    NodeDescriptorMap descriptors;
    // Something has to be loaded beforehand, or an untouched graph could not be told from an
    // emptied one.
    ASSERT_TRUE (loadGraph (R"({"nodes": [{"type": "GainProcessor", "name": "Kept"}], "edges": []})", graph, descriptors).published);

    for (const int levels : { 10000, Quorvane::Loomwork::maximumSubmoduleNesting + 1 })
    {
        SCOPED_TRACE (levels);
        const auto report = loadGraph (submoduleChainText (levels), graph, descriptors);
        EXPECT_FALSE (report.published);
        ASSERT_EQ (report.issues.size(), 1u);
        // The exact message is checked only for the smaller depth, which the parser accepts and
        // the graph reader refuses. The deeper text never gets that far.
        if (levels == Quorvane::Loomwork::maximumSubmoduleNesting + 1)
        {
            EXPECT_EQ (report.issues[0].message, nestedTooDeeplyToLoadMessage());
        }
        ASSERT_EQ (graph.nodes.size(), 1u);
        EXPECT_EQ (graph.nodes.begin()->second->name, "Kept");
    }

    // Out-of-range divider numbers in the deepest graph's settings are clamped, as at the root.
    const auto report = loadGraph (submoduleChainText (Quorvane::Loomwork::maximumSubmoduleNesting,
                                                       R"({"modulationResolutionDivider": 1e300, "automationResolutionDivider": -7})"),
                                   graph, descriptors);
    EXPECT_TRUE (report.published);
    // Loading exactly the permitted depth shows that the limit itself is still allowed. The
    // modules restored are one submodule for each level plus the gain at the bottom.
    EXPECT_EQ (Quorvane::Loomwork::nestedLevelsBelow (graph), Quorvane::Loomwork::maximumSubmoduleNesting);
    EXPECT_EQ (report.modulesRestored, Quorvane::Loomwork::maximumSubmoduleNesting + 1);

    std::vector<GraphRateSettings> settings;
    // The walk meets the outermost submodule first, so the last settings collected are those of
    // the deepest graph, the only one given values out of range. Returning true keeps the walk
    // going.
    Quorvane::Loomwork::visitModulesDepthFirst (graph, [&settings] (const std::shared_ptr<Quorvane::Loomwork::NodeProcessor>& module)
    {
        if (const auto* submodule = dynamic_cast<const Quorvane::Nimbrel::Processors::SubmoduleProcessor*> (module.get()))
            settings.push_back (submodule->rateSettings);
        return true;
    });
    ASSERT_EQ (settings.size(), static_cast<std::size_t> (Quorvane::Loomwork::maximumSubmoduleNesting));
    // The far too large 1e300 and the negative -7 are both expected to end as 4. The number has to
    // be limited before it becomes an integer, since converting a double that does not fit is
    // undefined in C++.
    EXPECT_EQ (settings.back().modulationResolutionDivider, 4);
    EXPECT_EQ (settings.back().automationResolutionDivider, 4);
}

TEST (LinearLoads, ATenMegabyteDocumentLoadsOrIsRefused)
{
    constexpr std::size_t tenMegabytes = 10 * 1024 * 1024;

    std::string items = R"({"nodes": [], "edges": [], "frontPanel": {"items": [)";
    // The loop stops on the length of the text and not on a count. Each entry takes about 90
    // bytes, so ten megabytes hold some 116,000 controls, comfortably over the 100,000 expected
    // below. All of them are in one group, which also brings in the grouping work.
    for (int i = 0; items.size() < tenMegabytes; ++i)
        items += (i > 0 ? ", " : "") + std::string (R"({"targetNodeName": "Gain", "parameterKey": "gain", "groupId": 1, "manualPosition": true})");
    items += "]}}";

    const auto contents = loadPatchDocumentText (utf8 (items));
    EXPECT_GT (contents.document.frontPanel.items.size(), 100000u);

    // Every level takes an opening and a closing bracket, so half the number of bytes as depth
    // gives a text of the full ten megabytes.
    const auto deep = loadPatchDocumentText (utf8 (nested (tenMegabytes / 2)));
    EXPECT_TRUE (deep.document.frontPanel.items.empty());
}

//==============================================================================
// Cleaned module names: the document's references follow them.
TEST (ModuleRenames, VariantEntriesAndControlsFollowACleanedName)
{
    const auto text = std::string (R"({"nodes": [{"type": "GainProcessor", "name": "My Gain"}, {"type": "SubmoduleProcessor", "name": "Sub 1",
                                        "subgraph": {"nodes": [{"type": "GainProcessor", "name": "Inner.Gain"}], "edges": []}}],
                                       "edges": [],
                                       "frontPanel": {"items": [{"targetNodeName": "My Gain", "parameterKey": "gain"},
                                                                {"targetNodeName": "Kept", "parameterKey": "gain"}]},
                                       "variants": {"items": [{"name": "Loud", "modules": {"My Gain": {"p": ["gain", 2]},
                                                   "Sub 1": {"c": {"Inner.Gain": {"p": ["gain", 3]}}}}}]}})");
    auto contents = loadPatchDocumentText (utf8 (text));
    Graph graph;
    NodeDescriptorMap descriptors;
    auto report = loadGraph (contents.graphText.toStdString(), graph, descriptors);
    ASSERT_TRUE (report.published);

    // The order is part of what is checked: both root modules come before the one inside the
    // submodule. The inner scope's path already uses the cleaned "Sub1", so a lookup by path has
    // to use the new name of the parent.
    EXPECT_EQ (report.renamedModules, (std::vector<ModuleRename> { { "Patch", "My Gain", "MyGain", false },
                                                                   { "Patch", "Sub 1", "Sub1", false },
                                                                   { "Patch / Sub1", "Inner.Gain", "InnerGain", false } }));

    // This has to come after the load, because the renames it follows are the ones the load put in
    // the report. The scope name must be the one given to the loader, or no rename would match.
    followModuleRenames (contents.document, report, "Patch");
    EXPECT_TRUE (report.issues.empty());

    const auto& items = contents.document.frontPanel.items;
    EXPECT_EQ (items[0].targetNodeName, "MyGain");
    EXPECT_EQ (items[0].id, "fp-mygain-gain") << "a control's id follows its module's name";
    EXPECT_EQ (items[1].targetNodeName, "Kept");

    const auto& loud = contents.document.variants.variants.front().scope;
    ASSERT_EQ (loud.modules.size(), 2u);
    EXPECT_EQ (loud.modules[0].nodeName, "MyGain");
    EXPECT_EQ (loud.modules[1].nodeName, "Sub1");
    ASSERT_NE (loud.modules[1].nested, nullptr);
    // A nested scope follows the renames of its own path, so "Inner.Gain" changes here through the
    // entry for "Patch / Sub1".
    EXPECT_EQ (loud.modules[1].nested->modules[0].nodeName, "InnerGain");
}

TEST (ModuleRenames, AReferenceToANameMadeUniqueIsReportedAndLeftAlone)
{
    PatchDocument document;
    FrontPanelItem item;
    item.targetNodeName = "Gain";
    item.parameterKey = "gain";
    document.frontPanel.items.push_back (item);

    GraphLoadReport report;
    // The last field is true for a name that was numbered to make it unique, and false for one
    // that was only cleaned. In the first case another module shared the saved name, so the
    // reference does not say which of the two it means.
    report.renamedModules.push_back ({ "Patch", "Gain", "Gain1", true });
    followModuleRenames (document, report, "Patch");

    EXPECT_EQ (document.frontPanel.items[0].targetNodeName, "Gain");
    ASSERT_EQ (report.issues.size(), 1u);
    EXPECT_EQ (report.issues[0].kind, GraphLoadIssueKind::referenceNotFollowed);
    EXPECT_EQ (report.issues[0].module, "Gain");
}

//==============================================================================
// Names, labels and titles from a document are cut to a few hundred bytes at a code-point
// boundary where the document is read; every reference to a cut module name follows it.
TEST (HostileTexts, LongNamesLabelsAndTitlesAreCutWholeAndReferencesFollow)
{
    // The name is 1 + 50,000 x 2 = 100,001 bytes long. Each "é" starts at an odd offset, so one of
    // them covers bytes 255 and 256 counted from zero. A cap of 256 bytes would keep only its
    // first half, and the cut has to step back to 255 bytes: the "a" and 127 whole characters.
    std::string longName = "a";                       // one byte first, so that 256 bytes would split a "é"
    for (int i = 0; i < 50000; ++i)
        longName += "\xc3\xa9";

    const auto text = R"({"nodes": [{"type": "GainProcessor", "name": ")" + longName + R"("}, {"type": "GainProcessor", "name": "Out"}],
                          "edges": [{"from": ")" + longName + R"(.out", "to": "Out.in"}],
                          "frontPanel": {"pages": [{"id": "p", "title": ")" + longName + R"("}],
                                         "items": [{"targetNodeName": ")" + longName + R"(", "parameterKey": "gain",
                                                    "labelOverride": ")" + longName + R"("}]},
                          "variants": {"load": ")" + longName + R"(", "items": [{"name": "Short"}, {"name": ")" + longName + R"("}]},
                          "metadata": {"title": ")" + longName + R"("}})";
    auto contents = loadPatchDocumentText (utf8 (text));
    Graph graph;
    NodeDescriptorMap descriptors;
    auto report = loadGraph (contents.graphText.toStdString(), graph, descriptors);
    ASSERT_TRUE (report.published);
    // Before this call the control may still carry a name that differs from the loaded module's,
    // so the comparison with the module name below depends on it.
    followModuleRenames (contents.document, report, "Patch");

    const auto expectCut = [&longName] (const std::string& shown, const char* what)
    {
        EXPECT_EQ (shown.size(), 255u) << what << ": cut before the sequence the cap would split";
        EXPECT_EQ (shown, longName.substr (0, 255)) << what;
    };

    std::string moduleName;
    // The nodes are keyed by id and the cut name is what is being tested, so the module is found
    // as the one that is not "Out".
    for (const auto& [id, node] : graph.nodes)
        if (node->name != "Out")
            moduleName = node->name;
    expectCut (moduleName, "module name");
    EXPECT_EQ (report.connectionsRestored, 1) << "the cable names the module by its saved name";

    const auto& panel = contents.document.frontPanel;
    ASSERT_EQ (panel.items.size(), 1u);
    expectCut (panel.items[0].labelOverride.toStdString(), "label");
    EXPECT_EQ (panel.items[0].targetNodeName.toStdString(), moduleName) << "the control follows its module";
    // The document declares one page and the panel has two, with the declared one in second place.
    ASSERT_EQ (panel.pages.size(), 2u);
    expectCut (panel.pages[1].title.toStdString(), "page title");

    const auto& variants = contents.document.variants.variants;
    // The long name is written second but expected in front, because "load" names it. That works
    // only if the reference and the variant's name are cut in the same way.
    ASSERT_EQ (variants.size(), 2u);
    expectCut (variants.front().name.toStdString(), "variant name, still the one to load");
    expectCut (contents.document.metadata.title.toStdString(), "patch title");
}
