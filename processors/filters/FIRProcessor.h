#pragma once

#include "engine/NodeProcessor.h"
#include "processors/control/ControlOutputPort.h"
#include "processors/filters/BackgroundDesigner.h"
#include "processors/filters/FirDesign.h"
#include "processors/reverb/RuntimeSnapshotMailbox.h"
#include "processors/utility/RelaxedAtomic.h"

#include <array>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace Quorvane::Nimbrel::Processors
{

// A linear-phase band filter: a windowed-sinc design of 3 to 63 taps (odd) between a low and a
// high cut, with seven windows. Output 1 is the filtered signal, output 2 its complement (the
// input delayed by the filter's group delay minus output 1), and a parameter output that sends
// 0 to the parameters it is cabled to whenever the user or a modulation changes the design.
//
// Thread contract: the handlers store settings as single words. Designs are computed off the
// audio thread (on the thread that changed a setting, or on the background designer when that
// was the audio thread, whose Dolph-Chebyshev design would cost hundreds of microseconds) and
// handed over whole through a mailbox; the audio thread keeps playing the taps in force until a
// new design arrives. The complement flag is kept from cable events on the message thread.
class FIRProcessor final : public Loomwork::NodeProcessor,
                           public SingleOutputControlSource
{
public:
    static constexpr std::string_view registeredTypeName = "FIRProcessor";

    explicit FIRProcessor (Loomwork::Graph* owner);

    void onConnected (std::shared_ptr<Node> peer, Loomwork::Uuid peerPin) override;
    void onDisconnected (std::shared_ptr<Node> peer, Loomwork::Uuid peerPin) override;
    [[nodiscard]] std::string displayName() const override;
    [[nodiscard]] std::string typeName() const override;
    void refreshDerivedValues() override;
    [[nodiscard]] std::shared_ptr<Loomwork::NodeProcessor> clone() const override;

    void prepare (const std::vector<Loomwork::Uuid>& audioInputIds, const std::vector<Loomwork::Uuid>& audioOutputIds) override;
    void clearBuffers() override;
    void resetState() override;
    void processSample() noexcept override;

    void createParameters() override;
    void createPins() override;
    void onParameterChanged (Loomwork::Parameter* parameter, std::int32_t origin) override;

    // The output only sends on design changes: there is no value to seed or read back.
    [[nodiscard]] std::optional<float> readControlOutput (Uuid) const override { return std::nullopt; }

    //==============================================================================
    // Audio side, for tests between samples.
    [[nodiscard]] const FirDesign& designInForce() const noexcept { return active; }
    [[nodiscard]] bool complementConnected() const noexcept { return complementCabled.load (std::memory_order_relaxed); }
    [[nodiscard]] const Loomwork::Uuid& complementPin() const noexcept { return complementOutput; }

    static constexpr std::int32_t historyLength = 65;

private:
    struct DesignSnapshot
    {
        FirDesign design;
        bool reset = false;
    };

    // The settings as a design uses them, for the rate last handed to the designers.
    [[nodiscard]] FirDesign effectiveSettings() const noexcept;

    // Any thread but the audio thread: designs the current settings unless the last design had
    // them, and publishes the taps.
    void designCurrentSettings();
    static void designRequested (void* context);
    // Asks for a design: at once off the audio thread, from the background designer on it.
    void requestDesign();

    // Audio thread (or a thread that runs the module while the plan cannot step it).
    void adoptWaitingDesign() noexcept;
    void clearHistory() noexcept;

    void refreshComplementFlag() noexcept;

    static constexpr float highestCutHz = 20000.0f;

    // Settings, written by the handlers.
    RelaxedAtomic<float> lowCutHz { 0.0f };
    RelaxedAtomic<float> highCutHz { 20000.0f };
    RelaxedAtomic<std::int32_t> tapCount { 63 };
    RelaxedAtomic<std::int32_t> windowType { 3 };
    RelaxedAtomic<float> beta { 8.0f };
    RelaxedAtomic<float> designRateHz { 44100.0f };   // the rate the next design uses

    std::atomic<bool> complementCabled { false };     // written on the message thread

    // Designing threads.
    std::mutex designMutex;
    FirDesign lastDesigned;                           // guarded by designMutex
    RuntimeSnapshotMailbox<DesignSnapshot> designs;

    // Audio thread.
    FirDesign active;
    std::array<float, 2 * historyLength> history {};  // each input stored twice, so a sum never wraps
    std::int32_t writeIndex = 0;
    float lastSeenRateHz = 0.0f;

    Loomwork::Parameter* maximumTapsParameter = nullptr;
    Loomwork::Parameter* lowCutParameter = nullptr;
    Loomwork::Parameter* highCutParameter = nullptr;
    Loomwork::Parameter* tapCountParameter = nullptr;
    Loomwork::Parameter* windowTypeParameter = nullptr;
    Loomwork::Parameter* betaParameter = nullptr;
    Loomwork::Uuid complementOutput;

    // Last: unregisters (and waits for a running design) before the members above go.
    BackgroundDesigner::Registration designer { this, &FIRProcessor::designRequested };
};

} // namespace Quorvane::Nimbrel::Processors
