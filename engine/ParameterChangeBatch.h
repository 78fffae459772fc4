#pragma once

#include "engine/NodeProcessor.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>

namespace Quorvane::Loomwork
{

// How the payload of a posted change is read.
enum class ParameterChangeKind : std::uint8_t
{
    floatValue = 0,
    integerValue = 1,
    boolValue = 2,
    textValue = 3
};

// One posted change. The payload holds the float's bit pattern, the integer, the bool in its
// low byte, or for text the position of the text in the batch's text pool.
struct PostedChange
{
    NodeProcessor* node = nullptr;
    Parameter* parameter = nullptr;
    std::uint8_t kind = 0;
    std::uint32_t payload = 0;
    std::int32_t origin = 0;
};

// Every thread has its own batch; none of these functions takes a lock. Changes posted inside a
// scope are applied when the outermost scope ends: repeated posts to one parameter collapse to
// the last value at the first post's position, and each module hears once, through
// `onParametersChanged`, of the parameters that really changed. A post outside any scope is
// applied before it returns.
class ParameterChangeBatch;

// The calling thread's batch: the one a `ScopedThreadParameterChangeBatch` lent it, else one of
// its own for its outermost scope, taken from the library's idle batches (built when none is
// idle: the only allocation a batch makes while it stays within its arena) and given back when
// that scope ends. The idle batches are freed when the library is unloaded.
ParameterChangeBatch& threadParameterChangeBatch();

// A batch made ahead of time, where allocating is allowed, for a thread that must not allocate
// (the audio thread), which borrows it for each block. Used by one thread at a time.
class PreparedParameterChangeBatch
{
public:
    PreparedParameterChangeBatch();
    ~PreparedParameterChangeBatch();

    PreparedParameterChangeBatch (const PreparedParameterChangeBatch&) = delete;
    PreparedParameterChangeBatch& operator= (const PreparedParameterChangeBatch&) = delete;

private:
    friend class ScopedThreadParameterChangeBatch;
    std::unique_ptr<ParameterChangeBatch> batch;
};

// Lends a prepared batch to the calling thread for its lifetime; no allocation, no lock.
class ScopedThreadParameterChangeBatch
{
public:
    explicit ScopedThreadParameterChangeBatch (PreparedParameterChangeBatch& prepared) noexcept;
    ~ScopedThreadParameterChangeBatch();

    ScopedThreadParameterChangeBatch (const ScopedThreadParameterChangeBatch&) = delete;
    ScopedThreadParameterChangeBatch& operator= (const ScopedThreadParameterChangeBatch&) = delete;

private:
    ParameterChangeBatch* previous;
};

void beginParameterChangeBatch();
void endParameterChangeBatch();

void postParameterChange (NodeProcessor* node, Parameter* parameter, ParameterChangeKind kind,
                          std::uint32_t payload, std::int32_t origin);
void postFloatParameterChange (NodeProcessor* node, Parameter* parameter, float value, std::int32_t origin);
void postIntParameterChange (NodeProcessor* node, Parameter* parameter, std::int32_t value, std::int32_t origin);
void postBoolParameterChange (NodeProcessor* node, Parameter* parameter, bool value, std::int32_t origin);
void postStringParameterChange (NodeProcessor* node, Parameter* parameter, std::string_view text, std::int32_t origin);

// What the calling thread's batch has taken: bytes from its arena and blocks from the heap once
// the arena was used up.
struct ParameterChangeBatchUsage
{
    std::size_t arenaBytes = 0;
    std::size_t heapBlocks = 0;
    std::int32_t depth = 0;
};

[[nodiscard]] ParameterChangeBatchUsage threadParameterChangeBatchUsage();

// Opens a batch scope for its lifetime.
class ScopedParameterChangeBatch
{
public:
    ScopedParameterChangeBatch() { beginParameterChangeBatch(); }
    ~ScopedParameterChangeBatch() { endParameterChangeBatch(); }

    ScopedParameterChangeBatch (const ScopedParameterChangeBatch&) = delete;
    ScopedParameterChangeBatch& operator= (const ScopedParameterChangeBatch&) = delete;
};

} // namespace Quorvane::Loomwork
