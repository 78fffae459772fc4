#include "processors/pd/PdPatchTrust.h"

#include "processors/files/DurableFileWrite.h"
#include "processors/files/GuardedJson.h"
#include "processors/pd/PdManifest.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <optional>
#include <set>
#include <string_view>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace Quorvane::Nimbrel::Processors
{

namespace
{
    constexpr std::size_t pdTrustFileLimit = 4 * 1024 * 1024;

    // FIPS 180-4.
    class PdSha256
    {
    public:
        void update (const unsigned char* data, std::size_t size)
        {
            for (std::size_t i = 0; i < size; ++i)
            {
                block[blockUsed++] = data[i];
                if (blockUsed == 64)
                {
                    compress();
                    blockUsed = 0;
                }
            }
            length += static_cast<std::uint64_t> (size) * 8;
        }

        std::string hex()
        {
            const auto bits = length;
            const unsigned char one = 0x80, zero = 0;
            update (&one, 1);
            while (blockUsed != 56)
                update (&zero, 1);
            for (int shift = 56; shift >= 0; shift -= 8)
            {
                const auto byte = static_cast<unsigned char> (bits >> shift);
                update (&byte, 1);
            }
            static const char* digits = "0123456789abcdef";
            std::string text;
            for (const auto word : state)
                for (int shift = 28; shift >= 0; shift -= 4)
                    text += digits[(word >> shift) & 0xf];
            return text;
        }

    private:
        static std::uint32_t rotate (std::uint32_t x, int n) { return (x >> n) | (x << (32 - n)); }

        void compress()
        {
            static constexpr std::array<std::uint32_t, 64> k {
                0x428a2f98, 0x71374491, 0xb5c0fbcf, 0xe9b5dba5, 0x3956c25b, 0x59f111f1, 0x923f82a4, 0xab1c5ed5,
                0xd807aa98, 0x12835b01, 0x243185be, 0x550c7dc3, 0x72be5d74, 0x80deb1fe, 0x9bdc06a7, 0xc19bf174,
                0xe49b69c1, 0xefbe4786, 0x0fc19dc6, 0x240ca1cc, 0x2de92c6f, 0x4a7484aa, 0x5cb0a9dc, 0x76f988da,
                0x983e5152, 0xa831c66d, 0xb00327c8, 0xbf597fc7, 0xc6e00bf3, 0xd5a79147, 0x06ca6351, 0x14292967,
                0x27b70a85, 0x2e1b2138, 0x4d2c6dfc, 0x53380d13, 0x650a7354, 0x766a0abb, 0x81c2c92e, 0x92722c85,
                0xa2bfe8a1, 0xa81a664b, 0xc24b8b70, 0xc76c51a3, 0xd192e819, 0xd6990624, 0xf40e3585, 0x106aa070,
                0x19a4c116, 0x1e376c08, 0x2748774c, 0x34b0bcb5, 0x391c0cb3, 0x4ed8aa4a, 0x5b9cca4f, 0x682e6ff3,
                0x748f82ee, 0x78a5636f, 0x84c87814, 0x8cc70208, 0x90befffa, 0xa4506ceb, 0xbef9a3f7, 0xc67178f2 };

            std::array<std::uint32_t, 64> w {};
            for (int i = 0; i < 16; ++i)
                w[i] = static_cast<std::uint32_t> (block[4 * i]) << 24 | static_cast<std::uint32_t> (block[4 * i + 1]) << 16
                     | static_cast<std::uint32_t> (block[4 * i + 2]) << 8 | static_cast<std::uint32_t> (block[4 * i + 3]);
            for (int i = 16; i < 64; ++i)
            {
                const auto s0 = rotate (w[i - 15], 7) ^ rotate (w[i - 15], 18) ^ (w[i - 15] >> 3);
                const auto s1 = rotate (w[i - 2], 17) ^ rotate (w[i - 2], 19) ^ (w[i - 2] >> 10);
                w[i] = w[i - 16] + s0 + w[i - 7] + s1;
            }

            auto [a, b, c, d, e, f, g, h] = state;
            for (int i = 0; i < 64; ++i)
            {
                const auto t1 = h + (rotate (e, 6) ^ rotate (e, 11) ^ rotate (e, 25)) + ((e & f) ^ (~e & g)) + k[i] + w[i];
                const auto t2 = (rotate (a, 2) ^ rotate (a, 13) ^ rotate (a, 22)) + ((a & b) ^ (a & c) ^ (b & c));
                h = g; g = f; f = e; e = d + t1; d = c; c = b; b = a; a = t1 + t2;
            }
            const std::array<std::uint32_t, 8> added { a, b, c, d, e, f, g, h };
            for (std::size_t i = 0; i < 8; ++i)
                state[i] += added[i];
        }

        std::array<std::uint32_t, 8> state { 0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a, 0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19 };
        std::array<unsigned char, 64> block {};
        std::size_t blockUsed = 0;
        std::uint64_t length = 0;
    };

    // Hashes allowed in this session whose file could not be written.
    std::mutex pdTrustLock;
    std::set<std::string>& pdSessionTrust()
    {
        static std::set<std::string> hashes;
        return hashes;
    }

    // A line of the list that holds one of our hashes (white space around it allowed); the
    // hash, else nothing.
    std::optional<std::string> storedPdHash (std::string_view line)
    {
        // Editors that write UTF-8 with a byte-order mark put it before the first line's hash.
        constexpr std::string_view byteOrderMark = "\xef\xbb\xbf";
        if (line.starts_with (byteOrderMark))
            line.remove_prefix (byteOrderMark.size());

        constexpr std::string_view blank = " \t\r\n\v\f";
        const auto first = line.find_first_not_of (blank);
        if (first == std::string_view::npos)
            return std::nullopt;
        const auto hash = line.substr (first, line.find_last_not_of (blank) + 1 - first);
        if (hash.size() != 64 || hash.find_first_not_of ("0123456789abcdef") != std::string_view::npos)
            return std::nullopt;
        return std::string (hash);
    }

    // The list's whole text; nothing, with `problem` saying why, when it exists but could not be
    // read whole (too large, not a file, unreadable, not UTF-8). A missing list reads as empty.
    std::optional<juce::String> pdTrustFileText (const juce::File& file, juce::String& problem)
    {
        if (! file.exists())   // a link to a list not made yet included
            return juce::String();

        const auto bytes = Serialization::readRegularFileCapped (file, pdTrustFileLimit);
        if (! bytes.has_value())
        {
            problem = "The list " + file.getFullPathName() + " could not be read whole and was left as it is. "
                    + (file.getSize() > static_cast<juce::int64> (pdTrustFileLimit) ? juce::String ("It is larger than 4 MB.")
                                                                                     : Serialization::describeUnreadableFile (file, pdTrustFileLimit));
            return std::nullopt;
        }
        if (std::memchr (bytes->data(), 0, bytes->size()) != nullptr
            || ! juce::CharPointer_UTF8::isValidString (bytes->data(), static_cast<int> (bytes->size())))
        {
            problem = "The list " + file.getFullPathName() + " is not UTF-8 text and was left as it is.";
            return std::nullopt;
        }
        return juce::String::fromUTF8 (bytes->data(), static_cast<int> (bytes->size()));
    }

    // The hashes of the list, read from its bytes line by line (a line of other text, even one
    // that is not UTF-8, takes nothing from the others). A list grown past the cap, which no
    // Allow extends any more, still grants what its first 4 MB hold: the line the cap cuts is
    // left out, since its start may look like a whole hash.
    std::set<std::string> pdStoredTrust (const juce::File& file)
    {
        std::set<std::string> hashes;
        bool cut = false;
        auto bytes = Serialization::readRegularFileHead (file, pdTrustFileLimit, cut);
        if (! bytes)
            return hashes;
        if (cut)
        {
            const auto lastLineEnd = bytes->rfind ('\n');
            bytes->resize (lastLineEnd == std::string::npos ? 0 : lastLineEnd + 1);
        }
        std::size_t start = 0;
        while (start < bytes->size())
        {
            const auto end = std::min (bytes->find ('\n', start), bytes->size());
            if (auto hash = storedPdHash (std::string_view (*bytes).substr (start, end - start)))
                hashes.insert (std::move (*hash));
            start = end + 1;
        }
        return hashes;
    }

    // An exclusive advisory lock on a file beside the list, held while one Allow reads, extends
    // and writes it: several hosts or plug-in processes allowing at once would otherwise each
    // write the list they read and lose the others' lines. Closing the file lets the lock go.
    class PdTrustFileLock
    {
    public:
        explicit PdTrustFileLock (const juce::File& list)
        {
            const auto path = list.getSiblingFile (list.getFileName() + ".lock").getFullPathName();
            descriptor = ::open (path.toRawUTF8(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
            if (descriptor < 0)
            {
                problem = "The list's lock file could not be made: " + juce::String (std::strerror (errno)) + ".";
                return;
            }
            while (::flock (descriptor, LOCK_EX) != 0)
            {
                if (errno != EINTR)
                {
                    problem = "The list could not be locked: " + juce::String (std::strerror (errno)) + ".";
                    ::close (descriptor);
                    descriptor = -1;
                    return;
                }
            }
        }

        ~PdTrustFileLock()
        {
            if (descriptor >= 0)
                ::close (descriptor);
        }

        PdTrustFileLock (const PdTrustFileLock&) = delete;
        PdTrustFileLock& operator= (const PdTrustFileLock&) = delete;

        [[nodiscard]] bool isHeld() const noexcept { return descriptor >= 0; }
        [[nodiscard]] const juce::String& whyNot() const noexcept { return problem; }

    private:
        int descriptor = -1;
        juce::String problem;
    };

    // Adds the hash to the stored list under the lock: every line already there, ours or not
    // (comments, hashes written by hand), stays as it was, and the new line goes at the end.
    juce::Result storePdTrust (const juce::File& file, const std::string& hash)
    {
        // Another process allowing at the same moment may make the same folders first: its mkdir
        // wins and ours fails with the folder there, so a failure counts only while it is missing.
        const auto folder = file.getParentDirectory();
        auto made = folder.createDirectory();
        for (int attempt = 0; made.failed() && attempt < 3; ++attempt)
            made = folder.isDirectory() ? juce::Result::ok() : folder.createDirectory();
        if (made.failed())
            return made;

        const PdTrustFileLock lock (file);
        if (! lock.isHeld())
            return juce::Result::fail (lock.whyNot());

        juce::String problem;
        auto text = pdTrustFileText (file, problem);
        if (! text)
            return juce::Result::fail (problem);

        juce::StringArray lines;
        lines.addLines (*text);
        for (const auto& line : lines)
            if (storedPdHash (line.toRawUTF8()) == hash)
                return juce::Result::ok();   // another process allowed it meanwhile

        if (text->isNotEmpty() && ! text->endsWithChar ('\n'))
            *text << "\n";
        *text << juce::String (hash) << "\n";

        if (static_cast<std::size_t> (text->getNumBytesAsUTF8()) > pdTrustFileLimit)
            return juce::Result::fail ("The list " + file.getFullPathName() + " has reached its limit of 4 MB.");
        return Serialization::replaceTextFileDurably (file, *text, nullptr);
    }
} // namespace

std::string pdPatchHash (const std::string& patchText)
{
    PdSha256 hash;
    hash.update (reinterpret_cast<const unsigned char*> (patchText.data()), patchText.size());
    return hash.hex();
}

juce::File pdTrustFileLocation()
{
    return juce::File::getSpecialLocation (juce::File::userApplicationDataDirectory)
        .getChildFile ("Quorvane Audio")
        .getChildFile ("Nimbrel")
        .getChildFile ("trusted-pd-patches.txt");
}

bool isPdPatchTrusted (const std::string& patchText)
{
    if (patchText == defaultPdPatchText())
        return true;
    const auto hash = pdPatchHash (patchText);
    const std::lock_guard lock (pdTrustLock);
    return pdSessionTrust().contains (hash) || pdStoredTrust (pdTrustFileLocation()).contains (hash);
}

juce::Result trustPdPatch (const std::string& patchText)
{
    if (patchText == defaultPdPatchText())
        return juce::Result::ok();
    const auto hash = pdPatchHash (patchText);
    const std::lock_guard lock (pdTrustLock);
    const auto stored = storePdTrust (pdTrustFileLocation(), hash);
    if (stored.failed())
        pdSessionTrust().insert (hash);   // trusted until the host ends, at least
    return stored;
}

} // namespace Quorvane::Nimbrel::Processors
