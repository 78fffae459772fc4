// The binary math module's inline editor, painted into an image without a window.

#include "GuiTestSession.h"
#include "engine/NodeNames.h"
#include "processors/control/BinaryControlMathProcessor.h"
#include "ui/components/OperationLabel.h"
#include "ui/components/ProcessorEditorFactory.h"

#include <gtest/gtest.h>

#include <memory>

namespace
{
using Quorvane::Nimbrel::Processors::BinaryControlMathProcessor;
using Quorvane::Nimbrel::UI::OperationLabel;

// Checks the label by painting it into an image and comparing that, pixel by pixel, with an image
// the test draws itself from the theme and the expected text. The fixture keeps one math module in
// a graph; a test changes its operation through choose() and paints again to see the new name. The
// size constants are shared by the paint helpers, the pixel loops and the label's own size, so the
// images compared have the same dimensions. The last test paints only to mark a name as seen, and
// counts the repaints that refresh() asks for.
constexpr int width = 96, height = 64;

juce::Image paintComponent (juce::Component& component)
{
    // The image starts fully transparent, so a pixel the label fails to cover keeps alpha 0 and
    // shows up in the comparison.
    juce::Image image (juce::Image::ARGB, width, height, true);
    juce::Graphics g (image);
    component.paintEntireComponent (g, false);
    return image;
}

// The label as it should look: the theme's background, made whole (the editor factory makes the
// label opaque), and the text in bold 18 px, centred.
juce::Image paintExpected (const GraphViewTheme& theme, const juce::String& text)
{
    juce::Image image (juce::Image::ARGB, width, height, true);
    juce::Graphics g (image);
    g.fillAll (juce::Colour (theme.cNodeBackground.argb).withAlpha (1.0f));
    g.setColour (juce::Colour (theme.cNodeText.argb));
    g.setFont (juce::Font (18.0f, juce::Font::bold));
    g.drawText (text, juce::Rectangle<int> (width, height), juce::Justification::centred, true);
    return image;
}

// The comparison is exact and stops at the first differing pixel. Both images must be at least
// width by height.
bool sameImage (const juce::Image& a, const juce::Image& b)
{
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            if (a.getPixelAt (x, y) != b.getPixelAt (x, y))
                return false;
    return true;
}

// Only exact matches count. Smoothed glyph edges blend text and background, so the result is lower
// than the number of pixels the text touches.
int pixelsOfColour (const juce::Image& image, juce::Colour colour)
{
    int count = 0;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            if (image.getPixelAt (x, y) == colour)
                ++count;
    return count;
}

struct OperationLabelTest : nimbrel::test::ComponentTest
{
    Quorvane::Loomwork::Graph graph;
    // The graph is declared first because this initialiser already uses it, and members are built
    // in the order of their declaration.
    std::shared_ptr<BinaryControlMathProcessor> math = [this]
    {
        auto module = std::make_shared<BinaryControlMathProcessor> (&graph);
        Quorvane::Loomwork::initialiseNewNode (*module);
        graph.addNode (module);
        return module;
    }();
    const GraphViewTheme theme {};

