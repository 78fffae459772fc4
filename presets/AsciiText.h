#pragma once

namespace Quorvane::Nimbrel::Presets
{

// Locale-free character rules for names that become file names and lookup keys.
[[nodiscard]] constexpr bool isAsciiAlphanumeric (char c) noexcept
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

[[nodiscard]] constexpr char asciiLower (char c) noexcept
{
    return (c >= 'A' && c <= 'Z') ? static_cast<char> (c - 'A' + 'a') : c;
}

} // namespace Quorvane::Nimbrel::Presets
