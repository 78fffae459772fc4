// The in-place rename field in an ImGui frame without a window: it opens with the module's name
// cut to whole code points, takes typed characters and editing keys through the canvas's key path,
// and asks to finish on Enter with the text as typed.

#include "canvas/ImGuiHeadless.h"
#include "ui/canvas/CanvasNodeRename.h"
#include "ui/canvas/CanvasTextKeys.h"

#include <gtest/gtest.h>

#include <string>

namespace
{
namespace ui = Quorvane::Nimbrel::UI;
using Quorvane::Nimbrel::Testing::ImGuiHeadless;

class CanvasNodeRenameTest : public ::testing::Test
{
protected:
    // One frame with the field drawn; whether it asked to finish.
    bool frameWithField()
    {
        // As the canvas's frame does it: the latch's keys, then the typed share on top.
        auto& io = ImGui::GetIO();
        imgui.input().applyTo (io);
        keys.applyTo (io, rename.asksForKeys());
        ImGui::NewFrame();
        ImGui::SetNextWindowPos ({ 0.0f, 0.0f });
        ImGui::SetNextWindowSize (io.DisplaySize);
        ImGui::Begin ("RenameRoot", nullptr, ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoSavedSettings);
        const bool finished = rename.drawField ({ 100.0f, 100.0f, 160.0f, 22.0f }, palette);
        ImGui::End();
        ImGui::Render();
        return finished;
    }

    void type (const juce::KeyPress& key) { EXPECT_TRUE (keys.take (key)); }

    ImGuiHeadless imgui;
    ui::CanvasTextKeys keys;
    ui::CanvasNodeRename rename;
    const ui::CanvasPalette palette = ui::CanvasPalette::fromTheme (GraphViewTheme {});
    const Quorvane::Loomwork::Uuid module = Quorvane::Loomwork::Uuid::from_string ("3f2504e0-4f89-11d3-9a0c-0305e82c3301").value();
};

TEST_F (CanvasNodeRenameTest, TypedTextReplacesTheSelectedNameAndEnterFinishesWithIt)
{
    rename.begin (module, "Filter");
    EXPECT_FALSE (frameWithField());   // takes the focus and selects the whole name
    EXPECT_FALSE (frameWithField());

    type (juce::KeyPress ('L', {}, 'L'));
    type (juce::KeyPress ('o', {}, 'o'));
    type (juce::KeyPress ('w', {}, 'w'));
    // Typed faster than the frames: each frame takes one editing key, in order.
    type (juce::KeyPress (juce::KeyPress::backspaceKey));
    type (juce::KeyPress (juce::KeyPress::returnKey));
    EXPECT_FALSE (frameWithField());
    EXPECT_TRUE (frameWithField());

    const auto request = rename.finish();
    ASSERT_TRUE (request.has_value());
    EXPECT_EQ (request->nodeId, module);
    EXPECT_EQ (request->text, "Lo");
    EXPECT_FALSE (rename.isActive());
    EXPECT_FALSE (rename.finish().has_value());
}

// A user who types at once after the double click: the field is drawn in one frame, takes the keys
// in the next and acts on Return only from the one after; what was typed meanwhile waits for it.
TEST_F (CanvasNodeRenameTest, WhatIsTypedAsTheFieldOpensReachesItReturnIncluded)
{
    for (const int framesBeforeTyping : { 0, 1, 2 })
    {
        rename.begin (module, "Filter");
        for (int frame = 0; frame < framesBeforeTyping; ++frame)
            EXPECT_FALSE (frameWithField());
        for (const char c : std::string ("Lead"))
            type (juce::KeyPress (c, {}, static_cast<juce::juce_wchar> (c)));
        type (juce::KeyPress (juce::KeyPress::returnKey));

        bool finished = false;
        for (int frame = 0; frame < 8 && ! finished; ++frame)
            finished = frameWithField();
        EXPECT_TRUE (finished) << "typed after " << framesBeforeTyping << " frames";
        const auto request = rename.finish();
        ASSERT_TRUE (request.has_value());
        EXPECT_EQ (request->text, "Lead") << "typed after " << framesBeforeTyping << " frames";
        frameWithField();   // the field gone, as the next rename finds it
    }
}

// The same editing key typed again before a frame acts again: held in two frames running it
// would be one press, so a frame with the key up comes between them.
TEST_F (CanvasNodeRenameTest, TheSameEditingKeyTypedSeveralTimesBeforeTheFramesActsEachTime)
{
    rename.begin (module, "Filter");
    EXPECT_FALSE (frameWithField());
    EXPECT_FALSE (frameWithField());

    type (juce::KeyPress (juce::KeyPress::endKey));   // from the whole name selected to its end
    for (int i = 0; i < 3; ++i)
        type (juce::KeyPress (juce::KeyPress::backspaceKey));
    type (juce::KeyPress (juce::KeyPress::leftKey));
    type (juce::KeyPress (juce::KeyPress::leftKey));
    type (juce::KeyPress (juce::KeyPress::deleteKey));
    for (int frame = 0; frame < 12; ++frame)
        EXPECT_FALSE (frameWithField());
    EXPECT_EQ (rename.getText(), "Fl");
}

TEST_F (CanvasNodeRenameTest, ANameTooLongForTheFieldIsCutBeforeACodePointThatWouldNotFit)
{
    // 126 bytes, then a two-byte letter that would end past the field's 127.
    const std::string twoByteLetter ("\xC3\xA9");
    std::string name (126, 'a');
    name.append (twoByteLetter).append ("tail");
    rename.begin (module, name);
    EXPECT_EQ (rename.getText(), std::string (126, 'a'));

    std::string fits (125, 'a');
    fits.append (twoByteLetter);
    rename.begin (module, fits);
    EXPECT_EQ (rename.getText(), fits);
}

TEST_F (CanvasNodeRenameTest, KeysWithCtrlOrAltAndControlCharactersAreNotTyped)
{
    EXPECT_FALSE (keys.take (juce::KeyPress ('q', juce::ModifierKeys::ctrlModifier, 'q')));
    EXPECT_FALSE (keys.take (juce::KeyPress ('q', juce::ModifierKeys::altModifier, 'q')));
    EXPECT_FALSE (keys.take (juce::KeyPress (juce::KeyPress::F1Key)));
    // Ctrl+A is the field's select-all.
    EXPECT_TRUE (keys.take (juce::KeyPress ('a', juce::ModifierKeys::ctrlModifier, 0)));
}

} // namespace
