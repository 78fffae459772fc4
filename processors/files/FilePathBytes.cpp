/*
 * Takes paths apart and puts them together as plain byte strings, and turns them into text fit for
 * display. A path leaves its juce::File as a std::string, is cut at its last slash or dot there,
 * and goes back into a juce::File only once whole. Text for display takes a separate way out,
 * since its escapes no longer name the file on disk.
 */
#include "processors/files/FilePathBytes.h"

#include "processors/files/GuardedJson.h"

#include <cstddef>
#include <string_view>

namespace Quorvane::Nimbrel::Serialization
{

std::string pathBytesOf (const juce::File& file)
{
    return file.getFullPathName().toStdString();
}

juce::File fileAtPathBytes (const std::string& path)
{
    // fromUTF8 with a length copies the bytes as they are.
    return path.empty() ? juce::File() : juce::File (juce::String::fromUTF8 (path.data(), static_cast<int> (path.size())));
}

std::string parentPathBytesOf (const std::string& path)
{
    const auto slash = path.find_last_of ('/');
    // For "/a" the slash is at 0 and the cut would leave an empty string, so the root is returned.
    return slash == 0 || slash == std::string::npos ? std::string ("/") : path.substr (0, slash);
}

std::string fileNameBytesOf (const std::string& path)
{
    const auto slash = path.find_last_of ('/');
    return slash == std::string::npos ? path : path.substr (slash + 1);
}

juce::File withFileExtensionKeepingBytes (const juce::File& file, const std::string& extension)
{
    const auto path = pathBytesOf (file);
    auto name = fileNameBytesOf (path);
    // A leading dot counts here: ".x" with "y" becomes ".y".
    if (const auto dot = name.find_last_of ('.'); dot != std::string::npos)
        name.resize (dot);
    if (! extension.empty() && extension.front() != '.')
        name += '.';

    const auto folder = parentPathBytesOf (path);
    // The root already is a slash; emptying it gives "/x.b", not "//x.b".
    return fileAtPathBytes ((folder == "/" ? std::string() : folder) + "/" + name + extension);
}

juce::String displayedPath (const std::string& path)
{
    std::string shown;
    shown.reserve (path.size());

    for (std::size_t at = 0; at < path.size();)
    {
        if (const auto length = wellFormedUtf8Length (std::string_view (path).substr (at)); length > 0)
        {
            shown.append (path, at, length);
            at += length;
            continue;
        }
        static constexpr char hexDigits[] = "0123456789abcdef";
        // Unsigned, so that 0xff >> 4 indexes 15 and not a negative place.
        const auto byte = static_cast<unsigned char> (path[at++]);
        shown += "\\x";
        shown += hexDigits[byte >> 4];
        shown += hexDigits[byte & 0x0f];
    }
    return juce::String::fromUTF8 (shown.data(), static_cast<int> (shown.size()));
}

juce::String displayedPath (const juce::File& file)
{
    return displayedPath (pathBytesOf (file));
}

juce::String displayedFileStem (const juce::File& file)
{
    auto name = fileNameBytesOf (pathBytesOf (file));
    if (const auto dot = name.find_last_of ('.'); dot != std::string::npos && dot > 0)
        name.resize (dot);
    return displayedPath (name);
}

} // namespace Quorvane::Nimbrel::Serialization
