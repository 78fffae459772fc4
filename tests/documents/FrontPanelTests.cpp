/*
 * Checks how a front-panel state is repaired, sorted and carried through its JSON and ValueTree
 * forms. The model tests build a state from small helpers, run the sanitiser on it and compare the
 * repaired ids, ranges, groups and frames. The form tests write a state, read it back and rely on
 * the readers to apply the same repairs. A state meant to survive a round trip is therefore
 * sanitised before it is written, since its ids and frame flags would otherwise differ from those
 * read back. Tests share the helpers but no state.
 */
#include <gtest/gtest.h>

#include "ParsedJson.h"
#include "documents/FrontPanelForms.h"
#include "documents/FrontPanelModel.h"

#include <limits>

using namespace Quorvane::Nimbrel::Serialization;

using nimbrel::test::parseJson;

namespace
{
    FrontPanelItem control (const char* node, const char* key)
    {
        // The id stays empty, so the sanitiser has to derive it from the node name and the
        // parameter key.
        FrontPanelItem item;
        item.targetNodeName = node;
        item.parameterKey = key;
        return item;
    }

    FrontPanelItem placed (float x, float y, std::uint8_t group, float w = 100.0f, float h = 100.0f)
    {
        // The x position serves as the parameter key, so items at different x get different ids,
        // while items at the same x are told apart by a number added to the id. The temporary
        // string lives until control() has returned, which keeps the pointer valid while it is
        // read.
        auto item = control ("M", juce::String (x).toRawUTF8());
        item.x = x;
        item.y = y;
        item.w = w;
        item.h = h;
        item.manualPosition = true;
        item.groupId = group;
        return item;
    }

    FrontPanelPage page (const char* id, const char* title, int order = 0)
    {
        FrontPanelPage p;
        p.id = id;
        p.title = title;
        p.order = order;
        return p;
    }

    juce::StringArray pageIds (const FrontPanelState& state)
    {
        // Ids are listed in stored order, not in display order, so comparing the result also
        // checks where a repaired page was inserted.
        juce::StringArray ids;

        for (const auto& page : state.pages)
            ids.add (page.id);

        return ids;
    }

    FrontPanelState richState()
    {
        // The values differ from the defaults, so a field lost on the way shows up instead of
        // being filled in again by the reader.
        FrontPanelState state;
        state.accent = 0xFF112233u;
        state.canvas = { 1200.0f, 700.0f };
        state.snap = { true, 12.0f, true, 24.0f };
        state.background = { "img", FrontPanelBackgroundScaling::stretch, 0.5f, 3.0f, -4.0f, 1.5f };
        state.assets.push_back ({ "img", "image", "image/png", "back.png", "abc123", "iVBORw0KGgo=" });
        // Only this page is added. The sanitiser puts the missing main page in front of it, which
        // is why expectSameState finds it at index 1.
        state.pages.push_back ({ "fx", "Effects", 1, true, true, FrontPanelBackground { "img", FrontPanelBackgroundScaling::fit } });
        state.activePageId = "fx";

        auto knob = placed (0.0f, 0.0f, 1);
        knob.targetNodeName = "Delay 1";
        knob.parameterKey = "mix";
        knob.pageId = "fx";
        knob.labelOverride = "Mix";
        knob.titleColor = "#ff0000";
        // The pair shares group 1 and a page, at x 0 to 100 and 120 to 220 in one row, so the
        // group id survives and a frame forms around both. With one member the id would be reset
        // to 0.
        auto second = placed (120.0f, 0.0f, 1);
        second.pageId = "fx";
        // The meter and the note keep the default page and have no id yet, so they also cover
        // items outside the active page and ids made by the sanitiser.
        FrontPanelItem meter;
        meter.kind = FrontPanelItemKind::outputMeter;
        meter.meterOrientation = FrontPanelMeterOrientation::horizontal;
        meter.meterReleaseMs = 250.0f;
        FrontPanelItem note;
        note.kind = FrontPanelItemKind::text;
        note.text = "Hello World";
        note.fontSize = 30.0f;
        state.items = { knob, second, meter, note };
        // This fills in the ids and computes the frames. expectSameState looks items up by id, so
        // the ids must be settled before the state is written.
        sanitiseFrontPanelState (state);
        return state;
    }

