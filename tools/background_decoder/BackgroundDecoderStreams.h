#pragma once

// Whole reads from the decoder program's standard input and whole writes to its output (the
// request and the answer of BackgroundDecoderProtocol.h), for the program and for the tests'
// stand-in that speaks the same protocol.

#include <cerrno>
#include <cstddef>
#include <unistd.h>

namespace Quorvane::Nimbrel::UI::DecoderStreams
{

// False at the input's end or an error before `size` bytes.
inline bool readExactly (void* into, std::size_t size)
{
    auto* bytes = static_cast<char*> (into);
    while (size > 0)
    {
        const auto got = ::read (STDIN_FILENO, bytes, size);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            return false;
        bytes += got;
        size -= static_cast<std::size_t> (got);
    }
    return true;
}

inline bool writeExactly (const void* from, std::size_t size)
{
    const auto* bytes = static_cast<const char*> (from);
    while (size > 0)
    {
        const auto written = ::write (STDOUT_FILENO, bytes, size);
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            return false;
        bytes += written;
        size -= static_cast<std::size_t> (written);
    }
    return true;
}

} // namespace Quorvane::Nimbrel::UI::DecoderStreams
