// Feeds arbitrary text to the Pd module's manifest reader, as a patch file, a preset or a host
// state would hand it over. Whatever the text, the reader must answer without crashing, hanging
// or throwing; a manifest it accepts stays within the module's bounds and reads back as written;
// a manifest it refuses leaves a module's pins, parameters and texts as they were.

#include "engine/Graph.h"
#include "engine/NodeNames.h"
#include "processors/pd/PdManifest.h"
#include "processors/pd/PdPatchProcessor.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

namespace
{
    namespace np = Quorvane::Nimbrel::Processors;

    [[noreturn]] void pdManifestFuzzFailure (const char* what)
    {
        std::fputs (what, stderr);
        std::fputc ('\n', stderr);
        std::abort();
    }

    // One module for every input: made once, it keeps whatever the last accepted manifest gave.
    np::PdPatchProcessor& pdManifestFuzzModule()
    {
        static Quorvane::Loomwork::Graph graph;
        static const auto module = [] {
            auto made = std::make_shared<np::PdPatchProcessor> (&graph);
            Quorvane::Loomwork::initialiseNewNode (*made);
            return made;
        }();
        return *module;
    }
} // namespace

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    const std::string text (reinterpret_cast<const char*> (data), size);
    const auto reading = np::parsePdManifest (text);

    if (reading.error.empty())
    {
        const auto& manifest = reading.manifest;
        for (const auto* ports : { &manifest.audioInputs, &manifest.audioOutputs, &manifest.modInputs, &manifest.modOutputs })
            if (ports->size() > np::maximumPdPorts)
                pdManifestFuzzFailure ("An accepted manifest declares more ports than allowed.");
        if (manifest.parameters.size() > np::maximumPdParameters)
            pdManifestFuzzFailure ("An accepted manifest declares more parameters than allowed.");
        if (manifest.audioInputs.empty() || manifest.audioOutputs.empty())
            pdManifestFuzzFailure ("An accepted manifest has no audio input or output.");

        const auto again = np::parsePdManifest (np::writePdManifest (manifest));
        if (! again.error.empty() || ! (again.manifest == manifest))
            pdManifestFuzzFailure ("An accepted manifest does not read back as written.");
    }

    auto& module = pdManifestFuzzModule();
    const auto patchBefore = module.patchText();
    const auto manifestBefore = module.manifestText();
    const auto inputsBefore = module.inputs.size(), outputsBefore = module.outputs.size();
    const auto parametersBefore = module.parameterOrder;

    const bool accepted = module.applyPatchAndManifest ("#N canvas 0 0 450 300 10;\n", text, false);
    if (accepted != reading.error.empty())
        pdManifestFuzzFailure ("The module and the reader disagree about a manifest.");
    if (! accepted
        && (module.patchText() != patchBefore || module.manifestText() != manifestBefore || module.inputs.size() != inputsBefore
            || module.outputs.size() != outputsBefore || module.parameterOrder != parametersBefore))
        pdManifestFuzzFailure ("A refused manifest changed the module.");

    return 0;
}
