// The editors resize a module's user-sized group on the message thread while the compiler thread
// reads every module's pins and parameters. The compiler holds the graph's structure lock for a
// whole cycle, as the plug-in's compiler thread does; every resize takes the same lock. Run under
// ThreadSanitizer, a read that a resize is not ordered with is reported.

#include "ControlTestNodes.h"

#include "compiler/HostAutomationRuntime.h"
#include "compiler/PlanBuilder.h"
#include "compiler/SubmoduleFlattening.h"
#include "compiler/TopologySignature.h"
#include "processors/nested/SubmoduleProcessor.h"

#include <gtest/gtest.h>

#include <atomic>
#include <random>
#include <thread>

namespace
{
using namespace nimbrel::test;
using namespace Quorvane::Loomwork;
namespace cc = Quorvane::Nimbrel::Compiler;
namespace np = Quorvane::Nimbrel::Processors;

std::shared_ptr<NodeProcessor> addByType (Graph& graph, std::string_view type)
{
    auto made = np::createProcessor (type, &graph);
    EXPECT_NE (made, nullptr) << type;
    if (made == nullptr)
        return nullptr;
    initialiseNewNode (*made);
    graph.addNode (made);
    return made;
}

Uuid pinOfKind (const std::unordered_map<Uuid, Graph::Pin>& side, PinKind kind)
{
    for (const auto& [id, pin] : side)
        if (pin.kind == kind && pin.index == 0)
            return id;
    for (const auto& [id, pin] : side)
        if (pin.kind == kind)
            return id;
    return {};
}

// One compile cycle as the plug-in's compiler thread runs it, under the structure lock.
void compileOnce (Graph& graph)
{
    const auto structure = graph.lockStructure();
    const auto flat = cc::flattenSubmodules (&graph);
    const auto source = cc::makeCompileSource (&graph, flat.get());
    const cc::ControlCompileSource controlSource { &graph, flat != nullptr ? &flat->graph : nullptr };
    const auto runtime = cc::compileHostAutomationRuntime (controlSource, 2, 2, 4);
    (void) cc::topologySignature (source, 2, 2);
    const auto plan = cc::buildCompiledGraph (source, 2, 2, 4, false);
}

TEST (GroupResizeDuringCompile, EveryResizeIsOrderedWithTheCompiler)
{
    Graph graph;
    auto in = addByType (graph, "AudioIn1NodeProcessor");
    auto out = addByType (graph, "AudioOut1NodeProcessor");
    auto mixer = addByType (graph, "MixerProcessor");
    ASSERT_TRUE (graph.connect (pinOfKind (in->outputs, PinKind::audio), pinOfKind (mixer->inputs, PinKind::audio)));
    ASSERT_TRUE (graph.connect (pinOfKind (mixer->outputs, PinKind::audio), pinOfKind (out->inputs, PinKind::audio)));

    std::vector<std::shared_ptr<NodeProcessor>> modules { mixer };
    for (const auto* type : { "MultiLfoProcessor", "ControlSwitchProcessor", "TextSelectorProcessor", "MultiOutputScaler",
                              "MultiOutputRangeMapper", "StereoMixerProcessor", "InputSwitchProcessor", "OutputSwitchProcessor" })
        modules.push_back (addByType (graph, type));

    // Control cables into the mixer's first gain, so that the runtime reads parameter pins too.
    for (const auto& module : modules)
        if (const auto from = pinOfKind (module->outputs, PinKind::parameter); ! from.is_nil() && module != mixer)
            (void) graph.connect (from, mixer->findParameter ("inputs[1].gain")->pinId);

    // A mixer inside a submodule: the compiler reads it through its flat copy.
    auto sub = std::dynamic_pointer_cast<np::SubmoduleProcessor> (addByType (graph, "SubmoduleProcessor"));
    ASSERT_NE (sub, nullptr);
    auto innerIn = addByType (sub->innerGraph(), "SubmoduleAudioInputProcessor");
    auto innerMixer = addByType (sub->innerGraph(), "MixerProcessor");
    ASSERT_TRUE (sub->innerGraph().connect (pinOfKind (innerIn->outputs, PinKind::audio), pinOfKind (innerMixer->inputs, PinKind::audio)));
    modules.push_back (innerMixer);

    struct Resizable
    {
        std::shared_ptr<NodeProcessor> module;
        std::string group;
    };
    std::vector<Resizable> resizables;
    for (const auto& module : modules)
        for (const auto& name : module->variableGroupOrder)
            if (module->variableGroups.at (name).userResizable)
            {
                resizables.push_back ({ module, name });
                break;
            }
    ASSERT_EQ (resizables.size(), modules.size()) << "every module offers a user-sized group";

    std::atomic<bool> stop { false };
    std::atomic<int> cycles { 0 };
    std::thread compiler ([&]
    {
        while (! stop.load())
        {
            compileOnce (graph);
            cycles.fetch_add (1);
        }
    });

    std::mt19937 random (20261214);
    for (int edit = 0; edit < 120; ++edit)
    {
        auto& [module, name] = resizables[static_cast<std::size_t> (edit) % resizables.size()];
        const auto count = module->variableGroupCount (name);
        const auto& group = module->variableGroups.at (name);
        const auto step = std::max (1, group.step);
        auto expected = count;

        switch (edit % 3)
        {
            case 0:
                module->insertVariableGroupEntry (name, static_cast<std::int32_t> (random() % static_cast<unsigned> (count + 1)));
                expected = std::min (group.maximum, count + step);
                break;
            case 1:
                module->removeVariableGroupEntry (name, static_cast<std::int32_t> (random() % static_cast<unsigned> (std::max (count, 1))));
                expected = std::max (group.minimum, count - step);
                break;
            default:
            {
                const auto target = group.minimum + static_cast<std::int32_t> (random() % 4u);
                module->resizePinGroup (name, target);
                expected = std::clamp (target, group.minimum, group.maximum);
                break;
            }
        }

        EXPECT_EQ (module->variableGroupCount (name), expected) << module->typeName();

        // Let a cycle or two run before the next resize, so that resizes meet cycles under way.
        const auto seen = cycles.load();
        while (cycles.load() < seen + 1)
            std::this_thread::yield();
    }

    stop = true;
    compiler.join();
    EXPECT_GT (cycles.load(), 120);

    // The graph as the resizes left it still compiles into a plan.
    const auto flat = cc::flattenSubmodules (&graph);
    EXPECT_NE (cc::buildCompiledGraph (cc::makeCompileSource (&graph, flat.get()), 2, 2, 4, false), nullptr);
}

// The compiler thread drops its flat copy of the graph with no lock held, while the editor may be
// adding one of the copied modules back to its graph (an undo). The copy borrowed its modules:
// dropping it leaves each one to its own graph and reads nothing the editor writes meanwhile
// (under ThreadSanitizer the owner it once read was reported racing the undo's write).
TEST (FlatGraphLifetime, DroppingTheFlatCopyLeavesItsModulesToTheirGraphs)
{
    Graph graph;
    auto sub = std::dynamic_pointer_cast<np::SubmoduleProcessor> (addByType (graph, "SubmoduleProcessor"));
    ASSERT_NE (sub, nullptr);
    auto innerIn = addByType (sub->innerGraph(), "SubmoduleAudioInputProcessor");
    auto innerMixer = addByType (sub->innerGraph(), "MixerProcessor");
    auto gain = addByType (graph, "GainProcessor");

    for (int round = 0; round < 20; ++round)
    {
        auto flat = cc::flattenSubmodules (&graph);
        ASSERT_NE (flat, nullptr);
        ASSERT_TRUE (flat->graph.nodes.contains (gain->id));
        std::thread compiler ([&flat] { flat.reset(); });
        gain->setOwnerGraph (&graph);
        innerMixer->setOwnerGraph (&sub->innerGraph());
        compiler.join();
    }
    EXPECT_EQ (gain->ownerGraph, &graph);
    EXPECT_EQ (innerMixer->ownerGraph, &sub->innerGraph());
    EXPECT_EQ (innerIn->ownerGraph, &sub->innerGraph());
}

} // namespace
