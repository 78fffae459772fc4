/*
 * Turns the built-in catalogue document into categories of modules for display and keeps one
 * shared copy. Parsing goes from document to category to entry; each level replaces or leaves out
 * what it cannot use instead of failing the whole document. A missing or unusable document
 * therefore ends as an empty catalogue, which callers must expect.
 */
#include "presets/ModuleCatalog.h"

#include "presets/EmbeddedResources.h"

#include <optional>

namespace Quorvane::Nimbrel::Presets
{

namespace
{
    ModuleCatalogEntry readEntry (const juce::String& className, const juce::var& value)
    {
        ModuleCatalogEntry entry;
        entry.className = className.toStdString();
        // The class name stands in as the display name until the object below supplies one.
        entry.name = entry.className;

        // An entry that is not an object (a bare string or number) is still offered under its class name.
        if (value.isObject())
        {
            entry.name = readCatalogText (value, "name", entry.className);
            entry.description = readCatalogText (value, "description", {});
        }

        return entry;
    }

    std::optional<ModuleCatalogCategory> readCategory (const juce::String& id, const juce::var& value)
    {
        if (! value.isObject())
            return std::nullopt;

        ModuleCatalogCategory category;
        category.id = id.toStdString();
        category.name = readCatalogText (value, "name", category.id);
        category.description = readCatalogText (value, "description", {});

        // A missing "modules" key gives a void var and so a null object; the category then stays
        // empty and is dropped below.
        if (auto* modules = value["modules"].getDynamicObject())
            for (const auto& member : modules->getProperties())
                category.modules.push_back (readEntry (member.name.toString(), member.value));

        if (category.modules.empty())
            return std::nullopt;

        return category;
    }
} // namespace

//==============================================================================
std::string readCatalogText (const juce::var& object, const juce::Identifier& key, const std::string& fallback)
{
    // Only an absent, null or undefined property takes the fallback. A "name" that is present but
    // empty stays empty and does not become the key.
    const auto* properties = object.getDynamicObject();

    if (properties == nullptr || ! properties->hasProperty (key))
        return fallback;

    const auto& value = properties->getProperty (key);

    if (value.isVoid() || value.isUndefined())
        return fallback;

    return value.toString().toStdString();
}

std::vector<ModuleCatalogCategory> parseModuleCatalog (const juce::String& documentText)
{
    std::vector<ModuleCatalogCategory> categories;
    const auto document = juce::JSON::parse (documentText);

    if (! document.isObject())
        return categories;

    auto* categoryObject = document["categories"].getDynamicObject();

    if (categoryObject == nullptr)
        return categories;

    // The property set keeps insertion order, so the order of keys in the document becomes the
    // display order.
    for (const auto& member : categoryObject->getProperties())
        if (auto category = readCategory (member.name.toString(), member.value))
            categories.push_back (std::move (*category));

    return categories;
}

//==============================================================================
ModuleCatalog::ModuleCatalog()
{
    loadModuleCatalog();
}

void ModuleCatalog::loadModuleCatalog()
{
    // Resources are found by their reduced name, here that of "module_catalog.json".
    const auto bytes = findEmbeddedResource ("module_catalog_json");

    if (bytes.data == nullptr)
    {
        categoryList.clear();
        return;
    }

    categoryList = parseModuleCatalog (juce::String::fromUTF8 (bytes.data, bytes.sizeBytes));
}

const ModuleCatalog& getModuleCatalog()
{
    // A throwing constructor (out of memory) leaves the static uninitialised, so the next call retries.
    static const ModuleCatalog catalog;
    return catalog;
}

} // namespace Quorvane::Nimbrel::Presets
