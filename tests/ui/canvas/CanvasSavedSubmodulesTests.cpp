// The saved submodules of the preset library in the module browser, taken from the preset model
// the canvas shares with its preset browser: offered only where the view can make one, "Indexing
// saved submodules..." until the library is read, and Return on one queues its creation from the
// record.

#include "canvas/FakeGraphCanvasHost.h"
#include "canvas/ImGuiHeadless.h"
#include "ui/canvas/CanvasModuleBrowser.h"
#include "ui/canvas/CanvasSavedSubmodules.h"

#include <gtest/gtest.h>

namespace nimbrel::test
{
namespace
{
namespace ui = Quorvane::Nimbrel::UI;
namespace presets = Quorvane::Nimbrel::Presets;
using Quorvane::Nimbrel::Testing::FakeGraphCanvasHost;
using Quorvane::Nimbrel::Testing::ImGuiHeadless;

// Follows a preset record from a published snapshot to a row of the module list and on to a
// pending creation. The fixture's index hands its snapshot to the preset model, and both the list
// sources and the indexing flag are worked out from the host and that model. One test reads those
// two results directly, while the other draws the browser in headless ImGui frames and then looks
// at the request queue. No test refreshes the model after publishing, so the expected results
// depend on the new snapshot being picked up on the way.
constexpr int savedSubmoduleEnterKey = 13;

// A library index the test publishes passes of by hand.
struct SavedSubmoduleTestIndex final : presets::PresetIndexSource
{
    // Requests do nothing, so the snapshot changes only when a test writes it.
    void requestIndexing() override {}
    void requestRescan() override {}
    presets::PresetIndexSnapshot getSnapshot() const override { return snapshot; }
    presets::PresetIndexSnapshot snapshot;
};

presets::PresetRecord savedSubmoduleRecord (std::string id, std::string title, presets::PresetKind kind)
{
    presets::PresetRecord r;
    r.id = std::move (id);
    r.title = std::move (title);
    r.kind = kind;
    // Reads r.id because the parameter was moved from above; "s" gives "s.subd00iri" for a patch
    // as well.
    r.resourceName = r.id + ".subd00iri";
    return r;
}

class CanvasSavedSubmodulesTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        host.layout.bounds = { 0.0f, 0.0f, 1000.0f, 800.0f };
        host.layoutAreas();
        // ImGui looks Enter up through this map, so pressing key 13 counts as Return only once it
        // is set.
        ImGui::GetIO().KeyMap[ImGuiKey_Enter] = savedSubmoduleEnterKey;
        ImGui::GetIO().MousePos = { -100.0f, -100.0f };
        // Each test starts with a pass under way and no list published.
        index->snapshot.busy = true;
        // The view point and the graph point differ, so a creation placed at the wrong one would
        // show.
        ui::openModuleBrowser (state, { 200.0f, 150.0f }, opening);
    }

    void publish (std::vector<presets::PresetRecord> records)
    {
        // Builds a new const list instead of changing the old one, so a snapshot copied earlier
        // keeps the records it had.
        index->snapshot.presets = std::make_shared<const presets::PresetList> (std::move (records));
        index->snapshot.busy = false;
        index->snapshot.ready = true;
        ++index->snapshot.generation;
    }

    std::vector<std::string> savedTitles (std::string_view search)
    {
        std::vector<std::string> titles;
        for (const auto& item : ui::buildModuleList (ui::moduleListSourcesWithSavedSubmodules (host, &model), search, {}))
            if (item.kind == ui::ModuleListItemKind::savedSubmodule)
                titles.push_back (item.name);
        return titles;
    }

    FakeGraphCanvasHost host;
    std::shared_ptr<SavedSubmoduleTestIndex> index = std::make_shared<SavedSubmoduleTestIndex>();
    // Built from index, which must therefore be declared first.
    presets::PresetBrowserModel model { index };
    ImGuiHeadless imgui { { 1000.0f, 800.0f } };
    ui::CanvasModuleBrowserState state;
    // The callback drops the function it is given, so nothing deferred runs through it.
    ui::CanvasDeferredRequests requests { [] (std::function<void()>) {} };
    juce::Point<float> opening { 480.0f, 360.0f };
};

TEST_F (CanvasSavedSubmodulesTest, TheLibrarysSubmodulesAreListedOnceReadWhereTheViewCanMakeThem)
{
    EXPECT_TRUE (ui::isIndexingSavedSubmodules (host, nullptr)) << "no model yet";
    model.refreshSnapshot();
    EXPECT_TRUE (ui::isIndexingSavedSubmodules (host, &model)) << "a pass under way";
    EXPECT_TRUE (savedTitles ("").empty());

    auto hidden = savedSubmoduleRecord ("h", "Hidden Room", presets::PresetKind::Submodule);
    hidden.hidden = true;
    // All three titles contain "room", so the search cannot be what removes two of them below.
    publish ({ savedSubmoduleRecord ("s", "Saved Room", presets::PresetKind::Submodule),
               savedSubmoduleRecord ("p", "Room Patch", presets::PresetKind::Patch), hidden });
    EXPECT_EQ (savedTitles ("room"), std::vector<std::string> { "Saved Room" }) << "patches and hidden records are not modules";
    EXPECT_FALSE (ui::isIndexingSavedSubmodules (host, &model));

    // The library stays published; only the host's answer changes.
    host.makesSavedRecords = false;
    EXPECT_TRUE (savedTitles ("").empty()) << "a view that cannot make one is offered none";
    EXPECT_FALSE (ui::isIndexingSavedSubmodules (host, &model)) << "nor told of the library";
}

TEST_F (CanvasSavedSubmodulesTest, ReturnOnASavedSubmoduleQueuesItsCreationFromTheRecord)
{
    publish ({ savedSubmoduleRecord ("saved-1", "Saved Room", presets::PresetKind::Submodule) });
    const auto frame = [&]
    {
        bool open = true;
        imgui.frame ([&] (ImDrawList&)
        {
            open = ui::drawModuleBrowser (state, host, ui::moduleListSourcesWithSavedSubmodules (host, &model), requests,
                                          ui::isIndexingSavedSubmodules (host, &model));
        });
        return open;
    };
    // Typed characters reach only an active input, so the browser gets two frames to appear and
    // take the keyboard.
    frame();
    frame();
    for (const char c : std::string_view ("saved room"))
        ImGui::GetIO().AddInputCharacter (static_cast<unsigned char> (c));
    frame();
    // Stops here if the typing was lost, since Return would then act on an unfiltered list.
    ASSERT_EQ (std::string (state.search.data()), "saved room");

    imgui.input().pressKey (savedSubmoduleEnterKey);
    EXPECT_FALSE (frame()) << "Return closes the browser";
    imgui.input().releaseKey (savedSubmoduleEnterKey);

    const auto created = requests.getPendingModuleCreate();
    ASSERT_TRUE (created.has_value());
    EXPECT_EQ (created->sourceKind, ui::PendingModuleCreate::fromSavedRecord);
    ASSERT_TRUE (created->record.has_value());
    EXPECT_EQ (created->record->id, "saved-1");
    // The graph point given at opening, not the view point, must arrive with the request.
    EXPECT_EQ (created->graphPosition, opening);
}

} // namespace
} // namespace nimbrel::test
