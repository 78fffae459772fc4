// Points a window suite at the X display that ctest handed it. scripts/test.sh starts a pool of
// virtual displays and runs ctest with a resource file naming them; ctest gives each suite that opens
// real windows one display of its own for its whole run (CTEST_RESOURCE_GROUP_0_DISPLAYS =
// "id:<display number>,slots:1"), so that such suites can run side by side without sharing a
// pointer or a keyboard focus. Compiled into every test binary through the nimbrel_test_support
// target; it runs before main(), before anything opens the display. Outside such a run (no
// resource groups) DISPLAY is left as it is.

#include <cstdlib>
#include <string>

#include <stdlib.h>

namespace nimbrel::test
{
namespace
{
    // The display number of "id:<number>,slots:<count>", or empty.
    std::string displayNumberOf (const std::string& allocation)
    {
        const std::string key = "id:";
        const auto start = allocation.find (key);
        if (start == std::string::npos)
            return {};
        const auto from = start + key.size();
        return allocation.substr (from, allocation.find (',', from) - from);
    }

    [[maybe_unused]] const bool displayChosen = []
    {
        const char* groups = std::getenv ("CTEST_RESOURCE_GROUP_COUNT");
        if (groups == nullptr)
            return false;
        for (int group = 0; group < std::atoi (groups); ++group)
        {
            const auto prefix = "CTEST_RESOURCE_GROUP_" + std::to_string (group);
            const char* allocation = std::getenv ((prefix + "_DISPLAYS").c_str());
            if (allocation == nullptr)
                continue;
            if (const auto number = displayNumberOf (allocation); ! number.empty())
                return ::setenv ("DISPLAY", (":" + number).c_str(), 1) == 0;
        }
        return false;
    }();
} // namespace
} // namespace nimbrel::test
