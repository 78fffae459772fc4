// Inline edits become one undo step once they rest for 300 ms: the rule on the wrapping
// millisecond counter, the commit through the hook, and the canvas committing at once when it is
// cleared or goes away.

#include "GuiTestSession.h"
#include "MessagePump.h"
#include "canvas/FakeGraphCanvasHost.h"
#include "ui/canvas/ImGuiGraphCanvasComponent.h"
#include "ui/canvas/InlineEditIdleCommit.h"

#include <gtest/gtest.h>

namespace nimbrel::test
{
namespace
{
namespace ui = Quorvane::Nimbrel::UI;
using ui::InlineEditIdleCommit;

TEST (InlineEditIdleCommit, RestsAfter300MillisecondsOnTheWrappingCounter)
{
    struct Case
    {
        std::uint32_t last, now;
        bool rested;
    };
    const Case cases[] = {
        { 1000, 1000, false },
        { 1000, 1299, false },
        { 1000, 1300, true },
        { 1000, 9000, true },
        { 0xFFFFFF00u, 0x0000002Bu, false },   // 299 ms across the wrap
        { 0xFFFFFF00u, 0x0000002Cu, true },    // 300 ms across the wrap
    };
    for (const auto& c : cases)
        EXPECT_EQ (InlineEditIdleCommit::hasRested (c.now, c.last), c.rested) << c.last << " -> " << c.now;
}

TEST (InlineEditIdleCommit, CommitsOnceThroughTheHookWhenTheLastChangeRested)
{
    InlineEditIdleCommit edits;
    int commits = 0;
    edits.setCommitHook ([&] { ++commits; });

    EXPECT_FALSE (edits.commitIfRested (5000)) << "nothing pending";
    edits.noteEdit (1000);
    edits.noteEdit (1200);   // the gesture went on: the rest counts from here
    EXPECT_FALSE (edits.commitIfRested (1499));
    EXPECT_EQ (commits, 0);
    EXPECT_TRUE (edits.commitIfRested (1500));
    EXPECT_EQ (commits, 1);
    EXPECT_FALSE (edits.hasPendingEdit());
    EXPECT_FALSE (edits.commitIfRested (9000)) << "committed once only";

    edits.noteEdit (2000);
    EXPECT_TRUE (edits.commitNow()) << "at once, rested or not";
    EXPECT_FALSE (edits.commitNow());
    EXPECT_EQ (commits, 2);
}

TEST (InlineEditIdleCommit, WithoutAHookARestedEditIsDropped)
{
    InlineEditIdleCommit edits;
    edits.noteEdit (10);
    EXPECT_TRUE (edits.commitIfRested (400));
    EXPECT_FALSE (edits.hasPendingEdit());
}

class CanvasInlineEditTest : public ComponentTest
{
};

TEST_F (CanvasInlineEditTest, TheCanvasCommitsWhenItsTimerSeesTheEditRestAndAtOnceWhenClearedOrDestroyed)
{
    Quorvane::Nimbrel::Testing::FakeGraphCanvasHost host;
    auto canvas = std::make_unique<ui::ImGuiGraphCanvasComponent> (host);
    int commits = 0;
    canvas->setIdleCommitHook ([&] { ++commits; });

    canvas->noteInlineEdit();
    ASSERT_TRUE (pumpUntil ([&] { return commits == 1; }, 5000)) << "the timer commits a rested edit";
    EXPECT_FALSE (canvas->hasPendingInlineEdit());

    canvas->noteInlineEdit();
    canvas->clearTransientState();
    EXPECT_EQ (commits, 2) << "clearing commits at once";

    canvas->noteInlineEdit();
    canvas.reset();
    EXPECT_EQ (commits, 3) << "so does the canvas going away";
}

} // namespace
} // namespace nimbrel::test
