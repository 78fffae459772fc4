#pragma once

#include "FactoryPatchSource.h"

#include <juce_core/juce_core.h>

#include <map>
#include <string>
#include <vector>

namespace Quorvane::Nimbrel::FactoryPatches
{

// The patch file made from one source, or why there is none.
struct BuiltFactoryPatch
{
    std::string fileName;
    juce::String text;
    std::string problem;
};

// Turns factory patch sources into patch files through the program's own graph reader and
// writer: the source's graph is loaded into a live graph (every module, setting and cable must
// arrive unchanged), then written as a patch would be saved, with metadata, front panel and
// variants. The same sources always give the same bytes. Message thread.
class FactoryPatchBuilder
{
public:
    // `factoryList` is the parsed "factory_presets.json": it gives each patch its id.
    FactoryPatchBuilder (std::vector<FactoryPatchSource> sources, juce::var factoryList);

    // Reads every "*.txt" source in `folder` (a problem names the first unreadable one).
    [[nodiscard]] static std::vector<SourceParseResult> readSourceFolder (const juce::File& folder);

    [[nodiscard]] const std::vector<FactoryPatchSource>& sources() const noexcept { return allSources; }
    [[nodiscard]] BuiltFactoryPatch build (const FactoryPatchSource& source) const;

private:
    std::vector<FactoryPatchSource> allSources;
    juce::var factoryList;

    [[nodiscard]] const FactoryPatchSource* findSource (const std::string& stem) const;
    [[nodiscard]] juce::var composeGraphState (const FactoryPatchSource& source, std::string& problem, int depth) const;
    [[nodiscard]] juce::String patchIdOf (const FactoryPatchSource& source) const;
};

// A stable 32-digit lower-case hexadecimal patch uuid made from the patch's file name.
[[nodiscard]] juce::String stablePatchUuid (const std::string& fileName);

} // namespace Quorvane::Nimbrel::FactoryPatches
