// The module faces inside expanded host nodes, on an ImGui context without a renderer: where a face
// is placed and in what style, when it may take input, the resize grip, and what becomes of a node
// whose face cannot be drawn (collapsed through the message thread; a face that failed once is
// tried again when the user expands its node again, a plain component never).

#include "canvas/FakeGraphCanvasHost.h"
#include "canvas/ImGuiHeadless.h"
#include "tests/ui/graph_view/GraphViewFixture.h"
#include "ui/canvas/CanvasInlineEditorHost.h"
#include "ui/components/ConstrainedComponent.h"
#include "ui/components/HostNodeComponent.h"
#include "ui/components/IInlineNodeEditor.h"
#include "ui/components/KnobRules.h"

#include <imgui_internal.h>

#include <cmath>
#include <functional>
#include <optional>
#include <vector>

namespace nimbrel::test
{
namespace
{

//==============================================================================
// Pure decisions

TEST (InlineEditorHostRules, TheFaceAreaIsInsetByTheZoomAndNeverEmpty)
{
    // One row pairs an editor rectangle and a zoom with the face area expected from them; the text
    // names the row when a check fails.
    struct Case
    {
        const char* what;
        ui::CanvasRect editor;
        float zoom;
        ImVec2 origin, size;
    };
    // The insets are 6 across and 5 down at zoom 1, on both sides, and grow with the zoom. At zoom
    // 2 they are 12 and 10, so 200 by 120 leaves 176 by 100. In the last row 8 - 12 and 6 - 10
    // would both be -4, and the size is held at 1 by 1 while the origin still moves by the full
    // inset.
    const Case cases[] {
        { "zoom 1", { 100, 50, 200, 120 }, 1.0f, { 106, 55 }, { 188, 110 } },
        { "zoom 2", { 100, 50, 200, 120 }, 2.0f, { 112, 60 }, { 176, 100 } },
        { "zoom 0.5", { 0, 0, 40, 30 }, 0.5f, { 3, 2.5f }, { 34, 25 } },
        { "narrower than its insets", { 10, 10, 8, 6 }, 1.0f, { 16, 15 }, { 1, 1 } },
    };
    for (const auto& c : cases)
    {
        const auto area = ui::inlineEditorArea (c.editor, c.zoom);
        EXPECT_FLOAT_EQ (area.origin.x, c.origin.x) << c.what;
        EXPECT_FLOAT_EQ (area.origin.y, c.origin.y) << c.what;
        EXPECT_FLOAT_EQ (area.size.x, c.size.x) << c.what;
        EXPECT_FLOAT_EQ (area.size.y, c.size.y) << c.what;
    }
}

TEST (InlineEditorHostRules, ItemSpacingFollowsTheZoomWithinBounds)
{
    // The scale expected for a zoom; both spacing axes are derived from it below.
    struct Case
    {
        float zoom, scale;
    };
    // The scale is the zoom held between 0.55 and 1.75, with both bounds included as rows.
    // Infinity ends at the upper bound like any large zoom, but NaN compares with nothing, so it
    // needs its own answer, the neutral 1.
    const Case cases[] { { 1.0f, 1.0f }, { 0.3f, 0.55f }, { 0.55f, 0.55f }, { 1.2f, 1.2f }, { 1.75f, 1.75f }, { 4.0f, 1.75f },
                         { NAN, 1.0f }, { INFINITY, 1.75f } };
    for (const auto& c : cases)
    {
        EXPECT_FLOAT_EQ (ui::inlineEditorStyleScale (c.zoom), c.scale) << c.zoom;
        // The unscaled spacing is 6 by 4. At zoom 4 the scale stops at 1.75, which gives 10.5 by 7
        // rather than 24 by 16.
        const auto spacing = ui::inlineEditorItemSpacing (c.zoom);
        EXPECT_FLOAT_EQ (spacing.x, 6.0f * c.scale) << c.zoom;
        EXPECT_FLOAT_EQ (spacing.y, 4.0f * c.scale) << c.zoom;
    }
}

TEST (InlineEditorHostRules, StyleColoursComeFromTheThemeAndTheAccentInPushOrder)
{
    const GraphViewTheme theme;
    const auto palette = ui::CanvasPalette::fromTheme (theme);
    const auto accent = juce::Colour (0xFF3080C0u);
    const auto colours = ui::inlineEditorStyleColours (palette, accent);

    // The expected slot for each position in the returned list. The colour checks below address
    // entries by position, so a reordering there has to be repeated here.
    const ImGuiCol order[] { ImGuiCol_Text, ImGuiCol_TextDisabled, ImGuiCol_FrameBg, ImGuiCol_FrameBgHovered,
                             ImGuiCol_FrameBgActive, ImGuiCol_Button, ImGuiCol_ButtonHovered, ImGuiCol_ButtonActive,
                             ImGuiCol_Header, ImGuiCol_HeaderHovered, ImGuiCol_HeaderActive, ImGuiCol_SliderGrab,
                             ImGuiCol_SliderGrabActive, ImGuiCol_CheckMark };
    for (std::size_t i = 0; i < colours.size(); ++i)
        EXPECT_EQ (colours[i].index, order[i]) << i;

    // Builds the expected value the same way for each slot: the alpha is put in place of the
    // colour's own, and the further factor of 1 leaves it as it is.
    const auto at = [] (juce::Colour c, float alpha) { return ui::colourToImU32 (c.withAlpha (alpha), 1.0f); };
    EXPECT_EQ (colours[0].colour, at (juce::Colour (palette.overlayText.argb), 0.94f));
    EXPECT_EQ (colours[2].colour, at (juce::Colour (palette.nodeBodyMutedBottom.argb), 0.78f));
    EXPECT_EQ (colours[4].colour, at (juce::Colour (palette.overlayFillActive.argb), 0.90f));
    EXPECT_EQ (colours[8].colour, at (accent, 0.30f));
    EXPECT_EQ (colours[12].colour, at (accent.brighter (0.25f), 0.95f));
    EXPECT_EQ (colours[13].colour, at (accent, 0.96f));
    // 0.96 of 255 is 244.8, which rounds to 245 in the packed colour's alpha byte.
    EXPECT_EQ (colours[13].colour >> IM_COL32_A_SHIFT, 245u) << "the alpha replaces the colour's own";
}

TEST (InlineEditorHostRules, AFaceIsDeafDuringGesturesAndUnderAnotherNodeUnlessSomethingIsHeld)
{
    // Six inputs and the answer expected from them: four say that something is held or open, now
    // or in the last frame, and two give reasons to go deaf.
    struct Case
    {
        const char* what;
        bool popupLast, itemLast, itemNow, popupNow, otherNode, gesture;
        bool disabled;
    };
    // The rows add up to one rule: a gesture disables the face whatever else is true, and a
    // pointer over another node disables it unless one of the four held or open flags is set. The
    // last row sets all the flags together to show that the gesture wins.
    const Case cases[] {
        { "pointer on this node", false, false, false, false, false, false, false },
        { "pointer over another node", false, false, false, false, true, false, true },
        { "... while an item of some face is held", false, false, true, false, true, false, false },
        { "... while the last frame had an item held", false, true, false, false, true, false, false },
        { "... while a popup is open", false, false, false, true, true, false, false },
        { "... while the last frame had a popup open", true, false, false, false, true, false, false },
        { "a lasso or drag over this node", false, false, false, false, false, true, true },
        { "a gesture while an item is held", false, true, true, true, true, true, true },
    };
    for (const auto& c : cases)
    {
        // A fresh state for each row, so no flag carries over from the row before.
        ui::InlineEditorInputState input;
        input.popupOpenLastFrame = c.popupLast;
        input.itemActiveLastFrame = c.itemLast;
        input.anyItemActive = c.itemNow;
        input.anyPopupOpen = c.popupNow;
        input.pointerOverOtherNode = c.otherNode;
        input.pointerInteractionActive = c.gesture;
        EXPECT_EQ (ui::isInlineEditorDisabled (input), c.disabled) << c.what;
    }
}

TEST (InlineEditorHostRules, TheGripIsThreeDiagonalsInTheHandlesCorner)
{
    // The handle's right and bottom edges are both at 114. With an inset of 1.5 the strokes end on
    // 112.5, and each next one starts 3 further from the corner: 109.5, 106.5, then 103.5.
    const auto grip = ui::inlineEditorGrip ({ 100, 100, 14, 14 }, 1.0f);
    EXPECT_FLOAT_EQ (grip.thickness, 1.0f);
    for (int i = 1; i <= 3; ++i)
    {
        // Strokes are counted from 1 because the number multiplies the step; the array starts at
        // 0. Each runs from the bottom edge up to the right edge, so from and to mirror each
        // other.
        const auto& line = grip.lines[static_cast<std::size_t> (i - 1)];
        EXPECT_FLOAT_EQ (line.from.x, 114.0f - 3.0f * static_cast<float> (i) - 1.5f) << i;
        EXPECT_FLOAT_EQ (line.from.y, 112.5f) << i;
        EXPECT_FLOAT_EQ (line.to.x, 112.5f) << i;
        EXPECT_FLOAT_EQ (line.to.y, 114.0f - 3.0f * static_cast<float> (i) - 1.5f) << i;
    }

    // Zoomed far out the strokes keep a visible step, inset and width.
    const auto small = ui::inlineEditorGrip ({ 0, 0, 8, 8 }, 0.25f);
    // Scaled by 0.25 the step would be 0.75 and the inset 0.375; they are held at 2 and 1 instead.
    // The first stroke then starts at x 8 - 2 - 1 = 5 and the last ends at y 8 - 6 - 1 = 1, still
    // inside the handle.
    EXPECT_FLOAT_EQ (small.thickness, 1.0f);
    EXPECT_FLOAT_EQ (small.lines[0].from.x, 8.0f - 2.0f - 1.0f);
    EXPECT_FLOAT_EQ (small.lines[2].to.y, 8.0f - 6.0f - 1.0f);

    const auto palette = ui::CanvasPalette::fromTheme (GraphViewTheme {});
    const auto accent = juce::Colour (0xFF20A060u);
    // The first flag gives the brightened accent even with the second one set; the second alone
    // gives the plain accent, and neither gives the muted text colour.
    EXPECT_EQ (ui::inlineEditorGripColour (palette, accent, true, true), ui::colourToImU32 (accent.brighter (0.28f).withAlpha (0.98f), 1.0f));
    EXPECT_EQ (ui::inlineEditorGripColour (palette, accent, false, true), ui::colourToImU32 (accent.withAlpha (0.90f), 1.0f));
    EXPECT_EQ (ui::inlineEditorGripColour (palette, accent, false, false),
               ui::colourToImU32 (juce::Colour (palette.nodeNameMuted.argb).withAlpha (0.58f), 1.0f));
}

//==============================================================================
// Drawing faces

// A resizable face that notes what the canvas gave it and what ImGui looked like while it drew.
class RecordingInlineFace final : public ui::ConstrainedComponent, public ui::IInlineNodeEditor
{
public:
    // Copies ImGui's state as it stands at the moment of the call, which is the one time the
    // host's pushed style, clip and disabled block are in force. The result is whatever the test
    // put in nextResult, so a test can make the face fail at will.
    bool drawImGuiInlineEditor (ui::InlineEditorContext& context) override
    {
        ++calls;
        last = context;
        cursor = ImGui::GetCursorScreenPos();
        spacing = ImGui::GetStyle().ItemSpacing;
        header = ImGui::GetColorU32 (ImGuiCol_Header);
        clipMin = ImGui::GetWindowDrawList()->GetClipRectMin();
        clipMax = ImGui::GetWindowDrawList()->GetClipRectMax();
        // Read from ImGui's internal context, where BeginDisabled sets this flag for the items
        // that follow.
        disabled = (GImGui->CurrentItemFlags & ImGuiItemFlags_Disabled) != 0;
        // BeginDisabled also multiplies the style's alpha, so this value shows whether a disabled
        // face would look dimmed.
        alpha = ImGui::GetStyle().Alpha;
        // ImGui hashes a label together with the current ID stack, so the same text gives
        // different values when the host has pushed a different ID for each node.
        knobId = ImGui::GetID ("knob");
        return nextResult;
    }

