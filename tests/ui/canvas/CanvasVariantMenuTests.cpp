// The variant dialogs: what they show of the document and of a real graph with nested
// submodules, how their answers reach the variant commands, and the failure texts they show.

#include "canvas/FakeGraphCanvasHost.h"
#include "canvas/ImGuiHeadless.h"
#include "ui/canvas/CanvasVariantMenu.h"
#include "ui/canvas/VariantAndPatchRules.h"

#include "TestNodes.h"
#include "documents/PatchDocument.h"
#include "engine/NodeNames.h"
#include "processors/ProcessorRegistry.h"
#include "processors/nested/SubmoduleProcessor.h"

#include <gtest/gtest.h>
#include <imgui_internal.h>

namespace nimbrel::test
{
namespace
{
namespace ui = Quorvane::Nimbrel::UI;
namespace lw = Quorvane::Loomwork;
namespace np = Quorvane::Nimbrel::Processors;
namespace ser = Quorvane::Nimbrel::Serialization;
using Quorvane::Nimbrel::Testing::FakeGraphCanvasHost;
using Quorvane::Nimbrel::Testing::ImGuiHeadless;

// The module is returned so that a test can read its id or fill its inner graph. typeName has to
// be one the registry knows, as the result is dereferenced at once. The name is set after
// initialiseNewNode, so the given one stands, even when it is empty.
std::shared_ptr<lw::NodeProcessor> addVariantTestModule (lw::Graph& graph, const std::string& typeName, const std::string& name)
{
    std::shared_ptr<lw::NodeProcessor> module = np::createProcessor (typeName, &graph);
    lw::initialiseNewNode (*module);
    module->name = name;
    graph.addNode (module);
    return module;
}

// The cast is to a reference, so a module that is no submodule throws std::bad_cast and fails the
// test on the spot.
lw::Graph& innerGraphOfTestSubmodule (const std::shared_ptr<lw::NodeProcessor>& submodule)
{
    return dynamic_cast<np::SubmoduleProcessor&> (*submodule).innerGraph();
}

// Puts order, text and check mark into one list of strings, so that a single comparison covers all
// three.
std::vector<std::string> toggleLabels (const ui::GraphDialogSection& section)
{
    std::vector<std::string> labels;
    for (const auto& field : section.fields)
        labels.push_back (field.label.toStdString() + (field.toggle ? " [on]" : ""));
    return labels;
}

// The canvas's side of the dialogs: the dialog shown last with its result handler, the
// confirmations asked for and the failures shown.
class VariantDialogsTest : public ::testing::Test
{
protected:
    // The services keep what they are given and answer nothing themselves. A test looks at what
    // was recorded and then goes on through answer() or confirmed(), which lets it check that
    // nothing happens before the answer.
    VariantDialogsTest()
    {
        host.patchDocument = &document;
        host.graph = &root;
        services.host = &host;
        services.showDialog = [this] (ui::GraphDialogModel model, ui::GraphDialogResultCallback onResult)
        {
            shown = std::move (model);
            result = std::move (onResult);
        };
        services.confirm = [this] (const juce::String& title, const juce::String& message, const juce::String&,
                                   const juce::String&, std::function<void()> onConfirm)
        {
            // Title and message are joined into one string; the two unnamed strings are not
            // recorded.
            confirmations.push_back (title + ": " + message);
            confirmed = std::move (onConfirm);
        };
        services.showFailure = [this] (const juce::String& text) { failures.push_back (text); };
    }

    // The scope stays empty, so such a variant has a name and a description but holds values for
    // no module.
    void addVariant (const juce::String& name, const juce::String& description = {})
    {
        document.variants.variants.push_back ({ name, description, {} });
    }

    // Answers the dialog shown last.
    void answer (bool accepted, const std::function<void (ui::GraphDialogModel&)>& edit = {})
    {
        // A fatal assertion leaves only this function, not the test that called it.
        ASSERT_TRUE (result != nullptr) << "a dialog was shown";
        // The edit works on a copy, so shown keeps what the dialog opened with.
        auto model = shown;
        if (edit)
            edit (model);
        // The handler is moved out and result emptied before the call. A dialog opened by the
        // handler itself would then be kept, and a null result afterwards means that no new one
        // was shown.
        auto handler = std::move (result);
        result = nullptr;
        handler (accepted, model);
    }

