// Cost of a patch of 100,000 tags (1 MB of them) on each road into a document, as the user meets
// it: the tags are kept once each, up to the cap, and the rest only counted for the load report.
// Goal: well under 1 s of processor time on each road (measured before: none loaded in 120 s).
// - PatchTags/patchFile: a patch file opened (`loadPatchFromPath`).
// - PatchTags/preset: a user preset chosen in the browser: its file read into a record as the
//   library indexes it, loaded (`loadPatchFileDefault`) and its record's tags adopted.
// - PatchTags/hostState: a host state of the patch with all its tags restored (`setStateInformation`).
//   HOME=$(mktemp -d) build/nimbrel_bench --benchmark_filter=PatchTags/

#include "plugin/AudioPluginAudioProcessor.h"
#include "presets/PresetLibraryScan.h"

#include <benchmark/benchmark.h>

#include <string>

namespace
{

namespace plugin = Quorvane::Nimbrel::Plugin;
namespace presets = Quorvane::Nimbrel::Presets;

constexpr int patchTagsBenchCount = 100000;

std::string patchTagsBenchText()
{
    std::string tags;
    for (int i = 0; i < patchTagsBenchCount; ++i)
        tags += (i > 0 ? ", \"tag " : "\"tag ") + std::to_string (i) + "\"";
    return R"({"nodes": [{"type": "GainProcessor", "name": "Gain"}], "edges": [], "metadata": {"title": "Tagged", "tags": [)"
           + tags + "]}}";
}

juce::File patchTagsBenchFile()
{
    const auto file = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("nimbrel-bench-tags.d00iri");
    const auto text = patchTagsBenchText();
    file.replaceWithData (text.data(), text.size());
    return file;
}

void patchTagsFile (benchmark::State& state)
{
    const juce::ScopedJuceInitialiser_GUI gui;
    const auto file = patchTagsBenchFile();
    plugin::AudioPluginAudioProcessor processor;
    for (auto _ : state)
        if (! processor.loadPatchFromPath (file))
            state.SkipWithError ("the patch did not load");
    state.counters["tags_kept"] = static_cast<double> (processor.getPatchDocument().metadata.tags.size());
    file.deleteFile();
}
BENCHMARK (patchTagsFile)->Name ("PatchTags/patchFile")->Unit (benchmark::kMillisecond)->Iterations (3);

void patchTagsPreset (benchmark::State& state)
{
    const juce::ScopedJuceInitialiser_GUI gui;
    const auto file = patchTagsBenchFile();
    plugin::AudioPluginAudioProcessor processor;
    for (auto _ : state)
    {
        const auto record = presets::readUserPresetFile (file, file.getParentDirectory());
        if (! record.has_value() || ! processor.loadPatchFileDefault (file.loadFileAsString(), file))
        {
            state.SkipWithError ("the preset did not load");
            break;
        }
        processor.adoptPresetMetadata (*record);
    }
    state.counters["tags_kept"] = static_cast<double> (processor.getPatchDocument().metadata.tags.size());
    file.deleteFile();
}
BENCHMARK (patchTagsPreset)->Name ("PatchTags/preset")->Unit (benchmark::kMillisecond)->Iterations (3);

void patchTagsHostState (benchmark::State& state)
{
    const juce::ScopedJuceInitialiser_GUI gui;
    plugin::AudioPluginAudioProcessor source;
    juce::MemoryBlock saved;
    source.getStateInformation (saved);
    auto tree = juce::ValueTree::readFromData (saved.getData(), saved.getSize());
    juce::Array<juce::var> tags;
    for (int i = 0; i < patchTagsBenchCount; ++i)
        tags.add ("tag " + juce::String (i));
    tree.getChildWithName ("metadata").setProperty ("tags", tags, nullptr);
    juce::MemoryOutputStream stream;
    tree.writeToStream (stream);
    const auto block = stream.getMemoryBlock();

    plugin::AudioPluginAudioProcessor processor;
    for (auto _ : state)
        processor.setStateInformation (block.getData(), static_cast<int> (block.getSize()));
    state.counters["tags_kept"] = static_cast<double> (processor.getPatchDocument().metadata.tags.size());
}
BENCHMARK (patchTagsHostState)->Name ("PatchTags/hostState")->Unit (benchmark::kMillisecond)->Iterations (3);

} // namespace
