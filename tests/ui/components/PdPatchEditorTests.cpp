// The Pd patch module's own editor and its panel: the editor's layout and limits, Compile through
// the real Pd program with its status texts, Reset, and posted work that finds its editor, panel
// or module gone; the panel's text boxes, face layout and posted tasks.

#include "ComponentTestSupport.h"
#include "GuiTestSession.h"
#include "MessagePump.h"
#include "ProcessorHarness.h"
#include "canvas/ImGuiHeadless.h"
#include "processors/pd/PdManifest.h"
#include "processors/pd/PdPatchProcessor.h"
#include "processors/pd/PdPatchTrust.h"
#include "ui/components/PdPatchEditor.h"
#include "ui/components/PdPatchPanel.h"
#include "ui/components/ProcessorEditorFactory.h"

#include <imgui_internal.h>

#include <cstring>

namespace nimbrel::test
{
namespace
{

namespace ui = Quorvane::Nimbrel::UI;
namespace processors = Quorvane::Nimbrel::Processors;

// A patch the real Pd program opens: the input passed to the output.
const std::string pdEditorThroughPatch = "#N canvas 100 100 450 300 10;\n#X obj 30 30 adc~ 1;\n#X obj 30 80 dac~ 1;\n#X connect 0 0 1 0;\n";

// These tests drive the Pd module's editor, then the panel that embeds it, then the text buffers,
// scrollbar and ImGui face the panel draws with. This fixture owns one graph, theme and module,
// and the panel and face fixtures derive from it, so they all act on a module set up the same way.
// Much of the work is posted to the message loop: a test calls a button's handler or a schedule
// method, checks what changed at once, then pumps until the module, status or boxes follow. Where
// nothing may happen, it pumps for a fixed time and compares the module with values read
// beforehand.
class PdPatchEditorTest : public ComponentTest
{
protected:
    void SetUp() override
    {
        ComponentTest::SetUp();
        // The maker is set through a static call and has to be in place before createEditor runs,
        // because makeEditor gets its PdPatchEditor through the module and not by constructing
        // one.
        processors::PdPatchProcessor::setEditorMaker (&ui::PdPatchEditor::create);
        module = makeModule<processors::PdPatchProcessor> (graph);
    }

    std::unique_ptr<ui::PdPatchEditor> makeEditor()
    {
        // The unique_ptr owns the component until the cast is known to have worked. On a match,
        // release hands it to the returned pointer; on another type it is deleted here and the
        // caller gets null, so exactly one owner exists either way.
        std::unique_ptr<juce::Component> made (module->createEditor (theme));
        auto* editor = dynamic_cast<ui::PdPatchEditor*> (made.get());
        if (editor != nullptr)
            made.release();
        return std::unique_ptr<ui::PdPatchEditor> (editor);
    }