    void expectSameState (const FrontPanelState& a, const FrontPanelState& b)
    {
        // An ASSERT leaves only this helper, not the calling test, and needs a void return type.
        // The fixed indexes below expect a state shaped like richState(), with an asset and a
        // second page that has its own background.
        EXPECT_EQ (a.accent, b.accent);
        EXPECT_EQ (a.canvas.width, b.canvas.width);
        EXPECT_EQ (a.canvas.height, b.canvas.height);
        EXPECT_EQ (a.snap.layoutEnabled, b.snap.layoutEnabled);
        EXPECT_EQ (a.snap.graphGridSize, b.snap.graphGridSize);
        EXPECT_EQ (a.background.assetId, b.background.assetId);
        EXPECT_EQ (a.background.scaling, b.background.scaling);
        EXPECT_EQ (a.background.offsetY, b.background.offsetY);
        ASSERT_EQ (a.assets.size(), b.assets.size());
        EXPECT_EQ (a.assets[0].sha256, b.assets[0].sha256);
        EXPECT_EQ (a.assets[0].dataBase64, b.assets[0].dataBase64);
        EXPECT_EQ (pageIds (a), pageIds (b));
        ASSERT_TRUE (b.pages[1].background.has_value());
        EXPECT_EQ (b.pages[1].background->scaling, FrontPanelBackgroundScaling::fit);
        EXPECT_TRUE (b.pages[1].advanced);
        EXPECT_EQ (a.activePageId, b.activePageId);
        ASSERT_EQ (a.items.size(), b.items.size());

        for (const auto* item : sortedFrontPanelItems (a))
        {
            // Items are matched by id rather than by index, because the writer lists them by page
            // and order and so may change their positions.
            const auto found = std::find_if (b.items.begin(), b.items.end(), [item] (const auto& i) { return i.id == item->id; });
            ASSERT_NE (found, b.items.end()) << item->id;
            EXPECT_EQ (found->kind, item->kind);
            EXPECT_EQ (found->pageId, item->pageId);
            EXPECT_EQ (found->labelOverride, item->labelOverride);
            EXPECT_EQ (found->titleColor, item->titleColor);
            EXPECT_EQ (found->groupId, item->groupId);
            EXPECT_EQ (found->meterOrientation, item->meterOrientation);
            EXPECT_EQ (found->meterReleaseMs, item->meterReleaseMs);
            EXPECT_EQ (found->fontSize, item->fontSize);
            // This flag is never stored. It agrees only because both states went through the
            // sanitiser, which works it out from the positions.
            EXPECT_EQ (found->inGroupFrame, item->inGroupFrame);
        }
    }
} // namespace

TEST (FrontPanelModel, DefaultPageIsEnsuredAndTheActivePageRepaired)
{
    FrontPanelState state;
    // No page has the id "main" and the active id names no page, so the sanitiser must insert the
    // default page at the front and then make it active.
    state.pages = { page ("a", "A"), page ("b", "B") };
    state.activePageId = "x";
    sanitiseFrontPanelState (state);
    EXPECT_EQ (pageIds (state), juce::StringArray ({ "main", "a", "b" }));
    EXPECT_EQ (state.pages[0].title, "Main");
    EXPECT_EQ (state.activePageId, "main");

    FrontPanelState unnamed;
    // An empty page id becomes "main". Unlike items, pages that end up with the same id are
    // neither merged nor numbered. An empty title takes the page's id, hence "main" in lower case
    // rather than the "Main" of an inserted page.
    unnamed.pages = { page ("", ""), page ("", "") };
    sanitiseFrontPanelState (unnamed);
    EXPECT_EQ (pageIds (unnamed), juce::StringArray ({ "main", "main" }));
    EXPECT_EQ (unnamed.pages[0].title, "main");
}

