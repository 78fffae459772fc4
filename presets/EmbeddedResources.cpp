/*
 * Serves the built-in preset and interface data from two tables, each built on first use and
 * unchanged after that. A table joins a fixed list of file names to the generated binary data
 * through a reduced form of the name, so a lookup goes from resource name to entry to bytes. The
 * preset side adds looser steps on top: a name in another spelling is resolved to a listed one, a
 * patch id is looked up in the factory list, and a preset record becomes text from its resource or
 * else its file. Failure is reported as empty bytes, null or no value.
 */
#include "presets/EmbeddedResources.h"

#include "presets/AsciiText.h"
#include "processors/files/GuardedJson.h"

#include <NimbrelInterfaceData.h>
#include <NimbrelPresetData.h>

#include <vector>

namespace Quorvane::Nimbrel::Presets
{

namespace
{
    // The order matters beyond display: resolveEmbeddedResourceName() tries the names from top to
    // bottom, so when two share a normal form the earlier one that is built in wins.
    constexpr const char* presetFileNames[] {
        "module_catalog.json", "factory_presets.json",
        "init.d00iri", "controlmath.d00iri", "frame-dragger.d00iri", "looper.d00iri", "luinzde-buinzd.d00iri",
        "stereo-phaser-fat-crossfeedback-2x6-wide.d00iri", "stereo-phaser.d00iri", "infected-phaser.d00iri",
        "bit-crusher.d00iri", "mono-crusher.subd00iri", "glorious-hall.d00iri", "sk20filter.d00iri", "multishift.d00iri",
        "deepflange-up.d00iri", "pitch-widener.d00iri", "pitchdelay_spread.d00iri", "revdelay.d00iri",
        "reverb-16-cathedral.d00iri", "reverb-16-golden-exp.d00iri", "stereo-flanger-single-lfo.d00iri",
        "stereoduck.d00iri", "switch.d00iri", "flanged-valley.d00iri", "edge-of-andromeda.d00iri",
        "varga-lindqvist-reverb.d00iri", "balrog-delay.d00iri", "chorus-valley.d00iri", "maykr-reverb.d00iri",
        "chorus-verb.d00iri", "diamond-rain.d00iri", "crystal-caverns.d00iri", "reversed-space.d00iri",
        "circular-delay-70.d00iri", "infected-delay.d00iri", "circular-bloom.d00iri", "fat-chorus.d00iri",
        "zoq-space-unit.d00iri", "city-chamber.d00iri", "divine-echospace.d00iri", "pcm70hall.d00iri",
        "zoq-liquid-spring.d00iri", "stereo-wah.d00iri", "mono-wah.d00iri", "astral-comb.d00iri", "dj-flanger.d00iri",
        "zoq-dileez.d00iri", "zoq-dual-phasing-fun.d00iri", "zoq-glitch-crafter.d00iri", "zoq-motts.d00iri",
        "zoq-noreel-delay.d00iri", "stereo-revdly.d00iri", "zoq-sprongh.d00iri", "zoq-tabs.d00iri", "zoq-cubes.d00iri",
        "zoq-hollow-pebbles.d00iri", "zoq-loop-station.d00iri", "zoq-triplets.d00iri", "stereo-aux-pingpong.d00iri",
        "weasel-chorus.d00iri", "spring-reverb-stereo.d00iri", "zoq-triplets-2.d00iri",
    };

    constexpr const char* interfaceFileNames[] {
        "Roboto-Regular.ttf", "Roboto-Italic.ttf",
        "toolbar_load.svg", "toolbar_save.svg", "toolbar_presets.svg", "toolbar_automation.svg", "toolbar_badges.svg",
        "toolbar_undo.svg", "toolbar_redo.svg", "toolbar_fit.svg", "toolbar_panic.svg", "toolbar_overflow.svg",
        "toolbar_previous_preset.svg", "toolbar_next_preset.svg", "toolbar_operate.svg", "toolbar_layout.svg",
        "toolbar_edit.svg", "toolbar_bypass.svg",
    };

    // The counts must change together with the lists above; a name added or dropped by accident
    // stops the build here.
    static_assert (std::size (presetFileNames) == 63);
    static_assert (std::size (interfaceFileNames) == 18);

    struct ResourceEntry
    {
        // Owns the characters that ResourceSet::names points to, so it must not change once the
        // set is built.
        std::string name;
        std::uint32_t hash = 0;
        EmbeddedResourceBytes bytes;
    };

