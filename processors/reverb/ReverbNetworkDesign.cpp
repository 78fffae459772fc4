/*
 * Works out the fixed numbers of the feedback network: how mid and side enter and leave the lines,
 * and the matrix that mixes the lines in the loop. reverbDesignFor builds both for every profile
 * of a line count and publishes them in one atomic slot, from which findReverbDesign reads without
 * building. The vectors start as raw patterns, are made orthogonal to the mid vector and unit
 * long, then scaled by the profile. The matrix is a reflection, a Hadamard form or a blend of the
 * two, brought to a spectral norm of 1 so that the mixing itself adds no gain.
 */
#include "processors/reverb/ReverbNetworkDesign.h"

#include <algorithm>
#include <atomic>
#include <memory>
#include <bit>
#include <cmath>

namespace Quorvane::Nimbrel::Processors
{

namespace
{
    // A row's position is what reverbProfileFor looks up and what reverbDesignFor files its
    // results under, so moving a row changes what a stored setting selects.
    constexpr std::array<ReverbProfile, reverbProfileCount> reverbProfiles { {
        { 0, "Smooth", 0.15f, 0.98f, 0.85f, 0.9f, 0.85f, 0, 0.75f },
        { 1, "Open", 0.35f, 0.98f, 0.95f, 1.0f, 0.95f, 1, 0.95f },
        { 2, "Dense", 0.55f, 0.97f, 1.0f, 1.0f, 1.0f, 2, 1.05f },
        { 3, "Wide", 0.45f, 0.97f, 1.05f, 1.05f, 1.15f, 3, 1.2f },
        { 4, "Dark", 0.25f, 0.96f, 0.9f, 0.92f, 0.85f, 4, 0.8f },
        { 5, "Bright", 0.75f, 0.97f, 1.0f, 1.05f, 1.0f, 5, 1.05f },
        { 6, "Hadamard", 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 6, 1.25f },
        { 7, "Householder", 0.0f, 1.0f, 1.0f, 1.0f, 1.0f, 7, 1.0f },
        { 8, "Classic", 1.0f, 1.0f, 1.15f, 1.0f, 1.0f, 8, 1.0f },
    } };

    constexpr std::array<float, 8> patternTableA { 0.25f, 0.82f, -0.43f, -0.7f, 0.58f, -0.19f, -0.91f, 0.48f };
    constexpr std::array<float, 8> patternTableB { 0.74f, -0.22f, -0.61f, 0.37f, -0.86f, 0.15f, 0.54f, -0.11f };
    constexpr std::array<float, 8> patternTableC { 0.41f, -0.77f, 0.18f, 0.63f, -0.52f, 0.91f, -0.34f, -0.5f };

    // Compared with a sum of squares, so it stands for a vector length of 0.001.
    constexpr float patternFloor = 0.000001f;   // a pattern with less energy counts as none

    float tableEntry (const std::array<float, 8>& table, std::int32_t i) noexcept { return table[static_cast<std::size_t> (i & 7)]; }

    float alternatingSign (std::int32_t i) noexcept { return (i % 2 == 0) ? 1.0f : -1.0f; }

    // The bell that weights the outer line pairs less than the middle ones.
    float pairWeight (std::int32_t i, std::int32_t n) noexcept
    {
        // One or two lines make a single pair, for which `half` below would be 0 and the division
        // undefined.
        if (n <= 2)
            return 1.0f;

        // Index of the last pair: 7 for 16 lines, 2 for 5 lines, where the last line is a pair of
        // its own.
        const auto half = (n + 1) / 2 - 1;
        const auto k = std::min (i / 2, half);
        // The peak lies 62% of the way through the pairs, not at the centre. With 16 lines the
        // first pair gets about 0.47, the fifth 0.99 and the last 0.70.
        const auto x = (static_cast<float> (k) / static_cast<float> (half) - 0.62f) / 0.34f;
        return 0.35f + 0.65f * std::exp (-x * x / 2.0f);
    }

