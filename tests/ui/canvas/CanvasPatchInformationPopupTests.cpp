// The patch information popup: what its buffers hold, what Save hands over (tags split and
// normalised, categories saved as their keys, long texts kept whole when untouched), and that
// Cancel and Escape close it without saving.

#include "canvas/ImGuiHeadless.h"
#include "ui/canvas/CanvasPatchInformationPopup.h"

#include <gtest/gtest.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <string_view>

namespace nimbrel::test
{
namespace
{
namespace ui = Quorvane::Nimbrel::UI;
namespace ser = Quorvane::Nimbrel::Serialization;
using Quorvane::Nimbrel::Testing::ImGuiHeadless;

// Stands in for the user's typing by writing straight into the popup's buffer. Text that does not
// fit is cut by bytes without notice, so a test that needs its whole text must keep it under the
// buffer size.
template <std::size_t size>
void typeInto (std::array<char, size>& buffer, const std::string& text)
{
    // Clearing first removes the tail of a longer earlier text: "Hi" copied over "Hall" alone
    // would read "Hill". It also supplies the terminating zero, which the copy below does not
    // write.
    buffer.fill (0);
    std::memcpy (buffer.data(), text.data(), std::min (text.size(), size - 1));
}

// The category is spelled as a label, not as a key, so the tests can see it mapped. The patchId
// has no field in the popup and shows whether unedited data survives a save.
ser::PatchMetadata storedMetadata()
{
    ser::PatchMetadata metadata;
    metadata.patchId = "p-1";
    metadata.title = "Hall";
    metadata.author = "Ann";
    metadata.category = "Filter/EQ";
    metadata.tags = { "warm", "wide" };
    metadata.description = "A room.";
    return metadata;
}

// Prepares the same popup twice, so the second half proves that texts from an earlier document are
// wiped and do not linger when there is none.
TEST (PatchInformationPopup, PreparingFillsTheBuffersOrEmptiesThemWithoutADocument)
{
    ui::CanvasPatchInformationPopup popup;
    const auto metadata = storedMetadata();
    popup.prepare (&metadata);
    EXPECT_STREQ (popup.titleBuffer.data(), "Hall");
    EXPECT_STREQ (popup.authorBuffer.data(), "Ann");
    EXPECT_STREQ (popup.tagsBuffer.data(), "warm, wide");
    EXPECT_STREQ (popup.descriptionBuffer.data(), "A room.");
    EXPECT_EQ (popup.categoryKey, "filter_eq") << "Filter/EQ opens as the Filter / EQ entry";

    popup.prepare (nullptr);
    EXPECT_STREQ (popup.titleBuffer.data(), "");
    EXPECT_STREQ (popup.tagsBuffer.data(), "");
    // Without a document the category falls back to a real key instead of staying on the earlier
    // "filter_eq".
    EXPECT_EQ (popup.categoryKey, "misc");
}

// Types each text over the stored "warm, wide" and reads back the tags that Save would hand over.
// In the first row the semicolon, the newline and the commas all separate, and the blank pieces
// between the last commas vanish.
TEST (PatchInformationPopup, SaveSplitsTagsAndDropsBlanksAndCaseInsensitiveRepeats)
{
    struct Case
    {
        const char* typed;
        juce::StringArray expected;
    };
    // Of tags that differ only in case the first spelling is the one kept, which is why the second
    // row expects "Ambient" and not "ambient".
    const Case cases[] = {
        { "dark;airy\nslow, , ,", { "dark", "airy", "slow" } },
        { "Ambient, ambient; AMBIENT", { "Ambient" } },
        { "a\r\nb", { "a", "b" } },
        { "\"x, y\", z", { "\"x, y\"", "z" } },   // a quoted separator stays inside its tag, quotes and all
        { "   ", {} },
    };

    for (const auto& c : cases)
    {
        // A fresh popup for each row keeps one row's typed text from reaching the next.
        ui::CanvasPatchInformationPopup popup;
        const auto metadata = storedMetadata();
        popup.prepare (&metadata);
        typeInto (popup.tagsBuffer, c.typed);
        // Joining both lists makes the comparison cover order as well as content.
        EXPECT_EQ (popup.metadataToSave().tags.joinIntoString ("|"), c.expected.joinIntoString ("|")) << c.typed;
    }
}

TEST (PatchInformationPopup, CategoriesAreSavedAsTableKeys)
{
    ui::CanvasPatchInformationPopup popup;
    auto metadata = storedMetadata();
    popup.prepare (&metadata);
    EXPECT_EQ (popup.metadataToSave().category, "filter_eq") << "untouched Filter/EQ is saved as its key";

    popup.categoryKey = "dynamics";
    EXPECT_EQ (popup.metadataToSave().category, "dynamics");

    // This text matches no table entry, so it is not replaced by a fallback; it does come back in
    // lower case.
    metadata.category = "Something Else";
    popup.prepare (&metadata);
    EXPECT_EQ (popup.metadataToSave().category, "something else") << "an unknown category keeps its text";
}

// The popup edits fixed-size buffers, so a long stored text is shown cut. Save must then tell an
// untouched field, whose stored text is returned whole, from an edited one, whose buffer counts.
TEST (PatchInformationPopup, LongTextsAreCutForEditingButKeptWholeWhenLeftAlone)
{
    auto metadata = storedMetadata();
    metadata.title = juce::String::repeatedString ("\xc3\xa9", 128);   // 256 bytes of two-byte letters: a title at its cap, longer than the field
    metadata.tags = {};
    for (int i = 0; i < ser::maximumPatchTags; ++i)   // as many as a patch keeps, longer joined than the field
        metadata.tags.add ("a-rather-long-tag-" + juce::String (i));

    ui::CanvasPatchInformationPopup popup;
    popup.prepare (&metadata);
    const auto shownTitle = std::string (popup.titleBuffer.data());
    // Each letter takes two bytes, so 127 of them make 254; a 255th byte would be the first half
    // of the next letter and leave invalid UTF-8.
    EXPECT_EQ (shownTitle.size(), 254u) << "cut to 255 bytes at a code-point boundary";
    EXPECT_TRUE (juce::CharPointer_UTF8::isValidString (shownTitle.c_str(), static_cast<int> (shownTitle.size())));
    EXPECT_LT (std::strlen (popup.tagsBuffer.data()), ui::patchTagsBufferBytes);

    const auto saved = popup.metadataToSave();
    EXPECT_EQ (saved.title, metadata.title) << "nothing lost while the field was not edited";
    EXPECT_EQ (saved.tags, metadata.tags);

    // Once the buffer no longer matches what was put into it, its text replaces the long stored
    // title.
    typeInto (popup.titleBuffer, "Short");
    EXPECT_EQ (popup.metadataToSave().title, "Short");
}

// Runs the popup through real ImGui frames without a window on screen. Tests write into the
// prepared buffers between frames, feed keys or clicks through the headless input, and read from
// saved what the Save callback delivered.
class PatchInformationPopupDrawTest : public ::testing::Test
{
protected:
    static constexpr int escapeKey = 27;

