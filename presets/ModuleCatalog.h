#pragma once

#include <juce_core/juce_core.h>

#include <string>
#include <vector>

namespace Quorvane::Nimbrel::Presets
{

// One module the user can add: the processor type name it is created by, and what the add-module
// menu shows for it.
struct ModuleCatalogEntry
{
    std::string className;
    std::string name;
    std::string description;
};

// A group of entries in display order; a category read from the document is never empty.
struct ModuleCatalogCategory
{
    std::string id;
    std::string name;
    std::string description;
    std::vector<ModuleCatalogEntry> modules;
};

// The modules offered to the user, grouped in display order, from the built-in "module_catalog.json".
// Readers walk the categories in order; entries whose class name has no processor are skipped by the
// callers that create modules (the catalogue itself does not consult the registry).
class ModuleCatalog
{
public:
    // Loads the built-in document.
    ModuleCatalog();

    [[nodiscard]] const std::vector<ModuleCatalogCategory>& categories() const noexcept { return categoryList; }

private:
    void loadModuleCatalog();

    std::vector<ModuleCatalogCategory> categoryList;
};

// The process-wide catalogue, built on first use (safe when the first calls race) and never changed
// afterwards, so it is read without locks from any thread. It is a static object, which exit
// destroys while a host's other threads may still run: the editor's frames, timers and workers
// read the catalogue their view owns (GraphCanvasHost::getModuleCatalog) instead.
[[nodiscard]] const ModuleCatalog& getModuleCatalog();

// The categories of a catalogue document. Tolerant: a document that is not an object with a
// "categories" object gives none; a category that is not an object or has no entries is left out;
// a missing "name" falls back to the key, a missing "description" to the empty text.
[[nodiscard]] std::vector<ModuleCatalogCategory> parseModuleCatalog (const juce::String& documentText);

// The property `key` of `object` as text, or `fallback` when it is absent or null.
[[nodiscard]] std::string readCatalogText (const juce::var& object, const juce::Identifier& key, const std::string& fallback);

} // namespace Quorvane::Nimbrel::Presets
