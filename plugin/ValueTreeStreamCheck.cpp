/*
 * Walks a serialized value tree without building it and gives the number of bytes it takes, or
 * nothing when the structure does not hold. A tree is a type name, a count of named values and a
 * count of child trees, read in that order by recursion. One read position runs through all the
 * steps, and each checks the bytes left before it moves on. Bytes after the tree are not refused
 * here; the result lets the caller compare it with the block's size.
 */
#include "plugin/ValueTreeStreamCheck.h"

namespace Quorvane::Nimbrel::Plugin
{

namespace
{
    // The kinds a value is stored as, by the byte that follows its size.
    enum ValueMarker : std::uint8_t
    {
        markerInt = 1,
        markerBoolTrue = 2,
        markerBoolFalse = 3,
        markerDouble = 4,
        markerString = 5,
        markerInt64 = 6,
        markerArray = 7,
        markerBinary = 8,
        markerUndefined = 9
    };

    // Text must be well-formed UTF-8 without zero bytes: the framework's string iteration trusts
    // a sequence's first byte for its length and runs past the end of a cut one.
    bool isWellFormedText (const std::uint8_t* text, std::size_t length) noexcept
    {
        for (std::size_t i = 0; i < length;)
        {
            const auto lead = text[i];
            std::size_t extra = 0;
            std::uint32_t codePoint = 0;

            if (lead == 0)
                return false;
            if (lead < 0x80)
                extra = 0, codePoint = lead;
            else if (lead >= 0xc2 && lead < 0xe0)
                extra = 1, codePoint = lead & 0x1fu;
            else if (lead >= 0xe0 && lead < 0xf0)
                extra = 2, codePoint = lead & 0x0fu;
            else if (lead >= 0xf0 && lead < 0xf5)
                extra = 3, codePoint = lead & 0x07u;
            else
                return false;

            // `i` is below `length`, so the subtraction cannot wrap. A lead byte 0xe2 at the very
            // end needs two more bytes and has none, so it is refused before the loop reads past
            // the text.
            if (length - i - 1 < extra)
                return false;
            for (std::size_t k = 1; k <= extra; ++k)
            {
                const auto next = text[i + k];
                if ((next & 0xc0) != 0x80)
                    return false;
                // Each following byte adds six bits: c3 a9 starts with 3, and (3 << 6) | 0x29
                // gives 0xe9.
                codePoint = (codePoint << 6) | (next & 0x3fu);
            }

            // The lead byte 0xf4 is allowed above but can still go past the last code point: f4 90
            // 80 80 gives 0x110000.
            if (codePoint > 0x10ffff)
                return false;
            i += extra + 1;
        }
        return true;
    }

    class StreamWalker
    {
    public:
        StreamWalker (const std::uint8_t* bytes, std::size_t size) noexcept : data (bytes), end (size) {}

        [[nodiscard]] bool tree (int depth) noexcept
        {
            // The root is at depth 0 and each child one deeper. The limit bounds the recursion, so
            // deeply nested input cannot use up the stack.
            if (depth > maximumValueTreeDepth || ! nonEmptyString())
                return false;

            const auto properties = count();
            if (! properties)
                return false;
            for (std::int64_t i = 0; i < *properties; ++i)
                if (! nonEmptyString() || ! value (depth))
                    return false;

            const auto children = count();
            if (! children)
                return false;
            for (std::int64_t i = 0; i < *children; ++i)
                if (! tree (depth + 1))
                    return false;
            return true;
        }

        [[nodiscard]] std::size_t position() const noexcept { return pos; }

    private:
        // Relies on `pos` never passing `end`; an advance without a check first would make this
        // wrap to a huge number and defeat the other bounds tests.
        [[nodiscard]] std::size_t remaining() const noexcept { return end - pos; }

        // A zero-terminated text with at least one character before the terminator.
        [[nodiscard]] bool nonEmptyString() noexcept
        {
            const auto start = pos;
            while (pos < end && data[pos] != 0)
                ++pos;
            // Reaching the end means the terminator is missing. It is tested before the step over
            // the terminator below, which would otherwise leave the data.
            if (pos == end || pos == start || ! isWellFormedText (data + start, pos - start))
                return false;
            ++pos;
            return true;
        }