    lw::Graph root;
    ser::PatchDocument document;
    FakeGraphCanvasHost host;
    ui::VariantDialogServices services;
    ui::GraphDialogModel shown;
    ui::GraphDialogResultCallback result;
    std::vector<juce::String> confirmations;
    std::function<void()> confirmed;
    std::vector<juce::String> failures;
};

TEST_F (VariantDialogsTest, TheCreateDialogStartsFromTheActiveVariant)
{
    addVariant ("Dark", "Low and slow");

    struct Case
    {
        const char* active;
        const char* name;
        const char* description;
    };
    // An empty name and "Default" both stand for the Base, and both start from the neutral name
    // "Variant".
    const Case cases[] = {
        { "", "Variant", "" },
        { "Default", "Variant", "" },
        { "Dark", "Dark", "Low and slow" },
        { "Unsaved", "Unsaved", "" },   // a name with no stored variant keeps its name, not a description
    };

    for (const auto& c : cases)
    {
        host.activeVariant = c.active;
        ui::openCreateVariantDialog (services);
        EXPECT_EQ (shown.title, "Save Current as Variant") << c.active;
        // The fallbacks "?" and 0 differ from every expected value, so a missing field cannot pass
        // for an empty text or for the default scope.
        EXPECT_EQ (shown.getTextOr ("name", "?"), juce::String (c.name)) << c.active;
        EXPECT_EQ (shown.getTextOr ("description", "?"), juce::String (c.description)) << c.active;
        EXPECT_EQ (shown.getChoiceOr ("scope", 0), 3) << "front-panel modules by default";
        EXPECT_EQ (shown.acceptText, "Save");
        EXPECT_TRUE (shown.showCancel);
    }
}

TEST_F (VariantDialogsTest, AnswersReachTheCommandsAndRefusalsShowTheirOwnText)
{
    addVariant ("Bright");
    addVariant ("Dark");
    host.activeVariant = "Dark";
    // The commands are recorded and then report failure, which is what brings up the three texts
    // below.
    host.variantCommandsSucceed = false;

    ui::openCreateVariantDialog (services);
    answer (true, [] (ui::GraphDialogModel& m) {
        // The spaces are gone when the command is called: "  Base  " arrives as "Base". Neither
        // this name nor the duplicate "Bright" below is held back by its dialog; the refusal comes
        // from the command.
        m.findField ("name")->text = "  Base  ";
        m.findField ("scope")->selectedId = 1;
    });
    ui::openEditVariantDialog (services);
    answer (true, [] (ui::GraphDialogModel& m) { m.findField ("name")->text = "Bright"; });
    ui::openVariantManagerDialog (services);
    answer (true);

    // In the manager's entry the names before the dash are those kept, in their order, and those
    // after it the deleted ones, here none.
    EXPECT_EQ (host.variantCalls, (std::vector<juce::String> { "save Base |  | 0", "edit Bright |  | 0", "manage Bright,Dark - " }));
    EXPECT_EQ (failures, (std::vector<juce::String> { "Could not create Variant (check name and capture scope)",
                                                      "Could not edit Variant (name may already exist)",
                                                      "Could not update Variants" }));

    // Cancelled dialogs change nothing and report nothing.
    host.variantCalls.clear();
    failures.clear();
    // The commands would still fail, so a call made in spite of the cancel would show in both
    // lists. answer() also asserts that each of the three dialogs did open.
    for (auto* open : { &ui::openCreateVariantDialog, &ui::openEditVariantDialog, &ui::openVariantManagerDialog })
    {
        open (services);
        answer (false);
    }
    EXPECT_TRUE (host.variantCalls.empty());
    EXPECT_TRUE (failures.empty());
}

TEST_F (VariantDialogsTest, TheManagerDeletesWhatLeftTheListOnlyWhenAccepted)
{
    for (const auto* name : { "A", "B", "C" })
        addVariant (name);

    ui::openVariantManagerDialog (services);
    const auto* list = shown.findField ("variantManagerList");
    ASSERT_NE (list, nullptr);
    // Row ids start at 1, so the first variant, A, is selected when the dialog opens.
    EXPECT_EQ (list->selectedId, 1);

    // Each deletion takes the selected row, and the selection passes to the row after it: A goes
    // first, then B, and C is left.
    const auto deleteTwoAndReverse = [] (ui::GraphDialogModel& m)
    {
        auto& field = *m.findField ("variantManagerList");
        ASSERT_TRUE (ui::deleteReorderSelection (field));   // A
        ASSERT_TRUE (ui::deleteReorderSelection (field));   // B
    };
    answer (false, deleteTwoAndReverse);
    EXPECT_TRUE (host.variantCalls.empty()) << "Cancel keeps both";

    // The cancelled deletions touched only a copy of the model, so the manager lists all three
    // again.
    ui::openVariantManagerDialog (services);
    answer (true, deleteTwoAndReverse);
    EXPECT_EQ (host.variantCalls, (std::vector<juce::String> { "manage C - A,B" }));
}

TEST_F (VariantDialogsTest, DialogsThatHaveNothingToShowDoNotOpen)
{
    // result is null from the start and is set only by showDialog, so null means that no dialog
    // was asked for.
    ui::openVariantManagerDialog (services);
    EXPECT_TRUE (result == nullptr) << "no variant to manage";

    // The document holds no variant yet, so none of these names leads to a stored one: empty, the
    // Base's own, blank and unknown.
    for (const auto* active : { "", "Default", "  ", "Missing" })
    {
        host.activeVariant = active;
        ui::openEditVariantDialog (services);
        EXPECT_TRUE (result == nullptr) << "nothing to edit for '" << active << "'";
    }

    // With a stored and active variant both dialogs would have something to show, so only the null
    // document is left to stop them.
    addVariant ("Dark");
    host.activeVariant = "Dark";
    host.patchDocument = nullptr;
    ui::openEditVariantDialog (services);
    ui::openVariantManagerDialog (services);
    EXPECT_TRUE (result == nullptr) << "no document";
}

TEST_F (VariantDialogsTest, TheEditDialogListsModulesOfNestedSubmodulesUnderTheirPrefixes)
{
    // Top and Outer lie in the root, Depth and an unnamed submodule inside Outer, and Deep inside
    // the unnamed one, two levels down.
    auto top = addVariantTestModule (root, "GainProcessor", "Top");
    auto outer = addVariantTestModule (root, "SubmoduleProcessor", "Outer");
    auto depth = addVariantTestModule (innerGraphOfTestSubmodule (outer), "GainProcessor", "Depth");
    auto inner = addVariantTestModule (innerGraphOfTestSubmodule (outer), "SubmoduleProcessor", "");
    auto deep = addVariantTestModule (innerGraphOfTestSubmodule (inner), "GainProcessor", "Deep");

    // The variant holds values for Top and, inside Outer, for Depth.
    ser::PatchVariant variant { "Dark", "Low", {} };
    ser::VariantModuleState topState;
    topState.nodeId = top->id;
    topState.values["gain"] = 0.5;
    variant.scope.modules.push_back (topState);
    ser::VariantModuleState outerState;
    outerState.nodeId = outer->id;
    // Outer gets no values of its own but a nested scope, which mirrors the graph one level down.
    // The unnamed submodule has no state there, so Deep starts unchecked.
    outerState.nested = std::make_shared<ser::VariantScopeState>();
    ser::VariantModuleState depthState;
    depthState.nodeName = "Depth";   // found by name when the identity is not stored
    depthState.values["gain"] = 0.25;
    outerState.nested->modules.push_back (depthState);
    variant.scope.modules.push_back (outerState);
    // The variant is copied into the document, so it has to be complete by this point.
    document.variants.variants.push_back (variant);
    host.activeVariant = "Dark";

    ui::openEditVariantDialog (services);
    // The module fields are read from sections[1] below, and this check keeps that index valid.
    ASSERT_EQ (shown.sections.size(), 2u);
    EXPECT_EQ (shown.title, "Edit Variant");
    EXPECT_EQ (shown.getTextOr ("name", {}), "Dark");
    EXPECT_EQ (shown.getTextOr ("description", {}), "Low");

    const auto labels = toggleLabels (shown.sections[1]);
    EXPECT_EQ (labels, (std::vector<std::string> { "Top [on]", "Outer / Depth [on]", "Outer / Submodule / Deep" }))
        << "submodules have no field of their own; an unnamed one is titled by its kind";

    // Checking Deep and unchecking Top hands over Depth and Deep.
    answer (true, [] (ui::GraphDialogModel& m) {
        for (auto& field : m.sections[1].fields)
            field.toggle = field.label != "Top";
    });
    // Depth was stored by name alone, yet it is handed over by its id, as Deep is, in the order of
    // the fields.
    ASSERT_EQ (host.editedMembers.size(), 2u);
    EXPECT_EQ (host.editedMembers[0], depth->id);
    EXPECT_EQ (host.editedMembers[1], deep->id);
}

TEST_F (VariantDialogsTest, DeletingAsksFirstAndNamesTheVariant)
{
    ui::requestDeleteActiveVariant (services, "Dark");
    // The variant's name appears in the question, while the recorded command further down carries
    // none.
    EXPECT_EQ (confirmations, (std::vector<juce::String> { "Delete Variant: Delete Variant \"Dark\"?" }));
    EXPECT_TRUE (host.variantCalls.empty()) << "nothing before the answer";
    ASSERT_TRUE (confirmed != nullptr);
    confirmed();
    EXPECT_EQ (host.variantCalls, (std::vector<juce::String> { "delete" }));
}

//==============================================================================
// The popup's rows, chosen with the pointer: each choice reaches the variant commands only when
// the posted call runs, and a "##" in a variant's name neither cuts it nor breaks its row.
class VariantPopupTest : public VariantDialogsTest
{
protected:
    void frame (bool openFirst = false)
    {
        imgui.frame ([&] (ImDrawList&)
        {
            // OpenPopup is called at the same ID level as BeginPopup, or the two would mean
            // different popups. Calling it in each frame would open the popup again after a choice
            // had closed it.
            if (openFirst)
                ImGui::OpenPopup ("variants");
            // EndPopup may be called only when BeginPopup returned true.
            if (ImGui::BeginPopup ("variants"))
            {
                ui::drawVariantPopupContents (status, poster, services);
                ImGui::EndPopup();
            }
        });
    }