    // What the next draws answer; false stands for a face that could not draw itself. It stays as
    // set until a test changes it.
    bool nextResult = true;
    int calls = 0;
    ui::InlineEditorContext last;
    ImVec2 cursor, spacing, clipMin, clipMax;
    ImU32 header = 0, knobId = 0;
    bool disabled = false;
    float alpha = 0.0f;
};

// A module shown as a host node whose editor is a recording face, or a plain component.
class InlineFaceTestModule final : public TestNode
{
public:
    using TestNode::TestNode;

    std::optional<std::pair<std::int32_t, std::int32_t>> preferredEditorSize() const override { return std::pair { 200, 160 }; }
    juce::Component* createEditor (const GraphViewTheme&) override
    {
        // The flag is read when the editor is made, so it has to be set before then; changing it
        // later does not swap an existing editor.
        if (plainEditor)
            return new juce::Component();
        return new RecordingInlineFace();
    }

    bool plainEditor = false;
};

// Two expanded host nodes in a real graph view, drawn one face at a time. The draws share one
// canvas state, which is where exclusions and gestures live, and calls meant for the message
// thread wait in a list until a test delivers them.
class CanvasInlineEditorHostTest : public GraphViewTest
{
protected:
    void SetUp() override
    {
        // The base comes first because the view used below has to exist before it is sized and
        // handed to the host.
        GraphViewTest::SetUp();
        view->setBounds (0, 0, 800, 600);
        // Posted calls are stored instead of run, so a test can look at the time between a failed
        // draw and the collapse that follows it.
        hostStorage.emplace (*view, [this] (std::function<void()> call) { posted.push_back (std::move (call)); });
        // The nodes stand 380 apart and their editors prefer a width of 200, so the pointer can be
        // placed over one face without touching the other.
        first = addFaceModule ("First", 20.0f, 20.0f, false);
        second = addFaceModule ("Second", 400.0f, 20.0f, false);
        rebuild();
    }

