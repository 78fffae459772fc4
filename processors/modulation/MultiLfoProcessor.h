#pragma once

#include "processors/modulation/LfoProcessorBase.h"
#include "processors/modulation/MasterPhase.h"
#include "processors/utility/PublishedTable.h"

#include <memory>
#include <mutex>
#include <string>
#include <string_view>

namespace Quorvane::Nimbrel::Processors
{

// One master phase (run like the synchronized LFO's) fanned out into 1..32 voices spread evenly
// over "spread" degrees, each shifted by its own "phase". Every voice has a wave output ("out",
// shown as "Ramp") and a window ("window") that is 0 at its cycle start and 1 at half a cycle;
// the windows can be normalised so that they sum to 1.
//
// Threads: the voice table (each voice's phase parameter, phase offset and resolved output
// slots) is rebuilt on the message thread when the voice count changes and on the compiler
// thread when a new pin layout arrives; each rebuild makes a whole new table and publishes it,
// so the tick (audio thread) reads one complete table and never a table being resized. The tick
// takes the voice count from that table rather than from the node's variable groups, which the
// message thread may be resizing. Settings are atomic words.
class MultiLfoProcessor final : public LfoProcessorBase
{
public:
    static constexpr std::string_view registeredTypeName = "MultiLfoProcessor";
    static constexpr std::int32_t maximumVoices = 32;

    explicit MultiLfoProcessor (Loomwork::Graph* owner);

    [[nodiscard]] std::string displayName() const override;
    [[nodiscard]] std::string typeName() const override;
    [[nodiscard]] std::shared_ptr<Loomwork::NodeProcessor> clone() const override;
    void clearBuffers() override;
    void configurePins (const std::vector<Loomwork::Uuid>& modulationInputIds,
                        const std::vector<Loomwork::Uuid>& modulationOutputIds) override;
    void updateControlInputs() noexcept override;
    void createParameters() override;
    void declarePinsAndParameters() override;
    void createPins() override;
    void onStructuralParameterChanged (const std::string& groupName) override;
    void onParameterChanged (Loomwork::Parameter* parameter, std::int32_t origin) override;

    // Message thread: a new voice table from the "voices" group (count within 1..32), keeping
    // the output slots already resolved for pins that stay.
    void rebuildMultiLfoVoices();

    // Compiler thread, after a new pin layout was adopted: the "sync" slot and every voice's
    // output slots resolved against it.
    void resolveMultiLfoVoicePins();

    [[nodiscard]] float masterPhase() const noexcept { return master.phase.get(); }
    [[nodiscard]] std::size_t voiceCount() const noexcept { return voices.read().records().size(); }
    [[nodiscard]] std::size_t retiredVoiceTables() const noexcept { return voices.retiredCount(); }

private:
    struct Voice
    {
        // Sets the offset in degrees and, worked out once here rather than at every tick, in cycles.
        void setPhaseOffset (float degrees) noexcept
        {
            phaseOffsetDegrees.set (degrees);
            phaseOffsetCycles.set (degrees / degreesPerCycle);
        }

        const Loomwork::Parameter* phaseParameter = nullptr;
        RelaxedAtomic<float> phaseOffsetDegrees { 0.0f };   // followed by parameter changes
        RelaxedAtomic<float> phaseOffsetCycles { 0.0f };    // the same offset / 360
        Loomwork::Uuid outPin, windowPin;
        std::int32_t outSlot = -1;      // modulation output index; -1 when not in the layout
        std::int32_t windowSlot = -1;
    };

    using VoiceTable = PublishedTable<Voice>::Records;

    // Builder lock held; each reads the current table and ends its read before the publish, so
    // that the replaced table can be freed at once.
    [[nodiscard]] std::unique_ptr<VoiceTable> voicesFromGroup() const;
    [[nodiscard]] std::unique_ptr<VoiceTable> voicesResolvedAgainstLayout() const;
    [[nodiscard]] static std::int32_t slotOf (const Loomwork::SampleAccumulators& layout, const Loomwork::Uuid& pin);

    // Audio thread only (the tick): the master offset and the spread between voices in cycles,
    // worked out again only when "phase", "spread" or the voice count moves (compared bit for
    // bit, so they are the very values a fresh division gives).
    struct VoiceSpacing
    {
        std::uint32_t offsetDegreesBits = 0, spreadDegreesBits = 0;
        std::size_t count = 0;   // 0 until first worked out
        float offsetCycles = 0.0f, stepCycles = 0.0f;
    };

    void updateVoiceSpacing (std::size_t count) noexcept;

    MasterPhase master;
    VoiceSpacing spacing;
    MasterSettings settings;
    RelaxedAtomic<float> spreadDegrees { 360.0f };      // -360..360
    RelaxedAtomic<bool> sineSquaredWindow { true };
    RelaxedAtomic<bool> normaliseWindows { true };
    RelaxedAtomic<std::int32_t> syncSlot { -1 };

    Loomwork::Uuid syncPin;
    Loomwork::Uuid voicePhasesGroup, voicesGroup;

    PublishedTable<Voice> voices;
    std::mutex voiceTableBuilder;   // message and compiler threads; never the audio thread

    const Loomwork::Parameter* spreadParameter = nullptr;
    const Loomwork::Parameter* windowShapeParameter = nullptr;
    const Loomwork::Parameter* normaliseParameter = nullptr;
};

} // namespace Quorvane::Nimbrel::Processors
