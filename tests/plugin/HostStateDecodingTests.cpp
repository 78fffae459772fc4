// Decoding the host's state block: only one complete, well-formed tree of ours is accepted, and a
// damaged block is refused before the framework's reader can trust its counts.

#include "plugin/SessionRestore.h"
#include "plugin/ValueTreeStreamCheck.h"

#include <gtest/gtest.h>

#include <chrono>
#include <vector>

namespace
{

namespace plugin = Quorvane::Nimbrel::Plugin;

// Turns trees into the framework's binary stream and checks the two steps that guard a restore.
// measureValueTreeStream walks the bytes and gives the length of one complete tree, or nothing if
// the stream is damaged or nested too deeply. decodeHostState gives the tree itself, or an invalid
// one when it refuses. Many tests call both on the same bytes, which shows whether a refusal comes
// from the stream's form or from the tree's type.
juce::MemoryBlock bytesOf (const juce::ValueTree& tree)
{
    juce::MemoryOutputStream stream;
    tree.writeToStream (stream);
    return stream.getMemoryBlock();
}

// Our root with a value of every stored kind and two levels of children.
juce::ValueTree richState()
{
    // This root type marks a tree as ours; a well-formed tree of another type is refused.
    juce::ValueTree state ("parameters-1.0.0");
    state.setProperty ("version", 1, nullptr);
    juce::ValueTree ui ("ui");
    ui.setProperty ("preferences-editor-width", 900, nullptr);
    ui.setProperty ("show-badges", false, nullptr);
    // Needs 41 bits, so it is stored as a 64-bit value and not as a plain int.
    ui.setProperty ("big", static_cast<juce::int64> (1) << 40, nullptr);
    ui.setProperty ("ratio", 0.25, nullptr);
    ui.setProperty ("title", juce::String::fromUTF8 ("Caf\xc3\xa9 \xe2\x80\x93 night"), nullptr);
    // The length is given explicitly because the data starts with a zero byte.
    ui.setProperty ("blob", juce::var (juce::MemoryBlock ("\0\1\2\3", 4)), nullptr);
    // The inner array makes the check follow values inside values.
    ui.setProperty ("list", juce::Array<juce::var> { 1, "two", juce::Array<juce::var> { 3.0, true } }, nullptr);
    state.appendChild (ui, nullptr);
    juce::ValueTree graph ("graph");
    juce::ValueTree nodes ("nodes");
    nodes.appendChild (juce::ValueTree ("GainProcessor").setProperty ("name", "Gain", nullptr), nullptr);
    graph.appendChild (nodes, nullptr);
    graph.appendChild (juce::ValueTree ("edges"), nullptr);
    state.appendChild (graph, nullptr);
    return state;
}

TEST (HostStateDecoding, AcceptsAWholeTreeOfOursAndIgnoresBytesAfterIt)
{
    const auto state = richState();
    auto block = bytesOf (state);
    EXPECT_EQ (plugin::measureValueTreeStream (block.getData(), block.getSize()), block.getSize());

    const auto decoded = plugin::decodeHostState (block.getData(), static_cast<int> (block.getSize()));
    EXPECT_TRUE (decoded.isEquivalentTo (state));

    const auto treeLength = block.getSize();
    // The explicit size of 8 keeps the leading zeros, which would end a plain C string at once.
    block.append ("\0\0\0\0JUNK", 8);
    // The measured length must stay at the end of the tree, not grow to the end of the block.
    EXPECT_EQ (plugin::measureValueTreeStream (block.getData(), block.getSize()), treeLength);
    EXPECT_TRUE (plugin::decodeHostState (block.getData(), static_cast<int> (block.getSize())).isEquivalentTo (state));
}

// The framework's reader returns the part it could read of a cut stream as a smaller tree of the
// same type; a cut state must never restore as if it were whole.
TEST (HostStateDecoding, RefusesEveryCutOfAState)
{
    const auto block = bytesOf (richState());
    // Runs from no bytes at all up to one byte short of the whole.
    for (std::size_t length = 0; length < block.getSize(); ++length)
    {
        SCOPED_TRACE (length);
        EXPECT_FALSE (plugin::measureValueTreeStream (block.getData(), length).has_value());
        EXPECT_FALSE (plugin::decodeHostState (block.getData(), static_cast<int> (length)).isValid());
    }
}

TEST (HostStateDecoding, RefusesAnotherProductsTreeAndNothingAtAll)
{
    const auto other = bytesOf (juce::ValueTree ("SomeOtherPluginState").setProperty ("version", 1, nullptr));
    // The stream itself is sound, so the refusal below is due to the root type alone.
    EXPECT_TRUE (plugin::measureValueTreeStream (other.getData(), other.getSize()).has_value());
    EXPECT_FALSE (plugin::decodeHostState (other.getData(), static_cast<int> (other.getSize())).isValid());

    const char zero = 0;
    // The null pointer comes with a positive size, so the size test alone would not catch it.
    EXPECT_FALSE (plugin::decodeHostState (nullptr, 100).isValid());
    EXPECT_FALSE (plugin::decodeHostState (&zero, 0).isValid());
    EXPECT_FALSE (plugin::decodeHostState (&zero, -5).isValid());
}

// Hand-made streams whose counts or sizes the framework's reader would trust.
std::vector<std::uint8_t> stream (std::initializer_list<int> bytes)
{
    std::vector<std::uint8_t> out;
    for (auto b : bytes)
        out.push_back (static_cast<std::uint8_t> (b));
    return out;
}

TEST (HostStateDecoding, RefusesDamagedCountsAndSizesQuickly)
{
    // "p\0" is a one-letter tree type or property name; counts are [length byte, little-endian].
    struct Case
    {
        const char* name;
        std::vector<std::uint8_t> bytes;
    };
    // Read the first as type "p", then a property count of four bytes, ff ff ff 7f, which is
    // 2147483647. In a count's length byte the top bit is the sign, so 0x81, 1 means -1. A value
    // is its size, a kind byte and its payload: the int case claims nine bytes where kind and
    // number take five. The array case claims three, which its kind and item count already use up,
    // leaving no room for the two items.
    const Case cases[] {
        { "two billion properties", stream ({ 'p', 0, 4, 0xff, 0xff, 0xff, 0x7f }) },
        { "two billion children", stream ({ 'p', 0, 0, 4, 0xff, 0xff, 0xff, 0x7f }) },
        { "negative child count", stream ({ 'p', 0, 0, 0x81, 1 }) },
        { "count length byte above four", stream ({ 'p', 0, 5, 1, 0, 0, 0, 0, 0 }) },
        { "binary value of two gigabytes", stream ({ 'p', 0, 1, 1, 'v', 0, 4, 0xff, 0xff, 0xff, 0x7f, 8, 0 }) },
        { "array of two billion items", stream ({ 'p', 0, 1, 1, 'v', 0, 1, 6, 7, 4, 0xff, 0xff, 0xff, 0x7f, 0 }) },
        { "int value stored as nine bytes", stream ({ 'p', 0, 1, 1, 'v', 0, 1, 9, 1, 1, 0, 0, 0, 0, 0, 0, 0, 0 }) },
        { "array longer than its stored size", stream ({ 'p', 0, 1, 1, 'v', 0, 1, 3, 7, 1, 2, 1, 1, 3, 0 }) },
        { "unknown value kind", stream ({ 'p', 0, 1, 1, 'v', 0, 1, 1, 42, 0 }) },
        { "empty property name", stream ({ 'p', 0, 1, 0, 1, 1, 2, 0 }) },
        { "text value ending inside a character", stream ({ 'p', 0, 1, 1, 'v', 0, 1, 3, 5, 0xc3, 0, 0 }) },
        { "text value without its terminator", stream ({ 'p', 0, 1, 1, 'v', 0, 1, 3, 5, 'a', 'b', 0 }) },
        { "type that is not UTF-8", stream ({ 'p', 0xff, 0, 0, 0 }) },
        { "empty type", stream ({ 0, 0, 0 }) },
        { "unterminated type", stream ({ 'p', 'q' }) },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // The time limit catches code that loops or allocates by a declared count before comparing
        // it with the few bytes present.
        const auto start = std::chrono::steady_clock::now();
        EXPECT_FALSE (plugin::measureValueTreeStream (c.bytes.data(), c.bytes.size()).has_value());
        EXPECT_FALSE (plugin::decodeHostState (c.bytes.data(), static_cast<int> (c.bytes.size())).isValid());
        EXPECT_LT (std::chrono::steady_clock::now() - start, std::chrono::milliseconds (100));
    }
}

TEST (HostStateDecoding, NestingIsBounded)
{
    // The depth counts levels below the root: 0 gives the root alone, and 2 gives a root, a child
    // and a grandchild.
    auto nested = [] (int depth)
    {
        juce::ValueTree root ("parameters-1.0.0");
        auto level = root;
        for (int i = 0; i < depth; ++i)
        {
            juce::ValueTree child ("scope");
            level.appendChild (child, nullptr);
            // Both names refer to the same node, so this moves one level down while root still
            // holds the whole chain.
            level = child;
        }
        return bytesOf (root);
    };

    // The two sides of the limit are tested: exactly the maximum passes, one level more is
    // refused.
    const auto deepest = nested (plugin::maximumValueTreeDepth);
    EXPECT_TRUE (plugin::measureValueTreeStream (deepest.getData(), deepest.getSize()).has_value());
    const auto tooDeep = nested (plugin::maximumValueTreeDepth + 1);
    EXPECT_FALSE (plugin::measureValueTreeStream (tooDeep.getData(), tooDeep.getSize()).has_value());
}

} // namespace
