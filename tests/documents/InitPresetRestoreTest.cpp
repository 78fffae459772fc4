// The hidden factory init preset, read by the graph reader and compiled: a stereo pass-through.

#include "compiler/CompiledPlan.h"
#include "compiler/PlanBuilder.h"
#include "documents/GraphStateJsonReader.h"
#include "documents/PatchDocument.h"
#include "presets/EmbeddedResources.h"
#include "processors/io/AudioInNodeProcessor.h"
#include "processors/io/AudioOutNodeProcessor.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>

namespace
{

namespace lw = Quorvane::Loomwork;
namespace cc = Quorvane::Nimbrel::Compiler;
namespace np = Quorvane::Nimbrel::Processors;
namespace ns = Quorvane::Nimbrel::Serialization;
namespace presets = Quorvane::Nimbrel::Presets;

// The preset passes through each stage in turn: embedded text, document contents, restored graph,
// compiled plan, then plan steps. ASSERT guards the results that later lines build on or
// dereference, while EXPECT covers details whose failure leaves the rest runnable.
TEST (InitPreset, RestoresAndCompilesIntoAStereoPassThrough)
{
    const auto contents = ns::loadPatchDocumentText (presets::factoryPresetText ("qa.nimbrel.factory.init").value());
    ASSERT_TRUE (contents.isUsable());

    lw::Graph graph;
    ns::NodeDescriptorMap descriptors;
    ns::GraphRateSettings settings;
    const auto report = ns::restoreGraphFromJson (contents.graphText, &graph, descriptors, settings,
                                                  ns::GraphLoadSource::sourceFactoryPreset, "Init", "Patch");
    ASSERT_TRUE (report.ok);
    EXPECT_TRUE (report.complete);
    EXPECT_TRUE (report.issues.empty());
    EXPECT_EQ (report.modulesRestored, 4);
    EXPECT_EQ (report.connectionsRestored, 2);

    std::map<std::string, std::shared_ptr<lw::NodeProcessor>> byName;
    for (const auto& [id, node] : graph.nodes)
        byName[node->name] = std::dynamic_pointer_cast<lw::NodeProcessor> (node);

    // Nodes that share a name would collapse into one map entry, so a size of 4 also proves the
    // names distinct. A node that is no NodeProcessor leaves a null pointer under its name, which
    // the loop below catches.
    ASSERT_EQ (byName.size(), 4u);
    for (const auto* name : { "AIn1", "AIn2", "AOut1", "AOut2" })
        ASSERT_NE (byName[name], nullptr) << name;

    // "AIn1.out" -> "AOut1.in" and "AIn2.out" -> "AOut2.in".
    const auto joins = [&] (const char* from, const char* to)
    {
        // An edge matches when both its node ids match; the pins it joins are not compared.
        return std::any_of (graph.edges.begin(), graph.edges.end(), [&] (const auto& entry)
        {
            return entry.second.fromNode == byName[from]->id && entry.second.toNode == byName[to]->id;
        });
    };
    EXPECT_TRUE (joins ("AIn1", "AOut1"));
    EXPECT_TRUE (joins ("AIn2", "AOut2"));

    auto plan = cc::buildCompiledGraph (cc::makeCompileSource (&graph, nullptr), 2, 2, 4, false);
    ASSERT_NE (plan, nullptr);

    auto& left = static_cast<np::AudioInNodeProcessor&> (*byName["AIn1"]);
    auto& right = static_cast<np::AudioInNodeProcessor&> (*byName["AIn2"]);
    auto& outLeft = static_cast<np::AudioOutNodeProcessor&> (*byName["AOut1"]);
    auto& outRight = static_cast<np::AudioOutNodeProcessor&> (*byName["AOut2"]);

    // Left and right differ in each pair, so swapped or summed channels would fail. All six values
    // are exact in binary floating point, which allows EXPECT_EQ without a tolerance. The outputs
    // are read after one step, so the pass-through may not add a delay: 0.5 and -0.25 must arrive
    // in the step that received them.
    for (const auto& [l, r] : { std::pair { 0.5f, -0.25f }, { -1.0f, 1.0f }, { 0.125f, 0.0f } })
    {
        left.hostSample = l;
        right.hostSample = r;
        cc::runCompiledPlanStep (plan.get(), false);
        EXPECT_EQ (outLeft.hostSample, l);
        EXPECT_EQ (outRight.hostSample, r);
    }
}

} // namespace
