#include <gtest/gtest.h>

#include "documents/NodeDescriptor.h"
#include "ui/components/GraphViewTheme.h"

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
