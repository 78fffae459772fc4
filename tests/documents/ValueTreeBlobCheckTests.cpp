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
        { "huge array", { 'a', 0, 1, 'p', 0, 1, 2, 7, 4, 0xff, 0xff, 0xff, 0x7f, 0 } },
        // One property whose value claims 2^24 bytes of binary data.
        { "huge binary", { 'a', 0, 1, 'p', 0, 3, 0, 0, 1, 8, 0 } },
        { "compressed integer longer than four bytes", { 'a', 0, 5, 1, 1, 1, 1, 1, 0 } },
        { "empty type", { 0, 0, 0 } },
        { "empty property name", { 'a', 0, 1, 0, 0, 0 } },
        { "child with an empty type", { 'a', 0, 0, 1, 0, 0, 0, 0 } },
        { "unterminated type", { 'a', 'b', 'c' } },
    };

    for (const auto& [name, bytes] : cases)
        EXPECT_FALSE (isCompleteValueTreeBlob (bytes.data(), bytes.size())) << name;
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