    PatchInformationPopupDrawTest()
    {
        // ImGui looks up Escape through this map, so the index set here must be the one later
        // given to pressKey.
        ImGui::GetIO().KeyMap[ImGuiKey_Escape] = escapeKey;
        const auto metadata = storedMetadata();
        popup.prepare (&metadata);
    }

    // One call is one whole ImGui frame. Pass true for the first frame only; opening and drawing
    // happen at the same ID level because ImGui derives a popup's identity from the ID stack.
    void frame (bool openFirst = false)
    {
        imgui.frame ([&] (ImDrawList&)
        {
            if (openFirst)
                ImGui::OpenPopup (ui::CanvasPatchInformationPopup::popupId);
            popup.draw (theme, true, [this] (ser::PatchMetadata m) { saved.push_back (std::move (m)); });
        });
    }

    // Looks at ImGui's own stack, not at the popup object, and is true for whatever popup is open.
    // It is read between frames, after the last draw has had its chance to close the popup.
    bool isOpen() const { return ImGui::GetCurrentContext()->OpenPopupStack.Size > 0; }

    ImGuiHeadless imgui { { 900.0f, 700.0f } };
    GraphViewTheme theme;
    ui::CanvasPatchInformationPopup popup;
    std::vector<ser::PatchMetadata> saved;
};

// Edits the title before pressing Escape, so there is a real change that could be saved by
// mistake.
TEST_F (PatchInformationPopupDrawTest, EscapeClosesWithoutSaving)
{
    frame (true);
    frame();
    ASSERT_TRUE (isOpen());
    typeInto (popup.titleBuffer, "Changed");

    // The key stays down for a whole frame, because ImGui reads input when a frame begins;
    // pressing and releasing between two frames would go unnoticed.
    imgui.input().pressKey (escapeKey);
    frame();
    imgui.input().releaseKey (escapeKey);
    frame();
    EXPECT_FALSE (isOpen());
    EXPECT_TRUE (saved.empty()) << "the document keeps its old title";
}

// The typed title has blanks around it and the tags repeat in another case, so the test also shows
// that Save delivers the normalised values and not the raw buffers.
TEST_F (PatchInformationPopupDrawTest, SaveHandsOverTheEditsAndCloses)
{
    frame (true);
    frame();
    ASSERT_TRUE (isOpen());
    typeInto (popup.titleBuffer, "  Cathedral ");
    typeInto (popup.tagsBuffer, "Ambient, ambient");

    // The Save button sits 240 pixels left of the window's right edge, 46 above its bottom.
    const auto* window = ImGui::GetCurrentContext()->OpenPopupStack[0].Window;
    // ImGui fills in this pointer only once the popup's window has begun, so it must be checked
    // before the position is read.
    ASSERT_NE (window, nullptr);
    // The added 50 and 15 move from the button's corner to a point inside it: 190 pixels left of
    // the window's right edge and 31 above its bottom.
    imgui.setPointer ({ window->Pos.x + window->Size.x - 240.0f + 50.0f, window->Pos.y + window->Size.y - 46.0f + 15.0f });
    // Move, press and release each get a frame of their own. An ImGui button normally fires on
    // release, and only if the press began on it, so merging these steps would lose the click.
    frame();
    imgui.input().pressButton (0);
    frame();
    imgui.input().releaseButton (0);
    frame();

    // Exactly one entry: the callback runs once for the click, not once for each frame drawn.
    ASSERT_EQ (saved.size(), 1u);
    EXPECT_EQ (saved[0].title, "Cathedral");
    EXPECT_EQ (saved[0].tags, juce::StringArray ({ "Ambient" }));
    EXPECT_EQ (saved[0].patchId, "p-1") << "what the popup does not edit is kept";
    EXPECT_FALSE (isOpen());
}

// A description longer than the field is wide is shown wrapped to the field, down to its last
// word, while it is not being edited.
TEST_F (PatchInformationPopupDrawTest, ALongDescriptionIsShownWrappedToTheField)
{
    // The text holds no line break, so more than one line on screen can only come from wrapping.
    std::string description;
    for (int i = 0; i < 10; ++i)
        description += "a long description of the patch, ";
    description += "end";
    typeInto (popup.descriptionBuffer, description);
    frame (true);
    frame();
    ASSERT_TRUE (isOpen());

    const ImGuiWindow* field = nullptr;
    // ImGui builds a child window's name from its parent's name and its own label, hence the
    // search for a part of the name instead of an exact match.
    for (const auto* window : ImGui::GetCurrentContext()->Windows)
        if (std::string_view (window->Name).find ("patch-information-description") != std::string_view::npos)
            field = window;
    ASSERT_NE (field, nullptr);
    const auto rect = field->Rect();

    // The glyphs drawn in the field's rectangle (text quads sample the font atlas, fills its
    // white pixel).
    const auto white = ImGui::GetIO().Fonts->TexUvWhitePixel;
    // The extent starts inside out and each glyph vertex widens it. If no glyph is found, bottom
    // minus top is negative and the height check below fails instead of passing on nothing.
    float top = rect.Max.y, bottom = rect.Min.y, right = rect.Min.x;
    const auto* drawData = ImGui::GetDrawData();
    ASSERT_NE (drawData, nullptr);
    for (int n = 0; n < drawData->CmdListsCount; ++n)
        for (const auto& vertex : drawData->CmdLists[n]->VtxBuffer)
            if (rect.Contains (vertex.pos) && (vertex.uv.x != white.x || vertex.uv.y != white.y))
            {
                top = std::min (top, vertex.pos.y);
                bottom = std::max (bottom, vertex.pos.y);
                right = std::max (right, vertex.pos.x);
            }
    // Two lines of text span about two font heights, so passing 2.5 takes at least a third line.
    EXPECT_GT (bottom - top, 2.5f * ImGui::GetFontSize()) << "the description runs over several lines";
    EXPECT_LT (right, rect.Max.x) << "and stays inside the field";
}

// The popup is opened in ImGui, but draw is told there is no document. ImGui keeps a record of
// each window that has begun, so finding none by that name shows that neither frame began it.
TEST_F (PatchInformationPopupDrawTest, WithoutADocumentNothingIsDrawn)
{
    imgui.frame ([&] (ImDrawList&)
    {
        ImGui::OpenPopup (ui::CanvasPatchInformationPopup::popupId);
        popup.draw (theme, false, [this] (ser::PatchMetadata m) { saved.push_back (std::move (m)); });
    });
    imgui.frame ([&] (ImDrawList&) { popup.draw (theme, false, {}); });
    EXPECT_EQ (ImGui::FindWindowByName (ui::CanvasPatchInformationPopup::popupId), nullptr);
}

} // namespace
} // namespace nimbrel::test
