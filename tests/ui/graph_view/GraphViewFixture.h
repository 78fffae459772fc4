#pragma once

// A graph view on a small graph of test modules, built and laid out off screen.

#include "FakeGraphCanvas.h"
#include "GuiTestSession.h"
#include "TestNodes.h"
#include "documents/NodeDescriptor.h"
#include "ui/graph_view/GraphViewComponent.h"

#include <gtest/gtest.h>

#include <memory>

namespace nimbrel::test
{

namespace ui = Quorvane::Nimbrel::UI;
namespace ns = Quorvane::Nimbrel::Serialization;
using ui::EditorViewMode;

// A record placing `node` at (x, y), as the documents would hold it.
inline std::unique_ptr<ns::NodeDescriptor> makeNodeRecord (const std::shared_ptr<NodeProcessor>& node, float x, float y)
{
    auto record = std::make_unique<ns::NodeDescriptor>();
    record->processor = node;
    record->positionX = x;
    record->positionY = y;
    record->translation = ns::NodeTransform::translation (x, y);
    record->zoom = 1.0f;
    return record;
}

class GraphViewTest : public ComponentTest
{
protected:
    void SetUp() override
    {
        ComponentTest::SetUp();
        view = std::make_unique<ui::GraphViewComponent> (&graph);
        view->setBounds (0, 0, 400, 300);
    }

    void TearDown() override { view.reset(); }

    // A module with these pins, added to the graph with a record at (x, y).
    std::shared_ptr<TestNode> addRecordedNode (std::vector<PinDeclaration> pins, std::string name, float x, float y)
    {
        auto node = addNode (graph, std::move (pins), std::move (name));
        records[node->id] = makeNodeRecord (node, x, y);
        return node;
    }

    void rebuild()
    {
        view->setFrontPanelViewMode (ui::EditorViewMode::editGraph);
        view->clearViewContents();
        view->rebuildNodeComponents (records);
        view->resetViewTransform();
    }

    ui::PinComponent* pinOf (const TestNode& node, Uuid pinId) const
    {
        return view->findPinComponent (node.id, pinId);
    }

    Graph graph;
    ns::NodeDescriptorMap records;
    std::unique_ptr<ui::GraphViewComponent> view;
};

} // namespace nimbrel::test
