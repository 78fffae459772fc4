/*
 * Holds the rules that bring a front panel state into a usable form, along with the look-ups,
 * orderings and word conversions that go with them. sanitiseFrontPanelState runs the rules in a
 * fixed order: single values first, then ids and pages, then groups, and last the frames drawn
 * around groups, which need the final positions. Everything works on the state passed in and keeps
 * nothing between calls. Functions returning pointers point into that state, so adding or removing
 * pages or items makes them stale. A module rename runs only the id rules again.
 */
#include "documents/FrontPanelModel.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>

namespace Quorvane::Nimbrel::Serialization
{

namespace
{
    // Text blocks and dividers cannot belong to a group; sanitiseFrontPanelItem clears their group
    // number.
    bool isGroupable (FrontPanelItemKind kind)
    {
        return kind == FrontPanelItemKind::control || kind == FrontPanelItemKind::inputMeter
            || kind == FrontPanelItemKind::outputMeter;
    }

    float finiteOr (float value, float fallback)
    {
        return std::isfinite (value) ? value : fallback;
    }

    // Opacity is clamped, so 1.4 becomes 1, but NaN resets to 1. A scale of zero or less also
    // resets to 1 rather than to some smallest value.
    void sanitiseBackground (FrontPanelBackground& background)
    {
        background.opacity = std::isfinite (background.opacity) ? std::clamp (background.opacity, 0.0f, 1.0f) : 1.0f;
        background.offsetX = finiteOr (background.offsetX, 0.0f);
        background.offsetY = finiteOr (background.offsetY, 0.0f);

        if (! std::isfinite (background.scale) || background.scale <= 0.0f)
            background.scale = 1.0f;
    }

    // Zero, negative and non-finite sizes take the fallback; other sizes are clamped, so 1 becomes
    // 2 and 1000 becomes 256.
    float sanitiseGridSize (float size, float fallback)
    {
        if (! std::isfinite (size) || size <= 0.0f)
            return fallback;

        return std::clamp (size, 2.0f, 256.0f);
    }

    // An asset name is shown to the user and nothing else: keep only the last path component, with
    // no control characters, so that no later use can take it for a path.
    juce::String safeAssetName (const juce::String& name)
    {
        // Both separators are cut whatever the platform, since a file may come from another one:
        // "a/b\c.png" first becomes "b\c.png" and then "c.png". A name without separators stays
        // whole.
        auto bare = name.fromLastOccurrenceOf ("/", false, false).fromLastOccurrenceOf ("\\", false, false);
        juce::String cleaned;

        for (auto c : bare)
            if (c >= 0x20 && c != 0x7f)
                cleaned += juce::String::charToString (c);

        // Trimmed before the comparison, so that dots with spaces around them are caught too. An
        // empty name is a possible result.
        cleaned = cleaned.trim();
        return (cleaned == "." || cleaned == "..") ? juce::String() : cleaned;
    }

    void sanitiseAssets (std::vector<FrontPanelAsset>& assets)
    {
        // Applies the same limit as the form reader, so it also holds for a state that was not
        // read from a stored form.
        std::erase_if (assets, [] (const FrontPanelAsset& asset)
                       { return asset.dataBase64.length() > maximumAssetDataBase64Length; });

        for (auto& asset : assets)
            asset.name = safeAssetName (asset.name);
    }

    // A group is a number on one page, so group 3 on two pages is two groups. With one member on
    // each page both are dropped. Hidden and automatically placed members count too, so hiding a
    // control does not break up its group.
    void dropLoneGroups (FrontPanelState& state)
    {
        std::map<std::pair<juce::String, int>, int> memberCounts;

        for (const auto& item : state.items)
            if (item.groupId != 0 && isGroupable (item.kind))
                ++memberCounts[{ item.pageId, item.groupId }];

        // The look-up adds a zero count for a key not seen before, which also clears the group of
        // an item that cannot be grouped.
        for (auto& item : state.items)
            if (item.groupId != 0 && memberCounts[{ item.pageId, item.groupId }] <= 1)
                item.groupId = 0;
    }

    FrontPanelRect rectOf (const FrontPanelItem& item)
    {
        return { item.x, item.y, item.w, item.h };
    }

    // Only items with a manual position have a rectangle that tells where they are drawn, so
    // others take no part in a frame.
    bool isPlacedInGroup (const FrontPanelItem& item)
    {
        return item.visible && item.manualPosition && isGroupable (item.kind) && item.groupId != 0;
    }

