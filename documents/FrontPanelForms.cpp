/*
 * Turns a front panel state into a JSON object or a value tree, and turns either back into a
 * state. Each kind of record has one reader and one writer that see the storage only through a
 * small get or set function, so both forms share keys, defaults and limits. Writers copy the
 * values they are given without correcting them. Readers start from an empty state, take what is
 * there and finish with sanitiseFrontPanelState, which settles ids, pages and groups across
 * records; input that is no object or no valid tree gets just the default page.
 */
#include "documents/FrontPanelForms.h"

#include "documents/FrontPanelModel.h"
#include "documents/Utf8Text.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <utility>

namespace Quorvane::Nimbrel::Serialization
{

namespace
{
    // Both forms are read through one accessor: a JSON object's properties or a tree's.
    using PropertyLookup = std::function<const juce::var* (const juce::Identifier&)>;

    // The lambda keeps a reference to the var, not a copy, so the var must outlive the lookup.
    PropertyLookup lookupIn (const juce::var& object)
    {
        return [&object] (const juce::Identifier& key) -> const juce::var*
        {
            // Anything but an object, such as a number or null, answers nullptr for every key, so
            // a malformed record reads as one with all its fields missing.
            if (auto* dynamic = object.getDynamicObject())
                return std::as_const (dynamic->getProperties()).getVarPointer (key);

            return nullptr;
        };
    }

    // A ValueTree is a counted handle to shared data, so the copy in the lambda is cheap and keeps
    // that data alive even when the tree passed in was a temporary.
    PropertyLookup lookupIn (const juce::ValueTree& tree)
    {
        return [tree] (const juce::Identifier& key) -> const juce::var* { return tree.getPropertyPointer (key); };
    }

    // The fallback serves only a key that is absent. A key stored with an empty text returns that
    // empty text.
    juce::String textOf (const PropertyLookup& get, const char* key, const juce::String& fallback = {})
    {
        const auto* value = get (key);
        return value != nullptr ? value->toString() : fallback;
    }

    // The var does the conversion, so a number held as text, such as "12.5", reads as 12.5. The
    // result may still be infinite or not a number; callers or the sanitisers deal with that.
    float floatOf (const PropertyLookup& get, const char* key, float fallback)
    {
        const auto* value = get (key);
        return value != nullptr ? static_cast<float> (static_cast<double> (*value)) : fallback;
    }

    bool boolOf (const PropertyLookup& get, const char* key, bool fallback)
    {
        const auto* value = get (key);
        return value != nullptr ? static_cast<bool> (*value) : fallback;
    }

    // Goes through double so that whole numbers, fractions and numeric text are read alike. A
    // fraction loses its decimals: 2.9 gives 2.
    std::int64_t integerOf (const PropertyLookup& get, const char* key, std::int64_t fallback)
    {
        const auto* value = get (key);

        if (value == nullptr)
            return fallback;

        const auto number = static_cast<double> (*value);

        // Infinity and NaN have no integer value, and converting them is undefined behaviour, so
        // they count as missing.
        if (! std::isfinite (number))
            return fallback;

        // The limit lies inside the 64-bit range and below 2^53, where a double still holds whole
        // numbers exactly. A stored 1e30 becomes 9000000000000000 instead of an undefined
        // conversion.
        return static_cast<std::int64_t> (std::clamp (number, -9.0e15, 9.0e15));
    }

    // A text block holds a few paragraphs at most; it is wrapped and drawn every frame.
    constexpr std::size_t maximumTextBlockBytes = 4096;

    juce::String capTextBlock (const juce::String& text)
    {
        // The limit counts UTF-8 bytes, not characters: 4096 plain letters pass, while 3000
        // letters of two bytes each make 6000 bytes and are cut.
        if (text.getNumBytesAsUTF8() <= maximumTextBlockBytes)
            return text;

        return utf8ToJuce (Loomwork::cutUtf8ToBytes (text.toStdString(), maximumTextBlockBytes));
    }