    // Stores the new value first and then dispatches it as a user edit, so that whoever is told of
    // the change already finds the new operation.
    void choose (int operation)
    {
        auto* parameter = math->findParameter ("operation");
        parameter->setChoiceValue (operation);
        math->dispatchParameterChange (parameter, Quorvane::Loomwork::ChangeOrigin::userEdit);
    }
};

TEST_F (OperationLabelTest, ShowsTheCurrentOperationInBoldOnTheNodeBackground)
{
    std::unique_ptr<juce::Component> label (Quorvane::Nimbrel::UI::createProcessorEditor (*math, theme));
    ASSERT_NE (dynamic_cast<OperationLabel*> (label.get()), nullptr);
    label->setSize (width, height);

    const auto added = paintComponent (*label);
    EXPECT_TRUE (sameImage (added, paintExpected (theme, "<add>")));
    // Two blank images would also be equal; this shows that the label really draws text.
    EXPECT_GT (pixelsOfColour (added, juce::Colour (theme.cNodeText.argb)), 20) << "the text is drawn";
    EXPECT_TRUE (label->isOpaque());
    EXPECT_EQ (added.getPixelAt (0, 0).getAlpha(), 255) << "an opaque label covers every pixel";

    // The label reads the operation at every paint.
    choose (1);
    const auto subtracted = paintComponent (*label);
    EXPECT_TRUE (sameImage (subtracted, paintExpected (theme, "<sub>")));
    EXPECT_FALSE (sameImage (subtracted, added));
}

TEST_F (OperationLabelTest, UsesTheThemeItWasMadeWithAndOutlivesItsModuleQuietly)
{
    GraphViewTheme light;
    // White under black text lets the orphan check below count plain white pixels.
    light.cNodeBackground = { 0xFFFFFFFF };
    light.cNodeText = { 0xFF000000 };
    std::unique_ptr<juce::Component> label (Quorvane::Nimbrel::UI::createProcessorEditor (*math, light));
    label->setSize (width, height);
    choose (9);
    EXPECT_TRUE (sameImage (paintComponent (*label), paintExpected (light, "<eq>")));

    // The id is read before the fixture's pointer is reset. Both steps are needed, since the
    // fixture's own pointer would otherwise keep the module alive.
    graph.removeNode (math->id);
    math.reset();
    const auto orphan = paintComponent (*label);
    // All 96 x 64 = 6144 pixels must be pure white; even a grey pixel at a glyph's edge would
    // lower the count.
    EXPECT_EQ (pixelsOfColour (orphan, juce::Colours::white), width * height) << "only the background";
}

// Counts the repaints asked of the component it is set on (which owns it).
struct RepaintCounter final : juce::CachedComponentImage
{
    explicit RepaintCounter (juce::Component& component) : owner (component) {}
    void paint (juce::Graphics& g) override { owner.paintEntireComponent (g, false); }
    // Returning false tells JUCE to pass the repaint no further, so a request ends here as a
    // count.
    bool invalidateAll() override { ++repaints; return false; }
    bool invalidate (const juce::Rectangle<int>&) override { ++repaints; return false; }
    void releaseResources() override {}

    juce::Component& owner;
    int repaints = 0;
};

TEST_F (OperationLabelTest, TheViewsRefreshRepaintsOnlyAChangedName)
{
    std::unique_ptr<juce::Component> label (Quorvane::Nimbrel::UI::createProcessorEditor (*math, theme));
    auto* refreshed = dynamic_cast<OperationLabel*> (label.get());
    ASSERT_NE (refreshed, nullptr);
    label->setSize (width, height);
    // JUCE drops repaint requests for an invisible component before they reach the cached image,
    // so the counter would stay at 0.
    label->setVisible (true);
    auto* counter = new RepaintCounter (*label);
    label->setCachedComponentImage (counter);

    // The repaints the refreshes of one tick (five of them) ask for.
    const auto repaintsOfRefreshes = [&]
    {
        // The difference is taken because other calls, such as installing the counter, may ask for
        // repaints too.
        const auto before = counter->repaints;
        for (int tick = 0; tick < 5; ++tick)
            refreshed->refresh();
        return counter->repaints - before;
    };

    // With no paint in between, each of the five refreshes asks again: the name is compared with
    // the one last painted, not with the one the last refresh saw.
    EXPECT_EQ (repaintsOfRefreshes(), 5) << "never painted yet";
    (void) paintComponent (*label);
    EXPECT_EQ (repaintsOfRefreshes(), 0) << "the same name";

    choose (1);
    EXPECT_EQ (repaintsOfRefreshes(), 5) << "another operation, not painted yet";
    (void) paintComponent (*label);
    EXPECT_EQ (repaintsOfRefreshes(), 0);

    graph.removeNode (math->id);
    math.reset();
    EXPECT_EQ (repaintsOfRefreshes(), 5) << "the module went: the name goes";
    (void) paintComponent (*label);
    EXPECT_EQ (repaintsOfRefreshes(), 0);
    // Removing the counter deletes it, so the pointer must not be used after this line.
    label->setCachedComponentImage (nullptr);
}

} // namespace