    // Walks from the first member to every member reachable through adjacent pairs. A row A, B, C
    // is connected even when A and C do not line up with each other. The list must not be empty,
    // because the first entry is marked straight away.
    bool allConnected (const std::vector<FrontPanelItem*>& members)
    {
        std::vector<bool> reached (members.size(), false);
        std::vector<std::size_t> frontier { 0 };
        reached[0] = true;

        while (! frontier.empty())
        {
            const auto from = frontier.back();
            frontier.pop_back();

            for (std::size_t to = 0; to < members.size(); ++to)
            {
                if (! reached[to] && rectanglesAdjacent (rectOf (*members[from]), rectOf (*members[to])))
                {
                    // Marked when queued, not when visited, so that each member enters the
                    // frontier once and the loop ends.
                    reached[to] = true;
                    frontier.push_back (to);
                }
            }
        }

        return std::all_of (reached.begin(), reached.end(), [] (bool r) { return r; });
    }

    // The smallest rectangle around the members, which must number at least one. Members at x 0
    // and x 170, each 150 by 150 at the same height, give a width of 320. Rectangles without area
    // do not stretch the result.
    FrontPanelRect unionOf (const std::vector<FrontPanelItem*>& members)
    {
        auto bounds = rectOf (*members.front());

        for (std::size_t i = 1; i < members.size(); ++i)
        {
            const auto r = rectOf (*members[i]);

            if (r.w <= 0.0f || r.h <= 0.0f)
                continue;

            if (bounds.w <= 0.0f || bounds.h <= 0.0f)
            {
                bounds = r;
                continue;
            }

            const auto left = std::min (bounds.x, r.x);
            const auto top = std::min (bounds.y, r.y);
            const auto right = std::max (bounds.x + bounds.w, r.x + r.w);
            const auto bottom = std::max (bounds.y + bounds.h, r.y + r.h);
            bounds = { left, top, right - left, bottom - top };
        }

        return bounds;
    }

    // Whether an item of another group (or of none) on the page has its centre inside `bounds`.
    bool isIntruded (const std::vector<const FrontPanelItem*>& placedOnPage, int groupId, const FrontPanelRect& bounds)
    {
        for (const auto* other : placedOnPage)
        {
            // Items of the group itself never intrude. Ungrouped items carry 0, which no framed
            // group has, so they are tested.
            if (other->groupId == groupId)
                continue;

            const auto cx = other->x + other->w / 2.0f;
            const auto cy = other->y + other->h / 2.0f;

            // The left and top edges count as inside, the right and bottom ones do not. An item
            // that overlaps the frame with its centre outside is accepted.
            if (cx >= bounds.x && cx < bounds.x + bounds.w && cy >= bounds.y && cy < bounds.y + bounds.h)
                return true;
        }

        return false;
    }

    // Groups larger than this get no frame: the connection test compares every pair of members,
    // and a real panel's group holds a handful of controls, while a damaged file may hold one
    // group of thousands.
    constexpr std::size_t maximumFramedGroupSize = 256;

    void frameGroup (const std::vector<FrontPanelItem*>& members, const std::vector<const FrontPanelItem*>& placedOnPage)
    {
        // The size tests come first so that a huge group never reaches the pairwise test. Fewer
        // than two members are possible although lone groups are dropped, because hidden or
        // automatically placed members are not in this list.
        if (members.size() < 2 || members.size() > maximumFramedGroupSize || ! allConnected (members))
            return;

        const auto bounds = unionOf (members);

        if (isIntruded (placedOnPage, members.front()->groupId, bounds))
            return;

        // Each member gets the whole frame's rectangle, not its own, so any of them can tell where
        // the frame lies.
        for (auto* member : members)
        {
            member->inGroupFrame = true;
            member->groupFrameBounds = bounds;
        }

        // One member, the first in item order, is marked as leader, so the frame has a single
        // representative.
        members.front()->leadsGroupFrame = true;
    }

    // Lower-cases by JUCE's rules, which reach beyond ASCII; makeFrontPanelItemId replaces what is
    // still outside its own character set.
    juce::String lowerAscii (const juce::String& text)
    {
        return text.toLowerCase();
    }

