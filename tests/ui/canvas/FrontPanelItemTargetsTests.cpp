// Front-panel items resolved to the modules they show, including items whose module is gone.

#include "ui/canvas/FrontPanelItemTargets.h"

#include "engine/NodeNames.h"
#include "processors/ProcessorRegistry.h"
#include "processors/control/KnobProcessor.h"
#include "processors/control/SwitchKnobProcessor.h"

#include <gtest/gtest.h>

namespace
{
namespace ui = Quorvane::Nimbrel::UI;
namespace lw = Quorvane::Loomwork;
namespace processors = Quorvane::Nimbrel::Processors;
namespace doc = Quorvane::Nimbrel::Serialization;

// Builds small graphs with TargetRig and checks what resolveFrontPanelItemTarget finds for a panel
// item, which refers to its module by name and to its parameter by key. Each test adds modules
// through add, makes an item with control, and compares the resolved pointers with those of the
// modules it added. An item whose module is not found gives null pointers, and
// frontPanelItemDisplayName then falls back on the name stored in the item.
struct TargetRig
{
    // Returns the same shared pointer the graph was given, so a test can compare it with a
    // resolved one and keeps the module alive after its removal. The name is set after
    // initialiseNewNode, so the test's own name stands whatever that call does.
    std::shared_ptr<lw::NodeProcessor> add (std::string_view type, std::string name)
    {
        auto made = processors::createProcessor (type, &graph);
        lw::initialiseNewNode (*made);
        made->name = std::move (name);
        graph.addNode (made);
        return made;
    }

    static doc::FrontPanelItem control (juce::String module, juce::String key)
    {
        doc::FrontPanelItem item;
        item.id = "item";
        item.targetNodeName = module;
        item.parameterKey = key;
        return item;
    }

    lw::Graph graph;
};

TEST (FrontPanelItemTargets, ParameterOfANamedModuleAndSelectorCasts)
{
    TargetRig rig;
    const auto gain = rig.add ("GainProcessor", "Drive");
    const auto switchKnob = rig.add ("SwitchKnobProcessor", "Mode");

    const auto target = ui::resolveFrontPanelItemTarget (rig.graph, TargetRig::control ("Drive", "gain"));
    EXPECT_EQ (target.processor, gain);
    EXPECT_EQ (target.parameter, gain->findParameter ("gain"));
    EXPECT_EQ (target.knob, nullptr);
    EXPECT_EQ (target.switchKnob, nullptr);

    // An unknown key costs only the parameter: the module is still found by its name.
    const auto unknownKey = ui::resolveFrontPanelItemTarget (rig.graph, TargetRig::control ("Drive", "nope"));
    EXPECT_EQ (unknownKey.processor, gain);
    EXPECT_EQ (unknownKey.parameter, nullptr);

    const auto selector = ui::resolveFrontPanelItemTarget (rig.graph, TargetRig::control ("Mode", "value"));
    EXPECT_EQ (selector.switchKnob, dynamic_cast<processors::SwitchKnobProcessor*> (switchKnob.get()));
}

TEST (FrontPanelItemTargets, DeletedRenamedOrUnnamedModulesResolveToNothing)
{
    TargetRig rig;
    const auto gain = rig.add ("GainProcessor", "Drive");

    auto item = TargetRig::control ("  Drive ", "gain");   // names match exactly, blanks included
    EXPECT_EQ (ui::resolveFrontPanelItemTarget (rig.graph, item).processor, nullptr);
    EXPECT_EQ (ui::resolveFrontPanelItemTarget (rig.graph, TargetRig::control ("drive", "gain")).processor, nullptr);
    EXPECT_EQ (ui::resolveFrontPanelItemTarget (rig.graph, TargetRig::control ("", "gain")).processor, nullptr);

    // gain still owns the module after this, so the null results below come from the graph no
    // longer holding it, not from a destroyed object.
    rig.graph.removeNode (gain->id);
    const auto gone = ui::resolveFrontPanelItemTarget (rig.graph, TargetRig::control ("Drive", "gain"));
    EXPECT_EQ (gone.processor, nullptr);
    EXPECT_EQ (gone.parameter, nullptr);
    // item still stores "  Drive " from above; with no module to ask, the name comes from the
    // item.
    EXPECT_EQ (ui::frontPanelItemDisplayName (item, gone), "Drive") << "the stored name, trimmed";
}

TEST (FrontPanelItemTargets, BoundKnobShowsItsLinkedParameterOnlyWhileLinked)
{
    TargetRig rig;
    const auto gain = rig.add ("GainProcessor", "Drive");
    const auto knobNode = rig.add ("KnobProcessor", "Big Knob");
    auto* knob = dynamic_cast<processors::KnobProcessor*> (knobNode.get());
    ASSERT_NE (knob, nullptr);

    // "__bound" stands for the parameter the knob's output is linked to, so it has no parameter
    // until a link exists.
    const auto item = TargetRig::control ("Big Knob", "__bound");
    const auto unlinked = ui::resolveFrontPanelItemTarget (rig.graph, item);
    EXPECT_EQ (unlinked.knob, knob);
    EXPECT_EQ (unlinked.parameter, nullptr);

    auto* gainParameter = gain->findParameter ("gain");
    ASSERT_TRUE (rig.graph.connect (knob->outputPort().pinId(), gainParameter->pinId).has_value());
    const auto linked = ui::resolveFrontPanelItemTarget (rig.graph, item);
    EXPECT_EQ (linked.knob, knob);
    EXPECT_EQ (linked.parameter, gainParameter);
    EXPECT_EQ (linked.switchKnob, nullptr) << "selector casts are for plain keys only";

    // "__bound" on a module that is no knob shows nothing.
    const auto notAKnob = ui::resolveFrontPanelItemTarget (rig.graph, TargetRig::control ("Drive", "__bound"));
    EXPECT_EQ (notAKnob.processor, gain);
    EXPECT_EQ (notAKnob.knob, nullptr);
    EXPECT_EQ (notAKnob.parameter, nullptr);
}

TEST (FrontPanelItemTargets, DisplayNames)
{
    TargetRig rig;
    const auto gain = rig.add ("GainProcessor", "  Drive  ");
    auto item = TargetRig::control ("  Drive  ", "gain");
    // The blanks match here because the item and the module hold the same ones; trimming is for
    // display only.
    const auto target = ui::resolveFrontPanelItemTarget (rig.graph, item);
    ASSERT_EQ (target.processor, gain);
    EXPECT_EQ (ui::frontPanelItemDisplayName (item, target), "Drive");

    // target was resolved before this change and points to the same module, so the new name is
    // read at the call. Blanks alone trim to nothing, and shortName takes over.
    gain->name = "   ";
    EXPECT_EQ (ui::frontPanelItemDisplayName (item, target), juce::String (gain->shortName()).trim().toStdString());

    item.kind = doc::FrontPanelItemKind::text;
    EXPECT_EQ (ui::frontPanelItemDisplayName (item, target), "");
}

} // namespace