    // One set: its listed names in order, each joined to the built-in data of the same name.
    class ResourceSet
    {
    public:
        template <typename Generated>
        ResourceSet (std::span<const char* const> fileNames, Generated generated)
            : files (fileNames)
        {
            // Exactly one entry is added per file name, even when no data are found for it. That
            // keeps entries[i] and files[i] about the same resource, which fileNameOf() relies on.
            for (const auto* fileName : fileNames)
            {
                ResourceEntry entry;
                entry.name = embeddedResourceName (fileName);
                entry.hash = embeddedResourceHash (entry.name);
                // The lookup uses the reduced name, not the file name, because that is the form
                // the generated list is searched by.
                entry.bytes = generated (entry.name);
                entries.push_back (std::move (entry));
            }

            // The pointers are taken in a second pass, after entries has stopped growing. A
            // push_back that reallocates moves the strings, and a short string keeps its
            // characters inside itself, so a pointer taken earlier could dangle. A copy of the set
            // would still point into the strings of the original.
            for (const auto& entry : entries)
                names.push_back (entry.name.c_str());
        }

        const ResourceEntry* find (std::string_view name) const
        {
            if (name.empty())
                return nullptr;

            const auto hash = embeddedResourceHash (name);

            // The integer comparison comes first, so characters are compared only where the hashes
            // agree.
            for (const auto& entry : entries)
                if (entry.hash == hash && entry.name == name)
                    return &entry;

            return nullptr;
        }

        std::span<const char* const> resourceNames() const { return names; }
        std::span<const char* const> fileNames() const { return files; }

        // Answers for every listed name, including one whose data are empty, so a file name is no
        // proof that the resource can be read.
        const char* fileNameOf (std::string_view name) const
        {
            for (std::size_t i = 0; i < entries.size(); ++i)
                if (entries[i].name == name)
                    return files[i];

            return nullptr;
        }

    private:
        std::span<const char* const> files;
        std::vector<ResourceEntry> entries;
        std::vector<const char*> names;
    };

    // Searches the generated name list first and calls the lookup only for a name found there. The
    // lookup reports the length through its second argument; if it gives no data the size is
    // forced to 0, so null data never come with a length.
    template <typename Lookup>
    EmbeddedResourceBytes builtInBytes (std::string_view name, const char* const* generatedNames, int generatedCount, Lookup lookup)
    {
        for (int i = 0; i < generatedCount; ++i)
        {
            if (name == generatedNames[i])
            {
                int size = 0;
                const char* data = lookup (generatedNames[i], size);
                return { data, data != nullptr ? size : 0 };
            }
        }

        return {};
    }

    // The set is a function-local static: the first call builds it and calls racing with that one
    // wait for it. The spans and name pointers handed out refer into it and stay valid until
    // static objects are destroyed.
    const ResourceSet& presetSet()
    {
        static const ResourceSet set (presetFileNames, [] (std::string_view name)
        {
            return builtInBytes (name, NimbrelPresetData::namedResourceList, NimbrelPresetData::namedResourceListSize,
                                 NimbrelPresetData::getNamedResource);
        });
        return set;
    }

    // Kept apart from the presets, so the name of a font or icon is never resolved as a preset.
    const ResourceSet& interfaceSet()
    {
        static const ResourceSet set (interfaceFileNames, [] (std::string_view name)
        {
            return builtInBytes (name, NimbrelInterfaceData::namedResourceList, NimbrelInterfaceData::namedResourceListSize,
                                 NimbrelInterfaceData::getNamedResource);
        });
        return set;
    }

    // Every run of characters other than ASCII letters and digits, underscores included, becomes
    // one "_", and those at the ends are cut. " Frame--Dragger.d00iri" gives
    // "_frame_dragger_d00iri" in the loop and "frame_dragger_d00iri" after the cut.
    std::string separatedForm (std::string_view text)
    {
        std::string form;

        for (const char c : text)
        {
            if (isAsciiAlphanumeric (c))
                form += asciiLower (c);
            else if (form.empty() || form.back() != '_')
                form += '_';
        }

        const auto first = form.find_first_not_of ('_');
        const auto last = form.find_last_not_of ('_');
        // Text with no letter or digit leaves nothing but "_" or an empty form; both searches then
        // fail and the result is empty.
        return first == std::string::npos ? std::string() : form.substr (first, last - first + 1);
    }

    // Drops separators altogether, so spellings that split words differently meet: "Frame Dragger"
    // and "framedragger" both give "framedragger".
    std::string compactForm (std::string_view text)
    {
        std::string form;

        for (const char c : text)
            if (isAsciiAlphanumeric (c))
                form += asciiLower (c);

        return form;
    }

