#pragma once

#include <juce_core/juce_core.h>

#include <string>
#include <vector>

namespace Quorvane::Nimbrel::FactoryPatches
{

// The readable description of one factory patch, one file per patch (resources/presets/sources/):
//
//   title        Circling Echoes              the rest of the line
//   category     delay                        a preset category key
//   tags         delay, stereo, ping-pong     separated by commas
//   description  Two echoes ...               repeated lines join with a blank
//   submodule                                 a submodule file (.subd00iri) without host ports
//   canvas       900 520                      front-panel canvas size
//   module       Name Type key=value ...      values: numbers, true/false, "text", or an option
//                                             label of a choice; group.entry.key=value sets a
//                                             variable-group entry (and makes the group that long)
//   insert       Name stem                    a submodule module holding the graph of source `stem`
//   cable        From.pin To.pin [To.pin ...] cable endpoint words as patch files write them
//   page         id "Title" [advanced]        a front-panel page besides "main"
//   control      Module.key ["Label"] [page=id]   a front-panel control bound to a parameter
//   variant      "Name" "Description" Module.key=value ...
//
// A patch gets the modules AIn1, AIn2 (host inputs 1, 2) and AOut1, AOut2 (host outputs) without
// declaring them. '#' starts a comment line.

struct SourceSetting
{
    std::string path;   // "key" or "group.entry.key"
    juce::String text;  // as written, quotes removed
    bool quoted = false;
};

struct SourceModule
{
    std::string name;
    std::string type;
    std::string insertedSource;   // the source stem an "insert" line names; empty for "module"
    std::vector<SourceSetting> settings;
    int line = 0;
};

struct SourceCable
{
    std::string from;
    std::string to;
    int line = 0;
};

struct SourcePage
{
    std::string id;
    juce::String title;
    bool advanced = false;
};

struct SourceControl
{
    std::string module;
    std::string key;
    juce::String label;
    std::string page = "main";
    int line = 0;
};

struct SourceVariant
{
    juce::String name;
    juce::String description;
    std::vector<std::pair<std::string, SourceSetting>> values;   // module name, setting
    int line = 0;
};

struct FactoryPatchSource
{
    std::string stem;   // the file name without extension: "frame-dragger"
    bool isSubmodule = false;
    juce::String title;
    juce::String category;
    juce::String description;
    juce::StringArray tags;
    float canvasWidth = 900.0f;
    float canvasHeight = 520.0f;
    std::vector<SourceModule> modules;
    std::vector<SourceCable> cables;
    std::vector<SourcePage> pages;
    std::vector<SourceControl> controls;
    std::vector<SourceVariant> variants;

    [[nodiscard]] std::string fileName() const { return stem + (isSubmodule ? ".subd00iri" : ".d00iri"); }
};

struct SourceParseResult
{
    FactoryPatchSource source;
    std::string problem;   // "stem:line: what is wrong"; empty when the source was read whole
};

[[nodiscard]] SourceParseResult parseFactoryPatchSource (const std::string& stem, const juce::String& text);

} // namespace Quorvane::Nimbrel::FactoryPatches