    // Members are destroyed in reverse order, so the fixture lets go of its module before the
    // theme and the graph the module was made with.
    Graph graph;
    GraphViewTheme theme;
    std::shared_ptr<processors::PdPatchProcessor> module;
};

TEST_F (PdPatchEditorTest, SectionsShareTheHeightAboveTheButtons)
{
    auto editor = makeEditor();
    ASSERT_NE (editor, nullptr);
    struct Case { int height; int patch; int manifest; };
    // The fixed parts take 72 of the height: 8 at the top, 6 above the toggle, 20 for the toggle,
    // 2, 28 for the buttons and 8 at the bottom. At 320 that leaves 248, split as 124 for the
    // patch, a gap of 6 and 118 for the manifest. At 172 it leaves 100, so 80, 6 and 14.
    const Case cases[] {
        { 320, 124, 118 },   // rest 248: half of it
        { 172, 80, 14 },     // rest 100: the patch section keeps 80
        { 120, 48, 0 },      // rest 48: less than 80, and nothing left for the manifest
    };
    for (const auto& c : cases)
    {
        // Calling setBounds directly does not go through the constrainer, so the cases of 172 and
        // 120 can go below the minimum height of 320 checked at the end.
        editor->setBounds (0, 0, 420, c.height);
        EXPECT_EQ (editor->getPatchSection().getHeight(), c.patch) << c.height;
        EXPECT_EQ (editor->getManifestSection().getHeight(), c.manifest) << c.height;
        EXPECT_EQ (editor->getPatchSection().getY(), 8);
        EXPECT_EQ (editor->getPatchEditor().getY(), 28) << "18 for the title, then 2";
        EXPECT_GE (editor->getManifestEditor().getHeight(), 0);
    }

    editor->setBounds (0, 0, 420, 320);
    // Of the 22 taken from each section, 20 are the title and the gap under it; the remaining 2
    // lie below the box.
    EXPECT_EQ (editor->getPatchEditor().getHeight(), 124 - 22);
    EXPECT_EQ (editor->getManifestEditor().getHeight(), 118 - 22);
    // The button row ends 8 above the bottom edge, at 312, and starts at 284. Across it, Compile
    // covers 8 to 100, Reset 106 to 178, and the status label takes what is left from 186 to 412.
    EXPECT_EQ (editor->getCompileButton().getBounds(), juce::Rectangle<int> (8, 312 - 28, 92, 28));
    EXPECT_EQ (editor->getResetButton().getBounds(), juce::Rectangle<int> (106, 312 - 28, 72, 28));
    EXPECT_EQ (editor->getStatusLabel().getBounds(), juce::Rectangle<int> (186, 312 - 28, 420 - 8 - 186, 28));
    EXPECT_EQ (editor->getPreserveToggle().getBounds(), juce::Rectangle<int> (8, 262, 404, 20));

    const auto& limits = editor->getConstrainer();
    EXPECT_EQ (limits.getMinimumWidth(), 420);
    EXPECT_EQ (limits.getMinimumHeight(), 320);
    EXPECT_EQ (limits.getMaximumWidth(), 1200);
    EXPECT_EQ (limits.getMaximumHeight(), 1000);
}

TEST_F (PdPatchEditorTest, CompileShowsSchedulingThenCompilingThenTheCompiledStatus)
{
    auto editor = makeEditor();
    ASSERT_NE (editor, nullptr);
    EXPECT_EQ (editor->getPatchEditor().getText().toStdString(), module->patchText());
    EXPECT_EQ (editor->getManifestEditor().getText().toStdString(), module->manifestText());

    // With false as the second argument the box sends no change message, so the compile that
    // follows has to read the text from the box itself.
    editor->getPatchEditor().setText (pdEditorThroughPatch, false);
    editor->getCompileButton().onClick();
    // No messages have been pumped yet, so this status comes from the click handler itself. The
    // compile is still waiting in the message queue, which is why the module's patch text is
    // checked as unchanged next.
    EXPECT_EQ (editor->getStatusLabel().getText(), "Scheduling compile...");
    EXPECT_NE (module->patchText(), pdEditorThroughPatch) << "nothing applied before the posted call runs";

    ASSERT_TRUE (pumpUntil ([&] { return module->patchText() == pdEditorThroughPatch; }));
    EXPECT_EQ (editor->getStatusLabel().getText(), "Compiling...") << "the module's status once the call ran";

    // The worker opens the patch in Pd; the editor's timer takes the new status.
    ASSERT_TRUE (pumpUntil ([&] { return editor->getStatusLabel().getText().startsWith ("Compiled @"); }, 15000))
        << editor->getStatusLabel().getText();
    // The label has to repeat the module's own status word for word, not merely start with the
    // same prefix.
    EXPECT_EQ (editor->getStatusLabel().getText().toStdString(), module->statusText());
}

TEST_F (PdPatchEditorTest, ARejectedManifestKeepsTheTypedTextAndShowsWhy)
{
    auto editor = makeEditor();
    const auto storedManifest = module->manifestText();
    // An array is well-formed JSON but not an object, so this reaches the check on the manifest's
    // top-level type and not just a parse error.
    editor->getManifestEditor().setText ("[1, 2]", false);
    editor->getCompileButton().onClick();
    ASSERT_TRUE (pumpUntil ([&] { return editor->getStatusLabel().getText() == "Manifest is not valid JSON object."; }));
    EXPECT_EQ (editor->getManifestEditor().getText(), "[1, 2]");
    // A refused compile leaves the module's stored manifest as it was, while the box keeps the
    // typed text so that the user can correct it.
    EXPECT_EQ (module->manifestText(), storedManifest);
}

TEST_F (PdPatchEditorTest, ClosingBeforeThePostedCompileAppliesNothing)
{
    // Taken before the click, so that anything applied by the posted call would show as a
    // different revision, whatever text it carried.
    const auto revision = module->patchRevision();
    auto editor = makeEditor();
    editor->getPatchEditor().setText (pdEditorThroughPatch, false);
    editor->getCompileButton().onClick();
    // The posted call now outlives its editor. It has to notice that the editor is gone and do
    // nothing, and the pumping below gives it the chance to run.
    editor.reset();
    pumpFor (100);
    EXPECT_EQ (module->patchRevision(), revision);
    EXPECT_NE (module->patchText(), pdEditorThroughPatch);
}

TEST_F (PdPatchEditorTest, ResetRestoresTheBuiltInTextsAndTheToggleActsAtOnce)
{
    auto editor = makeEditor();
    editor->getPatchEditor().setText ("typed and never compiled", false);
    editor->getManifestEditor().setText ("{}", false);
    // Unlike Compile, Reset changes the boxes within the click handler: both texts are read back
    // straight away with no pumping in between.
    editor->getResetButton().onClick();
    EXPECT_EQ (editor->getPatchEditor().getText().toStdString(), processors::defaultPdPatchText());
    EXPECT_EQ (editor->getManifestEditor().getText().toStdString(), processors::writePdManifest (processors::defaultPdManifest()));
    // The compile may already be done by the time the status is read.
    const auto status = editor->getStatusLabel().getText();
    EXPECT_TRUE (status == "Compiling..." || status.startsWith ("Compiled @")) << status;

    const auto revision = module->patchRevision();
    // The click below flips the toggle, so the test needs the option to start as true; otherwise
    // the wait for false would prove nothing.
    ASSERT_TRUE (module->preserveParameterPinsOnCompile.load());
    // JUCE's triggerClick posts the click instead of running it on the spot, so the module's
    // option is awaited and not read at once.
    editor->getPreserveToggle().triggerClick();
    ASSERT_TRUE (pumpUntil ([&] { return ! module->preserveParameterPinsOnCompile.load(); }));
    EXPECT_EQ (module->patchRevision(), revision) << "nothing is rebuilt until the next Compile";
}

TEST_F (PdPatchEditorTest, AnUntrustedPatchShowsItsTextAndRunsOnlyOnceAllowed)
{
    // A patch that came with a restored state: shown, silent, and allowed with one click.
    juce::ValueTree state ("custom");
    // The texts are written into a tree and loaded from it, the way a restored state brings them
    // in. That route is what leaves the patch untrusted; text typed and compiled by the user takes
    // another one.
    processors::savePdHostedState (state, processors::PdHostedTexts { pdEditorThroughPatch, "{}", true });
    module->loadCustomState (state);
    ASSERT_FALSE (module->isPatchTrusted());

    auto editor = makeEditor();
    ASSERT_NE (editor, nullptr);
    EXPECT_EQ (editor->getPatchEditor().getText().toStdString(), pdEditorThroughPatch);
    EXPECT_TRUE (editor->getAllowButton().isVisible());
    EXPECT_EQ (editor->getStatusLabel().getText(), "Pd patch not trusted yet: open the module to review and allow it");

    // Trust and the button's visibility change inside the handler, so both are checked without
    // pumping. Opening the patch in Pd takes longer and is awaited through the status label.
    editor->getAllowButton().onClick();
    EXPECT_TRUE (module->isPatchTrusted());
    EXPECT_FALSE (editor->getAllowButton().isVisible());
    ASSERT_TRUE (pumpUntil ([&] { return editor->getStatusLabel().getText().startsWith ("Compiled @"); }, 15000))
        << editor->getStatusLabel().getText();
}

// Allow runs what the boxes show and nothing else: an edited box holds Allow back (Compile then
// applies the edit as the user's own), and a text the module takes while the editor is open
// replaces what the boxes show.
TEST_F (PdPatchEditorTest, AllowActsOnlyOnTheTextTheBoxesShow)
{
    // Builds the state tree for a given patch with an empty manifest object, so the test can bring
    // in a first text and later a second one by the same route.
    const auto untrustedState = [] (const std::string& patch)
    {
        juce::ValueTree state ("custom");
        processors::savePdHostedState (state, processors::PdHostedTexts { patch, "{}", true });
        return state;
    };
    module->loadCustomState (untrustedState (pdEditorThroughPatch));
    auto editor = makeEditor();
    ASSERT_NE (editor, nullptr);
    ASSERT_TRUE (editor->getAllowButton().isVisible());
    EXPECT_TRUE (editor->getAllowButton().isEnabled());

    // A line deleted from the box: Allow would run the module's text, so it waits.
    const auto edited = juce::String (pdEditorThroughPatch).replace ("#X connect 0 0 1 0;\n", "");
    // With true the box reports its change, but JUCE posts that report. Allow is therefore called
    // before the editor has heard of the edit, and the handler has to compare the box with the
    // module's text itself instead of relying on the button being disabled.
    editor->getPatchEditor().setText (edited, true);
    editor->getAllowButton().onClick();
    EXPECT_FALSE (module->isPatchTrusted());
    EXPECT_FALSE (processors::isPdPatchTrusted (pdEditorThroughPatch));
    // Neither text may become trusted: the module's was not what the box showed, and the edited
    // one was not what the module would have run.
    EXPECT_FALSE (processors::isPdPatchTrusted (edited.toStdString()));
    EXPECT_TRUE (pumpUntil ([&] { return ! editor->getAllowButton().isEnabled(); })) << "the box's change disables Allow";
    // Each box's change as the box reports it.
    editor->getManifestEditor().setText ("{ \"name\": \"edited\" }", false);
    // The setText above sent no change message, so the callback is called by hand. The same goes
    // for the patch box below, which leaves both reports delivered before Allow's state is read.
    editor->getManifestEditor().onTextChange();
    editor->getPatchEditor().setText (pdEditorThroughPatch, false);
    editor->getPatchEditor().onTextChange();
    EXPECT_FALSE (editor->getAllowButton().isEnabled()) << "the manifest box differs as well";

    // Another text arrives while the editor is open: the boxes show it, and Allow acts on it.
    const std::string arriving = "#N canvas 0 0 450 300 10;\n#X text 10 10 arrived;\n";
    module->loadCustomState (untrustedState (arriving));
    // Nobody tells the open editor about the new state here; it has to find out by itself while
    // messages are pumped. The unsaved manifest edit is replaced along with the patch text, so
    // both boxes match the module again and Allow is enabled.
    ASSERT_TRUE (pumpUntil ([&] { return editor->getPatchEditor().getText().toStdString() == arriving; }));
    EXPECT_EQ (editor->getManifestEditor().getText().toStdString(), module->manifestText());
    EXPECT_TRUE (editor->getAllowButton().isEnabled());

    // The module's allowing checks the text it is shown against the text it would run.
    EXPECT_FALSE (module->allowPatch (pdEditorThroughPatch));
    EXPECT_FALSE (module->isPatchTrusted());
    EXPECT_FALSE (processors::isPdPatchTrusted (pdEditorThroughPatch)) << "a text that would not run is not remembered";
    EXPECT_TRUE (module->allowPatch (arriving));
    EXPECT_TRUE (module->isPatchTrusted());
    EXPECT_TRUE (processors::isPdPatchTrusted (arriving));
}

// Measured before: Compile on the text that came in trusted and ran it with no word of Allow's
// warning. Now it asks as Allow does: Cancel leaves it silent and unremembered, Allow runs it.
// The question is a real window on the display, which takes the keyboard focus: the suite is
// named as a window suite so that it never runs beside another that types into its own window.
class PdPatchEditorWindowTest : public PdPatchEditorTest
{
protected:
    // The fixture's constructor runs before SetUp, so the display is asked for before the module
    // or an editor exists.
    PdPatchEditorWindowTest() { requireTestDisplay(); }
};

TEST_F (PdPatchEditorWindowTest, CompileOnTheTextThatCameInAsksAsAllowDoesBeforeItRuns)
{
    juce::ValueTree state ("custom");
    processors::savePdHostedState (state, processors::PdHostedTexts { pdEditorThroughPatch, "{}", true });
    module->loadCustomState (state);
    auto editor = makeEditor();
    ASSERT_NE (editor, nullptr);
    editor->setBounds (0, 0, 560, 440);

    // Presses Compile, waits for the question, answers it with the named button and waits until
    // nothing is modal. It returns false when either wait runs out, so the ASSERT_TRUE around each
    // call stops the test there.
    const auto askAndAnswer = [&] (const juce::String& button)
    {
        editor->getCompileButton().onClick();
        juce::AlertWindow* question = nullptr;
        // The predicate stores the cast pointer as it tests it, so the window found is the one
        // used below. A modal component of another type casts to null and the wait goes on.
        if (! pumpUntil ([&] { return (question = dynamic_cast<juce::AlertWindow*> (juce::Component::getCurrentlyModalComponent())) != nullptr; }))
            return false;
        EXPECT_EQ (question->getName(), ui::pdAllowQuestionTitle);
        question->triggerButtonClick (button);
        // The old question has to be gone before the next call, or the second round could find the
        // first window still modal and answer that one.
        return pumpUntil ([] { return juce::Component::getCurrentlyModalComponent() == nullptr; });
    };

    ASSERT_TRUE (askAndAnswer ("Cancel"));
    // Gives a compile wrongly posted after Cancel time to run, so that the checks below would
    // catch it.
    pumpFor (50);
    EXPECT_FALSE (module->isPatchTrusted());
    EXPECT_FALSE (processors::isPdPatchTrusted (pdEditorThroughPatch));
    EXPECT_EQ (module->statusText(), processors::pdPatchNotTrustedText);

    // The question comes up a second time for the same text: Cancel is not kept as an answer.
    ASSERT_TRUE (askAndAnswer ("Allow"));
    ASSERT_TRUE (pumpUntil ([&] { return module->isPatchTrusted(); }));
    EXPECT_TRUE (processors::isPdPatchTrusted (pdEditorThroughPatch));
    ASSERT_TRUE (pumpUntil ([&] { return editor->getStatusLabel().getText().startsWith ("Compiled @"); }, 15000))
        << editor->getStatusLabel().getText();
}

//==============================================================================
TEST (PdTextBufferRules, LoadingGrowingAndReading)
{
    ui::PdTextBuffer buffer;
    ui::loadPdTextBuffer (buffer, "abc");
    // Three bytes of text, one for the terminating zero and 4096 free ones.
    EXPECT_EQ (buffer.bytes.size(), 3u + 4097u);
    EXPECT_EQ (ui::readPdTextBuffer (buffer), "abc");
    // Loading marks the buffer dirty, and growing does so again below, because in both cases the
    // bytes have changed under whoever drew them last.
    EXPECT_TRUE (buffer.dirty);

    const std::string longText (5000, 'x');
    ui::loadPdTextBuffer (buffer, longText);
    EXPECT_EQ (buffer.bytes.size(), 5000u + 4097u) << "always 4096 free bytes behind the text";
    EXPECT_EQ (ui::readPdTextBuffer (buffer), longText);

    // Typing past the free space doubles the room and keeps the text.
    buffer.dirty = false;
    // The buffer holds 9097 bytes and is asked for 9200 characters. Doubling gives 18194, which
    // covers them and the terminator, so the doubled size is used.
    EXPECT_EQ (ui::growPdTextBuffer (buffer, 9200), 2u * (5000u + 4097u));
    EXPECT_TRUE (buffer.dirty);
    EXPECT_EQ (ui::readPdTextBuffer (buffer), longText);
    // Doubling 18194 gives 36388, too few for 50000 characters, so the size becomes the text plus
    // its terminating zero.
    EXPECT_EQ (ui::growPdTextBuffer (buffer, 50000), 50001u) << "or more when the text needs it";

    ui::PdTextBuffer unterminated;
    unterminated.bytes = { 'p', 'd' };
    // Reading stops at the end of the bytes when no zero is found, so a buffer without a
    // terminator gives its whole content and is not read past its end.
    EXPECT_EQ (ui::readPdTextBuffer (unterminated), "pd");
}

TEST (PdPanelFaceLayoutRules, ZoomIsClampedAndSmallAreasKeepTheirMinimums)
{
    const auto atLeast = ui::PdPanelFaceLayout::forArea (0.3f, { 10.0f, 20.0f }, { 400.0f, 400.0f });
    // The lowest zoom itself serves as the reference: a zoom of 0.3 has to give the same section
    // height as 0.55, not just report the clamped scale.
    const auto atLeastReference = ui::PdPanelFaceLayout::forArea (0.55f, { 10.0f, 20.0f }, { 400.0f, 400.0f });
    EXPECT_EQ (atLeast.scale, 0.55f);
    EXPECT_EQ (atLeast.sectionHeight, atLeastReference.sectionHeight);
    EXPECT_EQ (ui::PdPanelFaceLayout::forArea (3.0f, {}, { 400.0f, 400.0f }).scale, 1.75f);

    // The area loses 4 on the left and right and 2 at the top and bottom, which leaves 500 by 400.
    // Each section then gets (400 - 54 - 6 - 6) / 2 = 167, its box 149, and the manifest starts at
    // 22 + 167 + 6 = 195.
    const auto unit = ui::PdPanelFaceLayout::forArea (1.0f, { 10.0f, 20.0f }, { 508.0f, 404.0f });
    EXPECT_EQ (unit.left, 14.0f);
    EXPECT_EQ (unit.top, 22.0f);
    EXPECT_EQ (unit.width, 500.0f);
    EXPECT_EQ (unit.sectionHeight, (400.0f - 54.0f - 6.0f - 6.0f) / 2.0f);
    EXPECT_EQ (unit.boxHeight, unit.sectionHeight - 18.0f);
    EXPECT_EQ (unit.manifestTop, 22.0f + unit.sectionHeight + 6.0f);

    // In an area of 30 by 40 the minimums win even at the highest zoom, so the layout is larger
    // than the area it was given and its contents can reach past the edges.
    const auto tiny = ui::PdPanelFaceLayout::forArea (1.75f, {}, { 30.0f, 40.0f });
    EXPECT_EQ (tiny.width, 120.0f);
    EXPECT_EQ (tiny.sectionHeight, 50.0f);
    EXPECT_EQ (tiny.boxHeight, 32.0f);
}

//==============================================================================
class PdPatchPanelTest : public PdPatchEditorTest
{
protected:
    // Goes through the factory, since the module's own createEditor gives the inner editor and not
    // the panel around it. Ownership moves as in makeEditor: a component of another type is
    // deleted and null returned.
    std::unique_ptr<ui::PdPatchPanel> makePanel()
    {
        std::unique_ptr<juce::Component> made (ui::createProcessorEditor (*module, theme));
        auto* panel = dynamic_cast<ui::PdPatchPanel*> (made.get());
        if (panel != nullptr)
            made.release();
        return std::unique_ptr<ui::PdPatchPanel> (panel);
    }
};

TEST_F (PdPatchPanelTest, EmbedsTheModulesEditorAndRebuildsItForANewRevision)
{
    auto panel = makePanel();
    ASSERT_NE (panel, nullptr);
    panel->setBounds (0, 0, 560, 440);
    auto* first = panel->getEmbeddedEditor();
    ASSERT_NE (dynamic_cast<ui::PdPatchEditor*> (first), nullptr);
    EXPECT_EQ (first->getBounds(), panel->getLocalBounds());
    EXPECT_EQ (panel->getConstrainer().getMinimumWidth(), 420);

    panel->refresh();
    EXPECT_EQ (panel->getEmbeddedEditor(), first) << "same revision, same editor";
    ASSERT_TRUE (module->applyPatchAndManifest (pdEditorThroughPatch, module->manifestText(), false));
    // The rebuild can delete the editor that first points to, so first must not be used after this
    // line. The new editor is recognised by its text, as an address could be reused.
    panel->refresh();
    auto* rebuilt = dynamic_cast<ui::PdPatchEditor*> (panel->getEmbeddedEditor());
    ASSERT_NE (rebuilt, nullptr);
    EXPECT_EQ (rebuilt->getPatchEditor().getText().toStdString(), pdEditorThroughPatch);
    EXPECT_EQ (rebuilt->getBounds(), panel->getLocalBounds());
}

TEST_F (PdPatchPanelTest, CompileIsPostedOnceAndTheBoxesFollowTheModule)
{
    auto panel = makePanel();
    // A frame brings the module's texts into the buffers, so the test's own text goes in after it;
    // the other way round it could be replaced.
    panel->beginFaceFrame (1);
    ui::loadPdTextBuffer (panel->getPatchBuffer(), pdEditorThroughPatch);

    panel->scheduleCompile();
    EXPECT_EQ (panel->getPendingOperation(), ui::PdPatchPanel::compileScheduled);
    EXPECT_EQ (panel->faceStatusText(), "Scheduling compile...");
    panel->scheduleReset();
    EXPECT_EQ (panel->getPendingOperation(), ui::PdPatchPanel::compileScheduled) << "ignored while one is pending";

    ASSERT_TRUE (pumpUntil ([&] { return module->patchText() == pdEditorThroughPatch; }));
    // The pending operation is read after another frame, which is also when the face takes over
    // the module's texts and status.
    panel->beginFaceFrame (2);
    EXPECT_EQ (panel->getPendingOperation(), ui::PdPatchPanel::noOperation);
    EXPECT_EQ (ui::readPdTextBuffer (panel->getManifestBuffer()), module->manifestText());
    const auto status = panel->faceStatusText();
    // For a std::string, rfind with position 0 finds a match only at the very start, so this is a
    // starts-with test.
    EXPECT_TRUE (status == "Compiling..." || status.rfind ("Compiled @", 0) == 0) << status;
    auto* embedded = dynamic_cast<ui::PdPatchEditor*> (panel->getEmbeddedEditor());
    ASSERT_NE (embedded, nullptr);
    // The embedded editor shows the compiled text although the test never calls refresh: the panel
    // keeps its box face and its editor in step by itself.
    EXPECT_EQ (embedded->getPatchEditor().getText().toStdString(), pdEditorThroughPatch);

    // Uncompiled typing is replaced when the module's texts move on.
    ui::loadPdTextBuffer (panel->getPatchBuffer(), "typed");
    panel->scheduleReset();
    EXPECT_EQ (panel->faceStatusText(), "Resetting...");
    ASSERT_TRUE (pumpUntil ([&] { return module->patchText() == processors::defaultPdPatchText(); }));
    panel->beginFaceFrame (3);
    EXPECT_EQ (ui::readPdTextBuffer (panel->getPatchBuffer()), processors::defaultPdPatchText());
}

// The face has no Allow of its own beside Compile: Compile on the text that came in asks, with
// Allow's warning, and runs it only on Allow.
TEST_F (PdPatchPanelTest, CompileOnTheTextThatCameInAsksFirst)
{
    juce::ValueTree state ("custom");
    processors::savePdHostedState (state, processors::PdHostedTexts { pdEditorThroughPatch, "{}", true });
    module->loadCustomState (state);
    auto panel = makePanel();
    panel->beginFaceFrame (1);

    panel->scheduleCompile();
    EXPECT_TRUE (panel->isAskingToAllow());
    EXPECT_EQ (panel->getPendingOperation(), ui::PdPatchPanel::noOperation) << "nothing posted before the answer";
    EXPECT_EQ (panel->faceStatusText(), ui::pdAllowWarningText);
    // Declining ends the question without posting anything. The pump below would run a compile
    // posted by mistake, and the module has to be untrusted after it.
    panel->answerAllowQuestion (false);
    EXPECT_FALSE (panel->isAskingToAllow());
    pumpFor (50);
    EXPECT_FALSE (module->isPatchTrusted());

    panel->scheduleCompile();
    // The answer posts the compile; until the message loop runs it, the module is as it was.
    panel->answerAllowQuestion (true);
    EXPECT_EQ (panel->getPendingOperation(), ui::PdPatchPanel::compileScheduled);
    ASSERT_TRUE (pumpUntil ([&] { return module->isPatchTrusted(); }));
    EXPECT_TRUE (processors::isPdPatchTrusted (pdEditorThroughPatch));

    // Another text comes in; changed in the box, it is the user's: no question.
    int frame = 2;
    // Frames are drawn while waiting because the pending operation has to be clear before the next
    // one: a schedule call is ignored while another is pending. The numbers go up by one each
    // time, as a gap would count as the face having been hidden.
    ASSERT_TRUE (pumpUntil ([&] { panel->beginFaceFrame (frame++); return panel->getPendingOperation() == ui::PdPatchPanel::noOperation; }));
    const std::string other = "#N canvas 0 0 450 300 10;\n#X text 10 10 another;\n";
    processors::savePdHostedState (state, processors::PdHostedTexts { other, "{}", true });
    module->loadCustomState (state);
    panel->beginFaceFrame (frame++);
    ASSERT_EQ (ui::readPdTextBuffer (panel->getPatchBuffer()), other);
    // One added line makes the buffer differ from the text that arrived, and that difference is
    // what turns the compile from a question into a posted operation.
    ui::loadPdTextBuffer (panel->getPatchBuffer(), other + "#X text 1 1 mine;\n");
    panel->scheduleCompile();
    EXPECT_FALSE (panel->isAskingToAllow());
    EXPECT_EQ (panel->getPendingOperation(), ui::PdPatchPanel::compileScheduled);
}

TEST_F (PdPatchPanelTest, AHiddenFaceTakesTheModulesOptionAgain)
{
    auto panel = makePanel();
    panel->beginFaceFrame (10);
    // Set on the module behind the panel's back, so the face and the module disagree until the
    // face reads the option again.
    module->preserveParameterPinsOnCompile = false;
    panel->beginFaceFrame (11);
    EXPECT_TRUE (panel->isKeepingPinsStable()) << "drawn every frame: the face's own state holds";
    // Frame 15 follows frame 11, and that gap is how the panel can tell that it was not drawn in
    // between. Frame 11 followed frame 10 directly, so the face kept its own value there.
    panel->beginFaceFrame (15);
    EXPECT_FALSE (panel->isKeepingPinsStable()) << "hidden in between: the module's value";

    panel->schedulePreserveParameterPins (true);
    ASSERT_TRUE (pumpUntil ([&] { return module->preserveParameterPinsOnCompile.load(); }));
}

TEST_F (PdPatchPanelTest, TasksOfAClosedPanelDoNothing)
{
    const auto revision = module->patchRevision();
    auto panel = makePanel();
    ui::loadPdTextBuffer (panel->getPatchBuffer(), pdEditorThroughPatch);
    panel->scheduleCompile();
    panel->schedulePreserveParameterPins (false);
    // Two tasks of different kinds are still queued when the panel goes, and each has to find that
    // out for itself. The revision covers the compile, the option the other one.
    panel.reset();
    pumpFor (100);
    EXPECT_EQ (module->patchRevision(), revision);
    EXPECT_TRUE (module->preserveParameterPinsOnCompile.load());
}

//==============================================================================
// The face, drawn on an ImGui context without a renderer.

TEST (PdScrollbarRules, TheGrabShowsTheShareInViewAndFollowsTheScroll)
{
    struct Case
    {
        const char* what;
        // The maximum is the largest scroll and not the width of the content: the content is
        // visible plus maximum, so 150 and 150 mean a line of 300 with half of it in view.
        float width, height, visible, maximum, scroll;
        float inset, trackStart, grabStart, grabLength;
    };
    // With a padding of 2 the track is 196 long and starts at 102. Half in view gives a grab of 98
    // and leaves 98 to travel, so full scroll puts it at 200. For the sliver, 196 * 10 / 10010 is
    // about 0.2, so the least grab of 10 applies. A bar 2 high can inset by 1 at most, which gives
    // a track of 198 and a grab of 99.
    const Case cases[] {
        { "half in view, at the start", 200, 14, 150, 150, 0, 2, 102, 102, 98 },
        { "half in view, at the end", 200, 14, 150, 150, 150, 2, 102, 200, 98 },
        { "scrolled past the end", 200, 14, 150, 150, 900, 2, 102, 200, 98 },
        { "a sliver in view keeps the least grab", 200, 14, 10, 10000, 0, 2, 102, 102, 10 },
        { "a bar thinner than its padding, half way", 200, 2, 150, 150, 75, 1, 101, 101 + 49.5f, 99 },
    };
    for (const auto& c : cases)
    {
        const auto bar = ui::layoutHorizontalScrollbar (100.0f, c.width, c.height, 2.0f, 10.0f, c.visible, c.maximum, c.scroll);
        EXPECT_FLOAT_EQ (bar.inset, c.inset) << c.what;
        EXPECT_FLOAT_EQ (bar.trackStart, c.trackStart) << c.what;
        EXPECT_FLOAT_EQ (bar.grabLength, c.grabLength) << c.what;
        EXPECT_FLOAT_EQ (bar.grabStart, c.grabStart) << c.what;
        EXPECT_FLOAT_EQ (bar.freeLength, bar.trackLength - bar.grabLength) << c.what;
    }
}

class PdTextEditorTest : public ::testing::Test
{
protected:
    const ImVec2 boxAt { 40.0f, 40.0f }, boxSize { 300.0f, 100.0f };

