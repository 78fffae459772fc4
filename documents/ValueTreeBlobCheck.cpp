#include "documents/ValueTreeBlobCheck.h"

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
            return bytes != nullptr && readTree (0) && position == end;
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

        // A terminated string; `empty` tells whether it had no characters.
        bool readString (bool& empty) noexcept
        {
            const auto* start = bytes + position;
            const auto* terminator = static_cast<const std::uint8_t*> (std::memchr (start, 0, remaining()));
            if (terminator == nullptr)
                return false;

            empty = terminator == start;
            position += static_cast<std::size_t> (terminator - start) + 1;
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

        bool readValue (int depth) noexcept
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
                case ValueMarker::text:
                case ValueMarker::binary:
                default:                     return skip (static_cast<std::size_t> (length - 1));
            }
        }

        bool readArray (int depth) noexcept
        {
            std::int64_t count = 0;
            if (! readCount (count, smallestValueBytes))
                return false;

            for (std::int64_t i = 0; i < count; ++i)
                if (! readValue (depth + 1))
                    return false;

            return true;
        }

        bool readTree (int depth) noexcept
        {
            if (depth > maximumDepth)
                return false;

            // An empty type ends the framework's reading early, leaving the rest unread.
            bool empty = true;
            if (! readString (empty) || empty)
                return false;

            std::int64_t propertyCount = 0;
            if (! readCount (propertyCount, 2 + smallestValueBytes))
                return false;

            for (std::int64_t i = 0; i < propertyCount; ++i)
                if (! readString (empty) || empty || ! readValue (depth + 1))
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
    };
} // namespace

bool isCompleteValueTreeBlob (const void* data, std::size_t sizeInBytes, int maximumDepth) noexcept
{
    return BlobWalker (data, sizeInBytes, maximumDepth).isOneCompleteTree();
}

} // namespace Quorvane::Nimbrel::Serialization
