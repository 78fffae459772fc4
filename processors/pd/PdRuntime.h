#pragma once

#include "engine/Parameter.h"
#include "processors/pd/PdEngine.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace Quorvane::Nimbrel::Processors
{

// An opened engine with everything the audio thread needs to run it: its own shape, its port
// split and its own frame blocks. A runtime never changes shape; a new manifest gets a new
// runtime, so an engine can never read or write past the blocks it was opened for.
struct PdRuntime
{
    std::unique_ptr<PdEngine> engine;
    PdRuntimeShape shape;
    std::int32_t audioInputs = 0, modInputs = 0, audioOutputs = 0, modOutputs = 0;
    std::vector<float> inputBlock;   // blockSize x max (1, inputChannels), interleaved
    std::vector<float> outputBlock;  // blockSize x max (1, outputChannels), interleaved
    std::uint64_t ticksPushed = 0;   // audio thread: ticks handed to the engine so far
    // Set by the audio thread when the engine failed; read by the worker that frees it.
    std::atomic<bool> failed { false };
};

// A parameter value routed to a Pd receive name. `lastSent` belongs to the audio thread.
struct PdParameterBinding
{
    Loomwork::Parameter* parameter = nullptr;
    std::string receive;
    float lastSent = 0.0f;
    bool sentOnce = false;
};

} // namespace Quorvane::Nimbrel::Processors