    // Adds the module to the graph and to the records; its component appears in the view after the
    // next rebuild(), which is left to the caller so that several modules can share one.
    std::shared_ptr<InlineFaceTestModule> addFaceModule (std::string name, float x, float y, bool plain)
    {
        auto module = makeTestNodeOf<InlineFaceTestModule> (graph, {}, std::move (name));
        module->plainEditor = plain;
        graph.addNode (module);
        auto record = makeNodeRecord (module, x, y);
        // Marks the record as a host node, the kind of component hostOf() casts to.
        record->kind = ns::NodeDescriptor::hostNode;
        records[module->id] = std::move (record);
        return module;
    }

    ui::HostNodeComponent& hostOf (const TestNode& module) const
    {
        // Needs a module whose component is in the view: the cast is to a reference, so a
        // component of another type throws instead of giving null.
        return dynamic_cast<ui::HostNodeComponent&> (*view->findNodeComponent (module.id));
    }
    RecordingInlineFace* faceOf (const TestNode& module) const
    {
        // Null when the editor is a plain component, so tests that rely on a face check it or use
        // a module known to have one.
        return dynamic_cast<RecordingInlineFace*> (hostOf (module).getEditor());
    }

    ui::CanvasGraphScene sceneOfView() const
    {
        // The scene holds raw pointers to the view's components, so it describes the view as it is
        // now. Take a new one after a rebuild() before drawing again.
        ui::CanvasGraphScene scene;
        scene.theme = &view->getTheme();
        for (const auto& [id, node] : view->getNodeComponents())
            scene.nodes.push_back (node.get());
        scene.transform = { view->getZoom(), { 0.0f, 0.0f } };
        scene.graphArea = { 0.0f, 0.0f, 800.0f, 600.0f };
        return scene;
    }

