#pragma once

#include "documents/GraphRateSettings.h"
#include "plugin/GlobalSettings.h"

#include <juce_core/juce_core.h>
#include <juce_data_structures/juce_data_structures.h>

#include <cstdint>

namespace Quorvane::Nimbrel::Plugin
{

// What a diagnostics bundle reports, gathered by the processor before anything is written.
struct DiagnosticFacts
{
    juce::String reason;
    double sampleRate = 0.0;
    std::int32_t blockSize = 0;
    std::int32_t hostInputChannels = 0;
    std::int32_t hostOutputChannels = 0;
    juce::String currentPresetFile;
    bool hasGraph = false;
    bool graphLocked = false;        // the graph was busy: the counts below are -1
    std::int32_t nodeCount = -1;
    std::int32_t edgeCount = -1;
    std::int32_t pinCount = -1;
    Settings::GlobalSettings globalSettings;
    Serialization::GraphRateSettings patchSettings;
    juce::String patchJson;          // the live graph as a one-line graph-state document
    juce::String processorStateXml;  // empty when the host-state tree gave no XML
};

// The outcome of an export. `folder` is the bundle folder whenever one was created, also when
// the export failed part-way (its "diagnostic_export_error.txt" then says why); `succeeded` is
// true only when every report file was written.
struct DiagnosticBundleResult
{
    juce::File folder;
    bool succeeded = false;
    juce::String error;
};

// "Quorvane Audio" / "Nimbrel" / "Diagnostics" in the user's application-data folder.
[[nodiscard]] juce::File diagnosticsFolder();
// The bundle folder name for the current local time under `parent` (the "Bundles" folder when
// `parent` is empty); creates nothing.
[[nodiscard]] juce::File makeDiagnosticBundleFolder (const juce::File& parent = {});
// UTF-8 without byte-order mark, CR LF line breaks, the file replaced whole; creates the parent.
bool writeDiagnosticTextFile (const juce::File& file, const juce::String& text);

[[nodiscard]] juce::File latestPatchSnapshotFile();
[[nodiscard]] juce::File latestSnapshotReportFile();
[[nodiscard]] juce::String diagnosticRecordingDisabledText();

// The host-state tree as well-formed XML text (with the XML declaration): the tree's type and
// property names are not all XML names (module identities, parameter keys), so every character
// a name may not hold becomes "_" (with a leading "_" where the first may not start one), and
// characters XML cannot carry at all are dropped from values. Empty for an invalid tree.
[[nodiscard]] juce::String diagnosticStateXmlText (const juce::ValueTree& state);

// The "report.json" text, keys in their fixed order, on one line.
[[nodiscard]] juce::String diagnosticReportJson (const DiagnosticFacts& facts);

// Writes a new bundle folder. Two exports in the same second get separate folders (a "-2",
// "-3", ... suffix), never each other's files. Message thread.
DiagnosticBundleResult writeDiagnosticBundle (const DiagnosticFacts& facts, const juce::File& parent = {});

} // namespace Quorvane::Nimbrel::Plugin
