// A graph whose lock cannot be taken while the automation manager lists its controls: the list
// reports a failure (the rows read so far stay), the window's frame shows it through the failure
// callback and nothing is thrown out of the frame; the canvas shows it as its status toast.

#include "GuiTestSession.h"
#include "canvas/FakeGraphCanvasHost.h"
#include "canvas/ImGuiHeadless.h"
#include "engine/NodeNames.h"
#include "processors/ProcessorRegistry.h"
#include "processors/nested/SubmoduleProcessor.h"
#include "ui/canvas/ImGuiAutomationManager.h"
#include "ui/canvas/ImGuiGraphCanvasComponent.h"

#include <gtest/gtest.h>

#include <system_error>

namespace nimbrel::test
{
namespace
{
namespace ui = Quorvane::Nimbrel::UI;
namespace lw = Quorvane::Loomwork;
namespace np = Quorvane::Nimbrel::Processors;
using Quorvane::Nimbrel::Testing::FakeGraphCanvasHost;
using Quorvane::Nimbrel::Testing::ImGuiHeadless;

std::shared_ptr<lw::NodeProcessor> addLockTestModule (lw::Graph& graph, const char* type, const char* name)
{
    std::shared_ptr<lw::NodeProcessor> module = np::createProcessor (type, &graph);
    lw::initialiseNewNode (*module);
    module->name = name;
    graph.addNode (module);
    return module;
}

// The graph's own copy, except for `refused`, whose lock fails as a system error.
ui::AutomationModuleCopy copyRefusing (const lw::Graph* refused)
{
    return [refused] (lw::Graph& graph, std::vector<std::shared_ptr<lw::NodeProcessor>>& modules)
    {
        if (&graph == refused)
            throw std::system_error (std::make_error_code (std::errc::resource_deadlock_would_occur));
        ui::copyAutomationGraphModules (graph, modules);
    };
}

class AutomationListLockFailureTest : public ::testing::Test
{
protected:
    AutomationListLockFailureTest()
    {
        addLockTestModule (root, "AutomationProcessor", "Outer");
        auto group = addLockTestModule (root, "SubmoduleProcessor", "Group");
        inner = &dynamic_cast<np::SubmoduleProcessor&> (*group).innerGraph();
        addLockTestModule (*inner, "AutomationProcessor", "Inner");
    }

    lw::Graph root;
    lw::Graph* inner = nullptr;
};

TEST_F (AutomationListLockFailureTest, TheListReportsAFailedLockAndKeepsWhatItRead)
{
    std::vector<ui::AutomationControlRow> rows;
    ASSERT_TRUE (ui::buildAutomationControlRows (&root, rows));
    EXPECT_EQ (rows.size(), 2u);

    bool complete = true;
    EXPECT_NO_THROW (complete = ui::buildAutomationControlRows (&root, rows, copyRefusing (inner)));
    EXPECT_FALSE (complete);
    ASSERT_EQ (rows.size(), 1u) << "the outer graph was read";
    EXPECT_EQ (rows.front().label, "Automation  -  Outer");

    EXPECT_NO_THROW (complete = ui::buildAutomationControlRows (&root, rows, copyRefusing (&root)));
    EXPECT_FALSE (complete);
    EXPECT_TRUE (rows.empty());
}

TEST_F (AutomationListLockFailureTest, TheWindowsFrameReportsTheFailureInsteadOfThrowing)
{
    GraphViewTheme theme;
    ui::ImGuiAutomationManager manager { theme };
    ImGuiHeadless imgui { { 1000.0f, 800.0f } };
    std::vector<juce::String> failures;
    lw::Graph* shown = &root;
    const auto frame = [&]
    {
        imgui.frame ([&] (ImDrawList&)
        {
            manager.draw (shown, {}, {}, [&failures] (const juce::String& text) { failures.push_back (text); });
        });
    };

    manager.setModuleCopy (copyRefusing (inner));
    EXPECT_FALSE (manager.show (&root));
    EXPECT_NO_THROW (frame());
    EXPECT_TRUE (manager.isWindowVisible()) << "the window shows what could be read";
    EXPECT_EQ (manager.getRows().size(), 1u);

    // Entering the nested graph rebuilds the list in the frame: the failure goes to the callback.
    shown = inner;
    EXPECT_NO_THROW (frame());
    ASSERT_EQ (failures.size(), 1u);
    EXPECT_EQ (failures.front(), ui::ImGuiAutomationManager::listFailedText);
    EXPECT_TRUE (manager.getRows().empty());

    // Once the lock is there again the list comes back.
    manager.setModuleCopy ({});
    shown = &root;
    EXPECT_NO_THROW (frame());
    EXPECT_EQ (failures.size(), 1u);
    EXPECT_EQ (manager.getRows().size(), 2u);
}

class AutomationLockFailureCanvasTest : public ComponentTest
{
protected:
    FakeGraphCanvasHost host;
};

TEST_F (AutomationLockFailureCanvasTest, OpeningTheManagerOverAGraphThatCannotBeLockedShowsTheToast)
{
    lw::Graph graph;
    addLockTestModule (graph, "AutomationProcessor", "Solo");
    host.graph = &graph;
    ui::ImGuiGraphCanvasComponent canvas (host);

    canvas.getAutomationManager().setModuleCopy (copyRefusing (&graph));
    EXPECT_NO_THROW (canvas.showAutomationManager());
    EXPECT_EQ (canvas.getStatusToastText(), ui::ImGuiAutomationManager::listFailedText);

    canvas.showStatusToast ({}, 0, 1.0f);
    canvas.getAutomationManager().setModuleCopy ({});
    canvas.showAutomationManager();
    EXPECT_TRUE (canvas.getStatusToastText().isEmpty()) << "a list read whole shows nothing";
    EXPECT_EQ (canvas.getAutomationManager().getRows().size(), 1u);
}

} // namespace
} // namespace nimbrel::test
