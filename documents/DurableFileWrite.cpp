/*
 * Writes the text beside its target, flushes it, renames it into place and then flushes the
 * folder, with one helper serving both the file and the folder.
 */
#include "documents/DurableFileWrite.h"

#include <fcntl.h>
#include <unistd.h>

namespace Quorvane::Nimbrel::Serialization
{

namespace
{
    bool flushToDisk (const juce::File& file, int openFlags)
    {
        const int descriptor = ::open (file.getFullPathName().toRawUTF8(), openFlags | O_CLOEXEC);

        if (descriptor < 0)
            return false;

        const bool flushed = ::fsync (descriptor) == 0;
        // The close comes first in the expression so that a failed flush still releases the
        // descriptor.
        return ::close (descriptor) == 0 && flushed;
    }
} // namespace

bool replaceTextFileDurably (const juce::File& file, const juce::String& text, const char* lineEndings)
{
    const juce::TemporaryFile temporary (file);

    if (! temporary.getFile().replaceWithText (text, false, false, lineEndings)
        || ! flushToDisk (temporary.getFile(), O_RDONLY))
        return false;

    if (! temporary.overwriteTargetFileWithTemporary())
        return false;

    flushToDisk (file.getParentDirectory(), O_RDONLY | O_DIRECTORY);
    return true;
}

} // namespace Quorvane::Nimbrel::Serialization
