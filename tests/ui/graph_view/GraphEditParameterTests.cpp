// Parameter edits through the view: which reported changes are recorded, the kind they report,
// writing values back on undo and redo, revealing, and the undoable variant restore.

#include "GraphEditFixture.h"
#include "MessagePump.h"
#include "ui/graph_view/ParameterGraphActions.h"

#include <thread>

namespace nimbrel::test
{
namespace
{

// A module whose parameters whose keys begin with "bind" are hidden, as an automation module's
// binding keys are.
class BindingKeysNode : public TestNode
{
public:
    using TestNode::TestNode;
    // Decided by the key alone: "bindSlot" is hidden, while "level" and "label" are not.
    bool isHiddenParameter (std::string_view key) const override { return key.starts_with ("bind"); }
};

class ParameterEditTest : public GraphEditTest
{
protected:
    void SetUp() override
    {
        GraphEditTest::SetUp();
        // The id must exist before the record is stored under it, and the parameter list must be
        // set before declarePinsAndParameters() is called. Graph and record are both filled before
        // rebuild() makes the view's components.
        module = std::make_shared<BindingKeysNode> (&graph);
        module->id = graph.generateUuid();
        module->name = "Module";
        module->declareParameters = [] (TestNode& n)
        {
            n.addFloatParameter ("level", "Level", "", 0.0f, 1.0f, 0.5f);
            n.addFloatParameter ("pan", "Pan", "", 0.0f, 1.0f, 0.5f);
            n.addIntParameter ("steps", "Steps", 1, 16, 3, false);
            n.addToggleParameter ("on", "On", true);
            n.addTextParameter ("label", "Label", "hello");
            n.addIntParameter ("bindSlot", "Slot", 0, 64, 0, false);
        };
        module->declarePinsAndParameters();
        graph.addNode (module);
        records[module->id] = makeNodeRecord (module, 0, 0);
        rebuild();
        // Replaces the reveal hook with a recorder, so a test can compare which keys were revealed
        // and in what order.
        view->hooks.revealParameterByName = [this] (ui::NodeComponent*, const std::string& key) { revealed.push_back (key); };
    }

    // The key must be one that is still declared, as the result of findParameter() is used without
    // a check.
    float valueOf (const char* key) const { return module->findParameter (key)->value; }

