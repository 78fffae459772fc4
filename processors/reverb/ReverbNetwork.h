#pragma once

#include "processors/delays/DelayLine.h"
#include "processors/reverb/ReverbNetworkDesign.h"

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>

namespace Quorvane::Nimbrel::Processors
{

// Every setting of the reverb, as its module last stored them, for the network's build.
struct ReverbRuntimeSnapshot
{
    static constexpr std::int32_t capacity = reverbMaximumLines;

    std::int32_t count = 20;   // lines, 4..32
    float sampleRate = 44100.0f;
    std::int32_t weights = reverbDefaultProfile;
    std::int32_t readmode = 0;
    float maxdelay = 2000.0f, decay = 1.0f, roomsize = 1.0f, predelay = 0.0f;
    std::uint8_t wetonly = 0;
    float inputdecayscale = 1.0f, outputdecayscale = 0.0f;
    float lowfreq = 100.0f, lowatten = 0.0f, highfreq = 2000.0f, highatten = 0.0f;
    float moddepth = 0.0f, modrate = 0.0f, modspread = 0.0f;
    std::int32_t modbias = 1;
    float panmod = 1.0f, gliderate = 1.0f;
    std::array<float, capacity> delays {};   // ms, within 0.25..lineMax; entries from count on are 0
    bool reset = false;
};

enum class ReverbReadMode : std::int32_t { linear = 0, nearest = 1, quantizedHalf = 2, quantizedQuarter = 3, cubic = 4 };

// The audio-thread half of the reverb: a stereo feedback delay network of 4..32 lines with a
// stereo predelay, interpolated and randomly modulated reads, a two-band tone control and matrix
// mixing inside the loop.
//
// The line and predelay samples live in two blocks sized off the audio thread (`reserve`, from
// the module's handlers and prepare) and handed over whole; `build` takes them. Until a block
// for a new layout arrives the network runs on shorter lines inside the block it has.
//
// Thread contract: `reserve`: sizing threads. Everything else: the audio thread, or prepare
// while the plan cannot step the module.
class ReverbNetwork
{
public:
    // Sizing threads: blocks for `lineCount` lines at `maxDelayMs` over all lines, and for the
    // predelay, at the given rate, charged to `budget` (when given); and the feedback matrices of
    // that line count.
    void reserve (std::int32_t lineCount, float maxDelayMs, float sampleRateHz,
                  const std::shared_ptr<Loomwork::BufferMemoryBudget>& budget = nullptr);

    // Why the network is silent (a block it was refused), for the user; empty when it is not.
    // Sizing threads and the message thread.
    [[nodiscard]] std::string problemText() const;

    void build (const ReverbRuntimeSnapshot& snapshot, bool reset, std::uint32_t instanceSeed) noexcept;
    void resetState (std::uint32_t instanceSeed) noexcept;
    void process (float in1, float in2, float& out1, float& out2) noexcept;

    // The same sample as `process`, computed line by line in the plain order of the network's
    // equations: the form `process` is held to, bit for bit, by the tests.
    void processLineByLine (float in1, float in2, float& out1, float& out2) noexcept;

    //==============================================================================
    // The build's results, for tests
    [[nodiscard]] std::int32_t lines() const noexcept { return lineCount; }
    [[nodiscard]] float delayMs (std::int32_t i) const noexcept { return perLine.delayMs[idx (i)]; }
    [[nodiscard]] float baseReadDelay (std::int32_t i) const noexcept { return perLine.baseReadDelay[idx (i)]; }
    [[nodiscard]] float feedbackGain (std::int32_t i) const noexcept { return perLine.feedbackGain[idx (i)]; }
    [[nodiscard]] float modulationOffset (std::int32_t i) const noexcept { return perLine.modOffset[idx (i)]; }
    [[nodiscard]] std::int32_t lineLength (std::int32_t i) const noexcept { return lengthOf (idx (i)); }
    [[nodiscard]] std::int32_t lineBufferLength() const noexcept { return wantedLineLength; }
    [[nodiscard]] std::int32_t predelayLength() const noexcept { return predelayRing.length; }
    [[nodiscard]] float lineMaxMs() const noexcept { return lineMax; }
    [[nodiscard]] bool tone() const noexcept { return filtersOn; }
    [[nodiscard]] float dry() const noexcept { return dryCoefficient; }
    [[nodiscard]] float outputGain() const noexcept { return outputScale; }
    [[nodiscard]] bool isModulating() const noexcept { return modulationActive; }
    [[nodiscard]] const ReverbMatrix& mixingMatrix() const noexcept { return matrix; }
    [[nodiscard]] const ReverbIoVectors& ioVectors() const noexcept { return io; }

