#pragma once

#include <juce_data_structures/juce_data_structures.h>

#include <cstdint>
#include <string>
#include <vector>

namespace Quorvane::Nimbrel::Processors
{

// One float parameter of a Pd module: the node's key, what it shows, and the Pd receive name
// that gets its value.
struct PdParameterSpec
{
    std::string key;
    std::string displayName;
    std::string receive;
    std::string unit;
    float min = 0.0f;
    float max = 1.0f;
    float defaultValue = 0.0f;
    bool hasPin = true;

    bool operator== (const PdParameterSpec&) const = default;
};

// How a Pd patch presents itself to the graph: its name, the file it is opened as, its block
// size and latency, its ports (only their counts reach the engine) and its parameters.
struct PdManifest
{
    std::string name;
    std::string patch;
    std::int32_t blockSize = 64;
    std::int32_t latencySamples = 64;
    std::int32_t slackBlocks = 1;   // Pd blocks an answer may take; each beyond 1 adds a block of latency
    // Whether the manifest names "slackBlocks": then it holds as written. Left open, the module
    // starts at `slackBlocks` and takes more as missed blocks ask for it (PdSlackAdapter.h).
    bool slackBlocksChosen = false;
    std::vector<std::string> audioInputs;
    std::vector<std::string> audioOutputs;
    std::vector<std::string> modInputs;
    std::vector<std::string> modOutputs;
    std::vector<PdParameterSpec> parameters;

    bool operator== (const PdManifest&) const = default;
};

struct PdManifestReading
{
    PdManifest manifest;
    std::string error; // empty on success
};

inline constexpr const char* pdManifestRejectedText = "Manifest is not valid JSON object.";

// Bounds on what a manifest may declare: it comes from files and host states, and each port and
// parameter costs pins, engine channels and buffers. A manifest beyond them is refused.
inline constexpr std::size_t maximumPdManifestBytes = 1024 * 1024;
inline constexpr std::size_t maximumPdPorts = 64;        // per port list
inline constexpr std::size_t maximumPdParameters = 256;
// Bounds and defaults of parameters lie within plus or minus this: exact as a float, and whole
// numbers of this size still fit the parameter's 32-bit integer range.
inline constexpr float maximumPdParameterMagnitude = 1.0e9f;
inline constexpr const char* pdHostedStateType = "pdHostedState";

[[nodiscard]] PdManifestReading parsePdManifest (const std::string& text);
[[nodiscard]] std::string writePdManifest (const PdManifest& manifest);
[[nodiscard]] PdManifest defaultPdManifest();
[[nodiscard]] std::string defaultPdPatchText();

// The latency the module reports: the declared one, and a block more for each block of slack
// beyond the first (the declared latency already holds the one block every answer takes).
[[nodiscard]] std::int32_t pdReportedLatency (const PdManifest& manifest) noexcept;
// The same for a module that plays `slackBlocks` rather than the manifest's own.
[[nodiscard]] std::int32_t pdReportedLatency (const PdManifest& manifest, std::int32_t slackBlocks) noexcept;
// The same for a module whose engine runs blocks of `playedBlockSize` samples rather than the
// manifest's (raised to cover the host's buffer): an answer then comes `slackBlocks` of those
// blocks later, and what the declared latency holds beyond the manifest's one block stays.
[[nodiscard]] std::int32_t pdReportedLatency (const PdManifest& manifest, std::int32_t slackBlocks, std::int32_t playedBlockSize) noexcept;

// Rounds a Pd block size up to a whole number of 64-sample ticks, at least one.
[[nodiscard]] std::int32_t roundPdBlockSize (std::int64_t requested) noexcept;

// The module's texts as kept in its custom state.
struct PdHostedTexts
{
    std::string patchText;
    std::string manifestText;
    bool preserveParameterPins = true;
};

void savePdHostedState (juce::ValueTree& customState, const PdHostedTexts& texts);
[[nodiscard]] PdHostedTexts loadPdHostedState (const juce::ValueTree& customState);

} // namespace Quorvane::Nimbrel::Processors
