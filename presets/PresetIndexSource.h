#pragma once

#include "presets/PresetRecord.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace Quorvane::Nimbrel::Presets
{

using PresetList = std::vector<PresetRecord>;

// What a reader of the preset index receives. The list is immutable and shared: holding a snapshot
// keeps its list alive after the index has published a newer one.
struct PresetIndexSnapshot
{
    std::shared_ptr<const PresetList> presets;
    std::string status;
    std::uint64_t generation = 0;   // moves whenever anything a reader sees may have changed
    bool ready = false;             // a first pass has been published
    bool busy = false;              // a pass is requested or running
};

// The side of the preset index that the browser model talks to. Every operation is safe from any
// non-audio thread.
class PresetIndexSource
{
public:
    virtual ~PresetIndexSource() = default;

    // Starts indexing the first time; later calls do nothing.
    virtual void requestIndexing() = 0;

    // Asks for a new pass whatever the state.
    virtual void requestRescan() = 0;

    [[nodiscard]] virtual PresetIndexSnapshot getSnapshot() const = 0;
};

} // namespace Quorvane::Nimbrel::Presets