    // A width of 100 becomes 320 and one of 9000 becomes 4096. NaN and infinity give the fallback
    // instead, since a clamp alone would not stop NaN.
    float clampCanvasSide (float value, float low, float fallback)
    {
        return std::isfinite (value) ? std::clamp (value, low, 4096.0f) : fallback;
    }

    // Zero and negative sizes take the fallback rather than the lower limit: for the layout grid 0
    // gives 10, while 1 gives 2 and 300 gives 256.
    float clampGrid (float value, float fallback)
    {
        return (! std::isfinite (value) || value <= 0.0f) ? fallback : std::clamp (value, 2.0f, 256.0f);
    }

    //==============================================================================
    FrontPanelCanvas readCanvas (const PropertyLookup& get)
    {
        FrontPanelCanvas canvas;
        // The default is passed twice, once for a missing side and once for a non-finite one, so
        // the two cases must be changed together.
        canvas.width = clampCanvasSide (floatOf (get, "width", 900.0f), 320.0f, 900.0f);
        canvas.height = clampCanvasSide (floatOf (get, "height", 520.0f), 220.0f, 520.0f);
        return canvas;
    }

    FrontPanelSnap readSnap (const PropertyLookup& get)
    {
        FrontPanelSnap snap;
        snap.layoutEnabled = boolOf (get, "layoutEnabled", false);
        snap.layoutGridSize = clampGrid (floatOf (get, "layoutGridSize", 10.0f), 10.0f);
        snap.graphEnabled = boolOf (get, "graphEnabled", false);
        snap.graphGridSize = clampGrid (floatOf (get, "graphGridSize", 20.0f), 20.0f);
        return snap;
    }

    // Missing fields give a neutral picture: full opacity, no offset, scale 1. A missing scaling
    // word reaches the parser as an empty text, which it reads as fill.
    FrontPanelBackground readBackground (const PropertyLookup& get)
    {
        FrontPanelBackground background;
        background.assetId = textOf (get, "assetId");
        background.scaling = parseFrontPanelBackgroundScaling (textOf (get, "scaling"));
        background.opacity = floatOf (get, "opacity", 1.0f);
        background.offsetX = floatOf (get, "offsetX", 0.0f);
        background.offsetY = floatOf (get, "offsetY", 0.0f);
        background.scale = floatOf (get, "scale", 1.0f);

        // An opacity of 1.4 becomes 1 and one of -0.2 becomes 0. Offsets only have to be finite;
        // they have no limit here.
        background.opacity = std::isfinite (background.opacity) ? std::clamp (background.opacity, 0.0f, 1.0f) : 1.0f;
        background.offsetX = std::isfinite (background.offsetX) ? background.offsetX : 0.0f;
        background.offsetY = std::isfinite (background.offsetY) ? background.offsetY : 0.0f;

        if (! std::isfinite (background.scale) || background.scale <= 0.0f)
            background.scale = 1.0f;

        return background;
    }

    // An asset whose data are larger than the cap is not kept: patch files are untrusted.
    std::optional<FrontPanelAsset> readAsset (const PropertyLookup& get)
    {
        // The length is tested before the record is filled, so oversized data never reaches an
        // asset. A missing dataBase64 passes and gives an asset with empty data.
        if (const auto* data = get ("dataBase64"); data != nullptr && data->toString().length() > maximumAssetDataBase64Length)
            return std::nullopt;

        FrontPanelAsset asset;
        asset.id = textOf (get, "id");
        asset.kind = textOf (get, "kind");
        asset.mimeType = textOf (get, "mimeType");
        asset.name = textOf (get, "name");
        asset.sha256 = textOf (get, "sha256");
        asset.dataBase64 = textOf (get, "dataBase64");
        return asset;
    }

