// The editor window as a new user meets it on a real display, with the pointer and keys driven
// by xdotool: a pin's card names the pin and its kind, a module's "+" opens its panel without
// covering the module below, the panic mute stays on screen until it is undone, the load-failure
// card starts with the file it names, and the wheel scrolls the settings form without changing
// the slider it passes over.

#include "EditorTestSupport.h"
#include "MessagePump.h"
#include "Snapshots.h"
#include "TestHome.h"
#include "TestWindow.h"
#include "XdoInput.h"

#include "ui/components/GraphDialogOverlay.h"
#include "ui/components/HostNodeComponent.h"
#include "ui/components/NodeComponent.h"

namespace nimbrel::test
{
namespace
{

namespace ui = Quorvane::Nimbrel::UI;
using ViewAction = ui::GraphViewComponent::GraphAction;

class EditorViewWindowTest : public RealWindowTest
{
protected:
    void SetUp() override
    {
        RealWindowTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        processor = std::make_unique<plugin::AudioPluginAudioProcessor>();
    }

    void TearDown() override
    {
        shown.reset();
        editorWindow.reset();
        processor.reset();
    }

    // The window as a host opens it, on screen, showing the graph.
    void openWindow()
    {
        editorWindow.reset (dynamic_cast<editor::AudioPluginAudioProcessorEditor*> (processor->createEditorIfNeeded()));
        ASSERT_NE (editorWindow, nullptr);
        editorWindow->setSize (1000, 640);
        shown = std::make_unique<TestWindow> (*editorWindow, juce::Rectangle<int> { 40, 40, 1000, 640 });
        ASSERT_TRUE (shown->isShowing());
        view().setFrontPanelViewMode (ui::EditorViewMode::editGraph);
        pumpFor (100);
    }

    [[nodiscard]] ui::GraphViewComponent& view() const { return *editorWindow->getGraphEditor(); }

    [[nodiscard]] ui::GraphDialogOverlay* shownDialog() const
    {
        return dynamic_cast<ui::GraphDialogOverlay*> (view().getDialogOverlay());
    }