TEST (FrontPanelModel, RangesOfCanvasGridsAndItems)
{
    const auto nan = std::numeric_limits<float>::quiet_NaN();
    FrontPanelState state;
    // A finite value outside the range moves to the nearest limit, so 100 becomes 320. NaN has no
    // nearest limit and gives the default of 520. A layout grid of 0 likewise gives the default of
    // 10, while 300 is cut to 256.
    state.canvas = { 100.0f, nan };
    state.snap.layoutGridSize = 0.0f;
    state.snap.graphGridSize = 300.0f;
    sanitiseFrontPanelState (state);
    EXPECT_EQ (state.canvas.width, 320.0f);
    EXPECT_EQ (state.canvas.height, 520.0f);
    EXPECT_EQ (state.snap.layoutGridSize, 10.0f);
    EXPECT_EQ (state.snap.graphGridSize, 256.0f);

    struct Case { FrontPanelItemKind kind; float w, h, fontSize, releaseMs; float ew, eh, eFont, eRelease; };
    // A size that is too small is replaced by the default for its kind, not raised to the minimum:
    // 64 is kept, but 63.9 becomes 150. A font size of 0 and a release of -1 give the defaults 22
    // and 700, whereas 4, 200, 5 and 9000 are moved to the limits 8, 96, 20 and 5000.
    for (const auto& c : { Case { FrontPanelItemKind::group, 10, 20, 0, -1, 320, 36, 22, 700 },
                           Case { FrontPanelItemKind::text, 10, 20, 4, 5, 150, 150, 8, 20 },
                           Case { FrontPanelItemKind::control, 64, 63.9f, 200, 9000, 64, 150, 96, 5000 } })
    {
        FrontPanelItem item;
        item.kind = c.kind;
        item.w = c.w;
        item.h = c.h;
        item.fontSize = c.fontSize;
        item.meterReleaseMs = c.releaseMs;
        sanitiseFrontPanelItem (item);
        EXPECT_EQ (item.w, c.ew);
        EXPECT_EQ (item.h, c.eh);
        EXPECT_EQ (item.fontSize, c.eFont);
        EXPECT_EQ (item.meterReleaseMs, c.eRelease);
    }
}

TEST (FrontPanelModel, ItemIdsFollowBindingsAndStayUnique)
{
    // Letters become lower case, and a space or dot becomes a dash.
    EXPECT_EQ (makeFrontPanelItemId ("Delay 1", "mix"), "fp-delay-1-mix");
    EXPECT_EQ (makeFrontPanelItemId ("Delay", "time.L"), "fp-delay-time-l");
    // Each character outside the plain letters gives one dash, however many bytes it takes in
    // UTF-8. The two here and the separator before the key make three.
    EXPECT_EQ (makeFrontPanelItemId (juce::String::fromUTF8 ("Gr\xc3\xbc\xc3\x9f"), "x"), "fp-gr---x");

    FrontPanelState state;
    // A control's id follows its binding, so "custom" is replaced. The empty key has to become
    // "value" before the id is built, or the id would lack its last part. The second control has
    // the same binding and gets the suffix -2.
    auto first = control ("Delay 1", "");
    first.id = "custom";
    state.items = { first, control ("Delay 1", "") };
    // A text item has no binding, so without a stored id it is named after its text.
    FrontPanelItem text;
    text.kind = FrontPanelItemKind::text;
    text.text = "Hello World";
    state.items.push_back (text);
    // Text items keep a stored id. Only the later of two equal ones gets a number.
    FrontPanelItem t1, t2;
    t1.kind = t2.kind = FrontPanelItemKind::text;
    t1.id = t2.id = "t";
    state.items.push_back (t1);
    state.items.push_back (t2);
    sanitiseFrontPanelState (state);

    EXPECT_EQ (state.items[0].parameterKey, "value");
    EXPECT_EQ (state.items[0].id, "fp-delay-1-value");
    EXPECT_EQ (state.items[1].id, "fp-delay-1-value-2");
    EXPECT_EQ (state.items[2].id, "fp-text-hello-world");
    EXPECT_EQ (state.items[3].id, "t");
    EXPECT_EQ (state.items[4].id, "t-2");
}

