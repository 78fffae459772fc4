// The memory under the pitch modules' rings: huge pages where the kernel offers them, so that the
// thread that makes a ring writes its pages once in a few traps rather than one a page, and no page
// fault on the audio thread while a new module writes round its rings for the first time.

#include "MemoryPages.h"
#include "ProcessorHarness.h"
#include "SanitizedBuild.h"

#include "processors/delays/ZeroedSamplePages.h"
#include "processors/pitch/MultiPitchProcessor.h"
#include "processors/pitch/PitchShiftProcessor.h"
#include "processors/pitch/ReverseShiftProcessor.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace
{
using namespace Quorvane::Loomwork;
namespace np = Quorvane::Nimbrel::Processors;
using nimbrel::test::makeModule;
using nimbrel::test::runSample;
using nimbrel::test::setParameter;

struct PitchModuleMemoryCase
{
    std::string name;
    std::shared_ptr<NodeProcessor> (*make) (Graph&);
    float rateHz;
    float maximumDelayMs;   // the reverse shifter's "maxdelay"
};

std::shared_ptr<NodeProcessor> makeFourVoiceMultiPitch (Graph& graph)
{
    auto module = makeModule<np::MultiPitchProcessor> (graph);
    module->resizePinGroup ("voices", 4);
    for (int voice = 1; voice <= 4; ++voice)
        setParameter (*module, "voices[" + std::to_string (voice) + "].shift", 50.0f);
    setParameter (*module, "minpitch", 0.0f);
    nimbrel::test::preparePins (*module);
    return module;
}

std::shared_ptr<NodeProcessor> makePitchShift (Graph& graph)
{
    auto module = makeModule<np::PitchShiftProcessor> (graph);
    setParameter (*module, "shift", 700.0f);
    return module;
}

std::shared_ptr<NodeProcessor> makeReverseShift (Graph& graph) { return makeModule<np::ReverseShiftProcessor> (graph); }

std::shared_ptr<NodeProcessor> makePitchModule (Graph& graph, const PitchModuleMemoryCase& c)
{
    graph.sampleRate = c.rateHz;
    auto module = c.make (graph);
    if (c.maximumDelayMs > 0.0f)
        setParameter (*module, "maxdelay", c.maximumDelayMs);
    (void) runSample (*module, { 0.0f });   // the audio thread takes what the sizing published
    return module;
}

void addVoiceBlocks (const np::PitchShiftVoice& voice, std::vector<std::pair<const float*, std::int64_t>>& blocks)
{
    blocks.emplace_back (voice.ring.data.get(), voice.ring.size);
    blocks.emplace_back (voice.history.get(), voice.historyMask + 1);
}

// Every ring and history the module steps on, with the samples of it in use.
std::vector<std::pair<const float*, std::int64_t>> pitchModuleBlocks (NodeProcessor& module)
{
    std::vector<std::pair<const float*, std::int64_t>> blocks;
    if (auto* multi = dynamic_cast<np::MultiPitchProcessor*> (&module))
        for (std::int32_t voice = 0; voice < np::MultiPitchProcessor::voiceCapacity; ++voice)
            addVoiceBlocks (multi->voiceState (voice), blocks);
    if (auto* single = dynamic_cast<np::PitchShiftProcessor*> (&module))
        addVoiceBlocks (single->voiceState(), blocks);
    if (auto* reverse = dynamic_cast<np::ReverseShiftProcessor*> (&module))
        blocks.emplace_back (static_cast<const float*> (reverse->ringAddress()), reverse->ringLength());
    return blocks;
}

float pitchModuleNoise (std::int64_t n)
{
    return static_cast<float> ((static_cast<std::uint32_t> (n) * 2654435761u) >> 8) / 16777216.0f - 0.5f;
}

// The rings as a load at the common rates makes them: in huge pages, shared by the blocks under
// 2 MB, each 2 MB block of its own (a reverse shifter's 2 s ring is 8 MB).
TEST (PitchModuleMemory, EveryRingAndHistoryLiesInHugePages)
{
    if (! nimbrel::test::kernelOffersHugePages())
        GTEST_SKIP() << "the kernel offers no transparent huge pages";

    for (const auto& c : { PitchModuleMemoryCase { "MultiPitch, four voices, 96 kHz", makeFourVoiceMultiPitch, 96000.0f, 0.0f },
                           PitchModuleMemoryCase { "MultiPitch, four voices, 48 kHz", makeFourVoiceMultiPitch, 48000.0f, 0.0f },
                           PitchModuleMemoryCase { "PitchShift, 44.1 kHz", makePitchShift, 44100.0f, 0.0f },
                           PitchModuleMemoryCase { "ReverseShift, 2 s, 48 kHz", makeReverseShift, 48000.0f, 2000.0f } })
    {
        SCOPED_TRACE (c.name);
        Graph graph;
        auto module = makePitchModule (graph, c);
        for (const auto& [samples, count] : pitchModuleBlocks (*module))
        {
            ASSERT_NE (samples, nullptr);
            const auto bytes = static_cast<std::size_t> (count) * sizeof (float);
            const auto hugeBytes = std::max (np::ZeroedSamplePages::hugePageBytes, bytes / np::ZeroedSamplePages::hugePageBytes * np::ZeroedSamplePages::hugePageBytes);
            EXPECT_GE (nimbrel::test::hugePageBytesOfMappingAt (samples), hugeBytes) << count << " samples";
        }
    }
}

// A new module writes round every ring and history it has without one page fault on the thread
// that steps it. A twin stepped first brings in the code and the test's own pages; it stays alive,
// so that the new module's rings are pages of their own rather than the twin's again. Low rates
// and short maximums keep the rings a few hundred kilobytes, written round in a fraction of a second.
TEST (PitchModuleMemory, ANewModuleWritesRoundItsRingsWithoutAPageFault)
{
    for (const auto& c : { PitchModuleMemoryCase { "MultiPitch, four voices, 8 kHz", makeFourVoiceMultiPitch, 8000.0f, 0.0f },
                           PitchModuleMemoryCase { "PitchShift, 8 kHz", makePitchShift, 8000.0f, 0.0f },
                           PitchModuleMemoryCase { "ReverseShift, 100 ms, 48 kHz", makeReverseShift, 48000.0f, 100.0f } })
    {
        SCOPED_TRACE (c.name);
        Graph twinGraph, graph;
        auto twin = makePitchModule (twinGraph, c);
        std::int64_t longest = 0;
        for (const auto& block : pitchModuleBlocks (*twin))
            longest = std::max (longest, block.second);
        ASSERT_GT (longest, 0);
        for (std::int64_t n = 0; n < longest + 256; ++n)
            (void) runSample (*twin, { pitchModuleNoise (n) });

        auto module = makePitchModule (graph, c);
        for (const auto& [samples, count] : pitchModuleBlocks (*module))
            EXPECT_TRUE (nimbrel::test::isEveryPagePresent (samples, static_cast<std::size_t> (count)));

        // A sanitizer's checks fault in its own shadow pages as the writes reach them.
        const auto faultsBefore = nimbrel::test::faultsOfThisThread();
        float sum = 0.0f;
        for (std::int64_t n = 0; n < longest + 256; ++n)
            sum += runSample (*module, { pitchModuleNoise (n) });
        if (! NIMBREL_SANITIZED_BUILD)
        {
            EXPECT_LT (nimbrel::test::faultsOfThisThread() - faultsBefore, 4);
        }
        EXPECT_TRUE (std::isfinite (sum));
    }
}

} // namespace
