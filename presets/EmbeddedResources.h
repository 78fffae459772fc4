#pragma once

#include "presets/PresetRecord.h"

#include <juce_core/juce_core.h>

#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace Quorvane::Nimbrel::Presets
{

// The factory content compiled into the module, in two read-only sets:
//   presets:   "module_catalog.json", "factory_presets.json" and the 61 factory patch files;
//   interface: the two Roboto fonts and the sixteen toolbar icons.
// Every name of a set is listed in its fixed order whether or not the file is built in yet; a name
// whose file is not built in resolves as a missing resource does. The data are constant and all
// functions may be called from any thread.

struct EmbeddedResourceBytes
{
    const char* data = nullptr;   // followed by one zero byte that sizeBytes does not count
    int sizeBytes = 0;
};

// "frame-dragger.d00iri" -> "framedragger_d00iri": "." becomes "_", every other character that is
// not an ASCII letter, digit or "_" is dropped.
[[nodiscard]] std::string embeddedResourceName (std::string_view fileName);

// A text property of a preset list row or metadata object, trimmed ("" when absent).
[[nodiscard]] std::string trimmedProperty (const juce::var& object, const juce::Identifier& key);

// h = 31 * h + byte over the name's bytes taken as signed, modulo 2^32.
[[nodiscard]] std::uint32_t embeddedResourceHash (std::string_view name);

[[nodiscard]] std::span<const char* const> presetResourceNames();
[[nodiscard]] std::span<const char* const> presetResourceFileNames();
[[nodiscard]] std::span<const char* const> interfaceResourceNames();
[[nodiscard]] std::span<const char* const> interfaceResourceFileNames();

// The resource whose name is exactly `name` (a hash match alone is not enough); empty for a null
// or empty name, an unknown name, or a listed resource that is not built in.
[[nodiscard]] EmbeddedResourceBytes findEmbeddedResource (const char* name);
[[nodiscard]] EmbeddedResourceBytes findInterfaceResource (const char* name);

// The file name of the resource named exactly `name`, or null.
[[nodiscard]] const char* embeddedResourceFileName (const char* name);
[[nodiscard]] const char* interfaceResourceFileName (const char* name);

// The preset resource that a requested name means: itself when it names a built-in resource, else
// the first listed resource whose name equals it or shares one of its two normal forms (letters and
// digits lower-cased with other runs as one "_", or letters and digits alone) and is built in.
[[nodiscard]] std::optional<std::string> resolveEmbeddedResourceName (std::string_view requested);

// The UTF-8 text of the resource that `requested` resolves to.
[[nodiscard]] std::optional<juce::String> embeddedResourceText (std::string_view requested);

// The patch text of the "factory_presets.json" row whose trimmed "patchId" equals `patchId`.
[[nodiscard]] std::optional<juce::String> factoryPresetText (std::string_view patchId);

// The preset's text from its embedded resource, else from its file.
[[nodiscard]] std::optional<juce::String> loadPresetText (const PresetRecord& record);

} // namespace Quorvane::Nimbrel::Presets
