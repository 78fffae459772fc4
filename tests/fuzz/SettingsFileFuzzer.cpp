// Feeds arbitrary bytes to the reading of "settings.json". Whatever the bytes, nothing may crash,
// hang or throw; a text that cannot be read gives exactly the defaults and says why; what is read
// is sanitised, and what it writes reads back and writes the same text again.

#include "documents/GlobalSettingsRecord.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>

namespace
{
    namespace settings = Quorvane::Nimbrel::Settings;

    [[noreturn]] void fail (const char* why)
    {
        std::fputs (why, stderr);
        std::fputc ('\n', stderr);
        std::abort();
    }
} // namespace

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    const std::string_view bytes (reinterpret_cast<const char*> (data), size);
    const auto [read, problem, mistypedKeys] = settings::readGlobalSettingsText (bytes);

    if (problem.isNotEmpty() && ! (read == settings::GlobalSettings {}))
        fail ("A settings text that could not be read did not give the defaults.");

    auto again = read;
    settings::sanitiseGlobalSettings (again);

    if (! (again == read))
        fail ("The settings read were not sanitised.");

    const auto written = settings::settingsToJsonText (read).toStdString();
    const auto back = settings::readGlobalSettingsText (written);

    // Written numbers keep at most 15 decimals, so a tiny value may read back as 0; from then on
    // writing and reading must be stable.
    if (back.problem.isNotEmpty() || settings::settingsToJsonText (back.settings).toStdString() != written)
        fail ("Settings written and read back changed.");

    return 0;
}