    std::shared_ptr<BindingKeysNode> module;
    std::vector<std::string> revealed;
};

// Feeds before and after values straight to the view, without touching the module first. The
// decision therefore rests on the reported pair and on whether the key exists.
TEST_F (ParameterEditTest, OnlyChangesThatMovedTheirParameterAreRecorded)
{
    struct Case
    {
        const char* key;
        juce::var before, after;
        bool recorded;
    };
    // Numbers are compared with a tolerance: a step of 0.0000004 is dropped and one of 0.00001 is
    // recorded. The smaller step is still several float steps wide at 0.5, so rounding to float
    // alone would not hide it. A void before value counts as a change when the after value is set,
    // but two void values do not.
    const Case cases[] {
        { "level", 0.5, 0.5000004, false },
        { "level", 0.5, 0.50001, true },
        { "level", juce::var(), 1.0, true },
        { "level", juce::var(), juce::var(), false },
        { "steps", 3, 3, false },
        { "steps", 3, 4, true },
        { "on", true, true, false },
        { "on", true, false, true },
        { "label", "hello", "hello", false },
        { "label", "hello", "world", true },
        { "missing", 0.0, 1.0, false },
        { "", 0.0, 1.0, false },
    };

    for (const auto& c : cases)
    {
        // The name list grows over the whole table, so each case is judged by how much it added.
        const auto before = submittedNames.size();
        view->submitParameterChange (module.get(), c.key, c.before, c.after, false);
        EXPECT_EQ (submittedNames.size() - before, c.recorded ? 1u : 0u) << c.key << " " << c.before.toString() << " -> " << c.after.toString();
    }
    EXPECT_EQ (submittedNames.front(), "Change Parameter");
}

// One visible parameter is enough to make the whole step an ordinary parameter edit: "bindSlot"
// alone gives HiddenParameter, while "bindSlot" together with "level" gives Parameter.
TEST_F (ParameterEditTest, KindIsHiddenOnlyWhenEveryChangedParameterIsHidden)
{
    view->submitParameterChange (module.get(), "bindSlot", 0, 5, false);
    view->submitParameterChanges (module.get(), { { "bindSlot", 5, 6 }, { "level", 0.5, 0.7 } }, false);
    ASSERT_EQ (submittedKinds, (std::vector<int> { ui::GraphEditStateChange::HiddenParameter, ui::GraphEditStateChange::Parameter }));
    ASSERT_EQ (stateChanges.size(), 2u);
    // The change names its module by the hyphenated text form of the UUID, which is 36 characters
    // long.
    EXPECT_EQ (stateChanges[1].nodeId, juce::String (uuids::to_string (module->id)));
    EXPECT_EQ (stateChanges[1].nodeId.length(), 36);
    EXPECT_EQ (submittedNames.back(), "Change Parameters");
}

// Both rounds make the same two-parameter edit and differ in the reveal flag. Values are checked
// right after undo and redo, reveals after the pending messages have run.
TEST_F (ParameterEditTest, UndoWritesEveryOldValueAndRevealsOnlyTheFirstWhenAsked)
{
    for (const bool reveal : { false, true })
    {
        revealed.clear();
        // The widget has set the new values already.
        module->findParameter ("level")->setFloatValue (0.9f);
        module->findParameter ("pan")->setFloatValue (0.1f);
        view->submitParameterChanges (module.get(), { { "level", 0.5, 0.9 }, { "pan", 0.5, 0.1 } }, reveal);
        // A reveal that was merely posted would show up here, so the empty list covers the first
        // perform fully.
        pumpPendingMessages();
        EXPECT_TRUE (revealed.empty()) << "the first perform shows nothing";

        ASSERT_TRUE (history.undo());
        EXPECT_FLOAT_EQ (valueOf ("level"), 0.5f);
        EXPECT_FLOAT_EQ (valueOf ("pan"), 0.5f);
        ASSERT_TRUE (history.redo());
        EXPECT_FLOAT_EQ (valueOf ("level"), 0.9f);
        EXPECT_FLOAT_EQ (valueOf ("pan"), 0.1f);
        pumpPendingMessages();
        // Undo and redo each reveal the first key of the step, which gives "level" twice. "pan" is
        // written both times but not revealed.
        const auto expected = reveal ? std::vector<std::string> { "level", "level" } : std::vector<std::string> {};
        EXPECT_EQ (revealed, expected) << reveal;

        // Brings both parameters back to 0.5, the before values that the next round reports.
        ASSERT_TRUE (history.undo());
    }
}

// A text widget has already stored its value when it reports the change. Performing the edit must
// then not send the same text to the module a second time.
TEST_F (ParameterEditTest, FirstPerformAndRepeatedTextDoNotDispatchAgain)
{
    module->findParameter ("label")->textValue = "world";
    // Cleared after the direct write, so that whatever is counted below comes from the submission.
    module->parameterChanges.clear();
    view->submitParameterChange (module.get(), "label", "hello", "world", false);
    EXPECT_TRUE (module->parameterChanges.empty()) << "the value is already there";

    // Here the stored text differs from the value to write, so "hello" is set and dispatched once.
    ASSERT_TRUE (history.undo());
    EXPECT_EQ (module->findParameter ("label")->textValue, "hello");
    EXPECT_EQ (module->parameterChanges.size(), 1u);
}

// Two recorded steps lose their module behind the history's back. Each undo must report itself as
// skipped and still count as done.
TEST_F (ParameterEditTest, UndoAfterTheModuleWasDeletedIsASkippedStepAndTheHistoryGoesOn)
{
    view->submitParameterChange (module.get(), "level", 0.5, 0.8, false);
    view->submitParameterChange (module.get(), "pan", 0.5, 0.2, false);
    {
        const juce::ScopedLock lock (view->modelLock);
        view->removeNodeAndComponent (module->id);
    }
    EXPECT_TRUE (history.undo());
    EXPECT_TRUE (history.undo());
    EXPECT_EQ (skipped, (std::vector<juce::String> { "Change Parameter", "Change Parameter" })) << "each step says it did nothing";
    // juce::UndoManager throws away its whole history when an action's undo fails. That redo is
    // still possible shows that the skipped steps did not report failure.
    EXPECT_TRUE (history.canRedo());
}

// A step is skipped when none of its parameters can be found any more. With "pan" erased the undo
// still writes 0.5 to "level"; with both erased the redo has nothing left to write.
TEST_F (ParameterEditTest, AStepWithOneParameterGoneStillWritesTheOthers)
{
    std::vector<ui::ParameterValueChange> changes { { "level", 0.5, 0.8 }, { "pan", 0.5, 0.2 } };
    view->submitParameterChanges (module.get(), changes, false);
    module->parameters.erase ("pan");
    ASSERT_TRUE (history.undo());
    EXPECT_FLOAT_EQ (module->findParameter ("level")->value, 0.5f);
    EXPECT_TRUE (skipped.empty());

    // Every parameter of the step gone: skipped.
    module->parameters.erase ("level");
    ASSERT_TRUE (history.redo());
    EXPECT_EQ (skipped, std::vector<juce::String> { "Change Parameters" });
}

// The return value and the recording are separate matters. The call returns the hook's answer, or
// false without a hook or a known key, whereas an edit is submitted when a value differs from the
// snapshot taken before the hook ran.
TEST_F (ParameterEditTest, VariantRestoreIsRecordedOnlyWhenItChangedSomething)
{
    EXPECT_FALSE (view->runParameterHookUndoable (module.get(), { "level" })) << "no hook";

    // The hook captures these by reference, so the test changes its answer and its target value
    // between calls without installing it again.
    bool answer = false;
    float restoreTo = 0.5f;
    std::vector<bool> hookOnMessageThread;
    view->hooks.runVariantParameterHook = [&] (NodeProcessor& target, const std::vector<std::string>& keys)
    {
        // Notes the thread of each call, which also makes the vector's size a count of the calls.
        hookOnMessageThread.push_back (juce::MessageManager::getInstance()->isThisTheMessageThread());
        for (const auto& key : keys)
            if (auto* parameter = target.findParameter (key))
                parameter->setFloatValue (restoreTo);
        return answer;
    };

    EXPECT_FALSE (view->runParameterHookUndoable (module.get(), { "level" }));
    EXPECT_FALSE (view->runParameterHookUndoable (module.get(), { "missing" })) << "nothing to snapshot";
    answer = true;
    // The hook writes 0.5 over 0.5: the call succeeds, but there is no difference to record.
    EXPECT_TRUE (view->runParameterHookUndoable (module.get(), { "level" }));
    EXPECT_TRUE (submittedNames.empty()) << "every value came back unchanged";

    // The hook now takes "level" from 0.8 to 0.5 and leaves "pan" at 0.5. The unchanged key is
    // dropped, hence the singular "Change Parameter".
    module->findParameter ("level")->setFloatValue (0.8f);
    EXPECT_TRUE (view->runParameterHookUndoable (module.get(), { "level", "pan" }));
    ASSERT_EQ (submittedNames, std::vector<juce::String> { "Change Parameter" });
    ASSERT_TRUE (history.undo());
    EXPECT_FLOAT_EQ (valueOf ("level"), 0.8f);

    // From the canvas's render thread the hook still runs on the message thread.
    hookOnMessageThread.clear();
    // The undo above left "level" at 0.8, so a restore to 0.25 is a real change and gives a second
    // submission.
    restoreTo = 0.25f;
    bool posted = false;
    std::thread renderThread ([&] { posted = view->runParameterHookUndoable (module.get(), { "level" }); });
    // The message loop does not run until the thread has been joined. The hook list being empty
    // after that shows that the call returned true for a posted request, before the hook had run.
    renderThread.join();
    EXPECT_TRUE (posted);
    EXPECT_TRUE (hookOnMessageThread.empty());
    ASSERT_TRUE (pumpUntil ([&] { return ! hookOnMessageThread.empty(); }));
    EXPECT_EQ (hookOnMessageThread, std::vector<bool> { true });
    EXPECT_FLOAT_EQ (valueOf ("level"), 0.25f);
    EXPECT_EQ (submittedNames.size(), 2u);
}

} // namespace
} // namespace nimbrel::test