// Measured before: two controls of one binding stored under one id, listed in another order than
// the writer's (page, then order), swapped their ids at every restore, so no two saves matched.
TEST (FrontPanelModel, ItemsSharingAnIdAreRenumberedOnceAndKeepTheirIdsAfter)
{
    FrontPanelState state;
    // Order 1 is stored before order 0, the reverse of how the writer lists them.
    for (int order : { 1, 0 })
    {
        auto item = control ("Gain", "gain");
        item.id = "fp-gain-gain";
        item.order = order;
        state.items.push_back (item);
    }
    FrontPanelItem note;
    note.kind = FrontPanelItemKind::text;
    note.id = "note";
    for (int order : { 3, 2 })
    {
        note.order = order;
        state.items.push_back (note);
    }

    // The stored lists keep the items as given, out of the writer's order.
    auto tree = writeFrontPanelTree (state);
    // A ValueTree refers to shared data, so moving children here changes the tree itself. The
    // writer sorted the orders to 0, 1, 2, 3, and the two moves make them 1, 0, 3, 2. The
    // assertion confirms that the list really is out of order, without which the test would show
    // nothing.
    auto items = tree.getChildWithName ("items");
    items.moveChild (0, 1, nullptr);
    items.moveChild (2, 3, nullptr);
    ASSERT_EQ (static_cast<int> (items.getChild (0).getProperty ("order")), 1);
    // The same four items in the same disorder, for the JSON reader.
    const auto json = parseJson (R"({"items": [)"
        R"({"targetNodeName": "Gain", "parameterKey": "gain", "id": "fp-gain-gain", "order": 1}, )"
        R"({"targetNodeName": "Gain", "parameterKey": "gain", "id": "fp-gain-gain", "order": 0}, )"
        R"({"kind": "text", "id": "note", "order": 3}, {"kind": "text", "id": "note", "order": 2}]})");

    // The first restore may renumber ids, so its result is not compared with the input. From then
    // on, reading and writing again must change nothing.
    const auto once = writeFrontPanelTree (readFrontPanelTree (tree));
    const auto twice = writeFrontPanelTree (readFrontPanelTree (once));
    EXPECT_TRUE (twice.isEquivalentTo (once)) << once.toXmlString() << twice.toXmlString();

    const auto onceJson = juce::JSON::toString (writeFrontPanelJson (readFrontPanel (json)));
    // The second pass goes through the JSON text rather than the value in memory, so number
    // formatting and parsing are part of the check.
    const auto twiceJson = juce::JSON::toString (writeFrontPanelJson (readFrontPanel (juce::JSON::parse (onceJson))));
    EXPECT_EQ (twiceJson, onceJson);

    // Two passes that both kept the shared ids would also be equal, so the ids are checked to
    // differ. In the writer's order the controls are items 0 and 1 and the notes are 2 and 3.
    const auto read = readFrontPanelTree (once);
    ASSERT_EQ (read.items.size(), 4u);
    EXPECT_NE (read.items[0].id, read.items[1].id);
    EXPECT_NE (read.items[2].id, read.items[3].id);
}

TEST (FrontPanelModel, LoneGroupIdsAreDropped)
{
    FrontPanelState state;
    // A group needs two members on the same page. The text item does not count as a partner for
    // the placed control in group 3, and group 4 has one member on each of two pages, so all four
    // ids go back to 0.
    FrontPanelItem text;
    text.kind = FrontPanelItemKind::text;
    text.groupId = 3;
    auto lone = placed (0, 0, 3);
    auto onA = placed (0, 0, 4);
    auto onB = placed (0, 0, 4);
    onA.pageId = "a";
    onB.pageId = "b";
    state.items = { text, lone, onA, onB };
    sanitiseFrontPanelState (state);

    for (const auto& item : state.items)
        EXPECT_EQ (item.groupId, 0) << item.id;
}