    // Draws one whole frame with the box at a fixed place. The id is taken inside the same frame
    // and window, because ImGui derives it from the label and the current id stack; outside it the
    // value would differ from the box's own.
    ui::PdTextEditorFrame drawBox()
    {
        ui::PdTextEditorFrame frame;
        imgui.frame ([&] (ImDrawList&) {
            ImGui::SetCursorScreenPos (boxAt);
            frame = ui::drawPdTextEditor ("##box", buffer, boxSize);
            inputId = ImGui::GetID ("##box");
        });
        return frame;
    }

    void pressAt (ImVec2 point)
    {
        // The pointer arrives in one frame and the button goes down in the next, so that the press
        // lands on something ImGui already sees as hovered.
        imgui.setPointer (point);
        drawBox();
        imgui.input().pressButton (0);
        drawBox();
    }

    void release()
    {
        imgui.input().releaseButton (0);
        drawBox();
        drawBox();
    }

    Quorvane::Nimbrel::Testing::ImGuiHeadless imgui;
    ui::PdTextBuffer buffer;
    ImGuiID inputId = 0;
};

TEST_F (PdTextEditorTest, AScrollbarShowsOnlyForALineWiderThanTheBox)
{
    ui::loadPdTextBuffer (buffer, "#X obj 30 30 adc~ 1;\n#X obj 30 80 dac~ 1;");
    auto frame = drawBox();
    EXPECT_FALSE (frame.scrollbarShown);
    EXPECT_FLOAT_EQ (frame.textAreaHeight, boxSize.y) << "the text uses the whole box";

    // The wide line stands between two short ones, so measuring just the first or the last line
    // would miss it.
    ui::loadPdTextBuffer (buffer, "short\n" + std::string (200, 'x') + "\nshort");
    frame = drawBox();
    EXPECT_TRUE (frame.scrollbarShown);
    EXPECT_FLOAT_EQ (frame.textAreaHeight, boxSize.y - ImGui::GetStyle().ScrollbarSize);
    EXPECT_GT (buffer.widestLine, boxSize.x);
}

TEST_F (PdTextEditorTest, TypingPastTheFreeRoomGrowsTheBufferAndKeepsTheText)
{
    buffer.bytes = { 'a', 'b', 'c', '\0' };   // no free room at all
    drawBox();
    pressAt ({ boxAt.x + 250.0f, boxAt.y + 8.0f });   // right of the line: the cursor goes to its end
    release();
    // Typed characters go to the active item, so without this the next check could fail merely
    // because the click had missed.
    ASSERT_EQ (GImGui->ActiveId, inputId) << "the box took the click";

    // ImGui queues the character and the box takes it during the next frame. There are four bytes,
    // all in use, so the buffer has to grow within that frame for the character to fit.
    ImGui::GetIO().AddInputCharacter ('x');
    const auto frame = drawBox();
    EXPECT_TRUE (frame.edited);
    EXPECT_EQ (ui::readPdTextBuffer (buffer), "abcx");
    EXPECT_GE (buffer.bytes.size(), ui::pdTextBufferMinimumBytes);
}

TEST_F (PdTextEditorTest, DraggingTheScrollbarScrollsWithoutReachingTheText)
{
    ui::loadPdTextBuffer (buffer, std::string (400, 'x'));
    ASSERT_TRUE (drawBox().scrollbarShown);
    const auto barY = boxAt.y + boxSize.y - ImGui::GetStyle().ScrollbarSize * 0.5f;

    pressAt ({ boxAt.x + 20.0f, barY });
    EXPECT_TRUE (buffer.draggingScrollbar);
    imgui.setPointer ({ boxAt.x + 200.0f, barY });
    drawBox();
    EXPECT_GT (buffer.scrollX, 0.0f) << "the grab follows the pointer";
    EXPECT_NE (GImGui->ActiveId, inputId) << "the press on the bar never reached the text";

    // The pointer is far outside the box, yet the drag goes on because the press began on the bar.
    // The scroll is held at the text's width plus padding, less the width in view; with a padding
    // of 4 and a bar size of 14, that view is 300 - 8 - 14 = 278.
    imgui.setPointer ({ boxAt.x + 5000.0f, barY });
    drawBox();
    const auto atEnd = buffer.scrollX;
    EXPECT_FLOAT_EQ (atEnd, ImGui::GetStyle().FramePadding.x + buffer.widestLine
                                - (boxSize.x - 2.0f * ImGui::GetStyle().FramePadding.x - ImGui::GetStyle().ScrollbarSize))
        << "held to the end";

    release();
    EXPECT_FALSE (buffer.draggingScrollbar);
}

class PdPatchFaceTest : public PdPatchPanelTest
{
protected:
    void SetUp() override
    {
        PdPatchPanelTest::SetUp();
        panel = makePanel();
        // A fatal failure in SetUp keeps GoogleTest from running the test body, so the tests and
        // drawFace can use the panel without checking it for null.
        ASSERT_NE (panel, nullptr);
    }