    // `id` is `base` followed by "-" and a decimal number, as a clash makes it.
    bool isNumberedFrom (const juce::String& id, const std::string& base)
    {
        const auto text = id.toStdString();
        // The length test asks for the hyphen and at least one digit. With base "fp-osc-gain", the
        // id "fp-osc-gain-2" matches, while "fp-osc-gain-" and "fp-osc-gain-2b" do not.
        if (text.size() < base.size() + 2 || text.compare (0, base.size(), base) != 0 || text[base.size()] != '-')
            return false;
        return text.find_first_not_of ("0123456789", base.size() + 1) == std::string::npos;
    }
} // namespace

//==============================================================================
void clampFrontPanelCanvasSize (FrontPanelState& state)
{
    state.canvas = clampedFrontPanelCanvasSize (state.canvas);
}

// Works on a copy, so a caller can learn the allowed size without changing a state. A width of 100
// becomes 320, whereas NaN or infinity resets to 900.
FrontPanelCanvas clampedFrontPanelCanvasSize (FrontPanelCanvas canvas) noexcept
{
    canvas.width = std::isfinite (canvas.width) ? std::clamp (canvas.width, 320.0f, 4096.0f) : 900.0f;
    canvas.height = std::isfinite (canvas.height) ? std::clamp (canvas.height, 220.0f, 4096.0f) : 520.0f;
    return canvas;
}

void sanitiseFrontPanelState (FrontPanelState& state)
{
    clampFrontPanelCanvasSize (state);

    sanitiseBackground (state.background);

    state.snap.layoutGridSize = sanitiseGridSize (state.snap.layoutGridSize, 10.0f);
    state.snap.graphGridSize = sanitiseGridSize (state.snap.graphGridSize, 20.0f);

    sanitiseAssets (state.assets);

    for (auto& page : state.pages)
    {
        if (page.id.isEmpty())
            page.id = "main";

        if (page.title.isEmpty())
            page.title = page.id;

        if (page.background.has_value())
            sanitiseBackground (*page.background);
    }

    // Comes before the ids are made unique, because it fills in the empty parameter keys and ids
    // that step builds on.
    for (auto& item : state.items)
        sanitiseFrontPanelItem (item);

    makeFrontPanelItemIdsUnique (state);
    // Comes before the active page is checked: it leaves at least one page, so front() below is
    // valid.
    ensureDefaultFrontPanelPage (state);

    if (findFrontPanelPage (state, state.activePageId) == nullptr)
        state.activePageId = state.pages.front().id;

    // Both steps need cleaned items: lone groups go first, then the frames are built from the
    // final positions and groups.
    dropLoneGroups (state);
    layoutFrontPanelItems (state);
}

void sanitiseFrontPanelItem (FrontPanelItem& item)
{
    if (item.pageId.isEmpty())
        item.pageId = "main";

    // Must precede the id below, which contains the key.
    if (item.kind == FrontPanelItemKind::control && item.parameterKey.isEmpty())
        item.parameterKey = "value";

    if (! isGroupable (item.kind))
        item.groupId = 0;

    // An item without a module uses its kind, and one without a key uses its text: a text block
    // saying "Main Mix" gets "fp-text-main-mix".
    if (item.id.isEmpty())
    {
        const auto first = item.targetNodeName.isNotEmpty() ? item.targetNodeName : frontPanelItemKindWord (item.kind);
        const auto second = item.parameterKey.isNotEmpty() ? item.parameterKey : item.text;
        item.id = makeFrontPanelItemId (first, second);
    }

    item.x = finiteOr (item.x, 0.0f);
    item.y = finiteOr (item.y, 0.0f);

    const bool divider = item.kind == FrontPanelItemKind::group;

    // Too small a size resets to the default, not to the minimum: a width of 40 becomes 150, or
    // 320 for a divider, while 64 stays. There is no upper limit here.
    if (! std::isfinite (item.w) || item.w < 64.0f)
        item.w = divider ? 320.0f : 150.0f;

    // Dividers are flat, so they have their own minimum of 28 and default of 36; the 64 asked of
    // other items would reset an ordinary divider.
    if (divider && (! std::isfinite (item.h) || item.h < 28.0f))
        item.h = 36.0f;
    else if (! divider && (! std::isfinite (item.h) || item.h < 64.0f))
        item.h = 150.0f;

    item.fontSize = (! std::isfinite (item.fontSize) || item.fontSize <= 0.0f) ? 22.0f : std::clamp (item.fontSize, 8.0f, 96.0f);
    // Zero is not negative, so it is clamped to 20; only negative and non-finite times reset to
    // 700.
    item.meterReleaseMs = (! std::isfinite (item.meterReleaseMs) || item.meterReleaseMs < 0.0f)
                              ? 700.0f
                              : std::clamp (item.meterReleaseMs, 20.0f, 5000.0f);

    // Drops any old frame; layoutFrontPanelItems must run afterwards for groups to get theirs
    // back.
    item.inGroupFrame = false;
    item.leadsGroupFrame = false;
    item.groupFrameBounds = rectOf (item);
}

// Module "Osc 1" with key "Gain" gives "fp-osc-1-gain". Different names can give the same id, as
// "Osc 1" and "Osc-1" do, so the result still has to be made unique.
juce::String makeFrontPanelItemId (const juce::String& first, const juce::String& second)
{
    const auto lower = lowerAscii ("fp-" + first + "-" + second);
    juce::String id;
    // Each character becomes a single byte, so the text's own byte count is always enough room.
    id.preallocateBytes (static_cast<size_t> (lower.getNumBytesAsUTF8()));

    for (auto c : lower)
    {
        const bool kept = (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
        id += kept ? juce::String::charToString (c) : juce::String ("-");
    }

    return id;
}

void makeFrontPanelItemIdsUnique (FrontPanelState& state)
{
    // Ids are only ever added, so every counter below a base's next one is known to be taken:
    // thousands of equal controls cost one look-up each.
    std::unordered_set<std::string> given;
    std::unordered_map<std::string, int> nextCounter;
    given.reserve (state.items.size());

    for (auto& item : state.items)
    {
        // A control's id is made anew from its binding, whatever was stored; other items have no
        // such binding and keep their id as the base.
        const bool control = item.kind == FrontPanelItemKind::control;
        auto base = control ? makeFrontPanelItemId (item.targetNodeName, item.parameterKey) : item.id;
        if (base.isEmpty())
            base = "fp-item";

        auto candidate = base.toStdString();

        // A control that already holds an id made from its binding keeps it: the writer stores
        // the items by page and order, not in the order they were numbered in, so numbering them
        // again at every load swapped the ids of two controls of one binding each time and the
        // state never settled. Numbered once, a control keeps its number.
        if (control && candidate != item.id.toStdString() && isNumberedFrom (item.id, candidate)
            && ! given.contains (item.id.toStdString()))
            candidate = item.id.toStdString();

        // Three text items with id "a" become "a", "a-2" and "a-3". If a later item was stored as
        // "a-2", that id is now taken and it becomes "a-2-2".
        if (given.contains (candidate))
        {
            const auto baseBytes = candidate;
            // The first repeat is numbered 2, since the item without a number counts as the first.
            // The counter stays on the number just given, so the next clash tries that one again
            // before moving on.
            auto& counter = nextCounter.try_emplace (baseBytes, 2).first->second;

            for (;; ++counter)
            {
                candidate = baseBytes + "-" + std::to_string (counter);

                if (! given.contains (candidate))
                    break;
            }
        }

        item.id = juce::String::fromUTF8 (candidate.data(), static_cast<int> (candidate.size()));
        // The move empties the candidate, so it must come after the id has been copied from it.
        given.insert (std::move (candidate));
    }
}

// Inserting at the front shifts the vector, so page pointers obtained earlier must not be used
// afterwards.
void ensureDefaultFrontPanelPage (FrontPanelState& state)
{
    if (findFrontPanelPage (state, "main") == nullptr)
        state.pages.insert (state.pages.begin(), FrontPanelPage {});
}

// Compares case-sensitively and returns the first match. The pointer is valid until the list of
// pages changes.
FrontPanelPage* findFrontPanelPage (FrontPanelState& state, const juce::String& pageId)
{
    for (auto& page : state.pages)
        if (page.id == pageId)
            return &page;

    return nullptr;
}

const FrontPanelPage* findFrontPanelPage (const FrontPanelState& state, const juce::String& pageId)
{
    // Casting const away is sound here because the called overload only reads the state, and the
    // result is const again.
    return findFrontPanelPage (const_cast<FrontPanelState&> (state), pageId);
}

void layoutFrontPanelItems (FrontPanelState& state)
{
    // One pass sorts the placed items into their pages and groups (members in item order), so
    // that each group is framed from its own members only.
    std::map<juce::String, std::vector<const FrontPanelItem*>> placedByPage;
    // The maps hold pointers into the item list, which must not change its size during this
    // function.
    std::map<std::pair<juce::String, int>, std::vector<FrontPanelItem*>> groups;

    for (auto& item : state.items)
    {
        item.inGroupFrame = false;
        item.leadsGroupFrame = false;
        item.groupFrameBounds = rectOf (item);

        // Ungrouped items are collected here as well, because they can intrude on a group's frame.
        if (item.visible && item.manualPosition && isGroupable (item.kind))
            placedByPage[item.pageId].push_back (&item);

        if (isPlacedInGroup (item))
            groups[{ item.pageId, item.groupId }].push_back (&item);
    }

    // The look-up by page finds an existing entry, since each group member was also added to its
    // page's list.
    for (const auto& [key, members] : groups)
        frameGroup (members, placedByPage[key.first]);
}

// Tells whether two rectangles lie side by side or one above the other, sharing enough of their
// facing sides. The size of the gap is not limited. Two 150 by 150 items 250 apart in x and offset
// by 50 in y share 100 of 150, about 0.67, and pass; an offset of 70 leaves 80, about 0.53, and
// fails.
bool rectanglesAdjacent (const FrontPanelRect& a, const FrontPanelRect& b)
{
    if (a.w <= 0.0f || a.h <= 0.0f || b.w <= 0.0f || b.h <= 0.0f)
        return false;

    constexpr float threshold = 0.58f;
    const auto overlapY = std::max (0.0f, std::min (a.y + a.h, b.y + b.h) - std::max (a.y, b.y));
    const auto overlapX = std::max (0.0f, std::min (a.x + a.w, b.x + b.w) - std::max (a.x, b.x));

    // The -1 lets neighbours overlap by up to one unit, which rounded positions can cause.
    const bool apartInX = b.x - (a.x + a.w) >= -1.0f || a.x - (b.x + b.w) >= -1.0f;

    // The share is taken of the shorter side, so a small item beside a tall one can pass; the
    // floor of 1 keeps tiny sizes from inflating it.
    if (apartInX && overlapY / std::max (1.0f, std::min (a.h, b.h)) >= threshold)
        return true;

    const bool apartInY = b.y - (a.y + a.h) >= -1.0f || a.y - (b.y + b.h) >= -1.0f;

    if (apartInY)
        return overlapX / std::max (1.0f, std::min (a.w, b.w)) >= threshold;

    return false;
}

// Accepts six or eight hex digits with an optional "#", the alpha first when there are eight.
// "#80ff00" gives 0xff80ff00, fully opaque. Other lengths, such as the three-digit short form,
// give the fallback.
std::uint32_t parseColourText (const juce::String& text, std::uint32_t fallback)
{
    if (text.isEmpty())
        return fallback;

    auto digits = text.trim();

    if (digits.startsWithChar ('#'))
        digits = digits.substring (1);

    if (digits.length() == 6)
        digits = "ff" + digits;

    if (digits.length() != 8 || ! digits.containsOnly ("0123456789abcdefABCDEF"))
        return fallback;

    // Read as 64 bits because a value such as ff80ff00 does not fit a signed 32-bit integer.
    return static_cast<std::uint32_t> (digits.getHexValue64());
}

// Ignores case and takes several words for one kind, while the writer uses a single word for each.
// An unknown or empty word means a control.
FrontPanelItemKind parseFrontPanelItemKind (const juce::String& word)
{
    auto is = [&word] (const char* candidate) { return word.equalsIgnoreCase (candidate); };

    if (is ("text") || is ("textBlock"))
        return FrontPanelItemKind::text;

    if (is ("group") || is ("groupDivider") || is ("divider"))
        return FrontPanelItemKind::group;

    if (is ("inputMeter") || is ("meterInput"))
        return FrontPanelItemKind::inputMeter;

    if (is ("outputMeter") || is ("meterOutput"))
        return FrontPanelItemKind::outputMeter;

    return FrontPanelItemKind::control;
}

FrontPanelBackgroundScaling parseFrontPanelBackgroundScaling (const juce::String& word)
{
    if (word.equalsIgnoreCase ("fit"))
        return FrontPanelBackgroundScaling::fit;

    if (word.equalsIgnoreCase ("stretch"))
        return FrontPanelBackgroundScaling::stretch;

    if (word.equalsIgnoreCase ("center"))
        return FrontPanelBackgroundScaling::center;

    return FrontPanelBackgroundScaling::fill;
}

FrontPanelMeterOrientation parseFrontPanelMeterOrientation (const juce::String& word)
{
    return word.equalsIgnoreCase ("horizontal") ? FrontPanelMeterOrientation::horizontal
                                                : FrontPanelMeterOrientation::vertical;
}

juce::String frontPanelItemKindWord (FrontPanelItemKind kind)
{
    switch (kind)
    {
        case FrontPanelItemKind::text:        return "text";
        case FrontPanelItemKind::group:       return "group";
        case FrontPanelItemKind::inputMeter:  return "inputMeter";
        case FrontPanelItemKind::outputMeter: return "outputMeter";
        // Leaves the switch for the shared return, which also serves a value outside the
        // enumeration.
        case FrontPanelItemKind::control:     break;
    }

    return "control";
}

juce::String frontPanelBackgroundScalingWord (FrontPanelBackgroundScaling scaling)
{
    switch (scaling)
    {
        case FrontPanelBackgroundScaling::fit:     return "fit";
        case FrontPanelBackgroundScaling::stretch: return "stretch";
        case FrontPanelBackgroundScaling::center:  return "center";
        case FrontPanelBackgroundScaling::fill:    break;
    }

    return "fill";
}

juce::String frontPanelMeterOrientationWord (FrontPanelMeterOrientation orientation)
{
    return orientation == FrontPanelMeterOrientation::horizontal ? "horizontal" : "vertical";
}

std::vector<const FrontPanelPage*> sortedFrontPanelPages (const FrontPanelState& state)
{
    std::vector<const FrontPanelPage*> pages;

    for (const auto& page : state.pages)
        pages.push_back (&page);

    // The sort is stable, so pages equal in both order and title keep their stored order and
    // repeated saves do not shuffle them.
    std::stable_sort (pages.begin(), pages.end(), [] (const FrontPanelPage* a, const FrontPanelPage* b)
    {
        if (a->order != b->order)
            return a->order < b->order;

        return a->title.compareIgnoreCase (b->title) < 0;
    });

    return pages;
}

std::vector<const FrontPanelItem*> sortedFrontPanelItems (const FrontPanelState& state)
{
    std::vector<const FrontPanelItem*> items;

    for (const auto& item : state.items)
        items.push_back (&item);

    // Pages are grouped by the text of their id, not by their display order. Within a page, order
    // decides first and the id, ignoring case, breaks ties.
    std::stable_sort (items.begin(), items.end(), [] (const FrontPanelItem* a, const FrontPanelItem* b)
    {
        if (const auto byPage = a->pageId.compare (b->pageId); byPage != 0)
            return byPage < 0;

        if (a->order != b->order)
            return a->order < b->order;

        return a->id.compareIgnoreCase (b->id) < 0;
    });

    return items;
}

//==============================================================================
std::vector<juce::String> findControlItemIdsForModule (const FrontPanelState& state, const juce::String& moduleName)
{
    std::vector<juce::String> ids;

    // Controls bound to no module have an empty name and would all match an empty search.
    if (moduleName.isEmpty())
        return ids;

    for (const auto& item : state.items)
        if (item.kind == FrontPanelItemKind::control && item.targetNodeName == moduleName)
            ids.push_back (item.id);

    return ids;
}

// A null list means every control of the old name, while an empty list means none of them.
bool followModuleNameInFrontPanel (FrontPanelState& state, const juce::String& oldName, const juce::String& newName,
                                   const std::vector<juce::String>* onlyItemIds)
{
    if (oldName.isEmpty() || newName.isEmpty() || oldName == newName)
        return false;

    bool changed = false;

    for (auto& item : state.items)
    {
        if (item.kind != FrontPanelItemKind::control || item.targetNodeName != oldName)
            continue;
        // The list holds ids from before the rename, so the test must come before this item's id
        // is replaced below.
        if (onlyItemIds != nullptr && std::find (onlyItemIds->begin(), onlyItemIds->end(), item.id) == onlyItemIds->end())
            continue;

        item.targetNodeName = newName;
        item.id = makeFrontPanelItemId (newName, item.parameterKey);
        changed = true;
    }

    // Renamed controls may clash with existing ones, so the whole state is checked and other
    // items' ids can change as well. Ids a caller collected earlier may be stale after a true
    // result. Frames need no new layout, as they do not depend on names.
    if (changed)
        makeFrontPanelItemIdsUnique (state);

    return changed;
}

} // namespace Quorvane::Nimbrel::Serialization