    // Picks one Hadamard row for the outputs and a different one for the inputs (variant 1). Two
    // different rows are orthogonal, so from 4 lines up the two patterns share no component.
    float hadamardPatternValue (std::int32_t i, std::int32_t n, std::int32_t variant) noexcept
    {
        // No Hadamard row exists here for such counts; signPattern then answers from its tables, 5
        // choosing table A and 3 table C.
        if (! reverbIsPowerOfTwo (n))
            return signPattern (i, n, variant == 1 ? 5 : 3);

        // Comes to 3 for every power of two from 4 up; the fallback to 1 serves a single line.
        auto k = (n - 1) & 3;
        if (k == 0)
            k = 1;

        auto h = k;
        if (variant == 1)
        {
            // Holds for 2 lines only, where the exclusive-or below would give row 0, whose signs
            // are all alike.
            if (n / 2 == k)
            {
                h = (n - 1) & (k + 1);
                if (h == 0)
                    h = 1;
            }
            else
            {
                h = (n / 2) ^ k;
            }
        }

        return signPattern (i, n, h);
    }

    // Alternating signs that flip over at the half-way line; variant 1 is the same sequence turned
    // by a quarter of the lines.
    float classicPatternValue (std::int32_t i, std::int32_t n, std::int32_t variant) noexcept
    {
        const auto s = alternatingSign (i);
        float value = 0.0f;

        if (variant == 0)
        {
            value = i < n / 2 ? s : -s;
        }
        else
        {
            const auto j = (i + n / 4) % n;
            const auto m = alternatingSign (j);
            value = j < n / 2 ? m : -m;
        }

        if (n == 16)
            value *= 0.65f;
        else if (n >= 32)
            value *= 0.5f;
        return value;
    }

    float sumOfSquares (const ReverbVector& v, std::int32_t n) noexcept
    {
        float sum = 0.0f;
        for (std::int32_t i = 0; i < n; ++i)
            sum += v[static_cast<std::size_t> (i)] * v[static_cast<std::size_t> (i)];
        return sum;
    }

    // Subtracts from v its component along u. Dividing by u's own energy means u need not be unit
    // long, which matters for the mid input vector, as that carries the profile's input scale.
    void projectOut (ReverbVector& v, std::int32_t n, const ReverbVector& u) noexcept
    {
        const auto uu = sumOfSquares (u, n);
        // Written as a negated comparison so that a NaN energy also leaves v as it is.
        if (! (uu > patternFloor))
            return;

        float uv = 0.0f;
        for (std::int32_t i = 0; i < n; ++i)
            uv += u[static_cast<std::size_t> (i)] * v[static_cast<std::size_t> (i)];

        const auto c = uv / uu;
        for (std::int32_t i = 0; i < n; ++i)
            v[static_cast<std::size_t> (i)] -= c * u[static_cast<std::size_t> (i)];
    }

    // The block-diagonal Hadamard matrix for line counts that are not powers of two.
    float blockHadamardEntry (std::int32_t r, std::int32_t j, std::int32_t n) noexcept
    {
        const auto fullBlocks = (n / 4) * 4;

        if (r < fullBlocks || j < fullBlocks)
        {
            // Also catches a line of a full block paired with a left-over one, since their
            // quotients differ.
            if (r / 4 != j / 4)
                return 0.0f;
            // The sign is the parity of the index bits both share: r = 6, j = 7 gives 2 & 3 = 2,
            // one bit, so -0.5. The size 0.5 makes each row of four unit long.
            const auto a = r % 4, b = j % 4;
            const bool negative = ((std::popcount (static_cast<unsigned> (a & b))) % 2) != 0;
            return negative ? -0.5f : 0.5f;
        }

        // At least 1 here, since both indices lie past the full blocks. A left-over line feeds
        // only itself, by 0.707 when two are left.
        const auto remaining = n - fullBlocks;
        return r == j ? 1.0f / std::sqrt (static_cast<float> (remaining)) : 0.0f;
    }

    using Vector64 = std::array<double, reverbMaximumLines>;
    using Matrix64 = std::array<Vector64, reverbMaximumLines>;

