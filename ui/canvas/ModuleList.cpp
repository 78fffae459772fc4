#include "ui/canvas/ModuleList.h"

#include "processors/ProcessorRegistry.h"

#include <algorithm>
#include <cwctype>
#include <iterator>
#include <utility>

namespace Quorvane::Nimbrel::UI
{

namespace
{
    constexpr char32_t moduleListReplacementCharacter = 0xfffd;

    // UTF-8 to code points without trusting the bytes: a search text may come from a paste or a
    // damaged file, and the framework's own decoder reads past the end of a cut sequence. Each
    // malformed or cut sequence becomes one U+FFFD and decoding goes on after its valid part.
    std::u32string decodeModuleListText (std::string_view utf8)
    {
        std::u32string decoded;
        decoded.reserve (utf8.size());

        std::size_t position = 0;
        while (position < utf8.size())
        {
            const auto lead = static_cast<unsigned char> (utf8[position]);

            if (lead < 0x80)
            {
                decoded.push_back (lead);
                ++position;
                continue;
            }

            // The continuation bytes a lead byte needs, and the range its first one must fall in
            // (narrower after E0, ED, F0 and F4, which rules out overlong forms, surrogates and
            // code points above U+10FFFF).
            int continuationCount = 0;
            char32_t codePoint = 0;
            unsigned char firstLow = 0x80, firstHigh = 0xbf;

            if (lead >= 0xc2 && lead <= 0xdf)
            {
                continuationCount = 1;
                codePoint = lead & 0x1fu;
            }
            else if (lead >= 0xe0 && lead <= 0xef)
            {
                continuationCount = 2;
                codePoint = lead & 0x0fu;
                firstLow = lead == 0xe0 ? 0xa0 : 0x80;
                firstHigh = lead == 0xed ? 0x9f : 0xbf;
            }
            else if (lead >= 0xf0 && lead <= 0xf4)
            {
                continuationCount = 3;
                codePoint = lead & 0x07u;
                firstLow = lead == 0xf0 ? 0x90 : 0x80;
                firstHigh = lead == 0xf4 ? 0x8f : 0xbf;
            }
            else
            {
                decoded.push_back (moduleListReplacementCharacter);
                ++position;
                continue;
            }

            auto next = position + 1;
            bool complete = true;

            for (int index = 0; index < continuationCount; ++index, ++next)
            {
                const auto low = index == 0 ? firstLow : static_cast<unsigned char> (0x80);
                const auto high = index == 0 ? firstHigh : static_cast<unsigned char> (0xbf);

                if (next >= utf8.size()
                    || static_cast<unsigned char> (utf8[next]) < low || static_cast<unsigned char> (utf8[next]) > high)
                {
                    complete = false;
                    break;
                }

                codePoint = (codePoint << 6) | (static_cast<unsigned char> (utf8[next]) & 0x3fu);
            }

            decoded.push_back (complete ? codePoint : moduleListReplacementCharacter);
            position = next;   // past the sequence, or at the byte that broke it
        }

        return decoded;
    }

    // Per code point, with the C library's wide-character case mapping, as the framework's strings
    // do it.
    std::u32string lowerCaseModuleListText (std::u32string text)
    {
        for (auto& c : text)
            c = static_cast<char32_t> (std::towlower (static_cast<std::wint_t> (c)));

        return text;
    }

    std::u32string upperCaseModuleListText (std::u32string text)
    {
        for (auto& c : text)
            c = static_cast<char32_t> (std::towupper (static_cast<std::wint_t> (c)));

        return text;
    }

    std::u32string lowerCaseModuleListText (std::string_view utf8)
    {
        return lowerCaseModuleListText (decodeModuleListText (utf8));
    }

    bool moduleListContains (std::u32string_view text, std::u32string_view query)
    {
        return text.find (query) != std::u32string_view::npos;
    }

    // A category name against a filter already trimmed and lower-cased: equal ignoring case.
    bool moduleListCategoryMatches (std::string_view categoryName, const std::u32string& filter)
    {
        return upperCaseModuleListText (decodeModuleListText (categoryName)) == upperCaseModuleListText (filter);
    }

    // The score of a catalogue entry for a non-empty query, 0 when it does not match.
    int scoreCatalogueEntry (const Presets::ModuleCatalogEntry& entry, std::string_view categoryName,
                             const std::u32string& query)
    {
        const auto name = lowerCaseModuleListText (entry.name);
        const auto className = lowerCaseModuleListText (entry.className);

        if (name.starts_with (query))
            return 100;
        if (className.starts_with (query))
            return 90;
        if (moduleListContains (name, query))
            return 70;
        if (moduleListContains (className, query))
            return 60;
        if (moduleListContains (lowerCaseModuleListText (categoryName), query))
            return 40;
        if (moduleListContains (lowerCaseModuleListText (entry.description), query))
            return 20;
        return 0;
    }

