#include "processors/pd/PdPatchTrust.h"

#include "processors/files/DurableFileWrite.h"
#include "processors/files/FilePathBytes.h"
#include "processors/files/GuardedJson.h"
#include "processors/files/Sha256.h"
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
            problem = "The list " + Serialization::displayedPath (file) + " could not be read whole and was left as it is. "
                    + (file.getSize() > static_cast<juce::int64> (pdTrustFileLimit) ? juce::String ("It is larger than 4 MB.")
                                                                                     : Serialization::describeUnreadableFile (file, pdTrustFileLimit));
            return std::nullopt;
        }
        if (std::memchr (bytes->data(), 0, bytes->size()) != nullptr
            || ! juce::CharPointer_UTF8::isValidString (bytes->data(), static_cast<int> (bytes->size())))
        {
            problem = "The list " + Serialization::displayedPath (file) + " is not UTF-8 text and was left as it is.";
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
            const auto path = Serialization::pathBytesOf (list) + ".lock";
            descriptor = ::open (path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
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
        // Another process allowing at the same moment may make the same folders first; that is
        // no failure. A folder above whose name is not UTF-8 is made through too.
        if (const auto made = Serialization::createFolderFor (file); made.failed())
            return juce::Result::fail ("The folder " + Serialization::displayedPath (Serialization::parentPathBytesOf (Serialization::pathBytesOf (file)))
                                       + " could not be made: " + made.getErrorMessage() + ".");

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
            return juce::Result::fail ("The list " + Serialization::displayedPath (file) + " has reached its limit of 4 MB.");
        return Serialization::replaceTextFileDurably (file, *text, nullptr);
    }
} // namespace

std::string pdPatchHash (const std::string& patchText)
{
    Sha256 hash;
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
