// What a frame reads of the graph view: the mapping with the graph area's origin and the scroll,
// the scroll bars, the preferences, and the view's answers on cables; and the inspector request.

#include "GuiTestSession.h"
#include "canvas/FakeGraphCanvasHost.h"
#include "ui/canvas/CanvasGraphSceneSource.h"

#include <gtest/gtest.h>

namespace
{
namespace ui = Quorvane::Nimbrel::UI;
using Quorvane::Nimbrel::Testing::FakeGraphCanvasHost;

TEST (CanvasGraphSceneSource, TheSceneMapsGraphPointsAsTheViewDoesAndCarriesItsBarsAndPreferences)
{
    FakeGraphCanvasHost host;
    host.zoom = 1.5f;
    host.scroll = { 30.0f, 12.0f };
    host.layout.verticalScrollBar = { 790.0f, 54.0f, 10.0f, 536.0f };
    host.scrollRanges.verticalLimit = { 0.0, 2000.0 };
    host.scrollRanges.verticalShown = { 12.0, 548.0 };
    host.catenaryCables = true;
    host.cableActivityShown = false;
    host.badgesShown = true;

    ui::CanvasGraphScene scene;
    ui::fillCanvasGraphScene (scene, host);
    // The expected position comes from the host's own mapping, so the test holds no second copy of
    // the formula. Graph point (0, 0) shows a wrong offset by itself, since zoom cannot move it;
    // (200, -40) brings in the 1.5 zoom and a negative coordinate.
    for (const auto point : { juce::Point<float> { 0.0f, 0.0f }, juce::Point<float> { 200.0f, -40.0f } })
    {
        const auto expected = host.graphToView (point);
        const auto mapped = scene.transform.graphToView (point.x, point.y);
        EXPECT_FLOAT_EQ (mapped.x, expected.x);
        EXPECT_FLOAT_EQ (mapped.y, expected.y);
    }
    EXPECT_FLOAT_EQ (scene.graphArea.y, host.layout.graphArea.getY());
    EXPECT_FLOAT_EQ (scene.scroll.x, 30.0f);
    EXPECT_DOUBLE_EQ (scene.verticalRange.maximum, 2000.0);
    EXPECT_DOUBLE_EQ (scene.verticalRange.start, 12.0);
    EXPECT_FLOAT_EQ (scene.verticalScrollStrip.x, 790.0f);
    EXPECT_TRUE (scene.catenaryCables);
    EXPECT_FLOAT_EQ (scene.cableActivityIntensity, 0.0f) << "activity switched off shows none";
    EXPECT_TRUE (scene.showBadges);
    // Compares addresses, not contents: the scene refers to the host's theme object, so the host
    // has to outlive the scene.
    EXPECT_EQ (scene.theme, &host.getTheme());

    const auto lifted = uuids::uuid::from_string ("0f1e2d3c-4b5a-6978-8796-a5b4c3d2e1f0").value();
    // Set only after the scene was filled, so the answer below must be read from the host at the
    // time of the call. A value captured during the fill would miss this cable.
    host.reconnectingEdge = lifted;
    // Stops the test here if no callback was set, because the next lines call it.
    ASSERT_TRUE (scene.isReconnectingCable);
    EXPECT_TRUE (scene.isReconnectingCable (lifted));
    EXPECT_FALSE (scene.isReconnectingCable ({}));
}

class CanvasInspectorRequestTest : public nimbrel::test::ComponentTest
{
};

TEST_F (CanvasInspectorRequestTest, RevealingANodeShowsAndFocusesTheInspectorOnTheParameter)
{
    ui::CanvasGraphState state;
    // The same state is used again below, so this call must leave the inspector hidden for the
    // later checks to prove that the second call opened it.
    ui::revealInInspector (state, nullptr, "gain", 10);
    EXPECT_FALSE (state.inspectorVisible) << "no node: nothing";

    ui::NodeComponent node (GraphViewTheme {}, nullptr);
    ui::revealInInspector (state, &node, "gain", 1234);
    EXPECT_EQ (state.inspectedNode, &node);
    EXPECT_TRUE (state.inspectorVisible);
    EXPECT_TRUE (state.inspectorFocusRequest);
    EXPECT_EQ (state.revealParameterKey, "gain");
    EXPECT_EQ (state.flashParameterKey, "gain");
    EXPECT_EQ (state.flashStartTime, 1234u);

    // An open, focused inspector does not count as a pointer interaction; the lasso flag alone is
    // enough to turn the answer to true.
    EXPECT_FALSE (ui::isPointerInteractionActive (state));
    state.lassoActive = true;
    EXPECT_TRUE (ui::isPointerInteractionActive (state));
}

} // namespace
