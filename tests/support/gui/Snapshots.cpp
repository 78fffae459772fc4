/*
 * Saves rendered images for a person to look at and compares pixels for tests. Both counting
 * functions rest on coloursClose, so they share its inclusive tolerance and a difference in alpha
 * alone counts.
 */
#include "Snapshots.h"

#include <algorithm>
#include <cstdlib>

namespace nimbrel::test
{

juce::File saveSnapshot (const juce::Image& image, const juce::String& name)
{
    const juce::File folder (NIMBREL_TEST_SCREENSHOT_DIR);
    (void) folder.createDirectory();
    // An existing file must go first: FileOutputStream opens one at its end, and the new PNG would
    // land behind the old bytes.
    const auto file = folder.getChildFile (juce::File::createLegalFileName (name) + ".png");
    (void) file.deleteFile();
    if (juce::FileOutputStream stream (file); stream.openedOk())
        juce::PNGImageFormat().writeImageToStream (image, stream);
    // The path comes back even when the stream did not open, so it does not prove that a file was
    // written.
    return file;
}

juce::Colour probePixel (const juce::Image& image, int x, int y)
{
    if (! image.isValid() || x < 0 || y < 0 || x >= image.getWidth() || y >= image.getHeight())
        return {};
    return image.getPixelAt (x, y);
}

bool coloursClose (juce::Colour a, juce::Colour b, int tolerance)
{
    // With tolerance 5, 250 against 255 is close and 249 is not.
    const auto near = [tolerance] (juce::uint8 p, juce::uint8 q) { return std::abs (int (p) - int (q)) <= tolerance; };
    return near (a.getRed(), b.getRed()) && near (a.getGreen(), b.getGreen())
        && near (a.getBlue(), b.getBlue()) && near (a.getAlpha(), b.getAlpha());
}

int countDifferentPixels (const juce::Image& a, const juce::Image& b, int tolerance)
{
    // Takes the larger area: 10x10 against 20x20 gives 400.
    if (a.getBounds() != b.getBounds())
        return std::max (a.getWidth() * a.getHeight(), b.getWidth() * b.getHeight());
    int different = 0;
    for (int y = 0; y < a.getHeight(); ++y)
        for (int x = 0; x < a.getWidth(); ++x)
            if (! coloursClose (a.getPixelAt (x, y), b.getPixelAt (x, y), tolerance))
                ++different;
    return different;
}

int countPixelsNear (const juce::Image& image, juce::Rectangle<int> area, juce::Colour colour, int tolerance)
{
    int count = 0;
    // Parts of `area` outside the image are not counted: x from -5 with width 10 leaves columns 0
    // to 4.
    const auto clipped = area.getIntersection (image.getBounds());
    for (int y = clipped.getY(); y < clipped.getBottom(); ++y)
        for (int x = clipped.getX(); x < clipped.getRight(); ++x)
            if (coloursClose (image.getPixelAt (x, y), colour, tolerance))
                ++count;
    return count;
}

} // namespace nimbrel::test
