#include "processors/files/GuardedJson.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unordered_set>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace Quorvane::Nimbrel::Serialization
{

namespace
{
    bool isDigit (char c) noexcept
    {
        return c >= '0' && c <= '9';
    }

    bool isJsonWhiteSpace (char c) noexcept
    {
        return c == ' ' || c == '\t' || c == '\n' || c == '\r';
    }

    // The end of the number token starting at `start`: digits, an optional fraction, an optional
    // exponent.
    std::size_t numberTokenEnd (std::string_view text, std::size_t start)
    {
        auto skipDigits = [&text] (std::size_t i)
        {
            while (i < text.size() && isDigit (text[i]))
                ++i;
            return i;
        };

        auto end = skipDigits (start);

        if (end < text.size() && text[end] == '.')
            end = skipDigits (end + 1);

        if (end < text.size() && (text[end] == 'e' || text[end] == 'E'))
        {
            auto exponent = end + 1;
            if (exponent < text.size() && (text[exponent] == '+' || text[exponent] == '-'))
                ++exponent;
            end = skipDigits (exponent);
        }

        return end;
    }

    // A number token as the parser can take it: unchanged when its integer part fits in 64 bits
    // and its exponent has at most four digits, else the nearest double in exponent form.
    void appendSafeNumberToken (std::string& output, std::string_view token)
    {
        const auto integerDigits = static_cast<std::size_t> (std::find_if_not (token.begin(), token.end(), isDigit) - token.begin());
        const auto exponentMark = token.find_first_of ("eE");
        const auto exponentDigits = exponentMark == std::string_view::npos
                                      ? 0u
                                      : token.size() - token.find_first_not_of ("+-", exponentMark + 1);   // "1e": wraps, rewritten

        if (integerDigits <= 18 && exponentDigits <= 4)
        {
            output.append (token);
            return;
        }

        const auto value = std::strtod (std::string (token).c_str(), nullptr);

        if (! std::isfinite (value))
        {
            output += "1e9999";
            return;
        }

        char buffer[40];
        std::snprintf (buffer, sizeof (buffer), "%.17e", value);
        output += buffer;
    }

    bool isZeroCharacterEscape (std::string_view escape) noexcept
    {
        return escape == "u0000";
    }

    // Counts what the framework's parser would spend on object keys: the distinct keys (as
    // written, so a key spelt two ways counts twice) and, per object, its key count squared.
    class KeyBudget
    {
    public:
        void openContainer() { keysPerContainer.push_back (0); }

        void closeContainer()
        {
            if (keysPerContainer.empty())
                return;

            const auto keys = keysPerContainer.back();
            keysPerContainer.pop_back();
            work += keys * keys;
        }

        // `key` is the last string before a ":", quotes included.
        void addKey (std::string_view key)
        {
            if (! keysPerContainer.empty())
                ++keysPerContainer.back();

            distinct.insert (key);
        }

        // A text cut off inside objects: the parser has done their work before it fails.
        void closeAll()
        {
            while (! keysPerContainer.empty())
                closeContainer();
        }

        [[nodiscard]] bool isExceeded() const noexcept
        {
            return distinct.size() > maximumDocumentDistinctNames || work > maximumDocumentNameListWork;
        }

    private:
        std::vector<std::uint64_t> keysPerContainer;
        std::unordered_set<std::string_view> distinct;
        std::uint64_t work = 0;
    };

    // The text with every number the parser would overflow on rewritten (strings are left
    // alone), or the problem that refuses it.
    GuardedJsonProblem prepareJsonText (std::string_view input, std::string& output)
    {
        output.reserve (input.size());

        int depth = 0;
        bool inString = false, escaped = false;
        std::size_t stringStart = 0;
        std::string_view lastString;
        KeyBudget keys;

        for (std::size_t i = 0; i < input.size(); ++i)
        {
            const auto c = input[i];

            if (inString)
            {
                if (! escaped && c == '\\' && isZeroCharacterEscape (input.substr (i + 1, 5)))
                {
                    i += 5;
                    continue;
                }

                output += c;
                if (escaped)
                    escaped = false;
                else if (c == '\\')
                    escaped = true;
                else if (c == '"')
                {
                    inString = false;
                    lastString = input.substr (stringStart, i + 1 - stringStart);
                }
                continue;
            }

            if (isDigit (c))
            {
                const auto end = numberTokenEnd (input, i);
                appendSafeNumberToken (output, input.substr (i, end - i));
                i = end - 1;
                continue;
            }

            output += c;

            if (c == '"')
            {
                inString = true;
                stringStart = i;
            }
            else if (c == ':')
            {
                keys.addKey (lastString);

                if (keys.isExceeded())
                    return GuardedJsonProblem::tooManyKeys;
            }
            else if (c == '[' || c == '{')
            {
                if (++depth > maximumJsonNesting)
                    return GuardedJsonProblem::tooDeep;

                keys.openContainer();
            }
            else if (c == ']' || c == '}')
            {
                --depth;
                keys.closeContainer();

                if (keys.isExceeded())
                    return GuardedJsonProblem::tooManyKeys;
            }
        }

        keys.closeAll();
        return keys.isExceeded() ? GuardedJsonProblem::tooManyKeys : GuardedJsonProblem::none;
    }

    GuardedJson refused (GuardedJsonProblem problem)
    {
        return { {}, problem };
    }
} // namespace

//==============================================================================
GuardedJson parseGuardedJson (std::string_view utf8, std::size_t maximumBytes)
{
    // Files from other editors may start with a byte-order mark, which the parser would not skip.
    if (utf8.starts_with ("\xef\xbb\xbf"))
        utf8.remove_prefix (3);

    if (utf8.size() > maximumBytes || utf8.size() > static_cast<std::size_t> (INT_MAX))
        return refused (GuardedJsonProblem::tooLarge);

    // The framework's text routines read past the end of malformed UTF-8: check the raw bytes
    // before anything walks the characters. A zero byte would end the text early: refuse it too.
    if (std::memchr (utf8.data(), 0, utf8.size()) != nullptr
        || ! juce::CharPointer_UTF8::isValidString (utf8.data(), static_cast<int> (utf8.size())))
        return refused (GuardedJsonProblem::notUtf8);

    if (std::all_of (utf8.begin(), utf8.end(), isJsonWhiteSpace))
        return refused (GuardedJsonProblem::empty);

    std::string prepared;
    if (const auto problem = prepareJsonText (utf8, prepared); problem != GuardedJsonProblem::none)
        return refused (problem);

    GuardedJson result;

    try
    {
        const auto text = juce::String::fromUTF8 (prepared.data(), static_cast<int> (prepared.size()));

        if (juce::JSON::parse (text, result.value).failed())
            return refused (GuardedJsonProblem::notJson);
    }
    catch (const std::bad_alloc&)
    {
        return refused (GuardedJsonProblem::tooLarge);
    }

    return result;
}

GuardedJson parseGuardedJson (const juce::String& text, std::size_t maximumBytes)
{
    const auto* raw = text.toRawUTF8();
    return parseGuardedJson (std::string_view (raw, std::strlen (raw)), maximumBytes);
}

juce::String describeGuardedJsonProblem (GuardedJsonProblem problem)
{
    switch (problem)
    {
        case GuardedJsonProblem::empty:    return "The file is empty.";
        case GuardedJsonProblem::tooLarge: return "The file is too large to be read.";
        case GuardedJsonProblem::notUtf8:  return "The file is not UTF-8 text.";
        case GuardedJsonProblem::tooDeep:  return "The file is nested too deeply to be read.";
        case GuardedJsonProblem::tooManyKeys: return "The file holds more named entries than a patch can.";
        case GuardedJsonProblem::notJson:  return "The file is not valid JSON.";
        case GuardedJsonProblem::none:     break;
    }

    return {};
}

std::size_t wellFormedUtf8Length (std::string_view text) noexcept
{
    const auto byte = [&text] (std::size_t i) { return static_cast<unsigned char> (text[i]); };
    const auto lead = byte (0);

    if (lead < 0x80)
        return 1;

    std::size_t length = 0;
    unsigned char low = 0x80, high = 0xbf;   // the allowed range of the second byte
    if (lead >= 0xc2 && lead <= 0xdf) length = 2;
    else if (lead == 0xe0) { length = 3; low = 0xa0; }
    else if (lead == 0xed) { length = 3; high = 0x9f; }
    else if (lead >= 0xe1 && lead <= 0xef) length = 3;
    else if (lead == 0xf0) { length = 4; low = 0x90; }
    else if (lead == 0xf4) { length = 4; high = 0x8f; }
    else if (lead >= 0xf1 && lead <= 0xf3) length = 4;
    else return 0;

    if (text.size() < length || byte (1) < low || byte (1) > high)
        return 0;
    for (std::size_t i = 2; i < length; ++i)
        if ((byte (i) & 0xc0) != 0x80)
            return 0;
    return length;
}

namespace
{
    // The first `maximumBytes` of a regular file, with whether more followed; nothing for anything
    // but a readable regular file, or for a larger one unless `headOfLarger`.
    std::optional<std::string> readRegularFileBytes (const juce::File& file, std::size_t maximumBytes,
                                                     bool headOfLarger, bool& cut)
    {
        cut = false;
        // Non-blocking open: a FIFO swapped in for the file must not stall the thread.
        const int descriptor = ::open (file.getFullPathName().toRawUTF8(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);

        if (descriptor < 0)
            return std::nullopt;

        std::optional<std::string> content;
        struct stat info {};

        if (::fstat (descriptor, &info) == 0 && S_ISREG (info.st_mode) && info.st_size >= 0
            && (headOfLarger || static_cast<std::uint64_t> (info.st_size) <= maximumBytes))
        {
            cut = static_cast<std::uint64_t> (info.st_size) > maximumBytes;
            std::string bytes (std::min (static_cast<std::size_t> (info.st_size), maximumBytes), '\0');
            std::size_t filled = 0;

            while (filled < bytes.size())
            {
                const auto got = ::read (descriptor, bytes.data() + filled, bytes.size() - filled);

                if (got <= 0)
                    break;   // the file shrank while being read: keep what is there

                filled += static_cast<std::size_t> (got);
            }

            bytes.resize (filled);
            content = std::move (bytes);
        }

        ::close (descriptor);
        return content;
    }
} // namespace

std::optional<std::string> readRegularFileCapped (const juce::File& file, std::size_t maximumBytes)
{
    bool cut = false;
    return readRegularFileBytes (file, maximumBytes, false, cut);
}

std::optional<std::string> readRegularFileHead (const juce::File& file, std::size_t maximumBytes, bool& cut)
{
    return readRegularFileBytes (file, maximumBytes, true, cut);
}

juce::String documentTextFromBytes (std::string_view bytes)
{
    static constexpr std::string_view replacement = "\xef\xbf\xbd";
    std::string cleaned;
    cleaned.reserve (bytes.size());

    for (std::size_t i = 0; i < bytes.size();)
    {
        if (bytes[i] == '\0')
        {
            ++i;
            continue;
        }
        const auto length = wellFormedUtf8Length (bytes.substr (i));
        if (length == 0)
        {
            cleaned += replacement;
            ++i;
            continue;
        }
        cleaned.append (bytes.substr (i, length));
        i += length;
    }

    return juce::String::fromUTF8 (cleaned.data(), static_cast<int> (cleaned.size()));
}

juce::String describeUnreadableFile (const juce::File& file, std::size_t maximumBytes)
{
    struct stat info {};

    if (::stat (file.getFullPathName().toRawUTF8(), &info) != 0)
        return "The file does not exist or cannot be reached.";
    if (! S_ISREG (info.st_mode))
        return "It is not a regular file (a folder, pipe or device cannot hold a patch).";
    if (info.st_size < 0 || static_cast<std::uint64_t> (info.st_size) > maximumBytes)
        return "The file is too large to be a patch.";
    return "The file could not be read.";
}

} // namespace Quorvane::Nimbrel::Serialization