    // One frame drawing the one node's face; its answer (whether the node keeps its button).
    bool drawFace (const TestNode& module, const ui::CanvasGraphScene& scene, ui::InlineEditorFrame frame = {})
    {
        bool keepsButton = false;
        // Each call is one complete ImGui frame with this single face in it, so drawing two nodes
        // through here takes two frames.
        imgui.frame ([&] (ImDrawList&) { keepsButton = host().drawHostNodeInlineEditor (hostOf (module), scene, state, frame); });
        return keepsButton;
    }

    // Delivers what the faces posted to the message thread.
    int deliverPosted()
    {
        // The list is taken out before anything runs, so a call that posts another adds it to the
        // emptied list for the next delivery and does not disturb this loop.
        auto calls = std::move (posted);
        posted.clear();
        for (auto& call : calls)
            call();
        return static_cast<int> (calls.size());
    }

    // Reads the same state the draws write to, so the answer changes after a draw, not after a
    // delivery.
    bool isExcluded (const TestNode& module) const { return ui::isInlineEditorExcluded (state, hostOf (module)); }

    Quorvane::Nimbrel::Testing::ImGuiHeadless imgui { { 800.0f, 600.0f } };
    ui::CanvasGraphState state;
    // Declared before the host, and so destroyed after it: the host's posting function writes into
    // this list.
    std::vector<std::function<void()>> posted;
    // Made once the view exists.
    std::optional<ui::CanvasInlineEditorHost> hostStorage;
    // Valid once SetUp() has filled the storage.
    ui::CanvasInlineEditorHost& host() { return *hostStorage; }
    std::shared_ptr<InlineFaceTestModule> first, second;
};

TEST_F (CanvasInlineEditorHostTest, AnExpandedNodesFaceDrawsInItsAreaInTheCanvasStyle)
{
    auto& node = hostOf (*first);
    ASSERT_TRUE (node.isExpanded());
    auto* face = faceOf (*first);
    ASSERT_NE (face, nullptr);
    auto scene = sceneOfView();
    scene.graphArea = { 0.0f, 0.0f, 800.0f, 120.0f };   // cuts the node's editor area

    imgui.frame ([&] (ImDrawList& list) {
        // The clip is intersected with the current one, as the last argument asks. The host is
        // called on its own here, so the test provides the graph area's clip itself.
        list.PushClipRect (scene.graphArea.topLeft(), scene.graphArea.bottomRight(), true);
        EXPECT_TRUE (host().drawHostNodeInlineEditor (node, scene, state, { nullptr, false, false }));
        list.PopClipRect();
    });

    ASSERT_EQ (face->calls, 1);
    // The expected area is computed from the same scene the host was given, so the test does not
    // depend on how tall a node's header is.
    const auto editor = ui::inlineEditorBounds (node, scene.transform);
    ASSERT_TRUE (editor.hasArea());
    const auto area = ui::inlineEditorArea (editor, 1.0f);
    EXPECT_EQ (face->last.node, &node);
    EXPECT_EQ (face->last.view, view.get());
    EXPECT_EQ (face->last.theme, &view->getTheme());
    EXPECT_FLOAT_EQ (face->last.zoom, 1.0f);
    EXPECT_FLOAT_EQ (face->last.origin.x, area.origin.x);
    EXPECT_FLOAT_EQ (face->last.origin.y, area.origin.y);
    EXPECT_FLOAT_EQ (face->last.size.x, area.size.x);
    EXPECT_FLOAT_EQ (face->last.size.y, area.size.y);
    EXPECT_FLOAT_EQ (face->cursor.x, area.origin.x);
    EXPECT_FLOAT_EQ (face->cursor.y, area.origin.y);

    // Clipped to the editor area within the graph area's clip.
    EXPECT_FLOAT_EQ (face->clipMin.x, editor.x);
    EXPECT_FLOAT_EQ (face->clipMin.y, editor.y);
    EXPECT_FLOAT_EQ (face->clipMax.x, editor.right());
    // The bottom comes from the graph area and the other three sides from the editor, which shows
    // that the two clips were intersected and neither replaced the other.
    EXPECT_FLOAT_EQ (face->clipMax.y, 120.0f);

    EXPECT_FLOAT_EQ (face->spacing.x, 6.0f);
    EXPECT_FLOAT_EQ (face->spacing.y, 4.0f);
    // The header colour is the accent at 0.30, entry 8 of the style list, so one slot is enough to
    // show that the node's own accent reached ImGui.
    EXPECT_EQ (face->header, ui::colourToImU32 (node.getAccentColour().withAlpha (0.30f), 1.0f));
    EXPECT_FALSE (face->disabled);

    // Everything pushed is popped again: the style is the root window's own afterwards.
    EXPECT_EQ (imgui.drawList()._ClipRectStack.Size, 1);
    // A second frame with no face in it: anything left pushed by the first would still show in the
    // style or on the stacks.
    imgui.frame ([&] (ImDrawList&) {
        EXPECT_FLOAT_EQ (ImGui::GetStyle().ItemSpacing.x, ImGuiStyle().ItemSpacing.x);
        EXPECT_EQ (GImGui->ColorStack.Size, 0);
        EXPECT_EQ (GImGui->StyleVarStack.Size, 0);
    });
}

// The faces reach the view through their small interface, which any host of the canvas gives:
// a stand-in host is handed to them as it is, not looked for as a graph view.
TEST_F (CanvasInlineEditorHostTest, AFaceIsGivenTheCanvasHostAsItsInterfaceWhateverImplementsIt)
{
    Quorvane::Nimbrel::Testing::FakeGraphCanvasHost standIn;
    // The posting function is empty because this face draws successfully, and a collapse is posted
    // for a node whose face could not be drawn.
    ui::CanvasInlineEditorHost onStandIn (standIn, {});
    const auto scene = sceneOfView();
    imgui.frame ([&] (ImDrawList&) { EXPECT_TRUE (onStandIn.drawHostNodeInlineEditor (hostOf (*first), scene, state, {})); });

    auto* face = faceOf (*first);
    ASSERT_NE (face, nullptr);
    ASSERT_EQ (face->calls, 1);
    EXPECT_EQ (face->last.view, static_cast<ui::InlineFaceHost*> (&standIn));
}

TEST_F (CanvasInlineEditorHostTest, EachNodesFaceHasItsOwnIdentityAndZoomedSpacing)
{
    auto scene = sceneOfView();
    drawFace (*first, scene);
    drawFace (*second, scene);
    auto* a = faceOf (*first);
    auto* b = faceOf (*second);
    ASSERT_EQ (a->calls, 1);
    ASSERT_EQ (b->calls, 1);
    // Both faces ask for the ID of the same text, so a difference can come only from what the host
    // pushed around them.
    EXPECT_NE (a->knobId, b->knobId) << "the same label in two faces is two items";

    // Zooms the scene alone; the view keeps its own zoom. The spacing stops at 6 * 1.75 = 10.5,
    // while the face is still told the true zoom of 3.
    scene.transform.zoom = 3.0f;
    drawFace (*first, scene);
    ASSERT_EQ (a->calls, 2);
    EXPECT_FLOAT_EQ (a->spacing.x, 6.0f * 1.75f) << "held to the largest scale";
    EXPECT_FLOAT_EQ (a->last.zoom, 3.0f);

    scene.transform.zoom = 0.2f;
    drawFace (*first, scene);
    ASSERT_EQ (a->calls, 3);
    EXPECT_FLOAT_EQ (a->spacing.y, 4.0f * 0.55f) << "held to the smallest scale";
}

TEST_F (CanvasInlineEditorHostTest, AFaceIsDisabledButUndimmedUnderAnotherNodeAndDuringGestures)
{
    auto scene = sceneOfView();
    auto* face = faceOf (*first);
    // Taken in the scene's coordinates, the ones the pointer position is compared in; 10 further
    // in from the corner is well inside the editor.
    const auto ownArea = ui::inlineEditorBounds (hostOf (*first), scene.transform);
    const auto otherArea = ui::inlineEditorBounds (hostOf (*second), scene.transform);

    state.pointerPosition = { ownArea.x + 10.0f, ownArea.y + 10.0f };
    drawFace (*first, scene);
    EXPECT_FALSE (face->disabled) << "the pointer is on its own node";

    state.pointerPosition = { otherArea.x + 10.0f, otherArea.y + 10.0f };
    drawFace (*first, scene);
    EXPECT_TRUE (face->disabled) << "the pointer is over another node";
    EXPECT_FLOAT_EQ (face->alpha, 1.0f) << "a disabled face looks unchanged";

    // The third field says that an item was active in the last frame. The pointer is still over
    // the other node, so this flag alone changes the answer.
    drawFace (*first, scene, { nullptr, false, true });
    EXPECT_FALSE (face->disabled) << "an item held since the last frame (a knob dragged out) keeps working";

    state.pointerPosition = { -100.0f, -100.0f };
    drawFace (*first, scene);
    EXPECT_FALSE (face->disabled) << "over no node at all";

    state.pointerPosition = { ownArea.x + 10.0f, ownArea.y + 10.0f };
    state.lassoActive = true;
    // The held item that kept the face alive above is set again, and the pointer is on the face's
    // own node: the gesture outranks both.
    drawFace (*first, scene, { nullptr, false, true });
    EXPECT_TRUE (face->disabled) << "a lasso disables every face, even under the pointer";
    // Cleared so that the resize below is the one remaining reason to disable the face.
    state.lassoActive = false;
    // The node being resized is the second one while the first is drawn, so the check covers a
    // gesture that belongs to another node.
    state.resizeTarget = &hostOf (*second);
    drawFace (*first, scene);
    EXPECT_TRUE (face->disabled) << "so does resizing any editor";

    // The disabled block is closed again whatever the face did.
    imgui.frame ([&] (ImDrawList&) {
        EXPECT_EQ (GImGui->CurrentItemFlags & ImGuiItemFlags_Disabled, 0);
        EXPECT_FLOAT_EQ (ImGui::GetStyle().Alpha, 1.0f);
    });
}

TEST_F (CanvasInlineEditorHostTest, ACollapsedOrOutOfSightNodeKeepsItsButtonWithoutADraw)
{
    auto scene = sceneOfView();
    auto* face = faceOf (*first);
    hostOf (*first).collapseEditor();
    EXPECT_TRUE (drawFace (*first, scene));
    EXPECT_EQ (face->calls, 0);

    // Expanded again first, so that the offset is the sole reason for the missing draw below.
    hostOf (*first).expandEditor();
    scene.transform.offset = { 0.0f, 5000.0f };   // far below the window
    EXPECT_TRUE (drawFace (*first, scene));
    EXPECT_EQ (face->calls, 0);
    EXPECT_TRUE (hostOf (*first).isExpanded()) << "a face out of sight keeps its node expanded";
    // A skipped draw is not a failure, so no collapse may be on its way.
    EXPECT_TRUE (posted.empty());
}

TEST_F (CanvasInlineEditorHostTest, AFailedFaceIsCollapsedOnceAndTriedAgainWhenTheUserExpandsItsNode)
{
    auto scene = sceneOfView();
    auto& node = hostOf (*first);
    auto* face = faceOf (*first);
    face->nextResult = false;

    // False means that the node loses its expand button. The failed draw also marks the node as
    // excluded and posts its collapse, all within this one call.
    EXPECT_FALSE (drawFace (*first, scene));
    EXPECT_TRUE (isExcluded (*first));
    ASSERT_EQ (posted.size(), 1u) << "one collapse on its way";

    // Until the collapse arrives the face is neither drawn nor asked to collapse again.
    EXPECT_FALSE (drawFace (*first, scene));
    EXPECT_EQ (face->calls, 1);
    EXPECT_EQ (posted.size(), 1u);
    EXPECT_TRUE (drawFace (*second, scene)) << "other nodes go on as before";

    EXPECT_EQ (deliverPosted(), 1);
    EXPECT_FALSE (node.isExpanded());

    // Seen collapsed: the button is back and the node is no longer left out.
    EXPECT_TRUE (drawFace (*first, scene));
    EXPECT_FALSE (isExcluded (*first));

    // The user expands it again: the face is tried again, and now it draws.
    face->nextResult = true;
    node.expandEditor();
    EXPECT_TRUE (drawFace (*first, scene));
    EXPECT_EQ (face->calls, 2);
    EXPECT_TRUE (node.isExpanded());
    EXPECT_TRUE (drawFace (*first, scene));
    EXPECT_EQ (face->calls, 3);
    EXPECT_TRUE (posted.empty());
}

TEST_F (CanvasInlineEditorHostTest, AnEditorWithoutAFaceIsCollapsedAndLeftOutForGood)
{
    auto plain = addFaceModule ("Plain", 20.0f, 300.0f, true);
    rebuild();
    // Taken after the rebuild so that it includes the new node.
    auto scene = sceneOfView();
    auto& node = hostOf (*plain);
    ASSERT_TRUE (node.isExpanded());

    EXPECT_FALSE (drawFace (*plain, scene));
    EXPECT_EQ (deliverPosted(), 1);
    EXPECT_FALSE (node.isExpanded());

    // Here the two kinds of failure part: drawing the collapsed node gave a failed face its button
    // back, but a plain editor stays excluded.
    EXPECT_FALSE (drawFace (*plain, scene)) << "no button: there is nothing to expand into";
    EXPECT_TRUE (isExcluded (*plain));

    // Expanded behind the canvas's back (a record restored expanded): collapsed again, once.
    node.expandEditor();
    // Two draws but one posted call: the first asks for the collapse and the second finds it still
    // on its way. The collapse delivered earlier does not stop this new request.
    EXPECT_FALSE (drawFace (*plain, scene));
    EXPECT_FALSE (drawFace (*plain, scene));
    EXPECT_EQ (deliverPosted(), 1);
    EXPECT_FALSE (node.isExpanded());
    EXPECT_TRUE (isExcluded (*plain));
}

TEST_F (CanvasInlineEditorHostTest, ACollapseThatArrivesAfterItsNodeWentDoesNothing)
{
    auto scene = sceneOfView();
    faceOf (*first)->nextResult = false;
    EXPECT_FALSE (drawFace (*first, scene));
    ASSERT_EQ (posted.size(), 1u);

    // The node goes while its collapse is still waiting. The fixture's shared pointer keeps the
    // module itself alive, so its id can still be read below.
    records.erase (first->id);
    graph.removeNode (first->id);
    rebuild();
    ASSERT_EQ (view->findNodeComponent (first->id), nullptr);
    // The call does run and is counted; with its node's component gone from the view, it has
    // nothing left to collapse.
    EXPECT_EQ (deliverPosted(), 1);
    EXPECT_TRUE (hostOf (*second).isExpanded()) << "the other node is untouched";
}

TEST_F (CanvasInlineEditorHostTest, TheGraphDrawingDrawsFacesAndTheirGrips)
{
    auto scene = sceneOfView();
    // Connects the graph drawing to the host under test, passing on the state it was given, so
    // exclusions end up where isExcluded() looks.
    scene.drawHostNodeInlineEditor = [this] (ui::HostNodeComponent& node, const ui::CanvasGraphScene& s, ui::CanvasGraphState& st)
    { return host().drawHostNodeInlineEditor (node, s, st, {}); };
    // Kept outside the frames because both draws in this test use it.
    ui::CanvasGraphScratch scratch;
    imgui.frame ([&] (ImDrawList& list) { ui::drawGraphCanvas (list, scene, state, scratch, 1.0e6); });
    EXPECT_EQ (faceOf (*first)->calls, 1);
    EXPECT_EQ (faceOf (*second)->calls, 1);

    // Each resizable editor's grip, in the muted colour while the pointer is elsewhere.
    const auto gripColour = ui::inlineEditorGripColour (ui::CanvasPalette::fromTheme (view->getTheme()), hostOf (*first).getAccentColour(),
                                                        false, false);
    const auto handle = ui::hostEditorResizeHandleBounds (hostOf (*first), scene.transform);
    ASSERT_TRUE (handle.hasArea());
    const auto grip = ui::inlineEditorGrip (handle, scene.transform.zoom);
    int gripVertices = 0;
    // Strokes are recognised in the finished vertex buffer by exact colour and by place; the
    // handle is widened by 1 because a stroke's own width can put vertices just past its edge.
    for (const auto& vertex : imgui.drawList().VtxBuffer)
        if (vertex.col == gripColour && ui::rectContains (ui::expandRect (handle, 1.0f, 1.0f), vertex.pos))
            ++gripVertices;
    EXPECT_GE (gripVertices, 3 * 4) << "three strokes of at least a quad each";
    // The third stroke starts furthest from the corner, so if its start is inside the handle the
    // shorter ones start inside as well.
    EXPECT_TRUE (ui::rectContains (handle, grip.lines[2].from));

    // A face that fails in the drawing is left out and its node collapsed after the frame.
    faceOf (*second)->nextResult = false;
    imgui.frame ([&] (ImDrawList& list) { ui::drawGraphCanvas (list, scene, state, scratch, 1.0e6); });
    // The exclusion is in place as soon as the frame ends, while the node stays expanded until the
    // posted call is delivered on the next line.
    EXPECT_TRUE (isExcluded (*second));
    EXPECT_EQ (deliverPosted(), 1);
    EXPECT_FALSE (hostOf (*second).isExpanded());
    EXPECT_TRUE (hostOf (*first).isExpanded());
}

} // namespace
} // namespace nimbrel::test
