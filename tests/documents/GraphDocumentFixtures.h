/*
 * Builds graphs in memory for the document tests. addModule makes a module, the two pin lookups
 * turn a token into a pin id, cable joins two modules through them, and describe gives a module
 * its editor record. RichGraph uses them in an order that matters: modules and group sizes first,
 * then the submodule's inner graph and its outer pins, then the cables that need those pins. A
 * failed lookup is reported as a test failure.
 */
#pragma once

#include "documents/GraphRateSettings.h"
#include "documents/NodeDescriptor.h"
#include "engine/Graph.h"
#include "engine/NodeNames.h"
#include "processors/ProcessorRegistry.h"
#include "processors/nested/SubmoduleProcessor.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace nimbrel::test
{

namespace lw = Quorvane::Loomwork;
namespace ser = Quorvane::Nimbrel::Serialization;
namespace proc = Quorvane::Nimbrel::Processors;

// A registered module made the way the readers make one, named, and added to `graph`.
inline std::shared_ptr<lw::NodeProcessor> addModule (lw::Graph& graph, const std::string& type, const std::string& name)
{
    auto module = proc::createProcessor (type, &graph);
    EXPECT_NE (module, nullptr) << type;
    lw::initialiseNewNode (*module);
    // The name is stored as given, with no cleaning at this point, so a test can ask for one such
    // as "Delay.1".
    module->name = name;
    graph.addNode (module);
    return module;
}

// The modules' names in the graph's order.
inline std::vector<std::string> namesInOrder (const lw::Graph& graph)
{
    std::vector<std::string> names;
    for (const auto& id : graph.nodeOrder)
        names.push_back (graph.nodes.at (id)->name);
    return names;
}

inline lw::Uuid outputPin (const std::shared_ptr<lw::NodeProcessor>& module, const std::string& token)
{
    const auto pin = lw::resolvePinByName (module, false, token);
    EXPECT_TRUE (pin.has_value()) << module->name << "." << token;
    return pin.value_or (lw::Uuid {});
}

inline lw::Uuid inputPin (const std::shared_ptr<lw::NodeProcessor>& module, const std::string& token)
{
    const auto pin = lw::resolvePinByName (module, true, token);
    EXPECT_TRUE (pin.has_value()) << module->name << "." << token;
    return pin.value_or (lw::Uuid {});
}

inline void cable (lw::Graph& graph, const std::shared_ptr<lw::NodeProcessor>& from, const std::string& fromToken,
                   const std::shared_ptr<lw::NodeProcessor>& to, const std::string& toToken)
{
    EXPECT_TRUE (graph.connect (outputPin (from, fromToken), inputPin (to, toToken)).has_value())
        << from->name << "." << fromToken << " -> " << to->name << "." << toToken;
}

inline void describe (ser::NodeDescriptorMap& descriptors, const std::shared_ptr<lw::NodeProcessor>& module, float x, float y,
                      std::int32_t kind = 0)
{
    auto record = std::make_unique<ser::NodeDescriptor>();
    record->kind = kind;
    record->processor = module;
    record->selected = kind == 1;
    record->backgroundColour = ThemeColour { 0xD1171B20 };
    record->positionX = x;
    record->positionY = y;
    // Offsets of 1 and 2 keep the translation apart from the position: (10, 100) gives (11, 102),
    // so swapped fields change the written text.
    record->translation = ser::NodeTransform::translation (x + 1.0f, y + 2.0f);
    record->nodeData.setProperty ("expanded", kind == 1, nullptr);
    record->nodeData.setProperty ("expandedWidth", 160, nullptr);
    // The map owns the record and is keyed by module id, so describing a module twice keeps the
    // later record.
    descriptors[module->id] = std::move (record);
}

// A graph with every kind of module the registry can make so far, changed values, variable
// groups off their default size, a submodule holding ports and a module of its own, cables to
// group pins, parameter pins and submodule pins, and editor descriptors at both levels.
struct RichGraph
{
    lw::Graph graph;
    ser::NodeDescriptorMap descriptors;
    // Both dividers differ from those the test destinations start with and from the submodule's
    // own below, so a value restored to the wrong place shows.
    ser::GraphRateSettings settings { 2, 16, true };
    std::shared_ptr<proc::SubmoduleProcessor> submodule;

    RichGraph()
    {
        // A new graph has async on, so turning it off makes the round trip carry a changed value.
        graph.async = false;
        auto in = addModule (graph, "AudioInNodeProcessor", "AIn");
        auto out = addModule (graph, "AudioOutNodeProcessor", "AOut");
        auto gain = addModule (graph, "GainProcessor", "Gain");
        gain->findParameter ("gain")->setFloatValue (-6.5f);
        gain->muted = true;

        auto mixer = addModule (graph, "MixerProcessor", "Mix");
        // Group entries count from one, so inputs[3] is the last after this call; inputs[2] keeps
        // its default gain.
        mixer->resizePinGroup ("inputs", 3);
        mixer->findParameter ("inputs[1].gain")->setFloatValue (-3.0f);
        mixer->findParameter ("inputs[3].gain")->setFloatValue (-14.25f);

        auto inputSwitch = addModule (graph, "InputSwitchProcessor", "Switch");
        inputSwitch->resizePinGroup (inputSwitch->variableGroupOrder.front(), 4);

        // Every other module kind, with its defaults.
        for (const auto& entry : proc::processorRegistry)
        {
            // An entry without a factory cannot be made; the names and prefixes skipped here cover
            // the modules this constructor places by hand.
            const std::string type (entry.typeName);
            if (entry.factory == nullptr || type.starts_with ("Submodule") || type.starts_with ("Audio")
                || type == "GainProcessor" || type == "MixerProcessor" || type == "InputSwitchProcessor")
                continue;

            addModule (graph, type, "M" + type.substr (0, type.size() - std::string ("Processor").size()));
        }

        // Added last at this level: the round-trip test finds it again through nodeOrder.back().
        submodule = std::dynamic_pointer_cast<proc::SubmoduleProcessor> (addModule (graph, "SubmoduleProcessor", "Sub"));
        auto& inner = submodule->innerGraph();
        auto portIn = addModule (inner, "SubmoduleAudioInputProcessor", "IN");
        auto portOut = addModule (inner, "SubmoduleAudioOutputProcessor", "OUT");
        auto depth = addModule (inner, "SubmoduleParameterInputProcessor", "Depth");
        auto innerGain = addModule (inner, "GainProcessor", "InnerGain");
        innerGain->findParameter ("gain")->setFloatValue (3.25f);
        cable (inner, portIn, "out", innerGain, "in");
        cable (inner, innerGain, "out", portOut, "in");
        cable (inner, depth, "out", innerGain, "gain");
        submodule->rateSettings = { 8, 1, false };
        submodule->submoduleName = "Inner world";
        describe (submodule->innerDescriptors, innerGain, 30.0f, 40.0f, 1);
        // The outer pins audioIn:IN and audioOut:OUT come from the inner ports, so this has to
        // follow the ports and precede the cables to the submodule.
        submodule->rebuildSubmodulePins (false);

        cable (graph, in, "out", gain, "in");
        cable (graph, gain, "out", mixer, "inputs.in2.audio");
        cable (graph, in, "out", mixer, "inputs.in3.audio");
        cable (graph, mixer, "out", inputSwitch, "inputs.in4.audio");
        cable (graph, inputSwitch, "out", submodule, "audioIn:IN");
        cable (graph, submodule, "audioOut:OUT", out, "in");

        // Three modules get a record at this level, so modules without one pass through the round
        // trip as well.
        describe (descriptors, in, 10.0f, 100.0f, 1);
        describe (descriptors, gain, 200.5f, -20.25f);
        describe (descriptors, submodule, 400.0f, 50.0f, 1);
    }
};

} // namespace nimbrel::test
