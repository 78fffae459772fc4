// Every factory patch loads cleanly wherever a host may run it, and survives saving and the host's
// state round trip unchanged.

#include "FactoryPatchRig.h"

#include "TestHome.h"

#include <gtest/gtest.h>

namespace nimbrel::test
{

class FactoryPatchLoading : public FactoryPatchTest, public ::testing::WithParamInterface<FactoryPatchFile>
{
};

TEST_P (FactoryPatchLoading, LoadsWithoutProblemsAtEveryRateAndHostLayout)
{
    struct Layout { int inputs, outputs; };
    for (const auto rate : { 44100.0, 48000.0 })
        for (const auto [inputs, outputs] : { Layout { 2, 2 }, Layout { 1, 2 }, Layout { 1, 1 } })
        {
            SCOPED_TRACE (juce::String (rate) + " Hz, " + juce::String (inputs) + " in, " + juce::String (outputs) + " out");
            FactoryPatchRig rig (rate, inputs, outputs);
            ASSERT_TRUE (rig.layoutAccepted);
            EXPECT_EQ (rig.load (GetParam().text), "");
            // Long enough for the first echo of a fully wet delay.
            const auto output = rig.render (noiseSignal (rate, 0.5));
            EXPECT_TRUE (allFinite (output));
            EXPECT_GT (rmsOfBoth (output), 1.0e-4);
        }
}

TEST_P (FactoryPatchLoading, SavesBackUnchangedAndSurvivesTheHostStateRoundTrip)
{
    const auto& patch = GetParam();
    FactoryPatchRig first;
    ASSERT_EQ (first.load (patch.text), "");

    const auto saved = home().getChildFile ("saved-" + juce::String (patch.fileName));
    ASSERT_TRUE (first.processor.savePreset (saved)) << first.processor.getLastSaveError();
    EXPECT_TRUE (saved.loadFileAsString() == patch.text) << "the saved patch differs from the factory file";

    FactoryPatchRig second;
    restoreState (second.processor, saveState (first.processor));
    pumpMessages (50);
    const auto restored = home().getChildFile ("restored-" + juce::String (patch.fileName));
    ASSERT_TRUE (second.processor.savePreset (restored)) << second.processor.getLastSaveError();
    EXPECT_TRUE (restored.loadFileAsString() == patch.text) << "the restored session saves a different patch";
}

// The host state as text, one element a line, so that a difference shows where it lies.
juce::String factoryHostStateText (const juce::MemoryBlock& block)
{
    const auto tree = juce::ValueTree::readFromData (block.getData(), block.getSize());
    return tree.toXmlString (juce::XmlElement::TextFormat().withoutHeader());
}

// Measured before: four factory patches, whose cables drive parameters of other modules, gave a
// host state that differed after each restore (the driven values were written as they stood at
// that moment), so a host marked a project modified that the user had not touched.
TEST_P (FactoryPatchLoading, TheHostStateIsTheSameAfterARestoreAndPlaying)
{
    FactoryPatchRig first;
    ASSERT_EQ (first.load (GetParam().text), "");
    first.render (drumsOverNoise (first.sampleRate, 0.5));
    const auto loaded = saveState (first.processor);

    FactoryPatchRig second;
    restoreState (second.processor, loaded);
    pumpMessages (50);
    second.render (drumsOverNoise (second.sampleRate, 0.5));
    const auto restored = saveState (second.processor);
    EXPECT_EQ (factoryHostStateText (restored), factoryHostStateText (loaded));

    // A save, or the passing of time, after the restore changes nothing either.
    second.render (noiseSignal (second.sampleRate, 0.25));
    EXPECT_TRUE (saveState (second.processor) == restored);
}

// The level of one side against the same side of a reference, in dB.
double levelAgainst (const std::vector<float>& side, const std::vector<float>& reference)
{
    return 20.0 * std::log10 (std::max (rms (side), 1.0e-30) / std::max (rms (reference), 1.0e-30));
}

// A mono track asks for one input and one or two outputs. Each patch must sound there as it does
// on a stereo insert fed the same signal on both sides: measured before, on one input and two
// outputs 58 of 59 patches played their right side 6 dB or more below a stereo insert's, 28 of
// them not at all, since their second input read nothing. A patch with random modulation
// differs from one instance to the next (its two stereo renders differ, each side's level by up
// to about 3 dB): for it each side's level must stay within 6 dB of the reference's.
TEST_P (FactoryPatchLoading, OnAMonoInputSoundsAsOnAStereoInputFedTheSameOnBothSides)
{
    auto input = followedBySilence (noiseSignal (48000.0, 0.4), 24000);
    input.right = input.left;
    const auto renderOn = [&] (int inputs, int outputs)
    {
        FactoryPatchRig rig (48000.0, inputs, outputs);
        EXPECT_TRUE (rig.layoutAccepted);
        EXPECT_EQ (rig.load (GetParam().text), "");
        // The load's modules ran while it waited for the compiler, so their state depends on
        // when its objects arrived (on a loaded machine a modulated patch differed slightly): a
        // reset of every module at the end of one more block (what a transport stop does when
        // asked to) starts each render alike.
        rig.processor.setKillDspOnTransportStop (true);
        rig.processor.reset();
        rig.render (silence (FactoryPatchRig::blockSize));
        return rig.render (input);
    };

    const auto reference = renderOn (2, 2);
    ASSERT_GT (rms (reference.right), 1.0e-4) << "the reference's right side says nothing";
    const bool repeatable = renderOn (2, 2).left == reference.left;

    for (const auto outputs : { 2, 1 })
    {
        SCOPED_TRACE (juce::String ("1 in, ") + juce::String (outputs) + " out");
        const auto output = renderOn (1, outputs);
        const auto sides = outputs == 2 ? std::vector { std::pair { &output.left, &reference.left }, std::pair { &output.right, &reference.right } }
                                        : std::vector { std::pair { &output.left, &reference.left } };
        for (const auto& [side, referenceSide] : sides)
        {
            if (repeatable)
                EXPECT_TRUE (*side == *referenceSide) << levelAgainst (*side, *referenceSide) << " dB against the reference";
            else
                EXPECT_NEAR (levelAgainst (*side, *referenceSide), 0.0, 6.0);
        }
    }
}

INSTANTIATE_TEST_SUITE_P (FactoryShareA, FactoryPatchLoading, ::testing::ValuesIn (factoryPatchShare (0, 2)), factoryPatchTestName);
INSTANTIATE_TEST_SUITE_P (FactoryShareB, FactoryPatchLoading, ::testing::ValuesIn (factoryPatchShare (1, 2)), factoryPatchTestName);

} // namespace nimbrel::test
