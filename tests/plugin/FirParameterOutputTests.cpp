// A FIR whose parameter output is cabled to a gain's level: neither the cable, nor a patch save
// and load, nor a host-state save and restore moves the level the user gave the gain; a design
// change that the user makes sends the output's 0 to it.

#include "PluginTestSupport.h"
#include "TestHome.h"

#include "engine/ParameterSets.h"

namespace nimbrel::test
{
namespace
{

class FirParameterOutput : public ProcessorTest
{
protected:
    void SetUp() override { ASSERT_TRUE (folder.createDirectory()); }

    // Host in -> gain -> host out, and a FIR beside it whose parameter output drives the
    // gain's "gain" parameter; the gain set to `levelDb`.
    static std::pair<std::shared_ptr<lw::NodeProcessor>, std::shared_ptr<lw::NodeProcessor>> buildFirDrivingAGain (lw::Graph& graph,
                                                                                                                  float levelDb)
    {
        auto gain = buildGainChannelGraph (graph);
        auto fir = addNamed (graph, "FIRProcessor", "Fir");
        setModuleFloat (*gain, "gain", levelDb);

        lw::Uuid parameterOutput;
        for (const auto& [id, pin] : fir->outputs)
            if (pin.kind == lw::PinKind::parameter)
                parameterOutput = id;
        EXPECT_TRUE (graph.connect (parameterOutput, gain->findParameter ("gain")->pinId).has_value());
        return { fir, gain };
    }

    static float levelOf (plugin::AudioPluginAudioProcessor& processor, const std::string& gainName)
    {
        auto gain = lw::findProcessorByName (processor.getGraph(), gainName);
        return gain != nullptr ? gain->findParameter ("gain")->value.load() : -1000.0f;
    }

    static bool runUntilSettled (plugin::AudioPluginAudioProcessor& processor)
    {
        return waitForPlan (processor) && waitForCompilerIdle (processor);
    }

    const juce::File folder = home().getChildFile ("fir-parameter-output");
};

TEST_F (FirParameterOutput, TheCableAndEveryRestoreKeepTheGainsLevel)
{
    plugin::AudioPluginAudioProcessor source;
    source.prepareToPlay (48000.0, 64);
    const auto [fir, gain] = buildFirDrivingAGain (source.getGraph(), -9.0f);
    ASSERT_TRUE (runUntilSettled (source));
    EXPECT_FLOAT_EQ (levelOf (source, gain->name), -9.0f) << "a new cable sends nothing";

    const auto file = folder.getChildFile ("fir_drives_gain.d00iri");
    ASSERT_TRUE (source.savePreset (file)) << source.getLastSaveError();
    const auto hostState = saveState (source);

    plugin::AudioPluginAudioProcessor fromPatch;
    fromPatch.prepareToPlay (48000.0, 64);
    ASSERT_TRUE (fromPatch.loadPatchFromPath (file)) << fromPatch.getLastLoadError();
    ASSERT_TRUE (runUntilSettled (fromPatch));
    EXPECT_FLOAT_EQ (levelOf (fromPatch, gain->name), -9.0f) << "patch load";

    plugin::AudioPluginAudioProcessor fromHost;
    fromHost.prepareToPlay (48000.0, 64);
    restoreState (fromHost, hostState);
    ASSERT_TRUE (runUntilSettled (fromHost));
    EXPECT_FLOAT_EQ (levelOf (fromHost, gain->name), -9.0f) << "host-state restore";

    // Restoring over a running graph too.
    restoreState (source, hostState);
    ASSERT_TRUE (runUntilSettled (source));
    EXPECT_FLOAT_EQ (levelOf (source, gain->name), -9.0f) << "host-state restore over the running graph";

    // The cable is still there: a design change by the user reaches the gain.
    auto restoredFir = lw::findProcessorByName (fromHost.getGraph(), fir->name);
    ASSERT_NE (restoredFir, nullptr);
    setModuleFloat (*restoredFir, "lowcut", 250.0f);
    ASSERT_TRUE (runUntilSettled (fromHost));
    EXPECT_FLOAT_EQ (levelOf (fromHost, gain->name), 0.0f) << "a user's design change";
}

// A value that does not change the design, and a restore of the FIR's own settings, send nothing.
TEST_F (FirParameterOutput, OnlyADesignChangeSends)
{
    plugin::AudioPluginAudioProcessor processor;
    processor.prepareToPlay (48000.0, 64);
    const auto [fir, gain] = buildFirDrivingAGain (processor.getGraph(), -12.0f);
    ASSERT_TRUE (runUntilSettled (processor));

    setModuleFloat (*fir, "highcut", 20000.0f);   // its value already
    ASSERT_TRUE (runUntilSettled (processor));
    EXPECT_FLOAT_EQ (levelOf (processor, gain->name), -12.0f);

    auto* lowCut = fir->findParameter ("lowcut");
    lowCut->setFloatValue (800.0f);
    fir->dispatchParameterChange (lowCut, lw::ChangeOrigin::savedValues);
    ASSERT_TRUE (runUntilSettled (processor));
    EXPECT_FLOAT_EQ (levelOf (processor, gain->name), -12.0f);

    setModuleInt (*fir, "windowtype", 6);
    ASSERT_TRUE (runUntilSettled (processor));
    EXPECT_FLOAT_EQ (levelOf (processor, gain->name), 0.0f);
}

} // namespace
} // namespace nimbrel::test