TEST (FrontPanelModel, GroupFramesNeedConnectedMembersAndNoIntruder)
{
    FrontPanelState state;
    // The members span x 0 to 400 and y 0 to 110, which gives the frame bounds. Their rows share y
    // 10 to 100, so they count as connected despite the gap of 200 between them. Only the first of
    // the two leads the frame.
    state.items = { placed (0, 0, 1), placed (300, 10, 1) };
    sanitiseFrontPanelState (state);
    EXPECT_TRUE (state.items[0].leadsGroupFrame);
    EXPECT_FALSE (state.items[1].leadsGroupFrame);
    EXPECT_TRUE (state.items[1].inGroupFrame);
    EXPECT_EQ (state.items[1].groupFrameBounds, (FrontPanelRect { 0, 0, 400, 110 }));

    auto intruded = state;
    // The newcomer belongs to no group and covers x 150 to 250, inside the frame. The copy still
    // carries the flags of the earlier pass, so the sanitiser must clear them as well as set them.
    intruded.items.push_back (placed (150, 0, 0));
    sanitiseFrontPanelState (intruded);
    EXPECT_FALSE (intruded.items[0].inGroupFrame);

    // Frame flags are only brought up to date by the sanitiser, so it has to run again after every
    // change to an item.
    intruded.items[2].manualPosition = false;
    sanitiseFrontPanelState (intruded);
    EXPECT_TRUE (intruded.items[0].inGroupFrame) << "only placed items intrude";

    FrontPanelState column;
    // Members may also be stacked: here both span x 0 to 100, with a gap of 50 between them.
    column.items = { placed (0, 0, 1), placed (0, 150, 1) };
    sanitiseFrontPanelState (column);
    EXPECT_TRUE (column.items[0].inGroupFrame);

    FrontPanelState apart;
    // The x ranges 0 to 100 and 120 to 220 do not meet, and the y ranges share only 40 of 100
    // units, against 90 in the first pair. That is too little to form a row.
    apart.items = { placed (0, 0, 1), placed (120, 60, 1) };
    sanitiseFrontPanelState (apart);
    EXPECT_FALSE (apart.items[0].inGroupFrame);
}

TEST (FrontPanelModel, ColourTextAndDisplayOrders)
{
    struct Case { const char* text; std::uint32_t expected; };
    // Six digits get full opacity, and eight are read with alpha first. The # is optional and
    // surrounding spaces are ignored. Any other text yields the fallback, here 1, which none of
    // the valid cases produces.
    for (const auto& [text, expected] : { Case { "#54b9ff", 0xFF54B9FFu }, Case { " 54B9FF ", 0xFF54B9FFu },
                                          Case { "#FF54B9FF", 0xFF54B9FFu }, Case { "80102030", 0x80102030u },
                                          Case { "#fff", 1u }, Case { "zz54b9ff", 1u }, Case { "", 1u } })
    {
        EXPECT_EQ (parseColourText (text, 1u), expected) << text;
    }

    FrontPanelState state;
    // The order decides first, then the title without regard to case. A case-sensitive comparison
    // would put "B2" before "a".
    state.pages = { page ("p1", "b", 2), page ("p2", "B2", 1), page ("p3", "a", 1) };
    juce::StringArray titles;
    for (const auto* sorted : sortedFrontPanelPages (state))
        titles.add (sorted->title);
    EXPECT_EQ (titles, juce::StringArray ({ "a", "B2", "b" }));

    auto item = [] (const char* page, int order, const char* id)
    {
        FrontPanelItem i;
        i.pageId = page;
        i.order = order;
        i.id = id;
        return i;
    };
    // Items sort by page id, then order, then id. "mai" comes before "main" although its order is
    // 9, and "A" comes before "b" although it was added later.
    state.items = { item ("main", 0, "b"), item ("extra", 5, "z"), item ("main", 0, "A"), item ("mai", 9, "y") };
    juce::StringArray ids;
    for (const auto* i : sortedFrontPanelItems (state))
        ids.add (i->id);
    EXPECT_EQ (ids, juce::StringArray ({ "z", "y", "A", "b" }));
}

