// The selector panels in host nodes: the audio modules' channel list (texts, activity, following
// the host bus, choosing, letting go of the module's slot), the tempo selector (division texts,
// the period, one edit per change, typed text that does not parse) and the text selector (one
// edit per choice, restore, the inline preview's cut).

#include "ModulePanelFixture.h"
#include "processors/control/TextSelectorProcessor.h"
#include "processors/io/AudioInNodeProcessor.h"
#include "processors/io/AudioOutNodeProcessor.h"
#include "processors/tempo/TempoSelectorProcessor.h"
#include "ui/components/AudioIoChannelSelectorEditor.h"
#include "ui/components/ProcessorEditorFactory.h"
#include "ui/components/TempoDivisionTexts.h"
#include "ui/components/TempoSelectorPanel.h"
#include "ui/components/TextSelectorEditor.h"

#include "ComponentTestSupport.h"

namespace nimbrel::test
{
namespace
{

namespace processors = Quorvane::Nimbrel::Processors;
using ChannelSelector = ui::AudioIoChannelSelectorEditor;

using SelectorPanelTest = ModulePanelTest;

TEST_F (SelectorPanelTest, ChannelListMarksTheHostsChannelsAndFollowsTheBus)
{
    auto output = addPanelModule<processors::AudioOutNodeProcessor> ("AudioOutNodeProcessor");
    // Selecting counts from 1 and the stored index from 0, so channel 3 becomes index 2. It lies
    // beyond the two host channels, so the selected row starts inactive and has to change when the
    // bus grows.
    output->selectChannel (3);
    ASSERT_EQ (output->getChannelIndex(), 2);
    ASSERT_EQ (output->getHostChannelCount(), 2) << "a stereo bus";
    auto* editor = panelOf<ChannelSelector> (showInHostNode (output));
    ASSERT_NE (editor, nullptr);
    editor->setSize (160, 75);

    auto& box = editor->getComboBox();
    // Across, (160 - 110) / 2 = 25; down, (75 - 22) / 2 = 26.5, which the integer bounds hold as
    // 26.
    EXPECT_EQ (box.getBounds(), juce::Rectangle<int> (25, 26, 110, 22)) << "a 110 x 22 box, centred";
    ASSERT_EQ (box.getNumItems(), 32);
    EXPECT_EQ (box.getItemText (1), "Out 2 [Active]");
    EXPECT_EQ (box.getItemText (2), "Out 3 [Inactive]");
    EXPECT_EQ (box.getItemText (31), "Out 32 [Inactive]");
    EXPECT_EQ (box.getSelectedId(), 3);
    // itemActive is keyed by item id, counted from 1, while getItemText takes a row counted from
    // 0. Key 2 is therefore the row reading "Out 2", and key 3 the first one past the stereo bus.
    EXPECT_TRUE (box.itemActive.at (2));
    EXPECT_FALSE (box.itemActive.at (3));
    EXPECT_EQ (ChannelSelector::channelPreviewText (ChannelSelector::Direction::output, 3, 2), "Out 3  inactive");

    // The bus grows: the module's slot rebuilds the list without any user action.
    EXPECT_TRUE (output->setHostChannelCount (4));
    EXPECT_EQ (box.getItemText (2), "Out 3 [Active]");
    EXPECT_TRUE (box.itemActive.at (4));
    // The rebuild adds the new text beside the old one, so a text read from the list before the
    // bus grew still leads to id 3.
    EXPECT_EQ (box.itemIdByText.at ("Out 3 [Inactive]"), 3) << "earlier texts stay known";

    // A choice reaches the module at once, and the list follows through the module's notice.
    box.setSelectedId (7, juce::sendNotificationSync);
    // Id 7 is stored as index 6, while the channel parameter keeps the 1-based 7. The bus has 4
    // channels at this point, so an inactive channel can be chosen as well.
    EXPECT_EQ (output->getChannelIndex(), 6);
    EXPECT_EQ (output->findParameter ("channel")->intValue, 7);
    EXPECT_EQ (box.getSelectedId(), 7);
    EXPECT_TRUE (submittedNames.empty()) << "the channel choice records no undo step";
}

TEST_F (SelectorPanelTest, ChannelEditorLetsGoOfTheModulesSlot)
{
    auto input = addPanelModule<processors::AudioInNodeProcessor> ("AudioInNodeProcessor");
    input->setHostChannelCount (4);
    {
        // The editor is made straight from the factory and held here, not in a host node, so the
        // end of this block destroys it while the module lives on.
        std::unique_ptr<juce::Component> editor (ui::createProcessorEditor (*input, GraphViewTheme {}));
        auto* selector = dynamic_cast<ChannelSelector*> (editor.get());
        ASSERT_NE (selector, nullptr);
        EXPECT_EQ (selector->getComboBox().getItemText (2), "In 3 [Active]") << "a 4-channel bus";
        // The living editor must have filled the slot; without this check the empty slot expected
        // after the block would prove nothing.
        ASSERT_TRUE (static_cast<bool> (input->channelLayoutChanged));
    }
    EXPECT_FALSE (static_cast<bool> (input->channelLayoutChanged)) << "the module never calls a gone editor";
    // With the editor gone, a callback left in the slot would run on a destroyed object here. The
    // module must still take the new count with nobody listening.
    EXPECT_TRUE (input->setHostChannelCount (8));

    // Empty callables: channel 1, every channel inactive, choices ignored.
    std::function<void()> slot;
    // The slot is declared before the selector and so outlives it, which matters because the
    // editor empties its module's slot when it goes.
    ChannelSelector loose (ChannelSelector::Direction::input, {}, {}, {}, slot);
    EXPECT_EQ (loose.getComboBox().getSelectedId(), 1);
    EXPECT_EQ (loose.getComboBox().getItemText (0), "In 1 [Inactive]");
    // No expectation follows: the test passes if this returns. Calling an empty std::function
    // throws std::bad_function_call, so the selector has to check its callable before handing the
    // choice on.
    loose.getComboBox().setSelectedId (5, juce::sendNotificationSync);
    EXPECT_EQ (ChannelSelector::channelPreviewText (ChannelSelector::Direction::input, 40, 8), "In 32  inactive") << "held to 1..32";
    EXPECT_EQ (ChannelSelector::channelPreviewText (ChannelSelector::Direction::input, 1, 8), "In 1  active");

    struct Width { float zoom, area, width; };
    // The list's width is not simply the area's. At full zoom an area of 100 is filled, but one of
    // 60 still gets 84 and is overrun; at half zoom an area of 100 gets 59.
    for (const auto& c : { Width { 0.5f, 100.0f, 59.0f }, Width { 1.0f, 100.0f, 100.0f }, Width { 1.0f, 60.0f, 84.0f } })
        EXPECT_FLOAT_EQ (ChannelSelector::inlineListWidth (c.zoom, c.area), c.width) << c.zoom << " in " << c.area;
}

TEST (TempoDivisionText, ParsesWholePositiveFractionsAndNormalisesThem)
{
    // An empty division means the text must be rejected. Accepted fractions are reduced first,
    // 3/12 by 3 to 1/4, and a numerator above 16 is held there, even one too large for a 32-bit
    // int. Blanks may surround a number but not split it, and signs, zero numerators and trailing
    // characters are refused.
    struct Case { const char* text; std::optional<std::pair<int, int>> division; };
    const Case cases[] {
        { "3 / 12", std::pair { 1, 4 } }, { " 1/8\t", std::pair { 1, 8 } }, { "32/1", std::pair { 16, 1 } },
        { "6/8", std::pair { 3, 4 } }, { "99999999999/1", std::pair { 16, 1 } },
        { "0/4", std::nullopt }, { "3/", std::nullopt }, { "/4", std::nullopt }, { "1/4x", std::nullopt },
        { "abc", std::nullopt }, { "-1/4", std::nullopt }, { "1/2/3", std::nullopt }, { "1 2/4", std::nullopt },
        { "", std::nullopt }, { "+1/4", std::nullopt },
    };
    for (const auto& c : cases)
    {
        const auto parsed = ui::parseTempoDivisionText (c.text);
        // This has to stop the test on a mismatch: the comparison below dereferences the expected
        // division, which is filled just when parsing was meant to succeed.
        ASSERT_EQ (parsed.has_value(), c.division.has_value()) << '"' << c.text << '"';
        if (parsed)
        {
            EXPECT_EQ (std::pair (parsed->numerator, parsed->denominator), *c.division) << c.text;
        }
    }
    // Formatting reduces as parsing does, here by 2. The packed form on the next line carries the
    // denominator 16 in the upper 32 bits and the numerator 1 in the lower.
    EXPECT_EQ (ui::formatTempoDivision (6, 8), "3/4");
    EXPECT_EQ (ui::formatTempoDivision ((std::uint64_t { 16 } << 32) | 1u), "1/16") << "packed, numerator low";
}

class TempoPanelTest : public ModulePanelTest
{
protected:
    // The base set-up comes first because adding the module and showing its node rely on the base
    // fixture. A fatal failure in here makes GoogleTest skip the test body, so the tests can use
    // the panel without checking it again.
    void SetUp() override
    {
        ModulePanelTest::SetUp();
        tempo = addPanelModule<processors::TempoSelectorProcessor> ("TempoSelectorProcessor");
        panel = panelOf<ui::TempoSelectorPanel> (showInHostNode (tempo));
        ASSERT_NE (panel, nullptr);
    }