    bool drawFace()
    {
        bool drawn = false;
        imgui.frame ([&] (ImDrawList&) {
            ui::InlineEditorContext context;
            context.theme = &theme;
            context.zoom = 1.0f;
            context.origin = origin;
            context.size = size;
            drawn = panel->drawImGuiInlineEditor (context);
        });
        return drawn;
    }

    // Each step of the click gets its own frame: pointer there, button down, button up, then one
    // more for the face to settle in its new state.
    void clickAt (ImVec2 point)
    {
        imgui.setPointer (point);
        drawFace();
        imgui.input().pressButton (0);
        drawFace();
        imgui.input().releaseButton (0);
        drawFace();
        drawFace();
    }

    // Has to use the same zoom, origin and size as drawFace. The click points below are worked out
    // from it, so a change on one side alone would make the clicks miss.
    ui::PdPanelFaceLayout layout() const { return ui::PdPanelFaceLayout::forArea (1.0f, origin, size); }
    // The middle of the button: half of its width of 92, and 13 below the top of its row, which
    // starts 24 under the controls. The area begins at 20, so left is 24 and the point lies at x =
    // 70; Reset's, past a gap of 6, lies at 158.
    ImVec2 compileButton() const { return { layout().left + 46.0f, layout().controlsTop + 24.0f + 13.0f }; }
    ImVec2 resetButton() const { return { layout().left + 92.0f + 6.0f + 36.0f, layout().controlsTop + 24.0f + 13.0f }; }