    // Tells a resource with data from one that is merely listed.
    bool isBuiltIn (const char* name)
    {
        return findEmbeddedResource (name).data != nullptr;
    }
} // namespace

//==============================================================================
std::string trimmedProperty (const juce::var& object, const juce::Identifier& key)
{
    // A var that holds no object gives the void default, whose text is empty, so callers need not
    // check the type first. A number comes back as its text.
    return object.getProperty (key, {}).toString().trim().toStdString();
}

std::string embeddedResourceName (std::string_view fileName)
{
    std::string name;

    // File names must stay distinct after this reduction: "a-b.x" and "ab.x" both give "ab_x", and
    // a search by that name would reach only the first listed.
    for (const char c : fileName)
    {
        if (c == '.')
            name += '_';
        else if (isAsciiAlphanumeric (c) || c == '_')
            name += c;
    }

    return name;
}

std::uint32_t embeddedResourceHash (std::string_view name)
{
    std::uint32_t hash = 0;

    // Going through signed char gives the same hash whether plain char is signed or not, and the
    // unsigned arithmetic wraps instead of overflowing. For "ab" the steps are 97, then 31 * 97 +
    // 98 = 3105.
    for (const char c : name)
        hash = 31u * hash + static_cast<std::uint32_t> (static_cast<std::int32_t> (static_cast<signed char> (c)));

    return hash;
}

std::span<const char* const> presetResourceNames() { return presetSet().resourceNames(); }
std::span<const char* const> presetResourceFileNames() { return presetSet().fileNames(); }
std::span<const char* const> interfaceResourceNames() { return interfaceSet().resourceNames(); }
std::span<const char* const> interfaceResourceFileNames() { return interfaceSet().fileNames(); }

EmbeddedResourceBytes findEmbeddedResource (const char* name)
{
    // Null is caught before the call because a string_view cannot be made from a null pointer.
    const auto* entry = name != nullptr ? presetSet().find (name) : nullptr;
    return entry != nullptr ? entry->bytes : EmbeddedResourceBytes {};
}

EmbeddedResourceBytes findInterfaceResource (const char* name)
{
    const auto* entry = name != nullptr ? interfaceSet().find (name) : nullptr;
    return entry != nullptr ? entry->bytes : EmbeddedResourceBytes {};
}

const char* embeddedResourceFileName (const char* name)
{
    return name != nullptr ? presetSet().fileNameOf (name) : nullptr;
}

const char* interfaceResourceFileName (const char* name)
{
    return name != nullptr ? interfaceSet().fileNameOf (name) : nullptr;
}

std::optional<std::string> resolveEmbeddedResourceName (std::string_view requested)
{
    if (requested.empty())
        return std::nullopt;

    // A string_view need not end in a zero byte, while the lookup takes a C string, so the text is
    // copied.
    const std::string requestedName (requested);

    if (isBuiltIn (requestedName.c_str()))
        return requestedName;

    const auto separated = separatedForm (requested);
    const auto compact = compactForm (requested);

    for (const auto* name : presetResourceNames())
    {
        // The compact form bridges the hyphens that resource names lose. "frame-dragger.d00iri"
        // has the separated form "frame_dragger_d00iri", which differs from "framedragger_d00iri",
        // but both compact to "framedraggerd00iri".
        const bool matches = requested == name || separated == separatedForm (name) || compact == compactForm (name);

        // A match without data does not end the search; a later name that also matches may be
        // built in.
        if (matches && isBuiltIn (name))
            return std::string (name);
    }

    return std::nullopt;
}

std::optional<juce::String> embeddedResourceText (std::string_view requested)
{
    const auto name = resolveEmbeddedResourceName (requested);

    if (! name.has_value())
        return std::nullopt;

    // The resolver returns only names that have data, so the bytes need no second check.
    const auto bytes = findEmbeddedResource (name->c_str());
    return juce::String::fromUTF8 (bytes.data, bytes.sizeBytes);
}

std::optional<juce::String> factoryPresetText (std::string_view patchId)
{
    if (patchId.empty())
        return std::nullopt;

    const auto list = findEmbeddedResource ("factory_presets_json");

    if (list.data == nullptr || list.sizeBytes <= 0)
        return std::nullopt;

    const auto parsed = juce::JSON::parse (juce::String::fromUTF8 (list.data, list.sizeBytes));
    // Null when the text did not parse or its top level is not an array.
    const auto* rows = parsed.getArray();

    if (rows == nullptr)
        return std::nullopt;

    for (const auto& row : *rows)
    {
        if (row.getDynamicObject() == nullptr)
            continue;

        const auto rowId = trimmedProperty (row, "patchId");

        // The first row with this id decides: if its resource cannot be resolved the answer is
        // none, and later rows with the same id are not tried. Only the row's id is trimmed, so a
        // `patchId` passed with outer spaces finds nothing.
        if (! rowId.empty() && rowId == patchId)
            return embeddedResourceText (trimmedProperty (row, "resourceName"));
    }

    return std::nullopt;
}

std::optional<juce::String> loadPresetText (const PresetRecord& record)
{
    // A resource name that does not resolve is not final; the record's file is tried next.
    if (! record.resourceName.empty())
        if (auto text = embeddedResourceText (record.resourceName))
            return text;

    // A default-constructed File means that the record has no file. The reader is given a size
    // limit, and when it returns nothing the result is none.
    if (record.file != juce::File())
        if (const auto bytes = Serialization::readRegularFileCapped (record.file, Serialization::maximumDocumentTextBytes))
            return Serialization::documentTextFromBytes (*bytes);

    return std::nullopt;
}

} // namespace Quorvane::Nimbrel::Presets