    // The background comes through a callback because the two forms nest it differently, as an
    // object property or as a child tree. An empty optional means the page has none.
    FrontPanelPage readPage (const PropertyLookup& get, const std::function<std::optional<FrontPanelBackground>()>& background)
    {
        FrontPanelPage page;
        page.id = textOf (get, "id");
        page.title = capNameText (textOf (get, "title"));
        // Clamped as a 64-bit number before narrowing: 3000000000 becomes 2147483647, where a bare
        // cast would wrap to a negative order and move the page forward.
        page.order = static_cast<std::int32_t> (std::clamp<std::int64_t> (integerOf (get, "order", 0), INT32_MIN, INT32_MAX));
        page.visible = boolOf (get, "visible", true);
        page.advanced = boolOf (get, "advanced", false);
        page.background = background();

        // Filled in before the title, which falls back to the id: a page with neither ends up as
        // main, titled main.
        if (page.id.isEmpty())
            page.id = "main";

        if (page.title.isEmpty())
            page.title = page.id;

        return page;
    }

    // Reads one item and applies the rules that concern it alone. Rules that span several items,
    // such as unique ids and groups of at least two, wait until the whole state is read.
    FrontPanelItem readItem (const PropertyLookup& get)
    {
        FrontPanelItem item;
        item.id = textOf (get, "id");
        item.pageId = textOf (get, "pageId");
        item.targetNodeName = textOf (get, "targetNodeName");
        item.parameterKey = textOf (get, "parameterKey");
        // Labels and titles are fitted into their bands every frame: capped, as module names are.
        item.labelOverride = capNameText (textOf (get, "labelOverride"));
        item.order = static_cast<std::int32_t> (std::clamp<std::int64_t> (integerOf (get, "order", 0), INT32_MIN, INT32_MAX));
        item.x = floatOf (get, "x", 0.0f);
        item.y = floatOf (get, "y", 0.0f);
        item.w = floatOf (get, "w", 150.0f);
        item.h = floatOf (get, "h", 150.0f);
        item.manualPosition = boolOf (get, "manualPosition", false);
        item.visible = boolOf (get, "visible", true);
        item.locked = boolOf (get, "locked", false);
        item.kind = parseFrontPanelItemKind (textOf (get, "kind", "control"));
        item.text = capTextBlock (textOf (get, "text"));
        item.fontSize = floatOf (get, "fontSize", 22.0f);
        item.titleColor = textOf (get, "titleColor");
        // Clamped to what a byte holds, so 256 becomes 255 instead of wrapping to 0, which means
        // no group. Numbers above 255 all land in group 255.
        item.groupId = static_cast<std::uint8_t> (std::clamp<std::int64_t> (integerOf (get, "groupId", 0), 0, 255));
        item.meterOrientation = parseFrontPanelMeterOrientation (textOf (get, "meterOrientation", "vertical"));
        item.meterReleaseMs = floatOf (get, "meterReleaseMs", 700.0f);
        // Must follow the field reads: the id, size and group rules depend on the kind, the
        // binding and the text.
        sanitiseFrontPanelItem (item);
        return item;
    }

    // A JSON null is held as a void var and counts as absent, so a null canvas keeps the state's
    // defaults. A value of another wrong kind counts as present and is read with every field
    // missing.
    bool isPresentJson (const juce::var& object, const char* key)
    {
        const auto* dynamic = object.getDynamicObject();
        return dynamic != nullptr && dynamic->hasProperty (key) && ! dynamic->getProperty (key).isVoid();
    }

    //==============================================================================
    juce::String accentText (std::uint32_t accent)
    {
        // Eight digits, alpha first. The padding matters because parseColourText takes six digits
        // as opaque: 0x00FF8800 must be stored as 00FF8800, since FF8800 would come back as
        // 0xFFFF8800.
        return juce::String::toHexString (static_cast<juce::int64> (accent)).toUpperCase().paddedLeft ('0', 8);
    }

    // Properties go through one setter so that the JSON object and the tree get the same keys in
    // the same order.
    using PropertySetter = std::function<void (const juce::Identifier&, const juce::var&)>;

    // Floats are widened to double, the floating type a var holds, which keeps their value
    // exactly.
    void writeCanvas (const FrontPanelCanvas& canvas, const PropertySetter& set)
    {
        set ("width", static_cast<double> (canvas.width));
        set ("height", static_cast<double> (canvas.height));
        set ("scaleMode", "fixed");
    }

