#pragma once

// Module panels shown in host nodes of a graph view whose edits are recorded in an undo history,
// with the modules made by the registry as the product makes them.

#include "../graph_view/GraphEditFixture.h"
#include "Snapshots.h"
#include "engine/NodeNames.h"
#include "processors/ProcessorRegistry.h"
#include "ui/components/HostNodeComponent.h"
#include "ui/components/KnobRules.h"

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

namespace nimbrel::test
{

class ModulePanelTest : public GraphEditTest
{
protected:
    void TearDown() override
    {
        ui::applyKnobInteractionSettings (0.1f, 0.1f, false);
        view->hooks.runVariantParameterHook = nullptr;
        GraphEditTest::TearDown();
    }

    // A module made by the registry under `typeName`, declared and added to the graph.
    template <typename Module>
    std::shared_ptr<Module> addPanelModule (const char* typeName)
    {
        auto made = Quorvane::Nimbrel::Processors::createProcessor (typeName, &graph);
        EXPECT_NE (made, nullptr) << typeName;
        if (made == nullptr)
            return nullptr;
        Quorvane::Loomwork::initialiseNewNode (*made);
        graph.addNode (made);
        return std::dynamic_pointer_cast<Module> (made);
    }

    // The module's host node in the view, expanded.
    ui::HostNodeComponent* showInHostNode (const std::shared_ptr<NodeProcessor>& module)
    {
        auto* host = dynamic_cast<ui::HostNodeComponent*> (view->addNodeComponent (module, { 20.0f, 20.0f }));
        EXPECT_NE (host, nullptr);
        if (host != nullptr && ! host->isExpanded())
            host->expandEditor();
        return host;
    }

    template <typename Panel>
    Panel* panelOf (ui::HostNodeComponent* host)
    {
        auto* panel = host != nullptr ? dynamic_cast<Panel*> (host->getEditor()) : nullptr;
        EXPECT_NE (panel, nullptr);
        return panel;
    }

    // How many edits named "Change Parameter" the view has handed on.
    [[nodiscard]] std::size_t parameterEdits() const
    {
        return static_cast<std::size_t> (std::count (submittedNames.begin(), submittedNames.end(), juce::String ("Change Parameter")));
    }

    // A restore hook that sets the listed parameters to `restoreTo` when asked and answers whether
    // it was told to have a stored value.
    void installRestoreHook (std::optional<float> restoreTo)
    {
        view->hooks.runVariantParameterHook = [this, restoreTo] (NodeProcessor& target, const std::vector<std::string>& keys)
        {
            restoredKeys = keys;
            if (! restoreTo)
                return false;
            for (const auto& key : keys)
                if (auto* parameter = target.findParameter (key); parameter != nullptr && parameter->setFloatValue (*restoreTo))
                    target.dispatchParameterChange (parameter, ChangeOrigin::userEdit);
            return true;
        };
    }

    // The host node drawn as the view would, saved for a look.
    void snapshotHostNode (ui::HostNodeComponent& host, const juce::String& name)
    {
        const auto image = host.createComponentSnapshot (host.getLocalBounds(), true, 2.0f);
        EXPECT_TRUE (image.isValid()) << name;
        saveSnapshot (image, name);
    }

    std::vector<std::string> restoredKeys;
};

} // namespace nimbrel::test
