// nimbrel_background_decoder: decodes one front-panel background image for the plug-in, in a
// process of its own, so that nothing the image does (a decoder's crash, its stack, its memory or
// its time) reaches the host. The plug-in starts it with its limits set, writes the request on
// its standard input and reads the answer from its standard output (BackgroundDecoderProtocol.h);
// the program answers once and ends. It reads no file and writes none.

#include "tools/background_decoder/BackgroundDecoderStreams.h"
#include "ui/canvas/BackgroundDecoderProtocol.h"
#include "ui/canvas/FrontPanelBackgroundDecoding.h"

#include <cerrno>
#include <string>
#include <unistd.h>
#include <vector>

namespace
{
    namespace ui = Quorvane::Nimbrel::UI;

    using ui::DecoderStreams::readExactly;
    using ui::DecoderStreams::writeExactly;

    bool answerProblem (const juce::String& problem)
    {
        auto text = problem.toStdString();
        if (text.size() > ui::backgroundDecoderMaximumProblemBytes)
            text.resize (ui::backgroundDecoderMaximumProblemBytes);   // the reasons are short: never cut in practice
        const auto length = static_cast<std::uint32_t> (text.size());
        return writeExactly (&ui::backgroundDecoderAnswerProblem, 1) && writeExactly (&length, sizeof (length))
            && writeExactly (text.data(), text.size());
    }

    bool answerImage (const juce::Image& image)
    {
        const auto width = static_cast<std::uint32_t> (image.getWidth()), height = static_cast<std::uint32_t> (image.getHeight());
        if (! writeExactly (&ui::backgroundDecoderAnswerImage, 1) || ! writeExactly (&width, sizeof (width))
            || ! writeExactly (&height, sizeof (height)))
            return false;
        // The image's rows are already the framework's pixels: written as they lie.
        const juce::Image::BitmapData bits (image, juce::Image::BitmapData::readOnly);
        if (bits.pixelStride != 4)
            return false;
        for (int y = 0; y < image.getHeight(); ++y)
            if (! writeExactly (bits.getLinePointer (y), static_cast<std::size_t> (width) * 4u))
                return false;
        return true;
    }
} // namespace

int main()
{
    std::uint32_t mimeLength = 0;
    std::uint64_t dataLength = 0;
    std::string mimeType;
    std::vector<std::uint8_t> data;
    if (! readExactly (&mimeLength, sizeof (mimeLength)) || mimeLength > ui::backgroundDecoderMaximumMimeBytes)
        return 2;
    mimeType.resize (mimeLength);
    if (! readExactly (mimeType.data(), mimeType.size()) || ! readExactly (&dataLength, sizeof (dataLength))
        || dataLength > ui::backgroundDecoderMaximumDataBytes)
        return 2;
    data.resize (static_cast<std::size_t> (dataLength));
    if (! readExactly (data.data(), data.size()))
        return 2;

    ui::BackgroundDecodeResult result;
    try
    {
        result = ui::decodeBackgroundImageData (data.data(), data.size(), juce::String (mimeType));
    }
    catch (...)
    {
        result = { {}, "This image could not be drawn: the file may be damaged." };
    }
    data = {};

    // An ARGB image is the only kind the decoders make; another would be a fault of ours.
    if (result.isValid() && result.image.getFormat() != juce::Image::ARGB)
        result = { {}, "This image could not be drawn: the decoder made an image of another kind." };
    const bool sent = result.isValid() ? answerImage (result.image) : answerProblem (result.problem);
    return sent ? 0 : 3;
}
