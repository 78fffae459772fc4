#pragma once

#include <array>
#include <cstdint>
#include <string_view>

namespace Quorvane::Nimbrel::Processors
{

// The fixed design of the reverb's feedback delay network: its nine profiles, the patterns that
// spread the stereo input over the lines and gather the lines into the outputs, and the
// feedback matrix. Pure functions of the line count and the profile: each line count's designs
// are computed once, off the audio thread, and kept for the life of the process
// (`reverbDesignFor`); the network only looks them up.

inline constexpr std::int32_t reverbMaximumLines = 32;

struct ReverbProfile
{
    std::int32_t key = 0;
    std::string_view name;
    float matrixBlend = 0.0f;     // 0: Householder reflection, 1: Hadamard
    // Part of the profile's row, but not of the loop: the per-pass gain alone sets the decay, so
    // that every profile rings for its "decay" time.
    float feedbackScale = 1.0f;
    float inputScale = 1.0f;
    float outputScale = 1.0f;
    float sideOutScale = 1.0f;
    std::int32_t patternType = 0;
    float sideScale = 1.0f;
};

inline constexpr std::int32_t reverbProfileCount = 9;
inline constexpr std::int32_t reverbDefaultProfile = 5;   // "Bright"
inline constexpr std::int32_t reverbHouseholderProfile = 7;
inline constexpr std::int32_t reverbClassicProfile = 8;

// The profile of a stored "weights" value, clamped to 0..8.
[[nodiscard]] const ReverbProfile& reverbProfileFor (std::int32_t weights) noexcept;

using ReverbVector = std::array<float, reverbMaximumLines>;
using ReverbMatrix = std::array<ReverbVector, reverbMaximumLines>;

struct ReverbIoVectors
{
    ReverbVector midIn {}, sideIn {}, midOut {}, sideOut {};
};

[[nodiscard]] bool reverbIsPowerOfTwo (std::int32_t n) noexcept;

// +-1 by the parity of a bit mask (power-of-two line counts), else a table value.
[[nodiscard]] float signPattern (std::int32_t i, std::int32_t n, std::int32_t h) noexcept;

// Entry i of the pattern of the given type for n lines; variant 0 shapes the outputs, 1 the
// inputs.
[[nodiscard]] float ioPatternValue (std::int32_t type, std::int32_t i, std::int32_t n, std::int32_t variant) noexcept;

// Makes v orthogonal to u and of unit length (alternating signs when nothing is left of it).
void orthonormalizePattern (ReverbVector& v, std::int32_t n, const ReverbVector& u) noexcept;

[[nodiscard]] ReverbIoVectors buildIoVectors (const ReverbProfile& profile, std::int32_t n) noexcept;

// The feedback matrix of n lines. A blend of the reflection and the Hadamard matrix (a profile
// whose blend lies strictly between 0 and 1) is replaced by its polar factor, the orthogonal
// matrix nearest to it: scaled to spectral norm 1 alone, it would shrink every other direction
// at each pass and the tail would die long before the decay time. The pure matrices (blend 0
// or 1, "Classic") are scaled to spectral norm 1.
void buildMixingMatrix (const ReverbProfile& profile, std::int32_t n, ReverbMatrix& matrix) noexcept;

// Scales the leading n x n block of the matrix to the target spectral norm; returns the norm it
// found before scaling.
double normalizeSpectralNorm (ReverbMatrix& matrix, std::int32_t n, float target) noexcept;

// Replaces the leading n x n block by its polar factor (Newton's iteration with scaling, in
// double). False, the block unchanged, when it is singular or the iteration does not settle.
bool orthogonalizeMatrix (ReverbMatrix& matrix, std::int32_t n) noexcept;

// Every profile's feedback matrix and input and output vectors for one line count.
struct ReverbLineCountDesign
{
    std::array<ReverbMatrix, reverbProfileCount> matrices {};
    std::array<ReverbIoVectors, reverbProfileCount> io {};
};

// Sizing threads (never the audio thread): the designs for n lines (clamped to 4..32), computed
// at the first call for that count (a few milliseconds) and kept, unchanged, until the process
// ends.
const ReverbLineCountDesign& reverbDesignFor (std::int32_t n);

// Any thread, the audio thread included (no lock, no allocation): the designs for n lines, or
// null while no sizing thread has asked for them.
[[nodiscard]] const ReverbLineCountDesign* findReverbDesign (std::int32_t n) noexcept;

} // namespace Quorvane::Nimbrel::Processors
