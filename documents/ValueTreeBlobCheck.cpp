#include "documents/ValueTreeBlobCheck.h"

#include "processors/files/GuardedJson.h"

#include <string_view>
#include <unordered_set>

#include <cstdint>
#include <cstring>

namespace Quorvane::Nimbrel::Serialization
{

namespace
{
    // The markers the framework writes in front of a property value.
    enum class ValueMarker : std::uint8_t
    {
        int32 = 1,
        boolTrue = 2,
        boolFalse = 3,
        float64 = 4,
        text = 5,
        int64 = 6,
        array = 7,
        binary = 8
    };

    // Text must be well-formed UTF-8 without zero bytes: the framework's string iteration trusts
    // a character's first byte for its length and runs past the end of a cut one.
    bool isWellFormedText (const std::uint8_t* text, std::size_t length) noexcept
    {
        for (std::size_t i = 0; i < length;)
        {
            const auto lead = text[i];
            std::size_t extra = 0;
            std::uint32_t codePoint = lead;

            if (lead == 0)
                return false;
            if (lead >= 0x80)
            {
                if (lead >= 0xc2 && lead < 0xe0)
                    extra = 1, codePoint = lead & 0x1fu;
                else if (lead >= 0xe0 && lead < 0xf0)
                    extra = 2, codePoint = lead & 0x0fu;
                else if (lead >= 0xf0 && lead < 0xf5)
                    extra = 3, codePoint = lead & 0x07u;
                else
                    return false;
            }

            if (length - i - 1 < extra)
                return false;
            for (std::size_t k = 1; k <= extra; ++k)
            {
                const auto next = text[i + k];
                if ((next & 0xc0) != 0x80)
                    return false;
                codePoint = (codePoint << 6) | (next & 0x3fu);
            }

            if (codePoint > 0x10ffff)
                return false;
            i += extra + 1;
        }
        return true;
    }

    // Walks the bytes the way the framework's reader consumes them, refusing anything it would
    // misread. Smallest encodings: a value is one byte (an empty value), a tree four (a one-letter
    // type, its terminator and two zero counts).
    class BlobWalker
    {
    public:
        BlobWalker (const void* data, std::size_t size, int depthLimit) noexcept
            : bytes (static_cast<const std::uint8_t*> (data)), end (size), maximumDepth (depthLimit)
        {
        }

        bool isOneCompleteTree() noexcept
        {
            try
            {
                return bytes != nullptr && readTree (0) && position == end;
            }
            catch (...)   // no memory for the name set: refuse rather than end the process
            {
                return false;
            }
        }

    private:
        static constexpr std::size_t smallestValueBytes = 1;
        static constexpr std::size_t smallestTreeBytes = 4;

        [[nodiscard]] std::size_t remaining() const noexcept { return end - position; }

        bool skip (std::size_t count) noexcept
        {
            if (count > remaining())
                return false;
            position += count;
            return true;
        }

        bool readByte (std::uint8_t& value) noexcept
        {
            if (remaining() == 0)
                return false;
            value = bytes[position++];
            return true;
        }

        // A type or property name: pooled by the framework, so counted against the budgets.
        bool readName (bool& empty)
        {
            const auto start = position;

            if (! readString (empty))
                return false;

            names.insert (std::string_view (reinterpret_cast<const char*> (bytes + start), position - start - 1));
            return names.size() <= maximumDocumentDistinctNames;
        }

        // A terminated string; `empty` tells whether it had no characters.
        bool readString (bool& empty) noexcept
        {
            const auto* start = bytes + position;
            const auto* terminator = static_cast<const std::uint8_t*> (std::memchr (start, 0, remaining()));
            if (terminator == nullptr)
                return false;

            const auto length = static_cast<std::size_t> (terminator - start);
            if (! isWellFormedText (start, length))
                return false;

            empty = length == 0;
            position += length + 1;
            return true;
        }