    // The shared length rules (sizing threads and the build must agree).
    [[nodiscard]] static std::int32_t lineLengthFor (float lineMaxMs, float samplesPerMs) noexcept;
    [[nodiscard]] static std::int32_t predelayLengthFor (float samplesPerMs) noexcept;

private:
    static std::size_t idx (std::int32_t i) noexcept { return static_cast<std::size_t> (i); }

    // A ring inside a block: the predelay, or a view of one line. Emptying one only restarts it:
    // until its write index first wraps, the slots at and after it hold no sample written since
    // and read as silence, exactly as if the line had been zeroed.
    struct Ring
    {
        float* samples = nullptr;
        std::int32_t length = 0;
        std::int32_t writeIndex = 0;
        bool filled = false;   // every slot written since the line was emptied

        // The slot at `i` (wrapped into the line) of this line or of one that shares its write
        // position (the predelay's right channel).
        [[nodiscard]] float at (std::int32_t i, const float* of = nullptr) const noexcept
        {
            return (filled || i < writeIndex) ? (of != nullptr ? of : samples)[i] : 0.0f;
        }

        void advance() noexcept
        {
            if (++writeIndex >= length)
            {
                writeIndex = 0;
                filled = true;
            }
        }
    };

    // The lines in the block, one array per value: line i starts at `start[i]`, i times the
    // length every line shares (0 when the block was refused), so that the writes and the
    // reads' positions of four lines are a vector each. Emptying a line restarts it as a `Ring`.
    struct LineRings
    {
        std::int32_t length = 0;   // of every line laid out
        std::int32_t count = 0;    // lines laid out
        std::array<std::int32_t, reverbMaximumLines> start {}, writeIndex {};
        std::array<std::int32_t, reverbMaximumLines> filled {};   // -1 once written all round since emptied, else 0
    };

    // Every line's values side by side, one array per value, so that each step of a sample runs
    // over all lines at once (four at a time; the lines past a multiple of four one by one).
    struct LineValues
    {
        ReverbVector delayMs {}, baseReadDelay {}, readDelay {}, modLow {}, modHigh {};
        ReverbVector feedbackGain {}, inputDecayGain {}, outputDecayGain {};
        ReverbVector modRate {}, modOffset {}, modTarget {};
        ReverbVector lowState {}, highState {}, raw {}, filtered {}, mixed {};
        std::array<std::int32_t, reverbMaximumLines> modHold {}, holdCounter {};
        std::array<std::uint32_t, reverbMaximumLines> rngState {};

        LineValues() noexcept
        {
            baseReadDelay.fill (1.0f);
            readDelay.fill (1.0f);
            inputDecayGain.fill (1.0f);
            outputDecayGain.fill (1.0f);
            modHold.fill (8);
        }
    };

    [[nodiscard]] std::int32_t lengthOf (std::size_t k) const noexcept
    {
        return static_cast<std::int32_t> (k) < rings.count ? rings.length : 0;
    }
    // Line k as a ring of its own (a copy: its write index does not move with the line's).
    [[nodiscard]] Ring lineRing (std::size_t k) const noexcept
    {
        if (lengthOf (k) == 0)
            return {};
        return { lineBlock + rings.start[k], rings.length, rings.writeIndex[k], rings.filled[k] != 0 };
    }
    // The slot at `i` of line k (silence where nothing was written since it was emptied).
    [[nodiscard]] float lineAt (std::size_t k, std::int32_t i) const noexcept
    {
        return (rings.filled[k] != 0 || i < rings.writeIndex[k]) ? lineBlock[rings.start[k] + i] : 0.0f;
    }
    // Line k takes `value` at its write index and steps on.
    void writeLine (std::size_t k, float value) noexcept;

