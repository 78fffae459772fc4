/*
 * Holds an identity as sixteen bytes in the order its text shows them, and lets comparison, text
 * and hashing all work from that one array. Parsing and printing are inverses apart from letter
 * case, since printing gives lower case. The generator fills the array from an engine it does not
 * own, and the std::hash specialisation at the end lets identities serve as keys of unordered
 * containers.
 */
#pragma once

// A 16-byte identity with the interface the engine uses: nil value, byte-wise
// comparison, hashing, lower-case 8-4-4-4-12 text and parsing of that text, and
// random version-4 generation over a caller-owned random engine.

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <random>
#include <string>
#include <string_view>

namespace uuids
{

class uuid
{
public:
    using value_type = std::uint8_t;

    constexpr uuid() noexcept = default;
    constexpr explicit uuid (const std::array<value_type, 16>& bytes) noexcept : data (bytes) {}

    [[nodiscard]] constexpr bool is_nil() const noexcept
    {
        for (auto b : data)
            if (b != 0)
                return false;
        return true;
    }

    [[nodiscard]] constexpr const std::array<value_type, 16>& as_bytes() const noexcept { return data; }
    // Writing through this changes equality, order and hash, so it must not be done to an identity
    // in use as a key.
    [[nodiscard]] constexpr std::array<value_type, 16>& bytes() noexcept { return data; }

    friend constexpr bool operator== (const uuid&, const uuid&) noexcept = default;
    // Compares from byte 0 on, which is also the order of the lower-case texts.
    friend constexpr auto operator<=> (const uuid&, const uuid&) noexcept = default;

    // Parses "xxxxxxxx-xxxx-xxxx-xxxx-xxxxxxxxxxxx" (either letter case); anything else gives none.
    [[nodiscard]] static std::optional<uuid> from_string (std::string_view text) noexcept
    {
        if (text.size() != 36)
            return std::nullopt;

        uuid result;
        std::size_t byteIndex = 0;

        // The groups have 8, 4, 4, 4 and 12 digits, all even, so a pair never straddles a dash, i
        // + 1 stays within 35 and exactly 16 bytes are filled.
        for (std::size_t i = 0; i < 36;)
        {
            if (i == 8 || i == 13 || i == 18 || i == 23)
            {
                if (text[i] != '-')
                    return std::nullopt;
                ++i;
                continue;
            }

            const int high = hexValue (text[i]);
            const int low = hexValue (text[i + 1]);

            if (high < 0 || low < 0)
                return std::nullopt;

            // The first digit is the high half: "4f" gives (4 << 4) | 15 = 79.
            result.data[byteIndex++] = static_cast<value_type> ((high << 4) | low);
            i += 2;
        }

        return result;
    }

private:
    static constexpr int hexValue (char c) noexcept
    {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        return -1;
    }

    std::array<value_type, 16> data {};
};

[[nodiscard]] inline std::string to_string (const uuid& id)
{
    static constexpr char digits[] = "0123456789abcdef";
    std::string text;
    text.reserve (36);
    const auto& bytes = id.as_bytes();

    for (std::size_t i = 0; i < bytes.size(); ++i)
    {
        // Dashes before bytes 4, 6, 8 and 10 land at text positions 8, 13, 18 and 23, where
        // from_string expects them.
        if (i == 4 || i == 6 || i == 8 || i == 10)
            text.push_back ('-');
        text.push_back (digits[bytes[i] >> 4]);
        text.push_back (digits[bytes[i] & 0x0F]);
    }

    return text;
}

// Draws four 32-bit words from the engine it refers to (stored little-endian in
// bytes 0-3, 4-7, 8-11, 12-15), then stamps the RFC 4122 variant and version 4.
template <typename RandomEngine>
class basic_uuid_random_generator
{
public:
    // Keeps a pointer, so the engine must outlive the generator; copies of the generator draw from
    // the same engine.
    explicit basic_uuid_random_generator (RandomEngine& engineToUse) noexcept : engine (&engineToUse) {}

    [[nodiscard]] uuid operator()()
    {
        std::array<std::uint8_t, 16> bytes {};

        for (std::size_t word = 0; word < 4; ++word)
        {
            const auto value = distribution (*engine);
            for (std::size_t b = 0; b < 4; ++b)
                bytes[word * 4 + b] = static_cast<std::uint8_t> ((value >> (8 * b)) & 0xFFu);
        }

        // The top two bits become 10, so 0xFF turns into 0xBF. The next line makes the high half
        // of byte 6 a 4, so 0xAB turns into 0x4B.
        bytes[8] = static_cast<std::uint8_t> ((bytes[8] & 0x3F) | 0x80);
        bytes[6] = static_cast<std::uint8_t> ((bytes[6] & 0x0F) | 0x40);
        return uuid { bytes };
    }

private:
    std::uniform_int_distribution<std::uint32_t> distribution { 0u, 0xFFFFFFFFu };
    RandomEngine* engine;
};

using uuid_random_generator = basic_uuid_random_generator<std::mt19937>;

} // namespace uuids

template <>
struct std::hash<uuids::uuid>
{
    std::size_t operator() (const uuids::uuid& id) const noexcept
    {
        // The identities are random, so folding the two halves keeps every byte in play.
        std::uint64_t low = 0, high = 0;
        const auto& b = id.as_bytes();
        for (int i = 0; i < 8; ++i)
        {
            // Widened before the shift, because shifts of up to 56 bits do not fit an int.
            low |= static_cast<std::uint64_t> (b[static_cast<std::size_t> (i)]) << (8 * i);
            high |= static_cast<std::uint64_t> (b[static_cast<std::size_t> (i + 8)]) << (8 * i);
        }
        // Without the multiplication, an identity with two equal halves would hash to 0.
        return static_cast<std::size_t> (low ^ (high * 0x9E3779B97F4A7C15ull));
    }
};
