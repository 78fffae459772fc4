/*
 * Lets a test build a graph from type and pin names and turn it into a plan. Both modules must be
 * added before they are connected, and everything needs a running gtest test, since failures are
 * reported as expectations.
 */
#pragma once

// Real modules made by the registry, joined by cables and compiled into a plan, the way the
// plug-in runs them.

#include "compiler/CompiledPlan.h"
#include "compiler/PlanBuilder.h"
#include "engine/NodeNames.h"
#include "processors/ProcessorRegistry.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace nimbrel::test
{

namespace lw = Quorvane::Loomwork;
namespace cc = Quorvane::Nimbrel::Compiler;
namespace np = Quorvane::Nimbrel::Processors;

class ModuleGraph
{
public:
    std::shared_ptr<lw::NodeProcessor> add (const std::string& typeName)
    {
        auto module = np::createProcessor (typeName, &graph);
        EXPECT_NE (module, nullptr) << typeName;
        lw::initialiseNewNode (*module);
        graph.addNode (module);
        return module;
    }

    void connect (const std::shared_ptr<lw::NodeProcessor>& from, const std::string& outputText,
                  const std::shared_ptr<lw::NodeProcessor>& to, const std::string& inputText)
    {
        // The flag picks the side: false looks among the outputs, true among the inputs.
        const auto source = lw::resolvePinByName (from, false, outputText);
        const auto target = lw::resolvePinByName (to, true, inputText);
        // A failed assertion returns from this helper only; the calling test carries on without
        // the cable.
        ASSERT_TRUE (source.has_value()) << from->name << "." << outputText;
        ASSERT_TRUE (target.has_value()) << to->name << "." << inputText;
        ASSERT_TRUE (graph.connect (*source, *target).has_value()) << from->name << " -> " << to->name;
    }

    std::unique_ptr<cc::CompiledPlan> compile (int hostInputs, int hostOutputs)
    {
        return cc::buildCompiledGraph (cc::makeCompileSource (&graph, nullptr), hostInputs, hostOutputs, 4, false);
    }

    // Sets a parameter as an edit does.
    static void set (lw::NodeProcessor& module, const std::string& key, float value)
    {
        auto* parameter = module.findParameter (key);
        ASSERT_NE (parameter, nullptr) << key;
        parameter->setFloatValue (value);
        // The setter changes only the parameter; the dispatch lets the module update what it
        // derives from it.
        module.dispatchParameterChange (parameter, lw::ChangeOrigin::userEdit);
    }

    // Public, so that a test can also reach the graph directly.
    lw::Graph graph;
};

} // namespace nimbrel::test
