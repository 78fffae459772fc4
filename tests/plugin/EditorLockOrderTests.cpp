// The lock order with the editor open: a view's model lock comes before the processor's state
// mutex. What reaches a view from the processor (an audio module telling the node component that
// shows it of its new channel count) must therefore never run with the state mutex held: a canvas
// frame holding the model lock and waiting for the document lock would wait for ever.

#include "EditorTestSupport.h"
#include "FakeGraphCanvas.h"

#include "ui/graph_view/GraphViewComponent.h"

#include <chrono>
#include <mutex>
#include <thread>

namespace nimbrel::test
{
namespace
{

namespace ui = Quorvane::Nimbrel::UI;

// Whether another thread gets `mutex` within the bound. The caller may hold it (then it never
// does); the compiler thread holds it for a cycle at a time, so one failed try is no answer.
bool anotherThreadGets (std::mutex& mutex)
{
    bool taken = false;
    std::thread other ([&]
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds (20);
        while (! taken && std::chrono::steady_clock::now() < deadline)
        {
            if (mutex.try_lock())
            {
                taken = true;
                mutex.unlock();
            }
            else
            {
                std::this_thread::yield();
            }
        }
    });
    other.join();
    return taken;
}

// The view's canvas, which notes whether the state mutex was held each time the view told it of a
// change while the test watched.
class StateMutexProbeCanvas : public FakeGraphCanvas
{
public:
    explicit StateMutexProbeCanvas (std::mutex& stateMutexToWatch) : stateMutex (stateMutexToWatch) {}

    void notifyGraphViewChanged() override
    {
        FakeGraphCanvas::notifyGraphViewChanged();
        if (! watching)
            return;
        ++notices;
        if (! anotherThreadGets (stateMutex))
            ++noticesUnderStateMutex;
    }

    std::mutex& stateMutex;
    bool watching = false;
    int notices = 0;
    int noticesUnderStateMutex = 0;
};

class EditorLockOrder : public EditorTest
{
protected:
    void SetUp() override
    {
        EditorTest::SetUp();
        ui::registerGraphCanvasMaker ([this] (ui::GraphCanvasHost&)
        {
            auto made = std::make_unique<StateMutexProbeCanvas> (processor->getStateMutex());
            canvas = made.get();
            return made;
        });
        openEditor().setSize (1000, 600);
        view().setUseGpuRenderer (true);
        ASSERT_NE (canvas, nullptr);
    }

    void TearDown() override
    {
        EditorTest::TearDown();
        ui::registerGraphCanvasMaker (nullptr);
    }

    StateMutexProbeCanvas* canvas = nullptr;
};

TEST_F (EditorLockOrder, AHostBusLayoutChangeReachesTheViewWithoutTheStateMutex)
{
    auto output = findModule (processor->getGraph(), "AudioOutNodeProcessor");
    ASSERT_NE (output, nullptr);
    ASSERT_NE (view().findNodeComponent (output->id), nullptr) << "the view shows it";

    auto layout = processor->getBusesLayout();
    ASSERT_FALSE (layout.outputBuses.isEmpty());
    ASSERT_NE (layout.getMainOutputChannels(), 1);
    layout.outputBuses.getReference (0) = juce::AudioChannelSet::mono();

    canvas->watching = true;
    ASSERT_TRUE (processor->setBusesLayout (layout));
    canvas->watching = false;

    EXPECT_GT (canvas->notices, 0) << "the shown module's new channel count reached the view";
    EXPECT_EQ (canvas->noticesUnderStateMutex, 0);
}

} // namespace
} // namespace nimbrel::test