    // Clicks the popup's row `row` (rows before the first separator).
    void clickRow (int row)
    {
        // One frame opens the popup, and a second lets ImGui settle its size and position before
        // they are read.
        frame (true);
        frame();
        auto& g = *ImGui::GetCurrentContext();
        ASSERT_EQ (g.OpenPopupStack.Size, 1);
        const auto* popup = g.OpenPopupStack[0].Window;
        // Rows are a text line plus the item spacing apart, and the added half aims at a row's
        // middle: row 2 is hit 2.5 pitches below the padding.
        const auto pitch = ImGui::GetTextLineHeight() + ImGui::GetStyle().ItemSpacing.y;
        imgui.setPointer ({ popup->Pos.x + 20.0f, popup->Pos.y + popup->WindowPadding.y + pitch * (static_cast<float> (row) + 0.5f) });
        frame();
        imgui.input().pressButton (0);
        frame();
        imgui.input().releaseButton (0);
        frame();
    }

    void runPosted()
    {
        // The calls are taken out before they run, so one that posts again waits for the next
        // runPosted().
        auto calls = std::move (posted);
        posted.clear();
        for (auto& call : calls)
            call();
    }

    ImGuiHeadless imgui { { 900.0f, 700.0f } };
    ui::TopBarStatus status;
    std::vector<std::function<void()>> posted;
    // The poster writes into posted, which is declared before it and therefore outlives it.
    ui::MessageThreadPoster poster = [this] (std::function<void()> call) { posted.push_back (std::move (call)); };
};

TEST_F (VariantPopupTest, RowsSelectBaseOrTheVariantOnlyOnceThePostedCallRuns)
{
    status.hasDocument = true;
    status.hasVariantSelector = true;
    status.activeVariantName = "Dark";
    status.variants = { { "Bright", "More air" }, { "A##B", {} } };

    // Row 0 is the Base and the variants follow in their order, so row 2 is the second one,
    // "A##B". ImGui hides a label's text from "##" on, yet the command has to get the whole name.
    clickRow (0);
    EXPECT_TRUE (host.variantCalls.empty()) << "nothing is selected inside the frame";
    runPosted();
    clickRow (2);
    runPosted();
    EXPECT_EQ (host.variantCalls, (std::vector<juce::String> { "select Default", "select A##B" }));
}

TEST_F (VariantPopupTest, WithoutADocumentThePopupIsEmpty)
{
    status.hasDocument = false;
    status.variants = { { "Bright", {} } };
    // The popup itself still opens, as clickRow asserts; the click lands where the Base's row
    // would be and finds nothing to choose.
    clickRow (0);
    runPosted();
    EXPECT_TRUE (host.variantCalls.empty());
}

} // namespace
} // namespace nimbrel::test