    void writeSnap (const FrontPanelSnap& snap, const PropertySetter& set)
    {
        set ("layoutEnabled", snap.layoutEnabled);
        set ("layoutGridSize", static_cast<double> (snap.layoutGridSize));
        set ("graphEnabled", snap.graphEnabled);
        set ("graphGridSize", static_cast<double> (snap.graphGridSize));
    }

    void writeBackground (const FrontPanelBackground& background, const PropertySetter& set)
    {
        set ("assetId", background.assetId);
        set ("scaling", frontPanelBackgroundScalingWord (background.scaling));
        set ("opacity", static_cast<double> (background.opacity));
        set ("offsetX", static_cast<double> (background.offsetX));
        set ("offsetY", static_cast<double> (background.offsetY));
        set ("scale", static_cast<double> (background.scale));
    }

    // The hash is where the two forms differ: the tree stores it even when empty, the JSON leaves
    // an empty one out. The reader ends with the same empty text either way.
    void writeAsset (const FrontPanelAsset& asset, bool alwaysWriteHash, const PropertySetter& set)
    {
        set ("id", asset.id);
        set ("kind", asset.kind);
        set ("mimeType", asset.mimeType);
        set ("name", asset.name);

        if (alwaysWriteHash || asset.sha256.isNotEmpty())
            set ("sha256", asset.sha256);

        set ("dataBase64", asset.dataBase64);
    }

    // The page's background is left to the callers, because the two forms nest a record in
    // different ways.
    void writePage (const FrontPanelPage& page, const PropertySetter& set)
    {
        set ("id", page.id);
        set ("title", page.title);
        set ("order", page.order);
        set ("visible", page.visible);
        set ("advanced", page.advanced);
    }

    // The group-frame fields are not stored: they follow from positions and groups, and
    // layoutFrontPanelItems works them out again at the end of a load.
    void writeItem (const FrontPanelItem& item, const PropertySetter& set)
    {
        set ("id", item.id);
        set ("pageId", item.pageId);
        set ("targetNodeName", item.targetNodeName);
        set ("parameterKey", item.parameterKey);
        set ("labelOverride", item.labelOverride);
        set ("order", item.order);
        set ("x", static_cast<double> (item.x));
        set ("y", static_cast<double> (item.y));
        set ("w", static_cast<double> (item.w));
        set ("h", static_cast<double> (item.h));
        set ("manualPosition", item.manualPosition);
        set ("visible", item.visible);
        set ("locked", item.locked);
        set ("kind", frontPanelItemKindWord (item.kind));
        set ("text", item.text);
        set ("fontSize", static_cast<double> (item.fontSize));

        // Left out when empty, as is a group of 0 below. The defaults in readItem for these
        // missing keys are the same values, so nothing is lost.
        if (item.titleColor.isNotEmpty())
            set ("titleColor", item.titleColor);

        if (item.groupId != 0)
            set ("groupId", static_cast<int> (item.groupId));

        set ("meterOrientation", frontPanelMeterOrientationWord (item.meterOrientation));
        set ("meterReleaseMs", static_cast<double> (item.meterReleaseMs));
    }

    // Holds a reference to the object, so the setter may be used only while the object lives. The
    // callers below use it at once and drop it.
    PropertySetter setterFor (juce::DynamicObject& object)
    {
        return [&object] (const juce::Identifier& key, const juce::var& value) { object.setProperty (key, value); };
    }

    // The null argument is the undo manager: filling a stored form records no undo step.
    PropertySetter setterFor (juce::ValueTree& tree)
    {
        return [&tree] (const juce::Identifier& key, const juce::var& value) { tree.setProperty (key, value, nullptr); };
    }