    void layOutLines() noexcept;
    void layOutPredelay() noexcept;
    void buildLines (const ReverbRuntimeSnapshot& s) noexcept;
    void buildModulation (const ReverbRuntimeSnapshot& s) noexcept;
    void buildTone (const ReverbRuntimeSnapshot& s) noexcept;
    void updateModulation() noexcept;
    void updateModulationLineByLine() noexcept;
    // A new random modulation target for line `k`, whose hold has ended.
    void drawModulationTarget (std::size_t k, float depth) noexcept;
    [[nodiscard]] float readLine (std::int32_t i, float delay) const noexcept;
    [[nodiscard]] float readNearest (const Ring& line, std::int32_t k) const noexcept;
    [[nodiscard]] float readLinear (const Ring& line, float d) const noexcept;
    [[nodiscard]] float readCubic (const Ring& line, float d) const noexcept;
    void processPredelay (float& left, float& right) noexcept;
    // The modulation's step for this sample; true when the reads are modulated.
    [[nodiscard]] bool stepModulation (bool lineByLine) noexcept;
    [[nodiscard]] bool enterSample (float in1, float in2, float& mid, float& side, float& out1, float& out2) noexcept;
    void readLines (bool modulated) noexcept;
    template <ReverbReadMode mode> void readLinesIn (bool modulated) noexcept;
    template <ReverbReadMode mode> [[nodiscard]] float readOne (std::size_t k, float d) const noexcept;
    void filterLines() noexcept;
    void mixLines() noexcept;
    template <std::size_t... group> void mixRowGroups (std::index_sequence<group...>) noexcept;
    void leaveSample (float mid, float side, float& out1, float& out2) noexcept;

    DelayLine lineStorage, predelayStorage;
    float* lineBlock = nullptr;

    LineRings rings {};
    LineValues perLine {};
    ReverbMatrix matrix {};
    ReverbMatrix matrixColumns {};   // the transpose of `matrix`: column j's entries side by side
    ReverbVector stored {};          // what the lines are written this sample
    ReverbIoVectors io {};
    std::int32_t builtProfileKey = -1, builtLineCount = -1;   // what `matrix` and `io` were built for
    Ring predelayRing {};   // left channel; the right one follows it in the block
    float* predelayRight = nullptr;

    std::uint32_t seed = 0;
    float sampleRate = 44100.0f, samplesPerMs = 44.1f;
    std::int32_t lineCount = 0, readmode = 0, modbias = 1;
    float moddepth = 0.0f, panmod = 1.0f, lineMax = 0.25f, predelaySamples = 0.0f;
    bool isHouseholder = false;
    float inputScale = 1.0f, outputScale = 0.27f, dryCoefficient = -0.25f, tapMix = 0.0f;
    bool filtersOn = false;
    float lowCoef = 0.0f, highCoef = 0.0f, lowGain = 1.0f, highGain = 1.0f;
    std::int32_t wantedLineLength = 0;
    bool linesMissing = false;   // the line block was refused: the network is silent
    // Every line laid out has been written all round since it was emptied, so no slot reads as
    // silence any more (false may lag behind: it is brought up to date as each sample ends).
    bool everyLineWritten = false;
    bool modulationActive = false;
};

// The integer nearest to x, halves away from zero (as std::round, without the library call), for
// |x| below 2^31.
[[nodiscard]] inline std::int32_t nearestInt (float x) noexcept
{
    // The fraction x - trunc(x) is exact for every float in range.
    const auto whole = static_cast<std::int32_t> (x);
    const auto fraction = x - static_cast<float> (whole);
    return whole + (fraction >= 0.5f ? 1 : 0) - (fraction <= -0.5f ? 1 : 0);
}

} // namespace Quorvane::Nimbrel::Processors