    void setMode (int mode)
    {
        // Combo box ids start at 1 because JUCE keeps 0 for "nothing selected", so mode 0 is id 1.
        // The synchronous notification means the module has the new mode when this returns.
        panel->getModeBox().setSelectedId (mode + 1, juce::sendNotificationSync);
    }

    std::shared_ptr<processors::TempoSelectorProcessor> tempo;
    // Borrowed from the host node's component and not owned by the fixture.
    ui::TempoSelectorPanel* panel = nullptr;
};

TEST_F (TempoPanelTest, NoteModesShowThePeriodAtTheHostTempo)
{
    EXPECT_EQ (panel->getStatusLabel().getText(), "manual ms");
    EXPECT_EQ (panel->getMsecEditor().getText(), "250");
    EXPECT_TRUE (panel->getMsecEditor().isEnabled());
    EXPECT_FALSE (panel->getDivisionBox().isEnabled());

    struct Case { int mode; const char* status; };
    // The quarter note lasts 500 ms, which is 60000 / 120 at 120 beats a minute. Mode 2 multiplies
    // it by 3/2 to 750 ms, and mode 3 by 2/3 to 333.33 ms.
    for (const auto& c : { Case { 1, "=500 ms" }, Case { 2, "=750 ms" }, Case { 3, "=333.33" } })
    {
        setMode (c.mode);
        EXPECT_TRUE (panel->getStatusLabel().getText().startsWith (c.status)) << panel->getStatusLabel().getText();
        EXPECT_TRUE (panel->getStatusLabel().getText().endsWith (" ms"));
        EXPECT_FALSE (panel->getMsecEditor().isEnabled());
        EXPECT_TRUE (panel->getDivisionBox().isEnabled());
    }
    // The loop ends in mode 3, so the disabled field shows 500 * 2/3 as a float: the nearest one
    // is about 333.3333435, which rounds to this text at six decimals.
    EXPECT_EQ (panel->getMsecEditor().getText(), "333.333344") << "the period, six decimals at most";
    EXPECT_EQ (parameterEdits(), 3u) << "one edit per mode choice";
    EXPECT_EQ (panel->getDivisionBox().getText(), "1/4");
}

TEST_F (TempoPanelTest, DivisionEditsCoverBothParametersInOneEdit)
{
    // The division box is disabled in the manual mode, so a note mode comes first. That choice is
    // itself an edit, which is why the later counts are taken relative to `before`.
    setMode (1);
    const auto before = parameterEdits();

    panel->getDivisionBox().setText ("3 / 12", juce::sendNotificationSync);
    EXPECT_EQ (panel->getDivisionBox().getText(), "1/4");
    EXPECT_EQ (parameterEdits(), before) << "already the stored division: nothing to record";

    // Only the denominator differs between 1/4 and 1/8, so this counts as a parameter edit; at the
    // same tempo the period halves from 500 to 250 ms.
    panel->getDivisionBox().setSelectedId (7, juce::sendNotificationSync);   // the preset 1/8
    EXPECT_EQ (tempo->storedDivision(), (processors::TempoDivision { 1, 8 }));
    EXPECT_TRUE (panel->getStatusLabel().getText().startsWith ("=250"));
    EXPECT_EQ (parameterEdits(), before + 1);

    panel->getDivisionBox().setText ("3/2", juce::sendNotificationSync);
    EXPECT_EQ (tempo->storedDivision(), (processors::TempoDivision { 3, 2 }));
    // The count stays put although an edit was submitted: a change of both parts goes under the
    // plural name checked below, which parameterEdits does not count.
    EXPECT_EQ (parameterEdits(), before + 1);
    EXPECT_EQ (submittedNames.back(), "Change Parameters") << "both parts changed, still one edit";
    ASSERT_TRUE (history.undo());
    EXPECT_EQ (tempo->storedDivision(), (processors::TempoDivision { 1, 8 })) << "one undo restores both";

    for (const auto* rejected : { "0/4", "3/", "/4", "1/4x", "abc" })
    {
        panel->getDivisionBox().setText (rejected, juce::sendNotificationSync);
        EXPECT_EQ (panel->getDivisionBox().getText(), "1/8") << rejected << " gives the stored division back";
    }
    EXPECT_EQ (tempo->storedDivision(), (processors::TempoDivision { 1, 8 }));
    // The undo above adds no name either, so three is the full total.
    EXPECT_EQ (submittedNames.size(), 3u) << "the mode, the preset and 3/2; nothing for rejected text";
}

TEST_F (TempoPanelTest, TypedMillisecondsAreHeldToTheRangeAndRestoreCoversAllFour)
{
    auto& editor = panel->getMsecEditor();
    // Setting the text with false sends no change message; the value reaches the module through
    // the return key handler called next.
    editor.setText ("70000", false);
    panel->textEditorReturnKeyPressed (editor);
    EXPECT_FLOAT_EQ (tempo->findParameter ("msec")->value, 60000.0f);
    EXPECT_EQ (editor.getText(), "60000");
    EXPECT_EQ (parameterEdits(), 1u);

    // Unlike the division box, which puts the stored value back, this field turns unreadable text
    // into a new value of 0.
    editor.setText ("-", false);
    panel->textEditorReturnKeyPressed (editor);
    EXPECT_FLOAT_EQ (tempo->findParameter ("msec")->value, 0.0f) << "no number reads as 0";

    installRestoreHook (std::nullopt);
    // The click lands on the mode box, yet the whole panel is restored. Comparing vectors also
    // fixes the order in which the keys are asked for.
    panel->mouseDoubleClick (mouseEventAt (panel->getModeBox(), { 5.0f, 5.0f }, 2));
    EXPECT_EQ (restoredKeys, (std::vector<std::string> { "msec", "mode", "divisionNumerator", "divisionDenominator" }));
}

TEST_F (SelectorPanelTest, TextSelectorChoiceIsOneEditAndADoubleClickRestores)
{
    auto selector = addPanelModule<processors::TextSelectorProcessor> ("TextSelectorProcessor");
    selector->resizePinGroup ("values", 3);
    // The entries become "A", an empty name and "C". The empty one makes the list fall back to
    // "Item 2", numbered from 1.
    for (int i = 0; i < 3; ++i)
        selector->findGroupParameter ("values", i, "name")->textValue = i == 1 ? "" : std::string (1, static_cast<char> ('A' + i));
    selector->findParameter ("statement")->textValue = "%%%s";
    auto* editor = panelOf<ui::TextSelectorEditor> (showInHostNode (selector));
    ASSERT_NE (editor, nullptr);
    editor->refresh();

    EXPECT_EQ (editor->list().getItemText (1), "Item 2");
    EXPECT_EQ (ui::TextSelectorEditor::itemText (*selector, 1), "Item 2");
    // Id 3 is the entry at index 2, named "C".
    editor->list().setSelectedId (3, juce::sendNotificationSync);
    EXPECT_EQ (selector->selectedValueIndex(), 2);
    EXPECT_EQ (editor->displayBox().getText(), "%C") << "\"%%%s\" is a percent sign and the entry";
    EXPECT_EQ (parameterEdits(), 1u);
    ASSERT_TRUE (history.undo());
    EXPECT_EQ (selector->selectedValueIndex(), 0);

    installRestoreHook (1.0f);
    editor->mouseDoubleClick (mouseEventAt (editor->displayBox(), { 3.0f, 3.0f }, 2));
    EXPECT_EQ (restoredKeys, std::vector<std::string> { "value" });
    // The hook's 1.0 is written as the 0-based index, so the second entry is selected and the list
    // shows id 2.
    EXPECT_EQ (selector->selectedValueIndex(), 1);
    EXPECT_EQ (editor->list().getSelectedId(), 2) << "shown at once";
}

TEST (TextSelectorPreview, CutsLongLinesAtAWholeCharacter)
{
    const std::string euro = "\xe2\x82\xac";   // three bytes
    struct Case { std::string line; std::size_t kept; };
    // The preview holds at most 511 bytes, indices 0 to 510. With 509 letters the sign takes bytes
    // 509 to 511 and loses its last one, so all of it is dropped; with 508 it ends at byte 510 and
    // fits.
    const Case cases[] {
        { std::string (511, 'a'), 511 },
        { std::string (600, 'a'), 511 },
        { std::string (510, 'a') + euro, 510 },          // bytes 510..512: the euro sign would be split
        { std::string (509, 'a') + euro + "b", 509 },
        { std::string (508, 'a') + euro + "bc", 511 },   // ends exactly after the sign
    };
    for (const auto& c : cases)
    {
        const auto preview = ui::TextSelectorEditor::previewText (c.line);
        EXPECT_EQ (preview.size(), c.kept) << c.line.size();
        EXPECT_EQ (preview, c.line.substr (0, c.kept));
    }
}

} // namespace
} // namespace nimbrel::test
