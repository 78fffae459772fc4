// What each file of tests/fuzz/corpus-background-image/ costs as a front-panel background.
// - HostileBackgroundDecode/<file>: the reader alone, in a child process per run: `cpu_s` is the
//   child's CPU time (user and system), `peak_mib` its peak resident memory, `refused` 1 when the
//   file gave a reason instead of an image (`no_reason` 1 would be a fault, as would a signal,
//   which skips the run with an error). Goals: under 2 s of CPU, under 512 MiB.
// - HostileBackgroundEditorClose/<file>: a factory patch in the Operate view of a real canvas
//   (Mesa's software OpenGL) is given the file as its background; as soon as the frames have
//   started its decode, the editor is closed. The time is the closing alone (`close_ms`; goal:
//   under 200 ms), whether the decode has finished or not.
// The second needs a display:
//   HOME=$(mktemp -d) LIBGL_ALWAYS_SOFTWARE=1 xvfb-run -a -s "-screen 0 1920x1080x24"
//       build/nimbrel_bench --benchmark_filter=HostileBackground   (one command line)

#include "documents/GraphStateJsonReader.h"
#include "documents/PatchDocument.h"
#include "presets/EmbeddedResources.h"
#include "ui/canvas/FrontPanelBackgroundDecoding.h"
#include "ui/canvas/ImGuiGraphCanvasComponent.h"
#include "ui/graph_view/GraphViewComponent.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <benchmark/benchmark.h>

#include <X11/Xlib.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace juce
{
bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
} // namespace juce

