// The canvas dialog's measures: its size for small, medium and tall contents, the button row, the
// "Copied!" label's time, slider decimals, the reorder list's height and edits, and text cut for
// ImGui's fixed buffers.

#include "ui/canvas/CanvasDialogLayout.h"

#include <gtest/gtest.h>

namespace
{
namespace ui = Quorvane::Nimbrel::UI;

// Sets just the kind and the key; every other member keeps its default. The kind is a plain int,
// so a test can pass a number such as 9 that stands for no drawn field.
ui::GraphDialogField dialogLayoutField (int kind, std::string key)
{
    ui::GraphDialogField field;
    field.kind = kind;
    field.key = std::move (key);
    return field;
}

// Every text is 40 px high whatever its width, and a line is 15 px: the formula, not the font.
constexpr float layoutTextHeight = 40.0f, layoutLineHeight = 15.0f;
// The text height differs from the line height, so a text counted as a line, or a line as a text,
// would shift the expected totals.
const ui::DialogTextHeight fixedTextHeight = [] (const juce::String&, float) { return layoutTextHeight; };

// Heights here are the contents plus 134 px of chrome, held between 150 and the smaller of 600 and
// the display height less 54. Widths follow the model but are cut to the display width less 54,
// with 260 as the floor. The floor wins over the display: 300 - 54 is 246, yet the first case
// expects 260.
TEST (CanvasDialogSize, SmallMediumAndTallContents)
{
    ui::GraphDialogModel small;
    small.title = "Small";

    ui::GraphDialogModel threeSliders = small;   // one untitled section, no message
    threeSliders.sections.push_back ({ {}, {}, { dialogLayoutField (2, "a"), dialogLayoutField (2, "b"), dialogLayoutField (2, "c") } });

    ui::GraphDialogModel described = small;      // message, titled and described section, two fields
    described.message = "Text";
    described.sections.push_back ({ "Section", "Help", { dialogLayoutField (0, "a"), dialogLayoutField (9, "unknown") } });

    ui::GraphDialogModel tall = small;
    // Thirty fields at 32 px make 960 px before title and chrome, so both upper limits are
    // reached: 600 on the 2000 px display and 500 - 54 = 446 on the short one.
    tall.sections.push_back ({ "Many", {}, std::vector<ui::GraphDialogField> (30, dialogLayoutField (1, "t")) });

    ui::GraphDialogModel about = small;
    about.style = ui::GraphDialogStyle::aboutCard;
    // Counted like a plain message, this text would add 40 + 10 px and turn the expected 389 (255
    // + 134) into 439.
    about.message = "Ignored for the height";

    ui::GraphDialogModel wideAndHigh = small;
    // The 700 px are cut to 600 - 54 = 546, while the override of 420 replaces a height that would
    // be 150 for a model without contents.
    wideAndHigh.width = 700;
    wideAndHigh.heightOverride = 420;

    // The model is held by reference, so the models above must outlive the table. Width and height
    // sit in the same order in both the display and the expected size.
    struct Case { const char* what; const ui::GraphDialogModel& model; ImVec2 display, expected; };
    const Case cases[] = {
        { "a small display keeps 260 x 150", small, { 300, 200 }, { 260, 150 } },
        { "nothing to hold: the model's size", small, { 1000, 800 }, { 390, 150 } },
        { "three sliders: 3 x 32 + 134", threeSliders, { 1000, 284 }, { 390, 230 } },
        { "the display limits it to its height - 54", threeSliders, { 1000, 250 }, { 390, 196 } },
        // message 40 + 10, title 15 + 4, description 40 + 4, 8, two fields (one not drawn) 64, chrome 134
        { "message, section texts and every field counted", described, { 1000, 800 }, { 390, 319 } },
        { "tall contents stop at 600", tall, { 1000, 2000 }, { 390, 600 } },
        { "tall contents on a short display", tall, { 1000, 500 }, { 390, 446 } },
        { "the About card's stage is 255 high", about, { 1000, 800 }, { 390, 389 } },
        { "the height override and a width the display cuts", wideAndHigh, { 600, 800 }, { 546, 420 } },
    };
    for (const auto& c : cases)
    {
        const auto size = ui::computeDialogSize (c.model, c.display, fixedTextHeight, layoutLineHeight);
        EXPECT_FLOAT_EQ (size.x, c.expected.x) << c.what;
        EXPECT_FLOAT_EQ (size.y, c.expected.y) << c.what;
    }

    // Texts are measured at the content width: the window width less 24 on each side.
    float measuredAt = 0.0f;
    (void) ui::computeDialogSize (described, { 1000, 800 }, [&] (const juce::String&, float wrap) { measuredAt = wrap; return 0.0f; },
                                  layoutLineHeight);
    // Each measured text overwrites measuredAt, so it holds the wrap width of the last one: 342 px
    // here.
    EXPECT_FLOAT_EQ (measuredAt, 390.0f - 48.0f);

    // The 700 px high display allows 676, which is 24 less. A 300 px wide display has no room for
    // the 320 px minimum, so the maximum is raised to it and the two limits cannot cross.
    const auto limits = ui::dialogResizeLimits ({ 300, 200 });
    EXPECT_FLOAT_EQ (limits.maximum.x, 320.0f) << "never below the minimum";
    EXPECT_FLOAT_EQ (ui::dialogResizeLimits ({ 1000, 700 }).maximum.y, 676.0f);
}

// Buttons are 104 px wide and start 118 px apart, which leaves gaps of 14. One, two or three of
// them take 104, 222 or 340 px, and the row is centred by halving what remains of the window's
// width.
TEST (CanvasDialogButtons, CopyAcceptCancelCentredAlongTheBottom)
{
    // The two flags stand in the order of layoutDialogButtons' parameters, cancel before copy,
    // although copy is the leftmost button when placed.
    struct Case { bool cancel, copy; std::vector<ui::DialogButton> order; float firstX; };
    const Case cases[] = {
        { false, false, { ui::DialogButton::accept }, (390.0f - 104.0f) / 2.0f },
        { true, false, { ui::DialogButton::accept, ui::DialogButton::cancel }, (390.0f - 222.0f) / 2.0f },
        { true, true, { ui::DialogButton::copy, ui::DialogButton::accept, ui::DialogButton::cancel }, (390.0f - 340.0f) / 2.0f },
        { false, true, { ui::DialogButton::copy, ui::DialogButton::accept }, (390.0f - 222.0f) / 2.0f },
    };
    for (const auto& c : cases)
    {
        const auto placed = ui::layoutDialogButtons ({ 390, 200 }, c.cancel, c.copy);
        // This must stop the test on a mismatch: the loop below runs over the placed buttons and
        // would index past the end of a shorter expected order.
        ASSERT_EQ (placed.size(), c.order.size());
        for (std::size_t i = 0; i < placed.size(); ++i)
        {
            EXPECT_EQ (placed[i].button, c.order[i]) << i;
            // With all three buttons the first starts at 25, then 143 and 261; the last ends at
            // 365, which leaves 25 px on the right as well.
            EXPECT_FLOAT_EQ (placed[i].bounds.x, c.firstX + 118.0f * static_cast<float> (i)) << i;
            // A 200 px high window less the 28 px button leaves 14 px below the row.
            EXPECT_FLOAT_EQ (placed[i].bounds.y, 158.0f);
            EXPECT_FLOAT_EQ (placed[i].bounds.width, 104.0f);
            EXPECT_FLOAT_EQ (placed[i].bounds.height, 28.0f);
        }
    }

    ui::GraphDialogModel model;
    // An empty text in the model falls back to the standard label, while a given one is used as it
    // stands.
    model.acceptText = {};
    model.cancelText = {};
    EXPECT_EQ (ui::dialogAcceptLabel (model), "OK");
    EXPECT_EQ (ui::dialogCancelLabel (model), "Cancel");
    model.acceptText = "Save";
    EXPECT_EQ (ui::dialogAcceptLabel (model), "Save");
}

TEST (CanvasDialogCopyLabel, CopiedFor1400MsThenTheButtonTextAgain)
{
    ui::GraphDialogModel model;
    juce::uint32 until = 0;
    // An expiry of 0 means that no confirmation is running, so the label comes from the model.
    EXPECT_EQ (ui::dialogCopyLabel (model, until, 5000), "Copy Info");

    // 5000 + 1400 gives 6400. The confirmation still shows at 6399 and is over at 6400 itself;
    // that call also sets the caller's variable back to 0.
    until = ui::copyConfirmationExpiry (5000);
    EXPECT_EQ (ui::dialogCopyLabel (model, until, 5000), "Copied!");
    EXPECT_EQ (ui::dialogCopyLabel (model, until, 6399), "Copied!");
    EXPECT_EQ (ui::dialogCopyLabel (model, until, 6400), "Copy Info");
    EXPECT_EQ (until, 0u) << "the confirmation is over";

    model.copyButtonText = "Copy Report";
    // The expiry wraps to 1400 - 256 = 1144, a smaller number than the time of the click. A plain
    // "now is less than until" would end the confirmation at once, so the comparison has to
    // survive the wrap.
    until = ui::copyConfirmationExpiry (0xFFFFFF00u);   // across the counter's wrap
    EXPECT_EQ (ui::dialogCopyLabel (model, until, 0xFFFFFF00u + 1000u), "Copied!");
    EXPECT_EQ (ui::dialogCopyLabel (model, until, 0xFFFFFF00u + 1400u), "Copy Report");
    // Here the sum of time and duration is exactly 0, so the function must return some other
    // value.
    EXPECT_NE (ui::copyConfirmationExpiry (0u - ui::copyConfirmationMs), 0u) << "0 would read as no confirmation";
}

TEST (CanvasDialogFields, SliderDecimalsAndReorderListHeight)
{
    // A step of 0.05 needs two decimals to be visible; 0.1 is the first of these that gets by with
    // one.
    EXPECT_STREQ (ui::dialogSliderFormat (0.05), "%.2f");
    EXPECT_STREQ (ui::dialogSliderFormat (0.1), "%.1f");
    EXPECT_STREQ (ui::dialogSliderFormat (1.0), "%.1f");

    struct Case { int rows; float expected; };
    // A row counts 26 px and the list 6 px more: 6 rows give 162. Four rows would give 110 and are
    // raised to 130, and 50 rows would give 1306 and are held at 310.
    const Case cases[] = { { 0, 130.0f }, { 4, 130.0f }, { 6, 6.0f * 26.0f + 6.0f }, { 50, 310.0f } };
    for (const auto& c : cases)
        EXPECT_FLOAT_EQ (ui::reorderListHeight (20.0f, c.rows), c.expected) << c.rows;
}

TEST (CanvasDialogFields, ReorderEditsKeepTheSelectionOnTheMovedOrNextRow)
{
    // The selection is an id, not a row number, and it need not match any of the ids given.
    const auto list = [] (std::vector<int> ids, int selected)
    {
        auto field = dialogLayoutField (5, "order");
        for (const auto id : ids)
            field.choices.push_back ({ id, "v" + juce::String (id) });
        field.selectedId = selected;
        return field;
    };
    const auto idsOf = [] (const ui::GraphDialogField& field)
    {
        std::vector<int> ids;
        for (const auto& choice : field.choices)
            ids.push_back (choice.id);
        return ids;
    };

    // Id 2 moves from the second row to the first. The selection needs no update, because it names
    // the id and so travels with the row.
    auto field = list ({ 1, 2, 3 }, 2);
    EXPECT_TRUE (ui::moveReorderSelection (field, -1));
    EXPECT_EQ (idsOf (field), (std::vector<int> { 2, 1, 3 }));
    EXPECT_FALSE (ui::moveReorderSelection (field, -1)) << "already first";
    EXPECT_EQ (field.selectedId, 2);

    // After the deletion ids 1 and 2 remain and there is no row below to take over, so the
    // selection falls back to id 2.
    field = list ({ 1, 2, 3 }, 3);
    EXPECT_FALSE (ui::moveReorderSelection (field, 1)) << "already last";
    EXPECT_TRUE (ui::deleteReorderSelection (field));
    EXPECT_EQ (field.selectedId, 2) << "deleting the last row selects the new last row";

    // A single row is first and last at once, so both directions are refused, and a second delete
    // finds nothing to remove.
    field = list ({ 7 }, 7);
    EXPECT_FALSE (ui::moveReorderSelection (field, -1));
    EXPECT_FALSE (ui::moveReorderSelection (field, 1));
    EXPECT_TRUE (ui::deleteReorderSelection (field));
    EXPECT_TRUE (field.choices.empty());
    EXPECT_EQ (field.selectedId, 0) << "an emptied list selects nothing";
    EXPECT_FALSE (ui::deleteReorderSelection (field));

    // Id 9 belongs to no row, so the lookup gives -1. The move must check for that before it uses
    // the row as an index.
    field = list ({ 1, 2 }, 9);
    EXPECT_EQ (ui::reorderSelectedRow (field), -1);
    EXPECT_FALSE (ui::moveReorderSelection (field, 1)) << "no selection, no move";
}

TEST (CanvasDialogFields, TextIsCutAtACodePointBoundary)
{
    // The literals are split before the b because a hex escape takes in every hex digit that
    // follows, and b is one.
    const std::string text = "a\xC3\xA9" "b\xE2\x82\xAC";   // a, e acute (2 bytes), b, euro sign (3 bytes)
    struct Case { std::size_t bytes; std::string expected; };
    // The whole text has 7 bytes. A limit of 2 falls inside the e acute and goes back to 1 byte,
    // while 3 just holds it; 5 and 6 fall inside the euro sign and go back to 4.
    const Case cases[] = {
        { 100, text }, { 1, "a" }, { 2, "a" }, { 3, "a\xC3\xA9" }, { 5, "a\xC3\xA9" "b" }, { 6, "a\xC3\xA9" "b" }, { 0, "" },
    };
    for (const auto& c : cases)
        EXPECT_EQ (ui::cutUtf8ToBytes (text, c.bytes), c.expected) << c.bytes;
}

} // namespace
