// Cable activity through the view: the metering hook, the cable's own key before its source
// pin's, the decay per tick, the repaint flags and switching the activity off.

#include "GraphViewFixture.h"
#include "compiler/CompileOrdering.h"
#include "compiler/SubmoduleFlattening.h"

namespace nimbrel::test
{
namespace
{

namespace compiler = Quorvane::Nimbrel::Compiler;

class CableActivityViewTest : public GraphViewTest
{
protected:
    void SetUp() override
    {
        GraphViewTest::SetUp();
        source = addRecordedNode ({ audioOut() }, "Source", 0, 0);
        target = addRecordedNode ({ audioIn() }, "Target", 300, 0);
        const auto edge = graph.connect (source->outputPin (0), target->inputPin (0));
        ASSERT_TRUE (edge);
        cableId = edge->id;
        rebuild();
        view->hooks.getCableMeterSnapshot = [this] { return snapshot; };
    }

    // The snapshot the hook hands out: one entry under the cable's key, or under its source pin's.
    void meterCable (float peak, std::uint32_t bits = 0, bool byPin = false)
    {
        auto next = std::make_shared<ui::CableMeterSnapshot>();
        next->entries = { { peak, bits } };
        if (byPin)
            next->entryByKey[compiler::endpointKey (source->id, source->outputPin (0))] = 0;
        else
            next->entriesByKey[compiler::idText (cableId)] = { 0 };
        snapshot = next;
    }

    [[nodiscard]] ui::EdgeComponent& cable() const { return *view->getEdgeComponents().at (cableId); }

    std::shared_ptr<TestNode> source, target;
    Uuid cableId;
    std::shared_ptr<const ui::CableMeterSnapshot> snapshot;
};

TEST_F (CableActivityViewTest, TheCableRisesToItsMeterAndDecaysEveryTick)
{
    EXPECT_EQ (view->cableMeterLevel (cable()), ui::CableActivity {}) << "no snapshot yet";

    meterCable (1.0f);
    EXPECT_EQ (view->cableMeterLevel (cable()), (ui::CableActivity { 1.0f, 0.42f }));
    view->updateCableActivity (1.0 / 30.0);
    EXPECT_FLOAT_EQ (cable().activityLevel, 1.0f);
    EXPECT_FLOAT_EQ (cable().activityGlow, 0.42f);
    EXPECT_TRUE (cable().activityChanged);
    view->repaintChangedCables();
    EXPECT_FALSE (cable().activityChanged);

    // Silence from now on: 0.94 of the level per 1/30 s, marked while the fall is visible.
    meterCable (0.0001f);
    cable().activityLevel = 0.5f;
    view->tickCableActivity (1.0 / 30.0);
    EXPECT_NEAR (cable().activityLevel, 0.47f, 1.0e-6f);
    EXPECT_FALSE (cable().activityChanged) << "the tick repainted it and cleared the flag";
    view->updateCableActivity (1.0 / 30.0);
    EXPECT_TRUE (cable().activityChanged);
}

TEST_F (CableActivityViewTest, TheSourcePinsMeterStandsInForAnUnmeteredCable)
{
    meterCable (-1.0f, ui::CableMeterSnapshot::aboveUnityBit, true);
    EXPECT_EQ (view->cableMeterLevel (cable()), (ui::CableActivity { 0.0f, 0.35f }));
    meterCable (std::numeric_limits<float>::infinity(), 0, true);
    EXPECT_EQ (view->cableMeterLevel (cable()), (ui::CableActivity { 1.0f, 1.0f }));
}

TEST_F (CableActivityViewTest, SwitchedOffActivityDropsToZeroAndStaysThere)
{
    meterCable (1.0f);
    view->tickCableActivity (1.0 / 30.0);
    ASSERT_FLOAT_EQ (cable().activityLevel, 1.0f);

    view->setShowCableActivity (false);
    EXPECT_EQ (cable().activityLevel, 0.0f);
    EXPECT_EQ (cable().activityGlow, 0.0f);
    for (int tick = 0; tick < 3; ++tick)
        view->tickCableActivity (1.0 / 30.0);
    EXPECT_EQ (cable().activityLevel, 0.0f) << "the loud meter is not read";

    // Without the hook the activity falls as if the meter were silent.
    view->setShowCableActivity (true);
    view->tickCableActivity (1.0 / 30.0);
    ASSERT_FLOAT_EQ (cable().activityLevel, 1.0f);
    view->hooks.getCableMeterSnapshot = nullptr;
    view->tickCableActivity (1.0 / 30.0);
    EXPECT_NEAR (cable().activityLevel, 0.94f, 1.0e-6f);
}

} // namespace
} // namespace nimbrel::test