namespace
{

namespace ui = Quorvane::Nimbrel::UI;
namespace ns = Quorvane::Nimbrel::Serialization;

constexpr int hostileBenchTimeoutMs = 60000;
constexpr int childRefusedWithReason = 10, childRefusedWithoutReason = 11, childDrew = 12;

juce::File hostileCorpusFolder()
{
    return juce::File (__FILE__).getParentDirectory().getParentDirectory().getChildFile ("tests/fuzz/corpus-background-image");
}

juce::String hostileMimeType (const juce::File& file)
{
    if (file.hasFileExtension ("svg"))
        return "image/svg+xml";
    if (file.hasFileExtension ("jpg"))
        return "image/jpeg";
    return file.hasFileExtension ("gif") ? "image/gif" : "image/png";
}

void hostileBackgroundDecode (benchmark::State& state, const juce::File& file)
{
    juce::MemoryBlock data;
    if (! file.loadFileAsData (data))
    {
        state.SkipWithError ("the file cannot be read");
        return;
    }
    const auto mimeType = hostileMimeType (file);
    double cpuSeconds = 0.0, peakMiB = 0.0;
    int verdict = 0;
    for (auto _ : state)
    {
        const auto child = fork();
        if (child == 0)
        {
            const auto result = ui::decodeBackgroundImageData (data.getData(), data.getSize(), mimeType);
            std::_Exit (result.isValid() ? childDrew : result.problem.isNotEmpty() ? childRefusedWithReason : childRefusedWithoutReason);
        }
        int status = 0;
        rusage usage {};
        if (child < 0 || wait4 (child, &status, 0, &usage) != child || ! WIFEXITED (status))
        {
            state.SkipWithError ("the decode ended its process");
            return;
        }
        verdict = WEXITSTATUS (status);
        cpuSeconds = std::max (cpuSeconds, static_cast<double> (usage.ru_utime.tv_sec + usage.ru_stime.tv_sec)
                                               + static_cast<double> (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) * 1.0e-6);
        peakMiB = std::max (peakMiB, static_cast<double> (usage.ru_maxrss) / 1024.0);
    }
    state.counters["cpu_s"] = cpuSeconds;
    state.counters["peak_mib"] = peakMiB;
    state.counters["refused"] = verdict == childDrew ? 0.0 : 1.0;
    state.counters["no_reason"] = verdict == childRefusedWithoutReason ? 1.0 : 0.0;
}

int ignoreHostileBenchXError (Display*, XErrorEvent*) { return 0; }

bool runMessagesUntil (const std::function<bool()>& condition)
{
    const auto deadline = juce::Time::getMillisecondCounterHiRes() + hostileBenchTimeoutMs;
    while (! condition())
    {
        if (juce::Time::getMillisecondCounterHiRes() > deadline)
            return false;
        juce::dispatchNextMessageOnSystemQueue (true);
        juce::Thread::sleep (1);
    }
    return true;
}

void hostileBackgroundEditorClose (benchmark::State& state, const juce::File& file)
{
    const juce::ScopedJuceInitialiser_GUI juce;
    XSetErrorHandler (ignoreHostileBenchXError);
    ui::registerImGuiGraphCanvas();
    juce::MemoryBlock data;
    (void) file.loadFileAsData (data);
    const auto base64 = juce::Base64::toBase64 (data.getData(), data.getSize());

    double longestCloseMs = 0.0;
    for (auto _ : state)
    {
        Quorvane::Loomwork::Graph graph;
        ns::NodeDescriptorMap records;
        auto contents = ns::loadPatchDocumentText (Quorvane::Nimbrel::Presets::embeddedResourceText ("glorious-hall.d00iri").value());
        auto document = std::move (contents.document);
        ns::GraphRateSettings settings;
        (void) ns::restoreGraphFromJson (contents.graphText, &graph, records, settings, ns::GraphLoadSource::sourceFactoryPreset, "Patch",
                                         "Patch");
        document.frontPanel.assets = { { "asset-bg-00000000000000000000000000000001", "image", hostileMimeType (file), file.getFileName(), "",
                                         base64 } };
        document.frontPanel.background.assetId = document.frontPanel.assets[0].id;

        auto view = std::make_unique<ui::GraphViewComponent> (&graph);
        view->setPatchDocument (&document, &document.frontPanel);
        view->setUseGpuRenderer (true);
        view->setModuleDockVisible (false);
        view->setBounds (0, 0, 1200, 800);
        view->addToDesktop (juce::ComponentPeer::windowAppearsOnTaskbar);
        view->setVisible (true);
        view->rebuildNodeComponents (records);
        view->setFrontPanelViewMode (ui::EditorViewMode::operate);
        auto* canvas = dynamic_cast<ui::ImGuiGraphCanvasComponent*> (view->getCanvas());
        const auto decodeStarted = [&]
        {
            const juce::ScopedLock lock (view->getModelLock());
            return canvas->getFrontPanelBackgroundTexture().getDecodeCount() > 0;
        };
        if (canvas == nullptr || ! runMessagesUntil ([&] { return canvas->isContextAttached() && decodeStarted(); }))
        {
            state.SkipWithError ("no OpenGL canvas (a display and OpenGL 3.2 are needed)");
            break;
        }

        const auto start = juce::Time::getMillisecondCounterHiRes();
        view->removeFromDesktop();
        view.reset();
        const auto closeMs = juce::Time::getMillisecondCounterHiRes() - start;
        longestCloseMs = std::max (longestCloseMs, closeMs);
        state.SetIterationTime (closeMs / 1000.0);
    }
    state.counters["close_ms"] = longestCloseMs;
    ui::registerGraphCanvasMaker (nullptr);
}

// One benchmark of each kind per corpus file, named after it.
const bool hostileBackgroundBenchmarksRegistered = []
{
    auto corpus = hostileCorpusFolder().findChildFiles (juce::File::findFiles, false, "*.png;*.jpg;*.gif;*.svg");
    corpus.sort();
    for (const auto& file : corpus)
    {
        const auto name = file.getFileName().toStdString();
        benchmark::RegisterBenchmark (("HostileBackgroundDecode/" + name).c_str(), hostileBackgroundDecode, file)
            ->Iterations (1)
            ->Unit (benchmark::kMillisecond);
        benchmark::RegisterBenchmark (("HostileBackgroundEditorClose/" + name).c_str(), hostileBackgroundEditorClose, file)
            ->Iterations (1)
            ->UseManualTime()
            ->Unit (benchmark::kMillisecond);
    }
    return true;
}();

} // namespace