    Quorvane::Nimbrel::Testing::ImGuiHeadless imgui;
    // Declared after the ImGui context and in a class derived from the one that holds the module,
    // so the panel is destroyed before both.
    std::unique_ptr<ui::PdPatchPanel> panel;
    ImVec2 origin { 20.0f, 20.0f }, size { 480.0f, 380.0f };
};

TEST_F (PdPatchFaceTest, CompileIsPostedOnceAndBothButtonsRestUntilItRan)
{
    EXPECT_TRUE (drawFace());
    EXPECT_EQ (ui::readPdTextBuffer (panel->getPatchBuffer()), module->patchText());

    clickAt (compileButton());
    EXPECT_EQ (panel->getPendingOperation(), ui::PdPatchPanel::compileScheduled);
    EXPECT_EQ (panel->faceStatusText(), "Scheduling compile...");
    clickAt (resetButton());
    EXPECT_EQ (panel->getPendingOperation(), ui::PdPatchPanel::compileScheduled) << "the buttons rest meanwhile";

    // The face is drawn inside the wait, since the panel clears its pending operation as frames go
    // by and not just when the posted call has run.
    ASSERT_TRUE (pumpUntil ([&] { drawFace(); return panel->getPendingOperation() == ui::PdPatchPanel::noOperation; }, 20000));
    EXPECT_NE (panel->faceStatusText(), "Scheduling compile...");
}

TEST_F (PdPatchFaceTest, TheCheckboxPostsTheModulesOption)
{
    ASSERT_TRUE (module->preserveParameterPinsOnCompile.load());
    drawFace();
    clickAt ({ layout().left + 8.0f, layout().controlsTop + 8.0f });
    // The face shows the new value at once, while the module gets it from a posted call; hence the
    // check here and the wait after it.
    EXPECT_FALSE (panel->isKeepingPinsStable());
    ASSERT_TRUE (pumpUntil ([&] { return ! module->preserveParameterPinsOnCompile.load(); }));
}

TEST_F (PdPatchFaceTest, DrawsAtAnyZoomAndSizeWithoutAModuleToo)
{
    for (const auto zoom : { 0.3f, 1.0f, 3.0f })
        for (const auto area : { ImVec2 { 1.0f, 1.0f }, ImVec2 { 480.0f, 380.0f }, ImVec2 { 3000.0f, 2000.0f } })
            imgui.frame ([&] (ImDrawList&) {
                // This context has no theme set, unlike the one in drawFace, and the panel has to
                // draw all the same.
                ui::InlineEditorContext context;
                context.zoom = zoom;
                context.origin = origin;
                context.size = area;
                EXPECT_TRUE (panel->drawImGuiInlineEditor (context));
            });

    ui::PdPatchPanel empty (nullptr, theme);
    imgui.frame ([&] (ImDrawList& list) {
        const auto before = list.VtxBuffer.Size;
        ui::InlineEditorContext context;
        context.size = size;
        EXPECT_TRUE (empty.drawImGuiInlineEditor (context));
        // With no module the panel still reports that it handled the drawing, but it adds no
        // vertices to the list.
        EXPECT_EQ (list.VtxBuffer.Size, before);
    });
}

} // namespace
} // namespace nimbrel::test
