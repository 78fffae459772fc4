// The text selector's inline editor, made headless: its layout, its list and display line, the
// choices it sends and the polling that follows changes made elsewhere.

#include "GuiTestSession.h"
#include "engine/NodeNames.h"
#include "processors/control/TextSelectorProcessor.h"
#include "ui/components/ProcessorEditorFactory.h"
#include "ui/components/TextSelectorEditor.h"

#include <gtest/gtest.h>

#include <memory>

namespace
{
using Quorvane::Nimbrel::Processors::TextSelectorProcessor;
using Quorvane::Nimbrel::UI::TextSelectorEditor;

// Builds the editor over a real selector in a graph and checks both directions between them.
// Changes made on the selector are read back from the editor's list and display box, either at
// creation or after a call to syncFromProcessor(); a choice made in the list is read back from the
// selector. Tests set the texts before they call makeEditor(), so the editor starts with its
// entries. Selector indices count from zero and list ids from one, so the expected numbers differ
// by one throughout.
struct TextSelectorEditorTest : nimbrel::test::ComponentTest
{
    Quorvane::Loomwork::Graph graph;
    // Uses the graph, which therefore has to be declared above it.
    std::shared_ptr<TextSelectorProcessor> selector = [this]
    {
        auto module = std::make_shared<TextSelectorProcessor> (&graph);
        Quorvane::Loomwork::initialiseNewNode (*module);
        graph.addNode (module);
        return module;
    }();
    const GraphViewTheme theme {};

    // The group is resized first, because the loop uses each entry's parameter without checking
    // that it was found. The texts are written directly, with no change dispatched.
    void setTexts (const std::vector<std::string>& texts)
    {
        selector->resizePinGroup ("values", static_cast<std::int32_t> (texts.size()));
        for (std::size_t i = 0; i < texts.size(); ++i)
            selector->findGroupParameter ("values", static_cast<std::int32_t> (i), "name")->textValue = texts[i];
    }

