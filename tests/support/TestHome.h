#pragma once

#include <juce_core/juce_core.h>

namespace nimbrel::test
{
// Every test binary gets a test listener (TestHome.cpp) that gives each test a home folder of its
// own: made fresh before the test's fixture, with HOME, the XDG folders and TMPDIR pointing into
// it, and removed after the test (kept, and named in the output, when the test failed). Between
// tests, HOME points at a folder of the test process's own. All of them lie under the folder that
// ctest names in NIMBREL_TEST_HOME_ROOT (in the build tree), else under the system's temporary
// folder, so no test sees the real home folder or another test's files, even under parallel ctest.

// The running test's home folder (outside a test: the test process's own).
juce::File home();

// Makes a folder with a new name "<prefix>-XXXXXX" inside `parent` (made when missing) in one
// step, so that no other test or process can be handed the same folder. Throws when it cannot.
juce::File makeUniqueFolder (const juce::File& parent, const juce::String& prefix);
} // namespace nimbrel::test
