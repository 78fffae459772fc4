// What every factory patch does to sound: noise and drums come out finite, audible, changed and
// never clipped; every front-panel control moves the output; every variant is a host program.

#include "FactoryPatchRig.h"

#include "documents/VariantCapture.h"

#include <gtest/gtest.h>

namespace nimbrel::test
{
namespace
{
    // Anything at or above this magnitude counts as clipped: the host would hear the safety clamp.
    constexpr float clippingLevel = 0.99f;

    // A value of the parameter well away from its current one: the far end of a numeric range,
    // the next option of a choice, the other state of a toggle.
    void moveParameter (lw::NodeProcessor& module, lw::Parameter& parameter)
    {
        switch (parameter.type)
        {
            case lw::ParameterType::floatValue:
            {
                const auto low = parameter.lowerBound();
                const auto high = parameter.upperBound();
                const auto value = parameter.value.load();
                // A value nearer the top goes to a tenth of the range above the bottom, any other
                // to a tenth below the top: in 0 to 1, 0.8 becomes 0.1 and 0.5 becomes 0.9. A
                // value within its bounds so moves by at least 0.4 of the range.
                parameter.setFloatValue (value - low > high - value ? low + 0.1f * (high - low) : high - 0.1f * (high - low));
                break;
            }
            case lw::ParameterType::integerValue:
            {
                const auto value = parameter.intValue.load();
                // The lower half doubles plus one, capped at the maximum, so that zero moves too:
                // in 0 to 16, 3 becomes 7, 8 becomes 16 and 12 becomes 0.
                parameter.setIntValue (value - parameter.intMinimum > parameter.intMaximum - value ? parameter.intMinimum
                                                                                                 : std::min (parameter.intMaximum, value * 2 + 1));
                break;
            }
            case lw::ParameterType::choiceValue:
            {
                const auto& options = parameter.options;
                const auto current = std::find_if (options.begin(), options.end(),
                                                   [&] (const auto& option) { return option.value == parameter.intValue.load(); });
                // The last option, or a value that no option has, wraps round to the first.
                const auto next = current == options.end() || std::next (current) == options.end() ? options.begin() : std::next (current);
                parameter.setChoiceValue (next->value);
                break;
            }
            case lw::ParameterType::toggleValue: parameter.setBoolValue (! parameter.boolValue.load()); break;
            // Text keeps its value, though the change is still dispatched below.
            case lw::ParameterType::textValue: break;
        }
        // Comes after the new value is stored, so that whatever handles the change reads that one.
        module.dispatchParameterChange (&parameter, lw::ChangeOrigin::userEdit);
    }
} // namespace

class FactoryPatchSound : public FactoryPatchTest, public ::testing::WithParamInterface<FactoryPatchFile>
{
};

TEST_P (FactoryPatchSound, NoiseAndDrumsComeOutFiniteAudibleChangedAndUnclipped)
{
    struct Input { const char* name; StereoSignal signal; };
    for (auto& [name, input] : { Input { "noise", noiseSignal (48000.0, 2.0) }, Input { "drums", drumSignal (48000.0, 2.0) } })
    {
        SCOPED_TRACE (name);
        // A fresh rig for each signal keeps the tail of the noise out of the drums' measurements.
        FactoryPatchRig rig;
        ASSERT_EQ (rig.load (GetParam().text), "");
        const auto output = rig.render (input);
        // Levels of a signal with NaN or infinity mean nothing, so the test ends here, before the
        // remaining signal too.
        ASSERT_TRUE (allFinite (output));
        EXPECT_GT (rmsOfBoth (output), 0.05 * rmsOfBoth (input));
        // Needed beside the level check: an untouched copy of the input is loud enough but differs
        // by 0, while silence differs by the whole input and fails only the check above.
        EXPECT_GT (rmsOfDifference (output, input), 0.05 * rmsOfBoth (input));
        EXPECT_LT (peakOf (output), clippingLevel);
    }
}

TEST_P (FactoryPatchSound, EveryFrontPanelControlMovesTheOutput)
{
    // Long enough for a second echo of the longest factory delays.
    const auto input = drumsOverNoise (48000.0, 1.6);
    FactoryPatchRig reference;
    ASSERT_EQ (reference.load (GetParam().text), "");
    const auto untouched = reference.render (input);
    const auto items = reference.processor.getPatchDocument().frontPanel.items;
    // With no items the loop would check nothing and the test would pass.
    ASSERT_FALSE (items.empty());

    for (const auto& item : items)
    {
        SCOPED_TRACE ((item.targetNodeName + "." + item.parameterKey).toStdString());
        // One rig per control, so the difference from the reference comes from that move alone and
        // not from earlier ones.
        FactoryPatchRig rig;
        ASSERT_EQ (rig.load (GetParam().text), "");
        auto module = rig.module (item.targetNodeName);
        ASSERT_NE (module, nullptr);
        auto* parameter = module->findParameter (item.parameterKey.toStdString());
        ASSERT_NE (parameter, nullptr);
        moveParameter (*module, *parameter);
        // The threshold follows the reference's level: at an RMS of 0.2 the difference must exceed
        // 0.0002.
        EXPECT_GT (rmsOfDifference (rig.render (input), untouched), 1.0e-3 * rmsOfBoth (untouched));
    }
}

TEST_P (FactoryPatchSound, EveryVariantIsSelectedByItsHostProgram)
{
    FactoryPatchRig rig;
    ASSERT_EQ (rig.load (GetParam().text), "");
    const auto variants = rig.processor.getPatchDocument().variants.variants;

    for (std::size_t i = 0; i < variants.size(); ++i)
    {
        SCOPED_TRACE (variants[i].name.toStdString());
        // Programs are offset by one from the list: variant 0 is program 1, and program 0 is not
        // selected here.
        rig.processor.setCurrentProgram (static_cast<int> (i + 1));
        // The selection above stays pending until this call, so it must precede the checks of name
        // and values.
        rig.processor.applyPendingProgramChange();
        EXPECT_EQ (rig.processor.getActiveVariantName(), variants[i].name);

        for (const auto& entry : variants[i].scope.modules)
        {
            auto module = rig.module (entry.nodeName);
            ASSERT_NE (module, nullptr);
            // Only the parameters a variant lists are compared; the same rig carries on from one
            // variant to the next.
            for (const auto& [key, value] : entry.values)
            {
                const auto* parameter = module->findParameter (key);
                ASSERT_NE (parameter, nullptr) << key;
                EXPECT_NEAR (static_cast<double> (Quorvane::Nimbrel::Serialization::storedParameterValue (*parameter)),
                             static_cast<double> (value), 1.0e-3)
                    << entry.nodeName << "." << key;
            }
        }
        // A tenth of a second, 4800 frames, checks only that the switched patch stays finite, not
        // its level.
        EXPECT_TRUE (allFinite (rig.render (noiseSignal (48000.0, 0.1))));
    }
}

// The four shares must use the same count and the indices 0 to 3 between them; changing one line
// alone could leave patches out or run them twice. Each prefix can be picked by a test filter to
// run one share.
INSTANTIATE_TEST_SUITE_P (FactoryShareA, FactoryPatchSound, ::testing::ValuesIn (factoryPatchShare (0, 4)), factoryPatchTestName);
INSTANTIATE_TEST_SUITE_P (FactoryShareB, FactoryPatchSound, ::testing::ValuesIn (factoryPatchShare (1, 4)), factoryPatchTestName);
INSTANTIATE_TEST_SUITE_P (FactoryShareC, FactoryPatchSound, ::testing::ValuesIn (factoryPatchShare (2, 4)), factoryPatchTestName);
INSTANTIATE_TEST_SUITE_P (FactoryShareD, FactoryPatchSound, ::testing::ValuesIn (factoryPatchShare (3, 4)), factoryPatchTestName);

} // namespace nimbrel::test