        // A text value as the writer stores it: its characters and one terminating zero.
        bool readTextValue (std::size_t contentLength) noexcept
        {
            const auto* start = bytes + position;
            if (contentLength == 0 || contentLength > remaining() || start[contentLength - 1] != 0
                || ! isWellFormedText (start, contentLength - 1))
                return false;

            position += contentLength;
            return true;
        }

        bool readCompressedInt (std::int64_t& value) noexcept
        {
            std::uint8_t sizeByte = 0;
            if (! readByte (sizeByte))
                return false;

            const int length = sizeByte & 0x7f;
            if (length > 4 || static_cast<std::size_t> (length) > remaining())
                return false;

            std::uint32_t magnitude = 0;
            for (int i = 0; i < length; ++i)
                magnitude |= static_cast<std::uint32_t> (bytes[position++]) << (8 * i);

            // The framework reads the magnitude as a signed 32-bit number.
            const auto asInt = static_cast<std::int64_t> (static_cast<std::int32_t> (magnitude));
            value = (sizeByte & 0x80) != 0 ? -asInt : asInt;
            return true;
        }

        // A count of items that each take at least `smallestItemBytes`.
        bool readCount (std::int64_t& count, std::size_t smallestItemBytes) noexcept
        {
            return readCompressedInt (count) && count >= 0
                   && static_cast<std::uint64_t> (count) <= remaining() / smallestItemBytes;
        }

        bool readValue (int depth)
        {
            std::int64_t length = 0;
            if (! readCompressedInt (length) || length < 0)
                return false;
            if (length == 0)
                return true;
            if (depth > maximumDepth || static_cast<std::uint64_t> (length) > remaining())
                return false;

            std::uint8_t marker = 0;
            if (! readByte (marker))
                return false;

            switch (static_cast<ValueMarker> (marker))
            {
                case ValueMarker::int32:     return skip (4);
                case ValueMarker::int64:     return skip (8);
                case ValueMarker::float64:   return skip (8);
                case ValueMarker::boolTrue:
                case ValueMarker::boolFalse: return true;
                case ValueMarker::array:     return readArray (depth);
                case ValueMarker::text:      return readTextValue (static_cast<std::size_t> (length - 1));
                case ValueMarker::binary:
                default:                     return skip (static_cast<std::size_t> (length - 1));
            }
        }

        bool readArray (int depth)
        {
            std::int64_t count = 0;
            if (! readCount (count, smallestValueBytes))
                return false;

            for (std::int64_t i = 0; i < count; ++i)
                if (! readValue (depth + 1))
                    return false;

            return true;
        }

        bool readTree (int depth)
        {
            if (depth > maximumDepth)
                return false;

            // An empty type ends the framework's reading early, leaving the rest unread.
            bool empty = true;
            if (! readName (empty) || empty)
                return false;

            std::int64_t propertyCount = 0;
            if (! readCount (propertyCount, 2 + smallestValueBytes))
                return false;

            nameListWork += static_cast<std::uint64_t> (propertyCount) * static_cast<std::uint64_t> (propertyCount);
            if (nameListWork > maximumDocumentNameListWork)
                return false;

            for (std::int64_t i = 0; i < propertyCount; ++i)
                if (! readName (empty) || empty || ! readValue (depth + 1))
                    return false;

            std::int64_t childCount = 0;
            if (! readCount (childCount, smallestTreeBytes))
                return false;

            for (std::int64_t i = 0; i < childCount; ++i)
                if (! readTree (depth + 1))
                    return false;

            return true;
        }

        const std::uint8_t* bytes;
        std::size_t end;
        std::size_t position = 0;
        int maximumDepth;
        std::unordered_set<std::string_view> names;
        std::uint64_t nameListWork = 0;
    };
} // namespace

bool isCompleteValueTreeBlob (const void* data, std::size_t sizeInBytes, int maximumDepth) noexcept
{
    return BlobWalker (data, sizeInBytes, maximumDepth).isOneCompleteTree();
}

} // namespace Quorvane::Nimbrel::Serialization