    double frobenius (const Matrix64& m, std::int32_t n) noexcept
    {
        double sum = 0.0;
        for (std::int32_t r = 0; r < n; ++r)
            for (std::int32_t c = 0; c < n; ++c)
                sum += m[static_cast<std::size_t> (r)][static_cast<std::size_t> (c)] * m[static_cast<std::size_t> (r)][static_cast<std::size_t> (c)];
        return std::sqrt (sum);
    }

    // The inverse of the leading n x n block by Gauss-Jordan elimination with partial pivoting;
    // false when a pivot vanishes against the block's size.
    bool invert (Matrix64 a, std::int32_t n, Matrix64& inverse) noexcept
    {
        const auto u = [] (std::int32_t i) { return static_cast<std::size_t> (i); };
        const auto scale = frobenius (a, n);
        // Rejects a zero matrix and, through the negation and isfinite, one holding NaN or
        // infinity, before any pivot is judged against the scale.
        if (! (scale > 0.0) || ! std::isfinite (scale))
            return false;

        // Starts as the identity and receives every row operation done on `a`; once `a` has become
        // the identity, this is the inverse. After a false return it is only partly worked and
        // must be discarded.
        inverse = {};
        for (std::int32_t i = 0; i < n; ++i)
            inverse[u (i)][u (i)] = 1.0;

        for (std::int32_t column = 0; column < n; ++column)
        {
            // Taking the largest remaining entry of the column as pivot keeps the factors below
            // small and rounding errors from growing.
            auto pivot = column;
            for (std::int32_t r = column + 1; r < n; ++r)
                if (std::abs (a[u (r)][u (column)]) > std::abs (a[u (pivot)][u (column)]))
                    pivot = r;

            // Measured against the matrix's norm, so scaling the whole matrix does not change the
            // verdict.
            if (! (std::abs (a[u (pivot)][u (column)]) > 1.0e-12 * scale))
                return false;

            std::swap (a[u (pivot)], a[u (column)]);
            std::swap (inverse[u (pivot)], inverse[u (column)]);

            // Copied out, because the loop overwrites this very entry when c reaches `column`.
            const auto divisor = a[u (column)][u (column)];
            for (std::int32_t c = 0; c < n; ++c)
            {
                a[u (column)][u (c)] /= divisor;
                inverse[u (column)][u (c)] /= divisor;
            }

            for (std::int32_t r = 0; r < n; ++r)
            {
                // A copy for the same reason: the elimination turns this entry to 0 while the
                // factor is still needed.
                const auto factor = a[u (r)][u (column)];
                if (r == column || factor == 0.0)
                    continue;
                for (std::int32_t c = 0; c < n; ++c)
                {
                    a[u (r)][u (c)] -= factor * a[u (column)][u (c)];
                    inverse[u (r)][u (c)] -= factor * inverse[u (column)][u (c)];
                }
            }
        }

        return true;
    }

    // One design per line count, made on first demand and never freed: the audio thread may hold
    // a pointer into any of them at any time.
    std::array<std::atomic<const ReverbLineCountDesign*>, reverbMaximumLines + 1> reverbDesigns {};

    // Counts below 4 share the design for 4, and counts above the maximum share the largest. Both
    // lookups go through here, so they agree on the slot.
    std::int32_t designIndex (std::int32_t n) noexcept { return std::clamp (n, 4, reverbMaximumLines); }

    double length64 (const Vector64& v, std::int32_t n) noexcept
    {
        double sum = 0.0;
        for (std::int32_t i = 0; i < n; ++i)
            sum += v[static_cast<std::size_t> (i)] * v[static_cast<std::size_t> (i)];
        return std::sqrt (sum);
    }

    // The transposed product swaps the indices instead of building a second matrix. Entries from n
    // on stay 0.
    Vector64 multiply (const ReverbMatrix& m, const Vector64& v, std::int32_t n, bool transposed) noexcept
    {
        Vector64 result {};
        for (std::int32_t r = 0; r < n; ++r)
        {
            double sum = 0.0;
            for (std::int32_t c = 0; c < n; ++c)
            {
                const auto element = transposed ? m[static_cast<std::size_t> (c)][static_cast<std::size_t> (r)]
                                                : m[static_cast<std::size_t> (r)][static_cast<std::size_t> (c)];
                sum += static_cast<double> (element) * v[static_cast<std::size_t> (c)];
            }
            result[static_cast<std::size_t> (r)] = sum;
        }
        return result;
    }

