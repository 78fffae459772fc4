// Cost of the preset browser's layout in one headless ImGui frame (no OpenGL), with a library of
// 20,000 presets whose titles are a typical 24 characters or 1,000 (the argument):
// - PresetBrowserFrame/<title length>: the whole browser (search field, filters, the
//   list and the details) drawn into ImGui's draw lists. Goal: under 2 ms a frame. `rows` is the
//   number of rows the frame laid out, `vertices` what it drew.
//   build/nimbrel_bench --benchmark_filter=PresetBrowserFrame

#include "presets/PresetBrowserModel.h"
#include "ui/canvas/PresetBrowserView.h"

#include <benchmark/benchmark.h>
#include <imgui.h>

#include <algorithm>
#include <memory>
#include <string>

namespace
{

namespace presets = Quorvane::Nimbrel::Presets;
namespace ui = Quorvane::Nimbrel::UI;

constexpr int presetBenchCount = 20000;

struct PresetBenchIndex final : presets::PresetIndexSource
{
    void requestIndexing() override {}
    void requestRescan() override {}
    presets::PresetIndexSnapshot getSnapshot() const override { return snapshot; }
    presets::PresetIndexSnapshot snapshot;
};

std::shared_ptr<PresetBenchIndex> makePresetBenchIndex (std::size_t titleLength)
{
    auto list = std::make_shared<presets::PresetList>();
    list->reserve (presetBenchCount);
    for (int i = 0; i < presetBenchCount; ++i)
    {
        presets::PresetRecord record;
        record.id = "p" + std::to_string (i);
        record.patchId = record.id;
        auto title = "Preset " + std::to_string (i) + " ";
        title.resize (std::max (title.size(), titleLength), static_cast<char> ('a' + i % 26));
        record.title = std::move (title);
        record.source = presets::PresetSource::Factory;
        record.sourceLabel = "Factory";
        record.resourceName = record.id + "_d00iri";
        list->push_back (std::move (record));
    }
    auto index = std::make_shared<PresetBenchIndex>();
    index->snapshot.presets = std::move (list);
    index->snapshot.generation = 1;
    index->snapshot.ready = true;
    return index;
}

void presetBrowserFrame (benchmark::State& state)
{
    auto* context = ImGui::CreateContext();
    ImGui::SetCurrentContext (context);
    auto& io = ImGui::GetIO();
    io.IniFilename = nullptr;
    io.DisplaySize = { 1200.0f, 800.0f };
    io.DeltaTime = 1.0f / 60.0f;
    io.Fonts->AddFontDefault();
    unsigned char* pixels = nullptr;
    int width = 0, height = 0;
    io.Fonts->GetTexDataAsRGBA32 (&pixels, &width, &height);
    io.BackendFlags |= ImGuiBackendFlags_RendererHasVtxOffset;

    auto index = makePresetBenchIndex (static_cast<std::size_t> (state.range (0)));
    presets::PresetBrowserModel model (index);
    model.refreshSnapshot();
    ui::PresetBrowserView view;
    view.model = &model;
    const auto drawFrame = [&]
    {
        ImGui::NewFrame();
        ImGui::SetNextWindowPos ({ 0.0f, 0.0f });
        ImGui::SetNextWindowSize (io.DisplaySize);
        ImGui::Begin ("PresetBench", nullptr, ImGuiWindowFlags_NoDecoration);
        view.draw ([] (const presets::PresetRecord&) {}, [] {});
        ImGui::End();
        ImGui::Render();
    };
    drawFrame();   // the first frame works out the rows' texts once for the list

    for (auto _ : state)
        drawFrame();

    state.counters["rows"] = static_cast<double> (view.rowRects.size());
    state.counters["vertices"] = ImGui::GetDrawData()->TotalVtxCount;
    ImGui::DestroyContext (context);
}

} // namespace

BENCHMARK (presetBrowserFrame)->Name ("PresetBrowserFrame")
    ->Arg (24)->Arg (1000)->Unit (benchmark::kMillisecond)->MinTime (1.0);