TEST (FrontPanelModel, AssetsAreCappedAndTheirNamesAreNeverPaths)
{
    FrontPanelState state;
    // A name keeps only its last part, with either kind of slash as separator. For ".." nothing
    // usable remains, so the name becomes empty, but the asset itself stays.
    state.assets.push_back ({ "a", "image", "image/png", "../../etc/passwd", "", "AAAA" });
    state.assets.push_back ({ "b", "image", "image/png", "C:\\dir\\img.png", "", "AAAA" });
    state.assets.push_back ({ "c", "image", "image/png", "..", "", "AAAA" });
    // An asset whose data exceed the limit is dropped whole rather than cut, since shortened
    // Base64 would no longer hold the same image. The others keep their positions.
    state.assets.push_back ({ "big", "image", "image/png", "big.png", "",
                              juce::String::repeatedString ("A", maximumAssetDataBase64Length + 4) });
    sanitiseFrontPanelState (state);

    ASSERT_EQ (state.assets.size(), 3u);
    EXPECT_EQ (state.assets[0].name, "passwd");
    EXPECT_EQ (state.assets[1].name, "img.png");
    EXPECT_EQ (state.assets[2].name, "");
}

TEST (FrontPanelForms, DefaultStateWritesItsDefaults)
{
    FrontPanelState state;
    sanitiseFrontPanelState (state);
    const auto json = writeFrontPanelJson (state);
    // The colour is written as eight hex digits with alpha first and without a #, a form that
    // parseColourText also accepts.
    EXPECT_EQ (json["accent"].toString(), "FF54B9FF");
    EXPECT_EQ (json["activePageId"].toString(), "main");
    EXPECT_EQ (static_cast<double> (json["canvas"]["width"]), 900.0);
    EXPECT_EQ (static_cast<double> (json["canvas"]["height"]), 520.0);
    EXPECT_EQ (json["canvas"]["scaleMode"].toString(), "fixed");
    EXPECT_EQ (static_cast<double> (json["snap"]["graphGridSize"]), 20.0);
    // JSON leaves out an unset background and an empty asset list. The tree below leaves out the
    // background too, but keeps its assets and items nodes even when they are empty.
    EXPECT_FALSE (json.hasProperty ("background"));
    EXPECT_FALSE (json.hasProperty ("assets"));
    ASSERT_EQ (json["pages"].size(), 1);
    EXPECT_EQ (json["pages"][0]["title"].toString(), "Main");
    EXPECT_EQ (json["items"].size(), 0);

    const auto tree = writeFrontPanelTree (state);
    EXPECT_EQ (tree.getChildWithName ("assets").getNumChildren(), 0);
    EXPECT_TRUE (tree.getChildWithName ("items").isValid());
    EXPECT_FALSE (tree.getChildWithName ("background").isValid());
}

TEST (FrontPanelForms, ReadersFallBackToDefaults)
{
    // A value of the wrong type is treated like an empty object: the reader returns a complete
    // default state with its main page instead of failing.
    for (const auto& value : { juce::var ("text"), juce::var(), parseJson ("[1, 2]"), parseJson ("{}") })
    {
        const auto state = readFrontPanel (value);
        EXPECT_EQ (pageIds (state), juce::StringArray ({ "main" }));
        EXPECT_EQ (state.accent, defaultFrontPanelAccent);
        EXPECT_EQ (state.canvas.width, 900.0f);
    }

    // The main page is inserted first, so the page "a" is at index 1, and its missing title is
    // taken from its id.
    const auto nowhere = readFrontPanel (parseJson (R"({"activePageId": "nowhere", "pages": [{"id": "a"}, {"id": "b"}]})"));
    EXPECT_EQ (pageIds (nowhere), juce::StringArray ({ "main", "a", "b" }));
    EXPECT_EQ (nowhere.activePageId, "main");
    EXPECT_EQ (nowhere.pages[1].title, "a");

    // "Divider" is read as the group kind. The item has no stored width and keeps the general
    // default of 150, since the group's own 320 only replaces widths that are too small. Its id
    // ends in a dash because there is no text to follow. A negative group id becomes 0.
    const auto divider = readFrontPanel (parseJson (R"({"items": [{"kind": "Divider"}, {"groupId": 300}, {"groupId": -4}]})"));
    EXPECT_EQ (divider.items[0].kind, FrontPanelItemKind::group);
    EXPECT_EQ (divider.items[0].w, 150.0f);
    EXPECT_EQ (divider.items[0].id, "fp-group-");
    EXPECT_EQ (divider.items[2].groupId, 0);

    // Scaling names are read without regard to case and written in lower case. Neither background
    // names an asset: the panel's is then left out of the JSON, but the page's is still written.
    const auto background = readFrontPanel (parseJson (R"({"background": {"scaling": "FIT"}, "pages": [{"id": "p", "background": {"scaling": "FIT"}}]})"));
    EXPECT_EQ (background.background.scaling, FrontPanelBackgroundScaling::fit);
    const auto written = writeFrontPanelJson (background);
    EXPECT_FALSE (written.hasProperty ("background"));
    EXPECT_EQ (written["pages"][1]["background"]["scaling"].toString(), "fit");
}