    // The largest singular value reached by power iteration on MT M from a start vector, run
    // until it settles (at most 2000 rounds).
    double powerIterationNorm (const ReverbMatrix& m, std::int32_t n, Vector64 v) noexcept
    {
        // No norm can be negative, so the first round never passes for settled.
        double previous = -1.0;

        for (int round = 0; round < 2000; ++round)
        {
            // One round multiplies v by M and then by its transpose, which strengthens the
            // direction M stretches most.
            const auto w = multiply (m, v, n, false);
            v = multiply (m, w, n, true);
            const auto length = length64 (v, n);
            // M sends this start vector to nothing, so there is no direction to normalise; the
            // caller's other start vector may still find the norm.
            if (! (length > 1.0e-300))
                return 0.0;
            for (std::int32_t i = 0; i < n; ++i)
                v[static_cast<std::size_t> (i)] /= length;

            // For a unit v the length of M v never exceeds the largest singular value, so an early
            // stop can only underestimate it.
            const auto sigma = length64 (multiply (m, v, n, false), n);
            if (std::abs (sigma - previous) <= 1.0e-13 * sigma)
                return sigma;
            previous = sigma;
        }

        return previous;
    }
}

// Replaces the leading n x n block by the orthogonal matrix nearest to it. The work is done in
// double on a copy and written back only on success, so after false the caller still has its
// matrix unchanged and can fall back on scaling.
bool orthogonalizeMatrix (ReverbMatrix& matrix, std::int32_t n) noexcept
{
    if (n <= 0 || n > reverbMaximumLines)
        return false;

    const auto u = [] (std::int32_t i) { return static_cast<std::size_t> (i); };
    Matrix64 x {};
    for (std::int32_t r = 0; r < n; ++r)
        for (std::int32_t c = 0; c < n; ++c)
            x[u (r)][u (c)] = static_cast<double> (matrix[u (r)][u (c)]);

    // X <- (g X + X^-T / g) / 2 converges quadratically to the polar factor; the scaling g (the
    // Frobenius norms' ratio) brings the singular values together in the first rounds.
    for (int round = 0; round < 100; ++round)
    {
        Matrix64 inverse {};
        if (! invert (x, n, inverse))
            return false;

        const auto g = std::sqrt (frobenius (inverse, n) / frobenius (x, n));
        double change = 0.0;
        Matrix64 next {};
        for (std::int32_t r = 0; r < n; ++r)
            for (std::int32_t c = 0; c < n; ++c)
            {
                // The swapped indices on `inverse` supply the transpose.
                next[u (r)][u (c)] = 0.5 * (g * x[u (r)][u (c)] + inverse[u (c)][u (r)] / g);
                const auto d = next[u (r)][u (c)] - x[u (r)][u (c)];
                change += d * d;
            }

        x = next;
        // An orthogonal n x n matrix has Frobenius norm sqrt(n), so the tolerance is relative and
        // equally strict for every line count.
        if (std::sqrt (change) <= 1.0e-13 * std::sqrt (static_cast<double> (n)))
        {
            for (std::int32_t r = 0; r < n; ++r)
                for (std::int32_t c = 0; c < n; ++c)
                    matrix[u (r)][u (c)] = static_cast<float> (x[u (r)][u (c)]);
            return true;
        }
    }

    return false;
}

// Allocates and iterates on first demand, so it belongs on a sizing thread; the audio thread uses
// findReverbDesign. The reference stays valid for the life of the program.
const ReverbLineCountDesign& reverbDesignFor (std::int32_t n)
{
    auto& slot = reverbDesigns[static_cast<std::size_t> (designIndex (n))];
    // Acquire pairs with the release in the exchange below: whoever sees the pointer also sees the
    // finished matrices behind it.
    if (const auto* made = slot.load (std::memory_order_acquire))
        return *made;

    const auto lines = designIndex (n);
    auto design = std::make_unique<ReverbLineCountDesign>();
    // All profiles are built together, so a change of profile at the same line count finds its
    // matrix ready.
    for (std::int32_t key = 0; key < reverbProfileCount; ++key)
    {
        const auto& profile = reverbProfileFor (key);
        design->io[static_cast<std::size_t> (key)] = buildIoVectors (profile, lines);
        buildMixingMatrix (profile, lines, design->matrices[static_cast<std::size_t> (key)]);
    }

    // Two threads may make the same design at once: the first one published stays.
    const ReverbLineCountDesign* expected = nullptr;
    // Ownership passes to the slot only when the exchange succeeds. Otherwise `expected` now holds
    // the design published first, and this one is freed on return.
    if (slot.compare_exchange_strong (expected, design.get(), std::memory_order_acq_rel))
        return *design.release();
    return *expected;
}

// Null until reverbDesignFor has finished for this line count, so callers must be ready for that.
const ReverbLineCountDesign* findReverbDesign (std::int32_t n) noexcept
{
    return reverbDesigns[static_cast<std::size_t> (designIndex (n))].load (std::memory_order_acquire);
}

// Out-of-range values take the nearest end of the table, so a lookup cannot fail.
const ReverbProfile& reverbProfileFor (std::int32_t weights) noexcept
{
    return reverbProfiles[static_cast<std::size_t> (std::clamp (weights, 0, reverbProfileCount - 1))];
}

// Subtracting 1 flips the lowest set bit and those below it, so only a single-bit number leaves
// nothing in common: 16 & 15 = 0, but 12 & 11 = 8. Zero and negatives do not count, 1 does.
bool reverbIsPowerOfTwo (std::int32_t n) noexcept { return n > 0 && (n & (n - 1)) == 0; }

float signPattern (std::int32_t i, std::int32_t n, std::int32_t h) noexcept
{
    if (reverbIsPowerOfTwo (n))
    {
        auto m = h & (n - 1);
        // Row 0 is all +1, parallel to the uniform mid vector, and would vanish when that is
        // projected out.
        if (m == 0)
            m = 1;
        const auto a = i & (n - 1) & m;
        return (std::popcount (static_cast<unsigned> (a)) % 2 == 0) ? 1.0f : -1.0f;
    }

    switch (h % 3)
    {
        case 0:  return tableEntry (patternTableC, i);
        case 1:  return tableEntry (patternTableB, i);
        default: return tableEntry (patternTableA, i);
    }
}

// Raw shape of a side vector, for the inputs when variant is 1 and for the outputs otherwise.
// Types 0 to 5 blend two patterns with weights that sum to 1, and take different tables or sign
// rows for the two sides. Absolute size does not matter, as orthonormalizePattern rescales the
// result.
float ioPatternValue (std::int32_t type, std::int32_t i, std::int32_t n, std::int32_t variant) noexcept
{
    const auto s = alternatingSign (i);
    const bool inputs = variant == 1;

    switch (type)
    {
        case 0: return 0.25f * tableEntry (inputs ? patternTableB : patternTableC, i) + 0.75f * s * pairWeight (i, n);
        case 1: return 0.35f * tableEntry (inputs ? patternTableB : patternTableC, i) + 0.65f * signPattern (i, n, inputs ? 6 : 3);
        case 2: return 0.5f * tableEntry (inputs ? patternTableA : patternTableC, i) + 0.5f * signPattern (i, n, inputs ? 5 : 3);
        case 3: return 0.2f * s + 0.8f * signPattern (i, n, inputs ? 7 : 5);
        case 4: return 0.1f * tableEntry (inputs ? patternTableA : patternTableB, i) + 0.9f * s * pairWeight (i, n);
        case 5: return 0.45f * tableEntry (inputs ? patternTableC : patternTableA, i) + 0.55f * signPattern (i, n, inputs ? 5 : 3);
        case 6: return hadamardPatternValue (i, n, variant);
        case 8: return classicPatternValue (i, n, variant);
        // Type 7 and unknown types: plain alternating signs under the bell, the same for inputs
        // and outputs.
        default: return s * pairWeight (i, n);
    }
}

// Leaves v unit long and orthogonal to u, so that the side vector holds no share of the mid one.
void orthonormalizePattern (ReverbVector& v, std::int32_t n, const ReverbVector& u) noexcept
{
    projectOut (v, n, u);

    // The pattern was almost entirely parallel to u, so alternating signs take its place.
    if (sumOfSquares (v, n) <= patternFloor)
    {
        for (std::int32_t i = 0; i < n; ++i)
            v[static_cast<std::size_t> (i)] = alternatingSign (i);
        // Needed again for odd counts: against a uniform u, the signs of 5 lines sum to 1, and
        // removing that mean leaves an energy of 4.8 out of 5.
        projectOut (v, n, u);
    }

    const auto energy = sumOfSquares (v, n);
    // If even the substitute vanishes, as with a single line, v becomes all zeros instead of being
    // divided by nothing.
    const auto scale = energy > patternFloor ? 1.0f / std::sqrt (energy) : 0.0f;

    for (std::int32_t i = 0; i < n; ++i)
        v[static_cast<std::size_t> (i)] *= scale;
}

ReverbIoVectors buildIoVectors (const ReverbProfile& profile, std::int32_t n) noexcept
{
    ReverbIoVectors io;
    const bool classic = profile.key == reverbClassicProfile;
    // Gives n equal entries unit length together: 0.25 each for 16 lines.
    const auto u = 1.0f / std::sqrt (static_cast<float> (n));

    ReverbVector outputPattern {}, inputPattern {};

    for (std::int32_t i = 0; i < n; ++i)
    {
        const auto index = static_cast<std::size_t> (i);
        io.midIn[index] = profile.inputScale * u;
        io.midOut[index] = u;
        outputPattern[index] = ioPatternValue (profile.patternType, i, n, 0);
        inputPattern[index] = ioPatternValue (profile.patternType, i, n, 1);
    }

    orthonormalizePattern (outputPattern, n, io.midOut);
    orthonormalizePattern (inputPattern, n, io.midIn);

    // Counts the lines in places 2 and 3 of each group of eight; 20 lines have six (2, 3, 10, 11,
    // 18, 19).
    std::int32_t centrePairLines = 0;
    for (std::int32_t i = 0; i < n; ++i)
        if (i % 8 == 2 || i % 8 == 3)
            ++centrePairLines;

    // The 4 under the root offsets the factor of 2 applied per line below, so the side output's
    // length is 1.5 times the two scales whatever the line count.
    const auto classicSideOut = centrePairLines > 0
                                    ? profile.sideScale * profile.sideOutScale * 1.5f / std::sqrt (4.0f * static_cast<float> (centrePairLines))
                                    : 0.0f;

    for (std::int32_t i = 0; i < n; ++i)
    {
        const auto index = static_cast<std::size_t> (i);
        // The pattern is unit long, so the two scales alone set the length of the side output.
        io.sideOut[index] = profile.sideOutScale * profile.sideScale * outputPattern[index];

        if (! classic)
        {
            io.sideIn[index] = 0.2f * profile.sideScale * inputPattern[index];
            continue;
        }

        io.sideIn[index] = alternatingSign (i) * profile.inputScale * u;

        const auto slot = i % 8;
        // Only signs vary here, so the mid output keeps unit length.
        io.midOut[index] = (slot == 2 || slot == 3) ? u : -u;
        // The side output takes just the two centre places, with opposite signs; the other lines
        // do not reach it.
        const auto q = slot == 2 ? 2.0f : (slot == 3 ? -2.0f : 0.0f);
        io.sideOut[index] = q * classicSideOut;
    }

    return io;
}

// Entries past n are cleared too, so nothing of an earlier, larger matrix remains.
void buildMixingMatrix (const ReverbProfile& profile, std::int32_t n, ReverbMatrix& matrix) noexcept
{
    for (auto& row : matrix)
        row.fill (0.0f);

    // With 1 subtracted on the diagonal this forms an orthogonal reflection: for 4 lines, -0.5 on
    // the diagonal and 0.5 elsewhere.
    const auto reflection = 2.0f / static_cast<float> (n);

    if (profile.key == reverbClassicProfile)
    {
        for (std::int32_t r = 0; r < n; ++r)
        {
            // Moves each row of the reflection down by two, the last two wrapping to rows 0 and 1
            // by parity: with 5 lines, row 3 goes to 1 and row 4 to 0. Every target is hit once,
            // so the matrix stays orthogonal.
            const auto target = r + 2 < n ? r + 2 : (r % 2 == 0 ? 0 : 1);
            for (std::int32_t j = 0; j < n; ++j)
                matrix[static_cast<std::size_t> (target)][static_cast<std::size_t> (j)] = reflection - (r == j ? 1.0f : 0.0f);
        }
    }
    else
    {
        // 0 gives the pure reflection, 1 the pure Hadamard form; values beyond either end count as
        // that end.
        const auto b = profile.matrixBlend;
        const auto hadamardScale = 1.0f / std::sqrt (static_cast<float> (n));
        const bool powerOfTwo = reverbIsPowerOfTwo (n);

        for (std::int32_t r = 0; r < n; ++r)
        {
            for (std::int32_t j = 0; j < n; ++j)
            {
                const auto a = reflection - (r == j ? 1.0f : 0.0f);
                float h = 0.0f;
                if (powerOfTwo)
                    h = (std::popcount (static_cast<unsigned> ((n - 1) & r & j)) % 2 == 0) ? hadamardScale : -hadamardScale;
                else
                    h = blockHadamardEntry (r, j, n);

                float value = 0.0f;
                if (b < 0.0f)
                    value = a;
                else if (b > 1.0f)
                    value = h;
                else
                    value = (1.0f - b) * a + b * h;

                matrix[static_cast<std::size_t> (r)][static_cast<std::size_t> (j)] = value;
            }
        }

        // A mix of two orthogonal matrices is generally not orthogonal itself, so lines would lose
        // energy unevenly. Once made orthogonal its singular values are 1 and no scaling is due;
        // the pure ends and a failed attempt go on to the scaling.
        if (b > 0.0f && b < 1.0f && orthogonalizeMatrix (matrix, n))
            return;
    }

    (void) normalizeSpectralNorm (matrix, n, 1.0f);
}

// Power iteration from the even start vector alone can miss the largest singular value when
// that vector is orthogonal to its singular vector, and ten rounds need not settle for a blend
// whose top singular values lie close: either would leave the norm above the target and the
// loop gaining. So the iteration runs until it settles, from the even start and from an uneven
// one, and the larger result counts.
double normalizeSpectralNorm (ReverbMatrix& matrix, std::int32_t n, float target) noexcept
{
    if (n <= 0)
        return 0.0;

    Vector64 even {}, uneven {};
    for (std::int32_t i = 0; i < n; ++i)
    {
        even[static_cast<std::size_t> (i)] = 1.0 / std::sqrt (static_cast<double> (n));
        uneven[static_cast<std::size_t> (i)] = 1.0 + 0.37 * static_cast<double> ((i * 7919) % 13) - 0.11 * static_cast<double> (i);
    }

    // The small floor keeps the division below defined for an all-zero matrix.
    const auto sigma = std::max ({ powerIterationNorm (matrix, n, even), powerIterationNorm (matrix, n, uneven), 0.000001 });
    const auto scale = static_cast<double> (target) / sigma;

    for (std::int32_t r = 0; r < n; ++r)
        for (std::int32_t c = 0; c < n; ++c)
        {
            auto& element = matrix[static_cast<std::size_t> (r)][static_cast<std::size_t> (c)];
            element = static_cast<float> (static_cast<double> (element) * scale);
        }

    // The norm found before scaling, not the target.
    return sigma;
}

} // namespace Quorvane::Nimbrel::Processors