    std::unique_ptr<TextSelectorEditor> makeEditor()
    {
        std::unique_ptr<juce::Component> made (Quorvane::Nimbrel::UI::createProcessorEditor (*selector, theme));
        auto* editor = dynamic_cast<TextSelectorEditor*> (made.get());
        EXPECT_NE (editor, nullptr);
        // Gives up the first pointer's ownership without deleting the editor; otherwise it would
        // be destroyed here while the returned pointer still referred to it.
        made.release();
        return std::unique_ptr<TextSelectorEditor> (editor);
    }
};

TEST_F (TextSelectorEditorTest, LaysOutTheListAndTheBoxAtTwoSizes)
{
    auto editor = makeEditor();
    struct Case { int w, h; juce::Rectangle<int> list, box; };
    // Margins of 8 leave 180 - 16 = 164 of width. The list takes 26 of the height and a gap of 8,
    // so the box starts at 42 and gets 150 - 8 - 42 = 100. At a height of 30 only 14 remain: the
    // list takes them all, and the gap and the box shrink to nothing. At 10 x 10 the margins use
    // everything up and the sizes stop at 0.
    const Case cases[] {
        { 180, 150, { 8, 8, 164, 26 }, { 8, 42, 164, 100 } },
        { 100, 30, { 8, 8, 84, 14 }, { 8, 22, 84, 0 } },
        { 10, 10, { 8, 8, 0, 0 }, { 8, 8, 0, 0 } },
    };

    for (const auto& c : cases)
    {
        editor->setSize (c.w, c.h);
        EXPECT_EQ (editor->list().getBounds(), c.list) << c.w << "x" << c.h;
        EXPECT_EQ (editor->displayBox().getBounds(), c.box) << c.w << "x" << c.h;
    }
}

TEST_F (TextSelectorEditorTest, ListsEntriesAndShowsTheDisplayLine)
{
    // The empty second text makes the list fall back to "Item 2", numbered from one.
    setTexts ({ "Low", "", "High" });
    selector->setSelectedValueIndex (2);
    selector->findParameter ("statement")->textValue = "Band: %s";
    auto editor = makeEditor();

    auto& list = editor->list();
    ASSERT_EQ (list.getNumItems(), 3);
    EXPECT_EQ (list.getItemText (0), "Low");
    EXPECT_EQ (list.getItemText (1), "Item 2");
    // A JUCE combo box keeps id 0 for "nothing selected", so the entry at index 2 carries id 3.
    EXPECT_EQ (list.getItemId (2), 3);
    EXPECT_EQ (list.getSelectedId(), 3);
    // The selected entry's text takes the place of %s in the statement.
    EXPECT_EQ (editor->displayBox().getText(), "Band: High");
    EXPECT_TRUE (editor->displayBox().isReadOnly());

    const auto colourOf = [] (ThemeColour c) { return juce::Colour (c.argb); };
    EXPECT_EQ (editor->displayBox().findColour (juce::TextEditor::backgroundColourId), colourOf (theme.cNodeBackground).brighter (0.08f));
    EXPECT_EQ (editor->displayBox().findColour (juce::TextEditor::outlineColourId).getAlpha(), 89);
    EXPECT_EQ (editor->displayBox().findColour (juce::TextEditor::focusedOutlineColourId), juce::Colour (0xFF62B6D5));
    EXPECT_EQ (editor->displayBox().findColour (juce::TextEditor::textColourId), juce::Colours::white);
}

TEST_F (TextSelectorEditorTest, AChoiceInTheListIsAUserEdit)
{
    setTexts ({ "Low", "Mid", "High" });
    auto editor = makeEditor();

    struct Listener : Quorvane::Loomwork::Graph::Listener
    {
        int parameterEvents = 0;
        void onGraphChanged (const Quorvane::Loomwork::GraphEvent&) override {}
        void onGraphParameterChanged (Quorvane::Loomwork::NodeProcessor&, const Quorvane::Loomwork::Parameter&, const std::string& key) override
        {
            // The comparison adds 1 for the selection's key and 0 for any other parameter.
            parameterEvents += key == "value";
        }
    } listener;
    // Added after the editor is made, so nothing from its construction is counted, and removed at
    // the end because the graph outlives this local listener.
    graph.addListener (&listener);

    // The synchronous notification runs the list's change handler before the call returns, so the
    // results can be checked at once, without a message loop.
    editor->list().setSelectedId (3, juce::sendNotificationSync);
    EXPECT_EQ (selector->selectedValueIndex(), 2);
    EXPECT_EQ (editor->displayBox().getText(), "High");
    EXPECT_EQ (listener.parameterEvents, 1) << "told to the graph's listeners as a user edit";
    graph.removeListener (&listener);
}

TEST_F (TextSelectorEditorTest, PollingFollowsChangesAndRebuildsOnlyForTheList)
{
    setTexts ({ "Low", "Mid" });
    auto editor = makeEditor();
    // Taken after construction, so the list's first build does not count and the checks below
    // measure only what polling adds.
    const auto built = editor->listRebuilds();

    selector->setSelectedValueIndex (1);
    editor->syncFromProcessor (false);
    EXPECT_EQ (editor->list().getSelectedId(), 2);
    selector->findParameter ("statement")->textValue = "%s!";
    editor->syncFromProcessor (false);
    EXPECT_EQ (editor->displayBox().getText(), "Mid!");
    EXPECT_EQ (editor->listRebuilds(), built) << "a statement or selection change keeps the list";

    // The number in this key counts from one: values[1] is the first entry, item 0 of the list.
    selector->findParameter ("values[1].name")->textValue = "Bottom";
    editor->syncFromProcessor (false);
    EXPECT_EQ (editor->listRebuilds(), built + 1);
    EXPECT_EQ (editor->list().getItemText (0), "Bottom");
    // Rebuilding the list must not pass for a user's choice; the selection stays on "Mid" at index
    // 1.
    EXPECT_EQ (selector->selectedValueIndex(), 1) << "the editor's own update sends nothing back";
}

} // namespace