    // The writer fills the object while the unique_ptr still owns it. After release the var holds
    // it by reference count and frees it with the last reference.
    template <typename Record, typename Writer>
    juce::var jsonObjectOf (const Record& record, Writer&& writer)
    {
        auto object = std::make_unique<juce::DynamicObject>();
        writer (record, setterFor (*object));
        return juce::var (object.release());
    }

    template <typename Record, typename Writer>
    juce::ValueTree treeOf (const juce::Identifier& type, const Record& record, Writer&& writer)
    {
        juce::ValueTree tree (type);
        writer (record, setterFor (tree));
        return tree;
    }

    // Names main as the active page before any page is read; the readers make sure later that such
    // a page exists.
    FrontPanelState emptyState()
    {
        FrontPanelState state;
        state.activePageId = "main";
        return state;
    }
} // namespace

//==============================================================================
juce::var writeFrontPanelJson (const FrontPanelState& state)
{
    auto root = std::make_unique<juce::DynamicObject>();
    root->setProperty ("accent", accentText (state.accent));
    root->setProperty ("activePageId", state.activePageId);
    root->setProperty ("canvas", jsonObjectOf (state.canvas, writeCanvas));
    root->setProperty ("snap", jsonObjectOf (state.snap, writeSnap));

    // Stored only when it names an asset, so the opacity, offsets and scale of a panel background
    // without one are not kept. A page's background is written whenever the page has one.
    if (state.background.assetId.isNotEmpty())
        root->setProperty ("background", jsonObjectOf (state.background, writeBackground));

    // An empty list leaves the key out; the reader takes a missing array as an empty list.
    if (! state.assets.empty())
    {
        juce::Array<juce::var> assets;

        for (const auto& asset : state.assets)
            assets.add (jsonObjectOf (asset, [] (const FrontPanelAsset& a, const PropertySetter& set) { writeAsset (a, false, set); }));

        root->setProperty ("assets", assets);
    }

    juce::Array<juce::var> pages;

    for (const auto* page : sortedFrontPanelPages (state))
    {
        auto object = std::make_unique<juce::DynamicObject>();
        writePage (*page, setterFor (*object));

        if (page->background.has_value())
            object->setProperty ("background", jsonObjectOf (*page->background, writeBackground));

        pages.add (juce::var (object.release()));
    }

    root->setProperty ("pages", pages);

    juce::Array<juce::var> items;

    for (const auto* item : sortedFrontPanelItems (state))
        items.add (jsonObjectOf (*item, writeItem));

    root->setProperty ("items", items);
    return juce::var (root.release());
}

FrontPanelState readFrontPanel (const juce::var& value)
{
    auto state = emptyState();

    if (! value.isObject() || value.getDynamicObject() == nullptr)
    {
        ensureDefaultFrontPanelPage (state);
        return state;
    }

    const auto get = lookupIn (value);

    // A missing accent leaves the state's initial value, while one that cannot be parsed gives
    // defaultFrontPanelAccent.
    if (const auto* accent = get ("accent"))
        state.accent = parseColourText (accent->toString(), defaultFrontPanelAccent);

    state.activePageId = textOf (get, "activePageId", "main");

    if (isPresentJson (value, "canvas"))
        state.canvas = readCanvas (lookupIn (value["canvas"]));

    if (isPresentJson (value, "snap"))
        state.snap = readSnap (lookupIn (value["snap"]));

    if (isPresentJson (value, "background"))
        state.background = readBackground (lookupIn (value["background"]));

    // getArray gives nullptr for a missing key or another kind of value, and the list then stays
    // as it was. An asset refused by readAsset is dropped and the others still load.
    if (const auto* assets = value["assets"].getArray())
        for (const auto& element : *assets)
            if (auto asset = readAsset (lookupIn (element)))
                state.assets.push_back (std::move (*asset));

    if (const auto* pages = value["pages"].getArray())
    {
        for (const auto& element : *pages)
        {
            // The callback may capture the element by reference because readPage calls it before
            // returning.
            state.pages.push_back (readPage (lookupIn (element), [&element]() -> std::optional<FrontPanelBackground>
            {
                if (! isPresentJson (element, "background"))
                    return std::nullopt;

                return readBackground (lookupIn (element["background"]));
            }));
        }
    }

    if (const auto* items = value["items"].getArray())
        for (const auto& element : *items)
            state.items.push_back (readItem (lookupIn (element)));

    // Runs once all the lists are in, since it compares items with each other and checks the
    // active page against the pages.
    sanitiseFrontPanelState (state);
    return state;
}

// Single records become child trees, and each list gets a child tree of its own, present even when
// empty, with one child per record.
juce::ValueTree writeFrontPanelTree (const FrontPanelState& state)
{
    juce::ValueTree tree ("frontPanel");
    tree.setProperty ("accent", accentText (state.accent), nullptr);
    tree.setProperty ("activePageId", state.activePageId, nullptr);
    tree.appendChild (treeOf ("canvas", state.canvas, writeCanvas), nullptr);
    tree.appendChild (treeOf ("snap", state.snap, writeSnap), nullptr);

    if (state.background.assetId.isNotEmpty())
        tree.appendChild (treeOf ("background", state.background, writeBackground), nullptr);

    juce::ValueTree assets ("assets");

    for (const auto& asset : state.assets)
        assets.appendChild (treeOf ("asset", asset, [] (const FrontPanelAsset& a, const PropertySetter& set) { writeAsset (a, true, set); }),
                            nullptr);

    tree.appendChild (assets, nullptr);

    juce::ValueTree pages ("pages");

    for (const auto* page : sortedFrontPanelPages (state))
    {
        auto pageTree = treeOf ("page", *page, writePage);

        if (page->background.has_value())
            pageTree.appendChild (treeOf ("background", *page->background, writeBackground), nullptr);

        pages.appendChild (pageTree, nullptr);
    }

    tree.appendChild (pages, nullptr);

    juce::ValueTree items ("items");

    for (const auto* item : sortedFrontPanelItems (state))
        items.appendChild (treeOf ("item", *item, writeItem), nullptr);

    tree.appendChild (items, nullptr);
    return tree;
}

FrontPanelState readFrontPanelTree (const juce::ValueTree& tree)
{
    auto state = emptyState();

    // An invalid tree has nothing to read, so the default panel is returned straight away.
    if (! tree.isValid())
    {
        ensureDefaultFrontPanelPage (state);
        return state;
    }

    const auto get = lookupIn (tree);
    // A missing accent arrives as an empty text, for which parseColourText returns the fallback.
    state.accent = parseColourText (textOf (get, "accent"), defaultFrontPanelAccent);
    state.activePageId = textOf (get, "activePageId", "main");

    // getChildWithName returns an invalid tree when there is no such child, and the state then
    // keeps its defaults.
    if (const auto canvas = tree.getChildWithName ("canvas"); canvas.isValid())
        state.canvas = readCanvas (lookupIn (canvas));

    if (const auto snap = tree.getChildWithName ("snap"); snap.isValid())
        state.snap = readSnap (lookupIn (snap));

    if (const auto background = tree.getChildWithName ("background"); background.isValid())
        state.background = readBackground (lookupIn (background));

    // Looping over an invalid tree does nothing, so a missing list needs no test of its own.
    for (const auto& asset : tree.getChildWithName ("assets"))
        if (auto record = readAsset (lookupIn (asset)))
            state.assets.push_back (std::move (*record));

    for (const auto& page : tree.getChildWithName ("pages"))
    {
        state.pages.push_back (readPage (lookupIn (page), [&page]() -> std::optional<FrontPanelBackground>
        {
            const auto background = page.getChildWithName ("background");

            // Keeps a page without a background distinct from one whose background merely holds
            // default values.
            if (! background.isValid())
                return std::nullopt;

            return readBackground (lookupIn (background));
        }));
    }

    for (const auto& item : tree.getChildWithName ("items"))
        state.items.push_back (readItem (lookupIn (item)));

    sanitiseFrontPanelState (state);
    return state;
}

} // namespace Quorvane::Nimbrel::Serialization
