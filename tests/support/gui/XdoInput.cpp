#include "XdoInput.h"

namespace nimbrel::test::xdo
{

bool run (const juce::StringArray& arguments)
{
    juce::ChildProcess process;
    juce::StringArray command { "xdotool" };
    command.addArray (arguments);
    if (! process.start (command, 0))
        return false;
    return process.waitForProcessToFinish (10000) && process.getExitCode() == 0;
}

bool moveTo (juce::Point<int> screenPoint)
{
    return run ({ "mousemove", "--sync", juce::String (screenPoint.x), juce::String (screenPoint.y) });
}

bool moveTo (const juce::Component& component, juce::Point<int> localPoint)
{
    return moveTo (component.localPointToGlobal (localPoint));
}

bool click (int button)
{
    return run ({ "click", juce::String (button) });
}

bool press (int button)
{
    return run ({ "mousedown", juce::String (button) });
}

bool release (int button)
{
    return run ({ "mouseup", juce::String (button) });
}

bool key (const juce::String& keys)
{
    return run ({ "key", keys });
}

} // namespace nimbrel::test::xdo
