/*
 * Checks the open editor window's layout, its size limits and the file drags it accepts. The tests
 * resize the window directly and read back the bounds of the view, divider and inspector, which
 * share its width.
 */
#include "EditorTestSupport.h"

#include "ui/components/InspectorPanel.h"

namespace
{

using nimbrel::test::EditorTest;

class EditorWindow : public EditorTest {};

TEST_F (EditorWindow, LaysOutViewDividerAndInspectorSideBySide)
{
    auto& window = openEditor();
    window.setSize (1000, 500);
    EXPECT_EQ (window.getInspector()->getWidth(), 260);
    EXPECT_EQ (window.getDivider()->getWidth(), 3);
    EXPECT_EQ (view().getBounds(), juce::Rectangle<int> (0, 0, 1000 - 263, 500));
    EXPECT_FALSE (window.getUpButton().isVisible());
    EXPECT_FALSE (window.getScopeSelector().isVisible());
}

TEST_F (EditorWindow, TheInspectorKeepsItsDraggedWidthWithinItsLimitsAsTheWindowResizes)
{
    auto& window = openEditor();
    window.setSize (1000, 500);
    auto& layout = window.getLayout();

    // At 1000 wide the inspector gets 1000 - 3 - dividerX, held to 180 to 400: 500 would leave 497
    // and gives 400, 900 would leave 97 and gives 180, 700 gives 297. Each pass ends back at 1000
    // so the next position is measured from the same width.
    for (const auto& [dividerX, expectedInspector] : { std::pair { 500, 400 }, std::pair { 900, 180 }, std::pair { 700, 297 } })
    {
        SCOPED_TRACE (dividerX);
        layout.setItemPosition (1, dividerX);
        window.resized();
        EXPECT_EQ (window.getInspector()->getWidth(), expectedInspector);
        window.setSize (1400, 500);
        EXPECT_EQ (window.getInspector()->getWidth(), expectedInspector);
        EXPECT_EQ (view().getWidth(), 1400 - 3 - expectedInspector);
        window.setSize (1000, 500);
    }

    // The inspector is still 297 wide from the last pass.
    window.setSize (800, 500);
    EXPECT_GE (view().getWidth(), 200);
}

TEST_F (EditorWindow, ClampsRequestedSizesToWhatAHostCanShow)
{
    auto& window = openEditor();
    window.setWindowSizeClamped (10000, 50);
    EXPECT_EQ (window.getWidth(), 8192);
    EXPECT_EQ (window.getHeight(), 100);
}

// The extension is matched without regard to case, and an empty list is refused.
TEST_F (EditorWindow, TakesOnlyPatchAndSubmoduleFilesAndOnlyByTheFirstOne)
{
    auto& window = openEditor();
    EXPECT_FALSE (window.isInterestedInFileDrag ({}));
    EXPECT_TRUE (window.isInterestedInFileDrag ({ "/tmp/a.D00IRI" }));
    EXPECT_TRUE (window.isInterestedInFileDrag ({ "/tmp/a.SubD00iri", "/tmp/b.txt" }));
    EXPECT_FALSE (window.isInterestedInFileDrag ({ "/tmp/b.txt", "/tmp/a.d00iri" }));
}

} // namespace
