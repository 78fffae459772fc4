#pragma once

// Small helpers of the node, cable and editor component tests: synthetic mouse events, and test
// modules that carry an automation badge or host an editor panel.

#include "TestNodes.h"
#include "processors/control/ControlSourceInterfaces.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <optional>
#include <utility>

namespace nimbrel::test
{

// A mouse event at `position` in `component`'s coordinates, as if the pointer were there.
inline juce::MouseEvent mouseEventAt (juce::Component& component, juce::Point<float> position, int clicks = 1)
{
    const auto now = juce::Time::getCurrentTime();
    return juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), position, {}, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f,
                             &component, &component, now, position, now, clicks, false);
}

// A module fed by a host automation slot (or none), with the status bits the badge reads.
class BadgedTestNode : public TestNode, public Quorvane::Nimbrel::Processors::IHostAutomationSource
{
public:
    using TestNode::TestNode;

    std::optional<std::int32_t> getAutomationSlot() const override { return slot; }

    std::optional<std::int32_t> slot;
};

// A simple panel that paints one colour, standing in for a module's own editor.
class SolidPanel : public juce::Component
{
public:
    explicit SolidPanel (juce::Colour colourToFill) : fill (colourToFill) {}
    void paint (juce::Graphics& g) override { g.fillAll (fill); }

private:
    juce::Colour fill;
};

// A module that asks for an editor of a given size and makes a SolidPanel as its own editor.
class EditorTestNode : public TestNode
{
public:
    using TestNode::TestNode;

    std::optional<std::pair<std::int32_t, std::int32_t>> preferredEditorSize() const override { return editorSize; }
    bool defaultEditorExpanded() const override { return startsExpanded; }
    juce::Component* createEditor (const GraphViewTheme&) override
    {
        return makesEditor ? new SolidPanel (juce::Colour (0xFF3050A0u)) : nullptr;
    }

    std::optional<std::pair<std::int32_t, std::int32_t>> editorSize { std::pair { 200, 160 } };
    bool startsExpanded = true;
    bool makesEditor = true;
};

// A module of TestNode's class or a subclass, added to `graph`.
template <typename Module>
std::shared_ptr<Module> addModule (Graph& graph, std::vector<PinDeclaration> pins, std::string name)
{
    auto node = makeTestNodeOf<Module> (graph, std::move (pins), std::move (name));
    graph.addNode (node);
    return node;
}

} // namespace nimbrel::test
