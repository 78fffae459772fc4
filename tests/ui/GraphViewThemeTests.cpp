/*
 * Pins the graph view theme's default values as raw 32-bit words. The table lists the defaults as
 * plain literals, ThemeRow turns each into its bits, and the first test copies a default-built
 * theme into an array of words and compares the two, so a changed value, type or field position
 * shows up as a row number. The other tests read some fields by name, check that a new descriptor
 * holds an equal theme, and convert colours to juce::Colour.
 */
#include <gtest/gtest.h>

#include "documents/NodeDescriptor.h"
#include "ui/components/GraphViewTheme.h"
#include "ui/components/ThemeColourConversion.h"

#include <array>
#include <bit>
#include <cstdint>
#include <cstring>

namespace
{

// One field of the record as the four bytes it holds.
struct ThemeRow
{
    // The literal's type picks the constructor, so the suffix matters: 2.0f is stored as
    // 0x40000000, while a bare 2 would become 0x00000002 and no longer match a float field. The
    // constructors are implicit so that the table can list bare literals.
    constexpr ThemeRow (int value) : bits (static_cast<std::uint32_t> (value)) {}
    constexpr ThemeRow (float value) : bits (std::bit_cast<std::uint32_t> (value)) {}
    constexpr ThemeRow (unsigned int argb) : bits (argb) {}

    std::uint32_t bits;
};

// Every default, in the record's field order.
constexpr ThemeRow themeDefaultRows[] {
    // node and pin geometry
    80, 10, 6, 12, 3, 44, 80, 6, 6, 2, 6, 22, 30,
    // cable widths and zoom
    2.4f, 3.2f, 1.0f, 0.0323f, 2.0f, 0.4f,
    // background and grid
    0xFF0B0E12u, 0xFF111821u, 0x151B2530u, 0x30243139u, 0xFF020305u, 24, 4,
    // node, surface and text colours
    0xD1171B20u, 0xD1252B33u, 0xD1141013u, 0xD12A161Bu, 0xDB20262Eu, 0xE61D2B34u, 0xC72D343Du,
    0xC720262Du, 0xFF36414Cu, 0xFF526170u, 0xFF62B6D5u, 0xFF000000u, 0xFFE0E7EFu, 0xFF9AA6B2u,
    // pin colours
    0xFFB8B8B8u, 0xFFB8B8B8u, 0xFF0072B2u, 0xFF8BD38Fu, 0xFF4DA6E6u, 0xFFE69F00u,
    // cable colours
    0xB0B8B8B8u, 0xB00072B2u, 0xB083C783u, 0xB0E69F00u, 0xFFFF3F6Au, 0x70000000u,
    // interaction colours
    0xB0C5D7E3u, 0x335BA7C8u, 0x995BA7C8u, 0xFFE0E7EFu,
    // canvas style metrics
    13.0f, 11.0f, 8.0f, 7.0f,
    // inspector
    0xFF101317u, 0xFF62B6D5u, 0xFF2A3139u, 0xFF9AA6B2u, 260, 0xFFFFFFFFu,
    // further colours
    0xFF9AA6B2u, 0xFF252B33u, 0xFF3C4B55u, 0xFF000000u,
    // knobs
    0xF015191Fu, 0x5C252B33u, 0xE036414Cu, 0x8C36414Cu, 0xFFD68A38u, 0xDBE0E7EFu, 0x17FFFFFFu, 0x57000000u,
    // badges
    0xFF32CD32u, 0xFFA9A9A9u,
    // further colours
    0xFFFFB6C1u, 0xFFFF0000u, 0xFFFFFFFFu, 0xFFD68A38u, 0xFF202830u, 0xFF384550u, 0xFFE8EEF4u,
    0xFF273139u, 0xFF3C4B55u, 0xFF1F2F24u, 0xFF312121u,
};

// The comparison loop takes its length from the word array, so a shorter table would be read past
// its end and a longer one left partly unchecked.
static_assert (std::size (themeDefaultRows) == 91);

TEST (GraphViewTheme, HoldsItsNinetyOneDefaultsInFieldOrder)
{
    const GraphViewTheme theme;
    std::array<std::uint32_t, 91> words {};
    // The size comes from the record, so the 364-byte array must be able to hold it: a new field
    // needs a larger array as well as a new table row.
    std::memcpy (words.data(), &theme, sizeof (theme));

    for (std::size_t row = 0; row < words.size(); ++row)
        EXPECT_EQ (words[row], themeDefaultRows[row].bits) << "row " << row;
}

TEST (GraphViewTheme, DefaultsSpotChecksAndTheDescriptorCarriesTheSameCopy)
{
    const GraphViewTheme theme;
    EXPECT_EQ (theme.contentMargin, 80);
    EXPECT_EQ (theme.hostTitleHeight, 30);
    EXPECT_FLOAT_EQ (theme.zoomStep, 0.0323f);
    EXPECT_EQ (theme.cGrid.argb, 0x151B2530u);
    EXPECT_EQ (theme.cNodeBackground.argb, 0xD1171B20u);
    EXPECT_EQ (theme.inspectorWidth, 260);
    EXPECT_EQ (theme.cSelectorInactive.argb, 0xFF312121u);
    EXPECT_FALSE (theme.cNodeBackground.isOpaque());
    EXPECT_TRUE (theme.cBackground.isOpaque());

    const Quorvane::Nimbrel::Serialization::NodeDescriptor descriptor;
    EXPECT_EQ (descriptor.theme, theme);
    EXPECT_EQ (descriptor.zoom, 0.0f);
    EXPECT_TRUE (descriptor.nodeData.hasType ("nd-node-data"));
}

TEST (GraphViewTheme, ColoursConvertToDrawingColoursWithTheirAlpha)
{
    using Quorvane::Nimbrel::UI::toColour;
    const GraphViewTheme theme;

    // The four bytes of this colour all differ, so swapped channels cannot go unnoticed.
    const auto nodeBody = toColour (theme.cNodeBackground);
    EXPECT_EQ (nodeBody.getARGB(), 0xD1171B20u);
    EXPECT_EQ (nodeBody.getAlpha(), 0xD1);
    EXPECT_EQ (nodeBody.getRed(), 0x17);
    EXPECT_EQ (nodeBody.getGreen(), 0x1B);
    EXPECT_EQ (nodeBody.getBlue(), 0x20);
    EXPECT_EQ (toColour (ThemeColour {}), juce::Colour (0x00000000u));
}

} // namespace
