#include "documents/ValueTreeBlobCheck.h"

#include <juce_data_structures/juce_data_structures.h>

#include <gtest/gtest.h>

namespace
{

using Quorvane::Nimbrel::Serialization::isCompleteValueTreeBlob;

juce::MemoryBlock bytesOf (const juce::ValueTree& tree)
{
    juce::MemoryOutputStream stream;
    tree.writeToStream (stream);
    return stream.getMemoryBlock();
}

bool isComplete (const juce::MemoryBlock& block, int maximumDepth = 512)
{
    return isCompleteValueTreeBlob (block.getData(), block.getSize(), maximumDepth);
}

// A tree with a value of every kind the framework stores, and children two levels down.
juce::ValueTree everyKindOfValue()
{
    juce::ValueTree root ("parameters-1.0.0");
    root.setProperty ("int", 42, nullptr);
    root.setProperty ("negative", -70000, nullptr);
    root.setProperty ("int64", static_cast<juce::int64> (1) << 40, nullptr);
    root.setProperty ("true", true, nullptr);
    root.setProperty ("false", false, nullptr);
    root.setProperty ("double", 0.25, nullptr);
    root.setProperty ("text", "h\xc3\xa9llo", nullptr);
    root.setProperty ("empty text", "", nullptr);
    root.setProperty ("void", juce::var(), nullptr);
    root.setProperty ("array", juce::Array<juce::var> { 1, "two", juce::Array<juce::var> { 3.0 } }, nullptr);
    juce::MemoryBlock binary ("\x00\x01\x02", 3);
    root.setProperty ("binary", binary, nullptr);

    juce::ValueTree child ("graph");
    child.appendChild (juce::ValueTree ("nodes").setProperty ("n", 1, nullptr), nullptr);
    child.appendChild (juce::ValueTree ("edges"), nullptr);
    root.appendChild (child, nullptr);
    root.appendChild (juce::ValueTree ("ui"), nullptr);
    return root;
}

TEST (ValueTreeBlobCheck, AcceptsWhatTheFrameworkWritesAndNothingCutShort)
{
    const auto block = bytesOf (everyKindOfValue());
    ASSERT_TRUE (isComplete (block));
    EXPECT_TRUE (juce::ValueTree::readFromData (block.getData(), block.getSize()).isEquivalentTo (everyKindOfValue()));

    for (std::size_t size = 0; size < block.getSize(); ++size)
        EXPECT_FALSE (isCompleteValueTreeBlob (block.getData(), size)) << "cut to " << size << " bytes";

    auto longer = block;
    longer.append ("\0", 1);
    EXPECT_FALSE (isComplete (longer)) << "trailing bytes";
    EXPECT_FALSE (isCompleteValueTreeBlob (nullptr, 10));
}

TEST (ValueTreeBlobCheck, RefusesCountsAndNestingTheBytesCannotHold)
{
    struct Case { const char* name; std::vector<std::uint8_t> bytes; };
    const Case cases[] {
        // type "a", no properties, 2^31 - 1 children: the framework would reserve them all.
        { "huge child count", { 'a', 0, 0, 4, 0xff, 0xff, 0xff, 0x7f } },
        { "negative child count", { 'a', 0, 0, 0x81, 5 } },
        { "huge property count", { 'a', 0, 4, 0xff, 0xff, 0xff, 0x7f } },
        // One property whose value is an array of 2^31 - 1 entries.
        { "huge array", { 'a', 0, 1, 1, 'p', 0, 1, 2, 7, 4, 0xff, 0xff, 0xff, 0x7f, 0 } },
        // One property whose value claims 2^24 bytes of binary data.
        { "huge binary", { 'a', 0, 1, 1, 'p', 0, 3, 0, 0, 1, 8, 0 } },
        { "compressed integer longer than four bytes", { 'a', 0, 5, 1, 1, 1, 1, 1, 0 } },
        { "empty type", { 0, 0, 0 } },
        { "empty property name", { 'a', 0, 1, 1, 0, 1, 1, 2, 0 } },
        { "child with an empty type", { 'a', 0, 0, 1, 0, 0, 0, 0 } },
        { "unterminated type", { 'a', 'b', 'c' } },
    };

    for (const auto& [name, bytes] : cases)
        EXPECT_FALSE (isCompleteValueTreeBlob (bytes.data(), bytes.size())) << name;
}

// The framework's string iteration takes a character's length from its first byte and runs past
// the end of a cut one, so every text is checked. Each case is tree "a" with one property.
TEST (ValueTreeBlobCheck, RefusesTextThatIsNotWellFormedUtf8)
{
    auto withName = [] (std::vector<std::uint8_t> name)
    {
        std::vector<std::uint8_t> bytes { 'a', 0, 1, 1 };   // one property
        bytes.insert (bytes.end(), name.begin(), name.end());
        bytes.insert (bytes.end(), { 0, 1, 1, 2, 0 });   // terminator, value true, no children
        return bytes;
    };
    auto withText = [] (std::vector<std::uint8_t> content)   // content includes any terminator
    {
        std::vector<std::uint8_t> bytes { 'a', 0, 1, 1, 'p', 0, 1, static_cast<std::uint8_t> (content.size() + 1), 5 };
        bytes.insert (bytes.end(), content.begin(), content.end());
        bytes.push_back (0);   // no children
        return bytes;
    };

    struct Case { const char* name; std::vector<std::uint8_t> bytes; bool accepted; };
    const Case cases[] {
        { "two-, three- and four-byte characters", withText ({ 0xc3, 0xa9, 0xe2, 0x80, 0x93, 0xf0, 0x9f, 0x8e, 0xb5, 0 }), true },
        { "text ending inside a character", withText ({ 'x', 0xc3, 0 }), false },
        { "four-byte lead cut after two bytes", withText ({ 0xf0, 0x9f, 0 }), false },
        { "text without its terminator", withText ({ 'a', 'b' }), false },
        { "zero byte inside a text", withText ({ 'a', 0, 'b', 0 }), false },
        { "lone continuation byte", withText ({ 0x80, 0 }), false },
        { "lead byte that starts no character", withText ({ 0xff, 'a', 0 }), false },
        { "code point above U+10FFFF", withText ({ 0xf4, 0x90, 0x80, 0x80, 0 }), false },
        { "property name ending inside a character", withName ({ 'p', 0xe2, 0x80 }), false },
        { "type that is not UTF-8", { 'a', 0xfe, 0, 0, 0 }, false },
    };

    for (const auto& [name, bytes, accepted] : cases)
        EXPECT_EQ (isCompleteValueTreeBlob (bytes.data(), bytes.size()), accepted) << name;
}

TEST (ValueTreeBlobCheck, LimitsNesting)
{
    juce::ValueTree root ("level");
    auto deepest = root;
    for (int depth = 0; depth < 20; ++depth)
    {
        juce::ValueTree child ("level");
        deepest.appendChild (child, nullptr);
        deepest = child;
    }

    const auto block = bytesOf (root);
    EXPECT_TRUE (isComplete (block, 20));
    EXPECT_FALSE (isComplete (block, 19));
}

} // namespace

namespace
{

// A tree of one type whose properties are named by `nameOf` (each value void), written the way
// the framework writes it, without the framework's own cost of adding the names one by one.
template <typename NameOf>
juce::MemoryBlock treeWithProperties (int count, NameOf nameOf)
{
    juce::MemoryOutputStream stream;
    stream.writeString ("t");
    stream.writeCompressedInt (count);
    for (int i = 0; i < count; ++i)
    {
        stream.writeString (nameOf (i));
        stream.writeCompressedInt (0);
    }
    stream.writeCompressedInt (0);
    return stream.getMemoryBlock();
}

// Reading names costs the framework quadratic time in the names of one tree and in all distinct
// names: hosts' blocks beyond the budgets are refused before it starts.
TEST (ValueTreeBlobCheck, RefusesMoreNamesThanAPatchCanHold)
{
    const auto distinct = [] (int i) { return "k" + juce::String (i); };
    EXPECT_TRUE (isComplete (treeWithProperties (10000, distinct)));
    EXPECT_FALSE (isComplete (treeWithProperties (30000, distinct)));
    EXPECT_FALSE (isComplete (treeWithProperties (17000, [] (int) { return juce::String ("same"); })));
}

} // namespace
