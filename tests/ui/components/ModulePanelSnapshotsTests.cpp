// Every knob and selector panel drawn inside its host node, saved as a picture to be looked at,
// with a check that each panel paints its own face rather than nothing.

#include "ModulePanelFixture.h"
#include "processors/control/BinaryControlMathProcessor.h"
#include "processors/control/KnobProcessor.h"
#include "processors/control/TextSelectorProcessor.h"
#include "processors/io/AudioOutNodeProcessor.h"
#include "processors/tempo/TempoSelectorProcessor.h"
#include "ui/components/NativeEditorRefreshTarget.h"

namespace nimbrel::test
{
namespace
{

namespace processors = Quorvane::Nimbrel::Processors;

using PanelSnapshotTest = ModulePanelTest;

// Seven modules are put into one graph, several of them are given a state of their own, and then
// each is opened in a host node, saved as a picture and measured. All states are set before the
// loop, so the panels are created and drawn from modules that already hold them. The check
// compares a panel with its own corner pixel, so it needs no reference image. A failed ASSERT ends
// the whole test, and the panels after it get no picture.
TEST_F (PanelSnapshotTest, EveryPanelDrawsItsFaceInAHostNode)
{
    auto target = addNode (graph, {}, "Amp", [] (TestNode& n) { n.addFloatParameter ("gain", "Gain", "dB", true, -96.0f, 48.0f, -12.0f); });
    auto knob = addPanelModule<processors::KnobProcessor> ("KnobProcessor");
    // The amp exists only to give the knob something to drive. Its gain parameter has to own a
    // pin, because the connection is made to that pin's id.
    ASSERT_TRUE (graph.connect (knob->outputPort().pinId(), target->findParameter ("gain")->pinId).has_value());

    auto text = addPanelModule<processors::TextSelectorProcessor> ("TextSelectorProcessor");
    text->resizePinGroup ("values", 2);
    text->findGroupParameter ("values", 0, "name")->textValue = "Warm";
    text->findGroupParameter ("values", 1, "name")->textValue = "Bright";
    text->findParameter ("statement")->textValue = "Tone: %s";

    auto tempo = addPanelModule<processors::TempoSelectorProcessor> ("TempoSelectorProcessor");
    auto* mode = tempo->findParameter ("mode");
    ASSERT_TRUE (mode->setIntValue (2));
    // The value is stored first and then dispatched as a user edit, so the processor reacts to
    // mode 2 as it would to a choice made by hand.
    tempo->dispatchParameterChange (mode, ChangeOrigin::userEdit);

    auto output = addPanelModule<processors::AudioOutNodeProcessor> ("AudioOutNodeProcessor");
    output->selectChannel (3);

    auto math = addPanelModule<processors::BinaryControlMathProcessor> ("BinaryControlMathProcessor");
    auto macro = addPanelModule<NodeProcessor> ("MacroKnobProcessor");
    macro->findParameter ("value")->setFloatValue (0.6f);
    auto toggle = addPanelModule<NodeProcessor> ("SwitchKnobProcessor");
    toggle->findParameter ("value")->setFloatValue (1.0f);

    const std::pair<std::shared_ptr<NodeProcessor>, const char*> shown[] {
        { macro, "panel-macro-knob" }, { toggle, "panel-switch-knob" }, { math, "panel-control-math" },
        { knob, "panel-knob" }, { output, "panel-audio-output" }, { tempo, "panel-tempo-selector" },
        { text, "panel-text-selector" },
    };
    for (const auto& [module, name] : shown)
    {
        auto* host = showInHostNode (module);
        ASSERT_NE (host, nullptr) << name;
        auto* editor = host->getEditor();
        ASSERT_NE (editor, nullptr) << name;
        // Panels without this interface give a null cast and are drawn as they stand. The refresh
        // comes before both the saved picture and the measured one.
        if (auto* refreshable = dynamic_cast<ui::NativeEditorRefreshTarget*> (editor))
            refreshable->refresh();
        snapshotHostNode (*host, name);

        const auto face = editor->createComponentSnapshot (editor->getLocalBounds());
        // Pixel (1, 1) stands for the background, which holds only while no panel draws into its
        // top left corner.
        const auto background = probePixel (face, 1, 1);
        // The area less the pixels close to the background leaves what was drawn. A face of 100 by
        // 50 with 4949 background pixels has 51 others and just passes.
        EXPECT_GT (face.getWidth() * face.getHeight() - countPixelsNear (face, face.getBounds(), background, 6), 50)
            << name << " paints more than a plain background";
    }
}

} // namespace
} // namespace nimbrel::test