    // The score of a saved submodule for a non-empty query, 0 when it does not match. A tag counts
    // only after the description, author and source: a record matching both scores 20.
    int scoreSavedSubmodule (const Presets::PresetRecord& record, const std::u32string& query)
    {
        const auto title = lowerCaseModuleListText (record.title);

        if (title.starts_with (query))
            return 100;
        if (moduleListContains (title, query))
            return 70;
        if (moduleListContains (U"saved submodules", query))
            return 45;
        if (moduleListContains (lowerCaseModuleListText (record.description), query)
            || moduleListContains (lowerCaseModuleListText (record.author), query)
            || moduleListContains (lowerCaseModuleListText (record.sourceLabel), query))
            return 20;

        for (const auto& tag : record.tags)
            if (moduleListContains (lowerCaseModuleListText (tag), query))
                return 30;

        return 0;
    }

    bool isModuleListable (const ModuleListSources& sources, const Presets::ModuleCatalogEntry& entry)
    {
        // The registry is asked first: the view's filter only ever sees types that can be made.
        if (! Processors::isProcessorTypeRegistered (entry.className))
            return false;

        return sources.acceptsModuleType == nullptr || sources.acceptsModuleType (entry.className);
    }

    void appendCatalogueModules (const ModuleListSources& sources, const std::u32string& query,
                                 const std::u32string& category, std::vector<ModuleListItem>& list)
    {
        if (sources.categories == nullptr)
            return;

        for (const auto& catalogueCategory : *sources.categories)
        {
            if (! category.empty() && ! moduleListCategoryMatches (catalogueCategory.name, category))
                continue;

            for (const auto& entry : catalogueCategory.modules)
            {
                if (! isModuleListable (sources, entry))
                    continue;

                const int score = query.empty() ? 1 : scoreCatalogueEntry (entry, catalogueCategory.name, query);
                if (score == 0)
                    continue;

                ModuleListItem item;
                item.kind = ModuleListItemKind::catalogueModule;
                item.entry = &entry;
                item.category = catalogueCategory.name;
                item.name = entry.name.empty() ? entry.className : entry.name;
                item.description = entry.description;
                item.score = score;
                list.push_back (std::move (item));
            }
        }
    }

    void appendSavedSubmodules (const ModuleListSources& sources, const std::u32string& query,
                                const std::u32string& category, std::vector<ModuleListItem>& list)
    {
        if (sources.presets == nullptr)
            return;
        if (! category.empty() && ! moduleListCategoryMatches (savedSubmodulesCategoryName, category))
            return;

        for (const auto& record : *sources.presets)
        {
            if (! isSavedSubmoduleAvailable (record))
                continue;

            const int score = query.empty() ? 1 : scoreSavedSubmodule (record, query);
            if (score == 0)
                continue;

            ModuleListItem item;
            item.kind = ModuleListItemKind::savedSubmodule;
            item.record = &record;
            item.category = savedSubmodulesCategoryName;
            item.name = record.title.empty() ? std::string ("Submodule") : record.title;
            item.description = record.description.empty() ? record.sourceLabel : record.description;
            item.score = score;
            list.push_back (std::move (item));
        }
    }

    // Best first; equal scores by name ignoring case (a name that is the start of another first);
    // the stable sort keeps catalogue-then-snapshot order for entries still equal.
    void sortModuleListByRelevance (std::vector<ModuleListItem>& list)
    {
        std::vector<std::pair<std::u32string, ModuleListItem>> keyed;
        keyed.reserve (list.size());

        for (auto& item : list)
        {
            auto key = upperCaseModuleListText (decodeModuleListText (item.name));
            keyed.emplace_back (std::move (key), std::move (item));
        }

        std::stable_sort (keyed.begin(), keyed.end(), [] (const auto& a, const auto& b)
        {
            if (a.second.score != b.second.score)
                return a.second.score > b.second.score;
            return a.first < b.first;
        });

        list.clear();
        for (auto& [key, item] : keyed)
            list.push_back (std::move (item));
    }
} // namespace

//==============================================================================
std::u32string normaliseSearchText (std::string_view utf8)
{
    auto text = decodeModuleListText (utf8);

    const auto isSpace = [] (char32_t c) { return std::iswspace (static_cast<std::wint_t> (c)) != 0; };
    const auto first = std::find_if_not (text.begin(), text.end(), isSpace);
    const auto last = std::find_if_not (text.rbegin(), std::make_reverse_iterator (first), isSpace).base();

    return lowerCaseModuleListText (std::u32string (first, last));
}

bool isSavedSubmoduleAvailable (const Presets::PresetRecord& record)
{
    if (record.kind != Presets::PresetKind::Submodule || record.hidden || record.resourceMissing)
        return false;

    // The file's presence is the index's to check, when it is built or rescanned: the lists ask this
    // for every saved submodule on every frame they show, which must not touch the file system. A
    // file deleted since makes nothing when chosen, and says so.
    return ! record.resourceName.empty() || record.file != juce::File();
}

int clampListIndex (int index, int count) noexcept
{
    if (count <= 0)
        return 0;

    return std::clamp (index, 0, count - 1);
}

std::vector<ModuleListItem> buildModuleList (const ModuleListSources& sources, std::string_view searchText,
                                             std::string_view categoryFilter)
{
    const auto query = normaliseSearchText (searchText);
    const auto category = normaliseSearchText (categoryFilter);

    std::vector<ModuleListItem> list;
    appendCatalogueModules (sources, query, category, list);
    appendSavedSubmodules (sources, query, category, list);

    if (! query.empty())
        sortModuleListByRelevance (list);

    return list;
}

} // namespace Quorvane::Nimbrel::UI