        // A text value: its characters and one terminating zero, as the writer stores them.
        [[nodiscard]] bool textValue (std::size_t contentSize) noexcept
        {
            // Zero is tested first because `contentSize - 1` would wrap. An empty text has size 1,
            // its terminator alone, and a zero further inside is refused by the text check.
            if (contentSize == 0 || remaining() < contentSize || data[pos + contentSize - 1] != 0
                || ! isWellFormedText (data + pos, contentSize - 1))
                return false;
            pos += contentSize;
            return true;
        }

        // The stream's compressed integer: a byte holding the length (at most 4) and the sign,
        // then the magnitude in little-endian order.
        [[nodiscard]] std::optional<std::int64_t> compressedInt() noexcept
        {
            if (remaining() < 1)
                return std::nullopt;
            const auto sizeByte = data[pos++];
            const auto length = static_cast<std::size_t> (sizeByte & 0x7f);
            if (length > 4 || remaining() < length)
                return std::nullopt;

            std::uint32_t magnitude = 0;
            // The bytes 02 2c 01 give 0x012c, which is 300; with 82 as the first byte the result
            // is -300.
            for (std::size_t i = 0; i < length; ++i)
                magnitude |= static_cast<std::uint32_t> (data[pos++]) << (8 * i);

            // The magnitude passes through a signed 32-bit value, so 04 ff ff ff ff reads as -1.
            // Widening before the sign is applied keeps the negation of -2147483648 from
            // overflowing.
            const auto number = static_cast<std::int64_t> (static_cast<std::int32_t> (magnitude));
            return (sizeByte & 0x80) != 0 ? -number : number;
        }

        // A count of items that follow; every item takes at least one byte.
        [[nodiscard]] std::optional<std::int64_t> count() noexcept
        {
            const auto number = compressedInt();
            // Also bounds the callers' loops: a count of 1000 with 10 bytes left is refused before
            // the first item is read.
            if (! number || *number < 0 || static_cast<std::uint64_t> (*number) > remaining())
                return std::nullopt;
            return number;
        }

        [[nodiscard]] bool skip (std::size_t bytes) noexcept
        {
            if (remaining() < bytes)
                return false;
            pos += bytes;
            return true;
        }

        // A stored value: its size (the marker byte included), the marker and the content, which
        // must take exactly the stored size.
        [[nodiscard]] bool value (int depth) noexcept
        {
            const auto size = compressedInt();
            // The size must fit in what is left, so once it is known not to be zero the marker
            // byte can be read without another check.
            if (! size || *size < 0 || static_cast<std::uint64_t> (*size) > remaining())
                return false;
            if (*size == 0)
                return true;   // no value

            const auto contentStart = pos + 1;
            const auto contentSize = static_cast<std::size_t> (*size) - 1;

            switch (data[pos++])
            {
                case markerInt: return contentSize == 4 && skip (4);
                case markerInt64:
                case markerDouble: return contentSize == 8 && skip (8);
                // The marker itself is the whole value for these kinds, so content after it is an
                // error.
                case markerBoolTrue:
                case markerBoolFalse:
                case markerUndefined: return contentSize == 0;
                case markerString: return textValue (contentSize);
                case markerBinary: return skip (contentSize);
                case markerArray:
                {
                    // Arrays carry on from the depth of the tree that holds them, so nesting of
                    // both kinds counts towards the same limit.
                    if (depth > maximumValueTreeDepth)
                        return false;
                    const auto items = count();
                    if (! items)
                        return false;
                    for (std::int64_t i = 0; i < *items; ++i)
                        if (! value (depth + 1))
                            return false;
                    // The items are checked against the end of the data, not of this array, so an
                    // overrun or leftover bytes show up only here. Content 01 02 00 00 is a count
                    // of two and two empty values: four bytes, which needs a stored size of 5 with
                    // the marker.
                    return pos - contentStart == contentSize;
                }
                default: return false;
            }
        }

        const std::uint8_t* data;
        std::size_t end;
        std::size_t pos = 0;
    };
} // namespace

std::optional<std::size_t> measureValueTreeStream (const void* data, std::size_t sizeInBytes) noexcept
{
    if (data == nullptr || sizeInBytes == 0)
        return std::nullopt;

    StreamWalker walker (static_cast<const std::uint8_t*> (data), sizeInBytes);
    if (! walker.tree (0))
        return std::nullopt;
    // The walk began at 0, so the position after the root tree is its length in bytes.
    return walker.position();
}

} // namespace Quorvane::Nimbrel::Plugin