TEST (FrontPanelForms, JsonRoundTripKeepsPagesItemsAndAssets)
{
    const auto state = richState();
    // Fifteen decimal places keep the float values from being rounded on their way through the
    // text.
    const auto text = juce::JSON::toString (writeFrontPanelJson (state), true, 15);
    const auto back = readFrontPanel (juce::JSON::parse (text));
    expectSameState (state, back);
    // The page id "fx" sorts before "main", so the two grouped controls come first in the list
    // that was read. Their flags must come from the sanitiser, as the text holds no frame fields.
    EXPECT_TRUE (back.items[0].inGroupFrame || back.items[1].inGroupFrame) << "frames are recomputed on read";
    EXPECT_FALSE (text.contains ("inGroupFrame"));
}

TEST (FrontPanelForms, TreeRoundTripKeepsPagesItemsAndAssets)
{
    const auto state = richState();
    const auto tree = writeFrontPanelTree (state);
    EXPECT_TRUE (tree.getChildWithName ("assets").getChild (0).hasProperty ("sha256"));

    juce::MemoryOutputStream out;
    // Going through the binary stream shows that every property has a type that survives storage,
    // which a comparison in memory would not.
    tree.writeToStream (out);
    expectSameState (state, readFrontPanelTree (juce::ValueTree::readFromData (out.getData(), out.getDataSize())));
    // An invalid tree is accepted and gives the default state, just as an empty value does for
    // JSON.
    EXPECT_EQ (pageIds (readFrontPanelTree ({})), juce::StringArray ({ "main" }));
}

TEST (FrontPanelForms, AnEmptyHashIsLeftOutOfJsonOnly)
{
    FrontPanelState state;
    // The fifth value, the hash, is empty. JSON drops the property, while the tree keeps it with
    // an empty value, so code that reads either form must cope with both.
    state.assets.push_back ({ "a", "image", "image/png", "a.png", "", "AAAA" });
    EXPECT_FALSE (writeFrontPanelJson (state)["assets"][0].hasProperty ("sha256"));
    EXPECT_TRUE (writeFrontPanelTree (state).getChildWithName ("assets").getChild (0).hasProperty ("sha256"));
}

TEST (FrontPanelForms, OversizedAssetDataAreNotRead)
{
    auto big = std::make_unique<juce::DynamicObject>();
    big->setProperty ("id", "big");
    // One character over the limit is enough for the reader to skip the asset. The other asset has
    // no data at all and is still kept, with its name cut to the last part of the path.
    big->setProperty ("dataBase64", juce::String::repeatedString ("A", maximumAssetDataBase64Length + 1));
    auto small = std::make_unique<juce::DynamicObject>();
    small->setProperty ("id", "small");
    small->setProperty ("name", "/tmp/x/evil.png");
    auto root = std::make_unique<juce::DynamicObject>();
    // Each release() hands the object to a juce::var, which owns it by reference count from then
    // on, so the unique_ptr must not delete it as well.
    root->setProperty ("assets", juce::Array<juce::var> { juce::var (big.release()), juce::var (small.release()) });

    const auto state = readFrontPanel (juce::var (root.release()));
    ASSERT_EQ (state.assets.size(), 1u);
    EXPECT_EQ (state.assets[0].id, "small");
    EXPECT_EQ (state.assets[0].name, "evil.png");
}