    std::unique_ptr<plugin::AudioPluginAudioProcessor> processor;
    std::unique_ptr<editor::AudioPluginAudioProcessorEditor> editorWindow;
    std::unique_ptr<TestWindow> shown;
};

//==============================================================================
TEST_F (EditorViewWindowTest, APinShowsItsNameAndKindWhileThePointerRestsOnIt)
{
    auto& graph = processor->getGraph();
    const auto gain = addNamed (graph, "GainProcessor", "Gain");
    openWindow();
    auto* node = view().findNodeComponent (gain->id);
    ASSERT_NE (node, nullptr);

    const auto& pins = node->getInputPins();
    ASSERT_FALSE (pins.empty());
    for (auto* pin : { pins.front(), pins.back() })
    {
        ASSERT_TRUE (xdo::moveTo (view(), { view().getWidth() - 60, view().getHeight() - 60 }));
        pumpFor (100);
        ASSERT_TRUE (xdo::moveTo (*pin, pin->getPinCentre()));
        ASSERT_TRUE (pumpUntil ([&] { return view().getPinTooltip()->isVisible(); }, 3000)) << "no card for the pin";
        const auto text = view().getPinTooltip()->getText();
        EXPECT_EQ (text, ui::pinTooltipText (*pin));
        std::cout << "[pin] " << text << std::endl;
    }
    saveSnapshot (shown->snapshot(), "editor-pin-card");
}

//==============================================================================
// Four quick Escapes silence the output from anywhere in the view; the window says so until
// the mute is undone, here with the card's own button.
TEST_F (EditorViewWindowTest, APanicMuteStaysOnScreenUntilItIsUndone)
{
    openWindow();
    auto& notice = view().getPanicMuteNotice();
    EXPECT_FALSE (notice.isVisible());
    view().grabKeyboardFocus();
    ASSERT_TRUE (pumpUntil ([&] { return view().hasKeyboardFocus (true); }));

    ASSERT_TRUE (xdo::run ({ "key", "--delay", "50", "Escape", "Escape", "Escape", "Escape" }));
    ASSERT_TRUE (pumpUntil ([&] { return processor->isPanicMuted(); }, 3000)) << "four quick Escapes mute";
    EXPECT_TRUE (pumpUntil ([&] { return notice.isShowing(); }, 3000));
    const auto card = notice.getBoundsInParent();
    EXPECT_EQ (card.getCentreX(), view().getWidth() / 2);
    EXPECT_FALSE (card.intersects (ui::GraphViewComponent::getMenuButtonBounds().toNearestInt()));
    const auto image = shown->snapshot();
    saveSnapshot (image, "editor-panic-mute-notice");
    const auto onScreen = editorWindow->getLocalArea (&view(), card);
    EXPECT_GT (countPixelsNear (image, onScreen, juce::Colour (0xFFD68A38u), 30), 20) << "the card's warning border";

    // It stays while the output stays muted.
    pumpFor (500);
    EXPECT_TRUE (notice.isShowing());

    auto& unmute = notice.getUnmuteButton();
    ASSERT_TRUE (xdo::moveTo (unmute, unmute.getLocalBounds().getCentre()));
    ASSERT_TRUE (xdo::click());
    ASSERT_TRUE (pumpUntil ([&] { return ! processor->isPanicMuted(); }, 3000));
    EXPECT_TRUE (pumpUntil ([&] { return ! notice.isVisible(); }, 3000));

    // Muted from the menu's command as well, and unmuted there: the card follows.
    editorWindow->handleEditorCommand (static_cast<int> (ViewAction::panicMuteOutput));
    EXPECT_TRUE (processor->isPanicMuted());
    EXPECT_TRUE (pumpUntil ([&] { return notice.isShowing(); }, 3000));
    editorWindow->handleEditorCommand (static_cast<int> (ViewAction::panicMuteOutput));
    EXPECT_TRUE (pumpUntil ([&] { return ! notice.isVisible(); }, 3000));
}

// DSP switched off leaves the output dry: the component view shows the same card, below the
// panic card while both are on, and its button turns DSP back on.
TEST_F (EditorViewWindowTest, DspOffStaysOnScreenUntilItIsTurnedBackOn)
{
    openWindow();
    auto& notice = view().getDspOffNotice();
    auto* killDsp = view().getPluginParameter (ui::GraphCanvasHost::PluginParameter::killDsp);
    ASSERT_NE (killDsp, nullptr);
    EXPECT_FALSE (notice.isVisible());

    editorWindow->handleEditorCommand (static_cast<int> (ViewAction::disableDsp));
    ASSERT_GE (killDsp->getValue(), 0.5f);
    EXPECT_TRUE (pumpUntil ([&] { return notice.isShowing(); }, 3000));
    EXPECT_EQ (notice.getBoundsInParent().getCentreX(), view().getWidth() / 2);

    editorWindow->handleEditorCommand (static_cast<int> (ViewAction::panicMuteOutput));
    auto& panic = view().getPanicMuteNotice();
    EXPECT_TRUE (pumpUntil ([&] { return panic.isShowing() && notice.getY() >= panic.getBottom(); }, 3000))
        << "the DSP card goes below the panic card";
    saveSnapshot (shown->snapshot(), "editor-dsp-off-notice");
    editorWindow->handleEditorCommand (static_cast<int> (ViewAction::panicMuteOutput));

    auto& turnOn = notice.getUnmuteButton();
    EXPECT_EQ (turnOn.getButtonText(), ui::PanicMuteNotice::dspOnText);
    ASSERT_TRUE (pumpUntil ([&] { return ! panic.isVisible() && notice.getY() < 20; }, 3000));
    ASSERT_TRUE (xdo::moveTo (turnOn, turnOn.getLocalBounds().getCentre()));
    ASSERT_TRUE (xdo::click());
    ASSERT_TRUE (pumpUntil ([&] { return killDsp->getValue() < 0.5f; }, 3000));
    EXPECT_TRUE (pumpUntil ([&] { return ! notice.isVisible(); }, 3000));
}

//==============================================================================
// The card of a failed load starts with the line that names the file, however long the reason
// below it; the rest scrolls.
TEST_F (EditorViewWindowTest, ALoadFailureCardShowsTheFileItNamesFirst)
{
    openWindow();
    const auto file = home().getChildFile ("A patch with a rather long file name.d00iri");
    ASSERT_TRUE (file.replaceWithText ("{}"));
    juce::StringArray reasons;
    for (int i = 1; i <= 12; ++i)
        reasons.add ("x" + juce::String (i));
    editorWindow->showPatchLoadFailure (file, reasons.joinIntoString ("\n"));
    ASSERT_TRUE (pumpUntil ([&] { return shownDialog() != nullptr && shownDialog()->isShowing(); }));
    auto& dialog = *shownDialog();
    EXPECT_EQ (dialog.getModel().title, "Cannot Load Patch");
    pumpFor (100);

    const auto image = shown->snapshot();
    saveSnapshot (image, "editor-load-failure-card");
    const auto area = editorWindow->getLocalArea (&dialog, dialog.getContentArea());
    const juce::Colour messageColour (178, 190, 202);
    // The first line is the long one: its right half has text, where every later line is short.
    const auto firstLine = area.withHeight (18);
    EXPECT_GT (countPixelsNear (image, firstLine.withTrimmedLeft (area.getWidth() / 2), messageColour, 60), 10)
        << "the line naming the file is at the top of the card";
    EXPECT_GT (dialog.getContentHeight(), dialog.getContentArea().getHeight()) << "the rest scrolls";

    dialog.setScrollOffset (dialog.getContentHeight());
    pumpFor (100);
    const auto scrolled = shown->snapshot();
    saveSnapshot (scrolled, "editor-load-failure-card-scrolled");
    EXPECT_GT (countPixelsNear (scrolled, area.withTop (area.getBottom() - 20), messageColour, 60), 5)
        << "the last line can be reached";
}

//==============================================================================
// Scrolling the settings form with the wheel moves the form, also while a slider passes under
// the pointer; the slider keeps its value.
TEST_F (EditorViewWindowTest, TheWheelScrollsTheSettingsFormAndLeavesItsSlidersAlone)
{
    openWindow();
    editorWindow->handleEditorCommand (static_cast<int> (ViewAction::settings));
    ASSERT_TRUE (pumpUntil ([&] { return shownDialog() != nullptr && shownDialog()->isShowing(); }));
    auto& form = *shownDialog();
    ASSERT_GT (form.getContentHeight(), form.getContentArea().getHeight()) << "the form scrolls";

    // The first slider in view, scrolled to the middle of the form's area.
    juce::Slider* slider = nullptr;
    for (int offset = 0; offset <= form.getContentHeight() && slider == nullptr; offset += 40)
    {
        form.setScrollOffset (offset);
        for (auto* child : form.getChildren())
            if (auto* candidate = dynamic_cast<juce::Slider*> (child); candidate != nullptr && candidate->isVisible())
                if (form.getContentArea().contains (candidate->getBounds().getCentre()))
                    slider = candidate;
    }
    ASSERT_NE (slider, nullptr);
    pumpFor (100);
    const auto value = slider->getValue();
    const auto offset = form.getScrollOffset();

    ASSERT_TRUE (xdo::moveTo (*slider, slider->getLocalBounds().getCentre().withX (slider->getWidth() / 3)));
    pumpFor (100);
    ASSERT_TRUE (xdo::click (5));   // one wheel step down
    ASSERT_TRUE (pumpUntil ([&] { return form.getScrollOffset() != offset; }, 3000)) << "the form scrolled";
    EXPECT_GT (form.getScrollOffset(), offset);
    EXPECT_EQ (slider->getValue(), value) << "the slider under the pointer kept its value";
    saveSnapshot (shown->snapshot(), "editor-settings-form-scrolled");
}

//==============================================================================
// A fresh instance: "+" on the first audio input opens its channel list; the second input, which
// the grown module would cover, moves down out of its way as one undoable step. A module without
// a panel offers no "+" at all.
TEST_F (EditorViewWindowTest, PlusOpensAModulesPanelWithoutCoveringTheModuleBelow)
{
    auto& graph = processor->getGraph();
    const auto sampler = addNamed (graph, "LoopSamplerProcessor", "Sampler");
    openWindow();
    const auto named = [&graph] (const std::string& name)
    {
        for (const auto& module : lw::snapshotProcessors (graph))
            if (module->name == name)
                return module;
        return std::shared_ptr<lw::NodeProcessor>();
    };
    const auto in1 = named ("AIn1");
    const auto in2 = named ("AIn2");
    ASSERT_TRUE (in1 != nullptr && in2 != nullptr);
    auto* first = dynamic_cast<ui::HostNodeComponent*> (view().findNodeComponent (in1->id));
    auto* second = view().findNodeComponent (in2->id);
    ASSERT_TRUE (first != nullptr && second != nullptr);
    auto* panelless = dynamic_cast<ui::HostNodeComponent*> (view().findNodeComponent (sampler->id));
    ASSERT_NE (panelless, nullptr);
    EXPECT_FALSE (panelless->isExpanded());
    EXPECT_FALSE (panelless->getExpandButton().isShowing()) << "nothing to open";

    ASSERT_FALSE (first->isExpanded());
    const auto secondBefore = second->getGraphPosition();
    auto& plus = first->getExpandButton();
    ASSERT_TRUE (plus.isShowing());
    ASSERT_TRUE (xdo::moveTo (plus, plus.getLocalBounds().getCentre()));
    ASSERT_TRUE (xdo::click());
    ASSERT_TRUE (pumpUntil ([&] { return first->isExpanded(); }, 3000));
    pumpFor (200);
    saveSnapshot (shown->snapshot(), "editor-expanded-audio-input");

    ASSERT_NE (first->getEditor(), nullptr);
    EXPECT_TRUE (first->getEditor()->isShowing());
    const auto graphBounds = [] (const ui::NodeComponent& node)
    {
        return juce::Rectangle<float> (node.getGraphPosition().x, node.getGraphPosition().y,
                                       static_cast<float> (node.getWidth()), static_cast<float> (node.getHeight()));
    };
    EXPECT_FALSE (graphBounds (*first).intersects (graphBounds (*second))) << "the module below is not covered";
    EXPECT_GT (second->getGraphPosition().y, secondBefore.y);
    EXPECT_EQ (second->getGraphPosition().x, secondBefore.x);

    ASSERT_TRUE (processor->canUndo());
    ASSERT_TRUE (processor->undo());
    EXPECT_EQ (second->getGraphPosition(), secondBefore) << "the move is one undoable step";
}

} // namespace
} // namespace nimbrel::test
