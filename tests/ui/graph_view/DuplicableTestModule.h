#pragma once

// A test module that clones the way real modules do, for the clone, copy and paste tests.

#include "TestNodes.h"

#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace nimbrel::test
{

// A module (usually with a "level" parameter) whose clone is a new module of the same pins carrying the
// parameter's value, as a real module's clone does. With an editor size it is shown as a host node.
class DuplicableTestModule : public TestNode
{
public:
    using TestNode::TestNode;

    std::shared_ptr<NodeProcessor> clone() const override
    {
        auto copy = std::make_shared<DuplicableTestModule> (ownerGraph, declaredPins);
        copy->id = ownerGraph->generateUuid();
        copy->name = name;
        copy->editorSize = editorSize;
        copy->declareParameters = declareParameters;
        copy->declarePinsAndParameters();
        if (const auto* level = findParameter ("level"))
            copy->findParameter ("level")->setFloatValue (level->value);
        return copy;
    }

    std::optional<std::pair<std::int32_t, std::int32_t>> preferredEditorSize() const override { return editorSize; }

    std::optional<std::pair<std::int32_t, std::int32_t>> editorSize;
};

// A duplicable module with the "level" parameter at 0.5, added to `graph`.
inline std::shared_ptr<DuplicableTestModule> addDuplicableModule (Graph& graph, std::vector<PinDeclaration> pins, std::string name)
{
    auto module = std::make_shared<DuplicableTestModule> (&graph, std::move (pins));
    module->id = graph.generateUuid();
    module->name = std::move (name);
    module->declareParameters = [] (TestNode& n) { n.addFloatParameter ("level", "Level", "", 0.0f, 1.0f, 0.5f); };
    module->declarePinsAndParameters();
    graph.addNode (module);
    return module;
}

} // namespace nimbrel::test
