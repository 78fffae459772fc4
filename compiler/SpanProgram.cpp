/*
 * Rewrites a plan's per-sample program so that it can run over a span of samples, and runs the
 * result. A planner reads slot addresses back into module positions and deliveries, cuts the steps
 * into alternating block-wise and sample-wise segments, and packs these into the plan's
 * `spanProgram`. At run time a segment covers the whole span before the next one starts. Buffers
 * carry outputs from one segment to the next, while value slots carry them inside a sample-wise
 * one. If no module can run block-wise, or the program does not fit, `usable` stays false and
 * there is no span program to run.
 */
#include "compiler/SpanProgram.h"

#include "compiler/CompiledPlan.h"
#include "processors/io/AudioIoNodeProcessor.h"

#include <algorithm>
#include <unordered_map>

namespace Quorvane::Nimbrel::Compiler
{

namespace
{
    constexpr std::int32_t outsideSteps = -1;   // a value slot of no per-sample step: held values, control sources

    // One delivery of the per-sample program, in the order the step makes them.
    struct Delivery
    {
        SampleProgram::Transfer transfer;
        std::int32_t source = outsideSteps;   // position in `steps` of the module whose output it reads
        std::int32_t target = outsideSteps;   // position of the module whose input it fills; outside: discarded
    };

    // Who a value slot belongs to, looked up by the slot's address. The default stands for a slot
    // of no step, which is what `ownerOf` returns for an address it does not find.
    struct SlotOwner
    {
        std::int32_t step = outsideSteps;
        bool audio = true;
        std::uint32_t pin = 0;
    };

    // Reads the per-sample program back into positions and deliveries, and decides which modules
    // may run block-wise and how the program cuts into segments.
    class SpanPlanner
    {
    public:
        // All three references lead into the same plan, so the result is written straight into it.
        // One planner serves one `pack`: its lists are not emptied, and a second call would find
        // the first one's deliveries still there.
        SpanPlanner (CompiledPlan& compiledPlan) : plan (compiledPlan), sample (compiledPlan.sampleProgram), span (compiledPlan.spanProgram) {}

        // With `tickInside`, only a program whose control tick fits one sample segment is made
        // (see `SpanProgram::ticksInside`).
        void pack (bool tickInside)
        {
            // The order is fixed: modules are judged by the deliveries, segments are cut from that
            // judgement, buffers depend on which deliveries cross segments, and the emitters look
            // those buffers up. An early return leaves `usable` false with some lists of the span
            // program already filled.
            collectHostModules();
            if (! indexSlots() || ! collectDeliveries() || ! markSampleWiseModules())
                return;

            // Ahead of the cut, as it takes modules out of block-wise running and so moves the
            // segment borders.
            if (tickInside)
                markTickedSteps();

            cutSegments();
            // With sample-wise segments alone nothing would gain from a span, so the program is
            // given up. A plan without steps ends here too.
            if (std::none_of (span.segments.begin(), span.segments.end(), [] (const auto& s) { return s.blockWise; }))
            {
                span.segments.clear();
                return;
            }

            if (tickInside && ! placeControlTick())
            {
                span.segments.clear();
                return;
            }

            assignBuffers();
            for (std::size_t i = 0; i < span.segments.size(); ++i)
                emitSegment (span.segments[i], static_cast<std::int32_t> (i));
            resolveSampleMoves();

            span.usable = true;
        }

    private:
        CompiledPlan& plan;
        const SampleProgram& sample;
        SpanProgram& span;

        std::unordered_map<const float*, SlotOwner> inputOwners, outputOwners;
        std::vector<Delivery> deliveries;
        // By step position: whether the module runs block-wise. It starts from `spanCapable`; the
        // later checks only take the permission back.
        std::vector<bool> blockable;
        // By step position: the index into `span.segments`.
        std::vector<std::int32_t> segmentOf;
        std::unordered_map<const float*, float*> bufferOf;   // output slot -> the buffer holding its span
        std::vector<std::vector<std::uint32_t>> deliveriesInto;   // per block input, indices into `deliveries`
        std::unordered_map<const float*, std::size_t> blockInputIndex;
        // Free buffers for gathered inputs; `emitBlockStep` takes them off the end, one per input
        // that needs one.
        std::vector<float*> gatherBuffers;
        // Positions, ascending, of the steps a control tick touches; filled only when the tick is
        // to run inside a segment.
        std::vector<std::int32_t> tickedSteps;

        std::int32_t stepCount() const noexcept { return static_cast<std::int32_t> (sample.steps.size()); }
        Loomwork::NodeProcessor& moduleAt (std::int32_t step) const { return *sample.steps[static_cast<std::size_t> (step)].module; }

        void collectHostModules()
        {
            // A processor of another type gives a null entry, which keeps the indices in line with
            // the bindings; `indexSlots` then refuses the program.
            for (const auto& binding : plan.inputBindings)
                span.inputModules.push_back (dynamic_cast<Processors::AudioIoNodeProcessor*> (binding.processor));
            for (const auto& binding : plan.outputBindings)
                span.outputModules.push_back (dynamic_cast<Processors::AudioIoNodeProcessor*> (binding.processor));

            // One pointer per bound input, null until set, and null is read as silence. The
            // outputs get one row of `maximumSamples` values each: sample s of output 2 lies at 2
            // * `maximumSamples` + s.
            span.hostInputs.assign (span.inputModules.size(), nullptr);
            span.hostOutputs.assign (span.outputModules.size() * SpanProgram::maximumSamples, 0.0f);
        }

        bool indexSlots()
        {
            // The per-sample program names its transfers by pointer alone, so slot addresses are
            // mapped back to modules here. They must stay put while the planner works: a slot
            // group resized meanwhile would make the maps useless.
            for (std::int32_t step = 0; step < stepCount(); ++step)
            {
                auto& module = moduleAt (step);
                for (const bool audio : { true, false })
                {
                    auto& group = audio ? module.audio : module.modulation;
                    for (std::uint32_t pin = 0; pin < group.inputs.size(); ++pin)
                        inputOwners[&group.inputs[pin]] = { step, audio, pin };
                    for (std::uint32_t pin = 0; pin < group.outputs.size(); ++pin)
                        outputOwners[&group.outputs[pin]] = { step, audio, pin };
                }
            }

            // A bound host module that the plan does not step keeps its sample as it is.
            for (auto* modules : { &span.inputModules, &span.outputModules })
                for (std::uint32_t i = 0; i < modules->size(); ++i)
                {
                    auto* module = (*modules)[i];
                    if (module == nullptr)
                        return false;
                    // The sample loop handles only modules that have a step, so `runSpanSegments`
                    // serves these after the segments.
                    if (positionOf (module) == outsideSteps)
                        (modules == &span.inputModules ? span.unsteppedInputs : span.unsteppedOutputs).push_back (i);
                }

            return true;
        }

        std::int32_t positionOf (const Loomwork::NodeProcessor* module) const noexcept
        {
            for (std::int32_t step = 0; step < stepCount(); ++step)
                if (sample.steps[static_cast<std::size_t> (step)].module == module)
                    return step;
            return outsideSteps;
        }

        SlotOwner ownerOf (const std::unordered_map<const float*, SlotOwner>& owners, const float* slot) const
        {
            const auto found = owners.find (slot);
            return found != owners.end() ? found->second : SlotOwner {};
        }

        // False when a delivery does not fit the segments: one that reads a step's output before
        // that step ran in the sample, or fills an input that belongs to no step.
        bool addDelivery (const SampleProgram::Transfer& transfer, std::int32_t source)
        {
            // `discarded` is the one target without a step that is allowed. Its deliveries keep
            // the target `outsideSteps` and are dropped when the moves are emitted.
            const auto target = ownerOf (inputOwners, transfer.to);
            if (target.step == outsideSteps && transfer.to != &sample.discarded)
                return false;

            // A delivery without a source step is read straight from its slot at stride 0. If an
            // earlier segment computed that slot, it would by then hold the span's last sample.
            if (source == outsideSteps && ownerOf (outputOwners, transfer.from).step != outsideSteps)
                return false;

            // Segments run in step order, each over the whole span, so a value can only travel
            // forward. Step 4 to step 6 is accepted; 4 to 4 or 4 to 2 is refused.
            if (source != outsideSteps && target.step != outsideSteps && target.step <= source)
                return false;

            deliveries.push_back ({ transfer, source, target.step });
            return true;
        }

        bool collectDeliveries()
        {
            // Collected in the order redelivered values, feedback, then the steps' own transfers.
            // The emitters walk `deliveries` in this order, so the adds into one input follow each
            // other the same way and their floating-point sum does not change.
            for (const auto& transfer : sample.redelivered)
                if (! addDelivery (transfer, outsideSteps))
                    return false;

            for (const auto& transfer : sample.feedbackIn)
                if (! addDelivery (transfer, outsideSteps))
                    return false;

            for (std::int32_t step = 0; step < stepCount(); ++step)
            {
                const auto& packed = sample.steps[static_cast<std::size_t> (step)];
                // A step's moves are made right after it runs, so a transfer that reads another
                // step's output has no place among them and refuses the program.
                for (auto t = packed.firstTransfer; t < packed.firstTransfer + packed.transferCount; ++t)
                    if (ownerOf (outputOwners, sample.transfers[t].from).step != step || ! addDelivery (sample.transfers[t], step))
                        return false;
            }

            return true;
        }

        bool spanCapable (std::int32_t step) const
        {
            // Only sample segments call `beginAudioInputCycle`, so a module that extends the input
            // cycle stays out of block steps, as does one that does not offer spans.
            auto& module = moduleAt (step);
            const auto* traits = dynamic_cast<const Loomwork::PlanStepTraits*> (&module);
            if (traits == nullptr || ! traits->processesAudioSpans() || traits->extendsAudioInputCycle())
                return false;

            // Host modules exchange their audio through the single `hostSample`, which a block
            // step never touches.
            for (auto* modules : { &span.inputModules, &span.outputModules })
                if (std::find (modules->begin(), modules->end(), &module) != modules->end())
                    return false;

            // A meter must read one of its audio outputs, which then have buffers.
            const auto& packed = sample.steps[static_cast<std::size_t> (step)];
            for (auto m = packed.firstMeter; m < packed.firstMeter + packed.meterCount; ++m)
            {
                // `emitBlockStep` fetches the meter's buffer with `at`, which throws for a value
                // that has none.
                const auto owner = ownerOf (outputOwners, sample.meters[m].value);
                if (owner.step != step || ! owner.audio)
                    return false;
            }

            return true;
        }

        // Block-wise runs only modules that take and give audio alone and sit outside every
        // feedback loop, counting everything the plan steps between a loop's two ends.
        bool markSampleWiseModules()
        {
            blockable.resize (sample.steps.size());
            for (std::int32_t step = 0; step < stepCount(); ++step)
                blockable[static_cast<std::size_t> (step)] = spanCapable (step);

            for (const auto& delivery : deliveries)
            {
                // A modulation pin bars its module only when a delivery uses it; one without
                // cables leaves the module block-wise.
                if (delivery.target != outsideSteps && ! ownerOf (inputOwners, delivery.transfer.to).audio)
                    blockable[static_cast<std::size_t> (delivery.target)] = false;
                if (delivery.source != outsideSteps && ! ownerOf (outputOwners, delivery.transfer.from).audio)
                    blockable[static_cast<std::size_t> (delivery.source)] = false;
            }

            for (std::size_t i = 0; i < sample.feedbackOut.size(); ++i)
            {
                const auto source = ownerOf (outputOwners, sample.feedbackOut[i].from).step;
                // A loop whose source has no step belongs to no segment, so the whole program is
                // refused.
                if (source == outsideSteps)
                    return false;

                // Entry i of `feedbackIn` is taken as the other end of entry i of `feedbackOut`.
                // Without a stepped target, only the source step is barred.
                const auto target = i < sample.feedbackIn.size() ? ownerOf (inputOwners, sample.feedbackIn[i].to).step : outsideSteps;
                const auto first = target == outsideSteps ? source : std::min (source, target);
                const auto last = std::max (source, target);
                // From source 5 back to target 2, steps 2 to 5 all run sample by sample. As
                // neighbours of one mode they share a segment, so the value written at a sample's
                // end is in place when the loop's next sample begins.
                for (auto step = first; step <= last; ++step)
                    blockable[static_cast<std::size_t> (step)] = false;
            }

            return true;
        }

        // The steps a control tick touches run sample by sample: the modules it updates, both
        // ends of every control cable, and the targets of cables from control-rate sources.
        void markTickedSteps()
        {
            // Duplicates, and modules the plan does not step, may get in; they make no difference
            // to the search below.
            std::vector<const Loomwork::NodeProcessor*> touched;
            for (const auto index : plan.activeControlOrder)
                touched.push_back (plan.nodes[index].module);
            for (const auto& edge : plan.controlEdges)
            {
                touched.push_back (edge.source);
                touched.push_back (edge.target);
            }
            // The targets read held values. Run sample by sample, they load the value anew after a
            // tick, whereas a block step's gather reads it once for the whole span.
            for (const auto index : plan.redeliveredEdges)
            {
                touched.push_back (plan.sampleEdges[index].source);
                touched.push_back (plan.sampleEdges[index].target);
            }

            for (std::int32_t step = 0; step < stepCount(); ++step)
                if (std::find (touched.begin(), touched.end(), &moduleAt (step)) != touched.end())
                {
                    blockable[static_cast<std::size_t> (step)] = false;
                    tickedSteps.push_back (step);
                }
        }

        // The sample segment that runs the ticks: the one holding every touched step, or the
        // first sample segment when the tick touches none. False when they lie in several.
        bool placeControlTick()
        {
            // With ticked steps 2, 3 and 7 in segments 1, 1 and 3, step 7 finds segment 1 already
            // chosen and the placing fails. The chosen segment is sample-wise, since
            // `markTickedSteps` barred these steps from running block-wise.
            std::int32_t chosen = outsideSteps;
            for (const auto step : tickedSteps)
            {
                const auto segment = segmentAt (step);
                if (chosen != outsideSteps && chosen != segment)
                    return false;
                chosen = segment;
            }

            if (chosen == outsideSteps)
            {
                const auto found = std::find_if (span.segments.begin(), span.segments.end(), [] (const auto& s) { return ! s.blockWise; });
                // A program of block segments alone has no per-sample loop that could run the
                // tick.
                if (found == span.segments.end())
                    return false;
                chosen = static_cast<std::int32_t> (found - span.segments.begin());
            }

            // Set on one segment only: each flagged segment runs the ticks itself, so a second
            // flag would run them twice.
            span.segments[static_cast<std::size_t> (chosen)].runsControlTick = true;
            span.ticksInside = true;
            return true;
        }

        void cutSegments()
        {
            segmentOf.assign (sample.steps.size(), 0);
            for (std::int32_t step = 0; step < stepCount(); ++step)
            {
                // A new segment starts where the mode changes. The modes sample, block, block,
                // sample give three segments: step 0, steps 1 to 2, and step 3. Until
                // `emitSegment` replaces it, `steps` counts positions in the per-sample program.
                const bool blockWise = blockable[static_cast<std::size_t> (step)];
                if (span.segments.empty() || span.segments.back().blockWise != blockWise)
                    span.segments.push_back ({ blockWise, false, { static_cast<std::uint32_t> (step), 0 }, {}, {}, 0, {} });

                ++span.segments.back().steps.count;
                segmentOf[static_cast<std::size_t> (step)] = static_cast<std::int32_t> (span.segments.size() - 1);
            }
        }

        bool blockWiseAt (std::int32_t step) const { return blockable[static_cast<std::size_t> (step)]; }
        std::int32_t segmentAt (std::int32_t step) const { return segmentOf[static_cast<std::size_t> (step)]; }

        // Buffers: every audio output of a block module, every output that a later segment reads,
        // and every block input that is not simply one buffer stored as it is.
        void assignBuffers()
        {
            std::vector<const float*> buffered;
            for (std::int32_t step = 0; step < stepCount(); ++step)
                if (blockWiseAt (step))
                    for (auto& value : moduleAt (step).audio.outputs)
                        buffered.push_back (&value);

            // A sample-wise output gets a buffer only when a delivery leaves its segment. One that
            // feeds several later inputs is listed once, so its readers share the buffer.
            for (const auto& delivery : deliveries)
                if (delivery.source != outsideSteps && delivery.target != outsideSteps
                    && ! blockWiseAt (delivery.source) && segmentAt (delivery.source) != segmentAt (delivery.target)
                    && std::find (buffered.begin(), buffered.end(), delivery.transfer.from) == buffered.end())
                    buffered.push_back (delivery.transfer.from);

            // Inputs without cables are entered too; their empty list makes them gathered inputs.
            for (std::int32_t step = 0; step < stepCount(); ++step)
                if (blockWiseAt (step))
                    for (auto& value : moduleAt (step).audio.inputs)
                    {
                        blockInputIndex[&value] = deliveriesInto.size();
                        deliveriesInto.emplace_back();
                    }

            // `at` finds the input: a module with a delivery into a modulation pin is no longer
            // block-wise, so these targets are audio inputs.
            for (std::uint32_t i = 0; i < deliveries.size(); ++i)
                if (deliveries[i].target != outsideSteps && blockWiseAt (deliveries[i].target))
                    deliveriesInto[blockInputIndex.at (deliveries[i].transfer.to)].push_back (i);

            // Counted with the same test that `emitBlockStep` applies, so there are exactly as
            // many gather buffers as it takes.
            std::size_t gathered = 0;
            for (const auto& into : deliveriesInto)
                if (! readsOneBufferAsItIs (into))
                    ++gathered;

            // One allocation, sized before any pointer into it is handed out; growing it later
            // would leave `bufferOf` and the input and output pointers dangling. Three buffered
            // outputs and two gathered inputs take 5 * `maximumSamples` values.
            span.buffers.assign ((buffered.size() + gathered) * SpanProgram::maximumSamples, 0.0f);
            auto* next = span.buffers.data();
            for (const auto* slot : buffered)
            {
                bufferOf[slot] = next;
                next += SpanProgram::maximumSamples;
            }
            for (std::size_t i = 0; i < gathered; ++i)
            {
                gatherBuffers.push_back (next);
                next += SpanProgram::maximumSamples;
            }
        }

        bool readsOneBufferAsItIs (const std::vector<std::uint32_t>& into) const
        {
            // With a single storing delivery from a step, the module reads the producer's buffer
            // directly and no copy is made. That buffer exists: the source is either a block
            // module's output or a sample-wise one whose value leaves its segment.
            return into.size() == 1 && deliveries[into.front()].source != outsideSteps && ! deliveries[into.front()].transfer.adds;
        }

        // Where a delivery reads its value in the span: the buffer of an output computed earlier in
        // the span, or the slot or held value itself.
        SpanProgram::Move moveFrom (const Delivery& delivery, std::int32_t segment) const
        {
            // Stride 0 rereads one slot for all samples of the span; stride 1 walks along a
            // buffer.
            SpanProgram::Move move { delivery.transfer.from, delivery.transfer.to, 0, 0, delivery.transfer.adds };
            if (delivery.source != outsideSteps && segmentAt (delivery.source) != segment)
            {
                move.from = bufferOf.at (delivery.transfer.from);
                move.fromStride = 1;
            }
            return move;
        }

        SpanProgram::Range rangeFrom (std::size_t first, std::size_t end) const
        {
            return { static_cast<std::uint32_t> (first), static_cast<std::uint32_t> (end - first) };
        }

        void emitSegment (SpanProgram::Segment& segment, std::int32_t index)
        {
            if (segment.blockWise)
            {
                // Here `steps` still means positions in the per-sample program; below it becomes a
                // range of `blockSteps`. Later questions about a step's segment therefore go to
                // `segmentAt`, not to this range.
                const auto firstStep = span.blockSteps.size();
                for (auto step = segment.steps.first; step < segment.steps.first + segment.steps.count; ++step)
                    emitBlockStep (static_cast<std::int32_t> (step));
                segment.steps = rangeFrom (firstStep, span.blockSteps.size());
                return;
            }

            const auto inSegment = [&] (const Loomwork::NodeProcessor* module)
            {
                const auto step = positionOf (module);
                return step != outsideSteps && segmentAt (step) == index;
            };

            const auto firstCycleStart = span.cycleStarts.size();
            for (auto* module : sample.cycleStarts)
                if (inSegment (module))
                    span.cycleStarts.push_back (module);
            segment.cycleStarts = rangeFrom (firstCycleStart, span.cycleStarts.size());

            // Deliveries from outside the segment, in the order the per-sample program makes them.
            const auto firstLoad = span.moves.size();
            for (const auto& delivery : deliveries)
                if (delivery.target != outsideSteps && segmentAt (delivery.target) == index
                    && (delivery.source == outsideSteps || segmentAt (delivery.source) != index))
                    span.moves.push_back (moveFrom (delivery, index));
            segment.loads = rangeFrom (firstLoad, span.moves.size());

            // Stores ahead of adds, each part in its order: every load precedes the segment's own
            // deliveries, so a load that stores is the first into its input, and the adds into
            // one input keep their order.
            const auto loadsBegin = span.moves.begin() + static_cast<std::ptrdiff_t> (firstLoad);
            const auto addsBegin = std::stable_partition (loadsBegin, span.moves.end(), [] (const auto& move) { return ! move.adds; });
            // The loads store, add, store become store, store, add with a `loadStoreCount` of 2,
            // so the sample loop need not test `adds` for each move.
            segment.loadStoreCount = static_cast<std::uint32_t> (addsBegin - loadsBegin);

            const auto firstStep = span.sampleSteps.size();
            for (auto step = segment.steps.first; step < segment.steps.first + segment.steps.count; ++step)
                emitSampleStep (static_cast<std::int32_t> (step), index);
            segment.steps = rangeFrom (firstStep, span.sampleSteps.size());

            // Feedback sources are barred from block-wise running, so the block segments, which
            // returned above, have none of these moves to emit.
            const auto firstFeedback = span.moves.size();
            for (const auto& transfer : sample.feedbackOut)
                if (segmentAt (ownerOf (outputOwners, transfer.from).step) == index)
                    span.moves.push_back ({ transfer.from, transfer.to, 0, 0, false });
            segment.feedbackOut = rangeFrom (firstFeedback, span.moves.size());
        }

        void emitSampleStep (std::int32_t step, std::int32_t segment)
        {
            const auto& packed = sample.steps[static_cast<std::size_t> (step)];
            SpanProgram::SampleStep emitted;
            emitted.module = packed.module;

            // The position in the bindings becomes the host channel: the entry of `hostInputs` or
            // the row of `hostOutputs` that the step uses.
            for (std::size_t i = 0; i < span.inputModules.size(); ++i)
                if (span.inputModules[i] == packed.module)
                    emitted.hostInput = span.inputModules[i], emitted.hostChannel = static_cast<std::uint32_t> (i);
            for (std::size_t i = 0; i < span.outputModules.size(); ++i)
                if (span.outputModules[i] == packed.module)
                    emitted.hostOutput = span.outputModules[i], emitted.hostChannel = static_cast<std::uint32_t> (i);

            // Cables within the segment move as in the per-sample program, stores first as there;
            // an output that a later segment reads is kept in its buffer, once.
            const auto firstMove = span.moves.size();
            std::vector<const float*> kept;
            std::vector<SpanProgram::Move> keeps, adds;
            for (const auto& delivery : deliveries)
            {
                if (delivery.source != step || delivery.target == outsideSteps)
                    continue;

                // Stores go straight into `moves` while keeps and adds wait in lists of their own,
                // which gives the layout stores, keeps, adds. Two stores, one keep and one add
                // give a `storeCount` of 2, a `keepCount` of 1 and a range of 4 moves.
                if (segmentAt (delivery.target) == segment)
                    (delivery.transfer.adds ? adds : span.moves).push_back ({ delivery.transfer.from, delivery.transfer.to, 0, 0, delivery.transfer.adds });
                else if (std::find (kept.begin(), kept.end(), delivery.transfer.from) == kept.end())
                {
                    kept.push_back (delivery.transfer.from);
                    keeps.push_back ({ delivery.transfer.from, bufferOf.at (delivery.transfer.from), 0, 1, false });
                }
            }
            emitted.storeCount = static_cast<std::uint32_t> (span.moves.size() - firstMove);
            emitted.keepCount = static_cast<std::uint32_t> (keeps.size());
            span.moves.insert (span.moves.end(), keeps.begin(), keeps.end());
            span.moves.insert (span.moves.end(), adds.begin(), adds.end());
            emitted.moves = rangeFrom (firstMove, span.moves.size());

            const auto firstMeter = span.meters.size();
            // The pointer leads to the slot itself, read once per sample; a block step's meter
            // points at a buffer instead.
            for (auto m = packed.firstMeter; m < packed.firstMeter + packed.meterCount; ++m)
                span.meters.push_back ({ sample.meters[m].index, sample.meters[m].value });
            emitted.meters = rangeFrom (firstMeter, span.meters.size());

            // A pair stays one where both its modules step in this segment; else each runs alone.
            const bool partnerHere = packed.pairRole == PairRole::runsPair ? ! blockWiseAt (step + 1)
                                     : packed.pairRole == PairRole::ranInPair && ! blockWiseAt (step - 1);
            // `runsPair` looks at the step after it, `ranInPair` at the step before. Two
            // neighbours that are both sample-wise share a segment, since a segment ends only
            // where the mode changes. If the neighbour is block-wise, the pair fields keep their
            // defaults.
            if (partnerHere)
            {
                emitted.pairRole = packed.pairRole;
                emitted.pair = packed.pair;
                emitted.partner = packed.partner;
            }

            span.sampleSteps.push_back (emitted);
        }

        // `moves` no longer changes after the segments are emitted.
        void resolveSampleMoves() noexcept
        {
            // Pointers taken any earlier would dangle once `moves` grew and moved its storage. A
            // step with its first move at 10, two stores, one keep and four moves in all has its
            // keeps at 12, its adds at 13 and its end at 14.
            for (auto& step : span.sampleSteps)
            {
                step.stores = span.moves.data() + step.moves.first;
                step.keeps = step.stores + step.storeCount;
                step.adds = step.keeps + step.keepCount;
                step.movesEnd = step.stores + step.moves.count;
            }
        }

        void emitBlockStep (std::int32_t step)
        {
            const auto& packed = sample.steps[static_cast<std::size_t> (step)];
            auto& module = *packed.module;
            SpanProgram::BlockStep emitted;
            emitted.module = &module;
            // Not null: `spanCapable` made the same cast before the module was let into a block
            // segment.
            emitted.span = dynamic_cast<Loomwork::PlanStepTraits*> (&module);

            const auto firstGather = span.moves.size();
            const auto firstInput = span.inputPointers.size();
            // Each pin adds exactly one pointer, in pin order, whether its input is read in place
            // or gathered; the module finds its inputs by that order.
            for (auto& value : module.audio.inputs)
            {
                const auto& into = deliveriesInto[blockInputIndex.at (&value)];
                if (readsOneBufferAsItIs (into))
                {
                    span.inputPointers.push_back (bufferOf.at (deliveries[into.front()].transfer.from));
                    continue;
                }

                auto* buffer = gatherBuffers.back();
                gatherBuffers.pop_back();
                span.inputPointers.push_back (buffer);

                // An input without cables keeps the value its slot holds.
                if (into.empty())
                    span.moves.push_back ({ &value, buffer, 0, 1, false });

                for (const auto index : into)
                {
                    // No step lies in segment `outsideSteps`, so a stepped source is read from its
                    // buffer even when it runs in this same block segment. Its slot would not do:
                    // after the source's step it holds only the span's last sample.
                    auto move = moveFrom (deliveries[index], outsideSteps);
                    move.to = buffer;
                    move.toStride = 1;
                    span.moves.push_back (move);
                }
            }
            emitted.gathers = rangeFrom (firstGather, span.moves.size());
            emitted.inputs = rangeFrom (firstInput, span.inputPointers.size());

            const auto firstOutput = span.outputPointers.size();
            for (auto& value : module.audio.outputs)
                span.outputPointers.push_back (bufferOf.at (&value));
            emitted.outputs = rangeFrom (firstOutput, span.outputPointers.size());

            // The buffer holds a value for each sample, so the meter misses none of them although
            // the module runs only once per span.
            const auto firstMeter = span.meters.size();
            for (auto m = packed.firstMeter; m < packed.firstMeter + packed.meterCount; ++m)
                span.meters.push_back ({ sample.meters[m].index, bufferOf.at (sample.meters[m].value) });
            emitted.meters = rangeFrom (firstMeter, span.meters.size());

            span.blockSteps.push_back (emitted);
        }
    };
} // namespace

namespace
{
    // Empties what an earlier or failed `pack` left, as the planner appends to these lists.
    // `hostInputs` and `hostOutputs` are left out because `collectHostModules` assigns them whole.
    void clearSpanProgram (SpanProgram& span)
    {
        span.usable = false;
        span.ticksInside = false;
        span.segments.clear();
        span.sampleSteps.clear();
        span.blockSteps.clear();
        span.moves.clear();
        span.meters.clear();
        span.cycleStarts.clear();
        span.inputPointers.clear();
        span.outputPointers.clear();
        span.buffers.clear();
        span.inputModules.clear();
        span.outputModules.clear();
        span.unsteppedInputs.clear();
        span.unsteppedOutputs.clear();
    }
} // namespace

// Needs the plan's per-sample program, host bindings and control lists filled in beforehand, as
// the planner reads them all. The result lies in `plan.spanProgram`, and its `usable` tells
// whether there is one.
void packSpanProgram (CompiledPlan& plan)
{
    // A control tick with work would cut every span at most `divider` samples long: where it fits
    // one sample segment it runs there instead, else the spans stop at the ticks.
    const bool tickWorks = ! plan.activeControlOrder.empty() || ! plan.controlEdgeOrder.empty();
    if (tickWorks && ! plan.advancesTickClock)
    {
        clearSpanProgram (plan.spanProgram);
        SpanPlanner (plan).pack (true);
        if (plan.spanProgram.usable)
            return;
    }

    // Cleared again because the attempt above may have left modules, segments or moves behind, to
    // which the new planner would append.
    clearSpanProgram (plan.spanProgram);
    SpanPlanner (plan).pack (false);
}

//==============================================================================
namespace
{
    // A move into a buffer over the whole span.
    void gather (const SpanProgram::Move& move, std::uint32_t samples) noexcept
    {
        auto* to = move.to;
        // One value serves the whole span, so it is read once. Storing 0.5 leaves 0.5 in each
        // sample; adding 0.5 to a buffer of 0.25 leaves 0.75.
        if (move.fromStride == 0)
        {
            const auto value = *move.from;
            for (std::uint32_t s = 0; s < samples; ++s)
                to[s] = move.adds ? to[s] + value : value;
            return;
        }

        const auto* from = move.from;
        if (move.adds)
            for (std::uint32_t s = 0; s < samples; ++s)
                to[s] += from[s];
        else
            std::copy (from, from + samples, to);
    }

    void runBlockSegment (SpanProgram& program, const SpanProgram::Segment& segment, std::vector<PlanMeter>& edgeMeters,
                          std::uint32_t samples, bool meterEdges) noexcept
    {
        // Needs at least one sample, as 0 - 1 would wrap around to the largest unsigned value;
        // `runSpanSegments` returns before that.
        const auto last = samples - 1;
        for (auto b = segment.steps.first; b < segment.steps.first + segment.steps.count; ++b)
        {
            // A module finishes the whole span before the next one starts, so later steps of the
            // segment find its output buffers complete.
            const auto& step = program.blockSteps[b];
            for (auto m = step.gathers.first; m < step.gathers.first + step.gathers.count; ++m)
                gather (program.moves[m], samples);

            const auto* const* inputs = program.inputPointers.data() + step.inputs.first;
            auto* const* outputs = program.outputPointers.data() + step.outputs.first;
            step.span->processAudioSpan ({ inputs, step.inputs.count, outputs, step.outputs.count, samples });

            // The slots hold what the last sample left, as after per-sample steps.
            auto& slots = step.module->audio;
            // An input without cables gets its own value back, as its buffer was filled from this
            // slot, and so keeps it for the next span.
            for (std::uint32_t i = 0; i < step.inputs.count; ++i)
                slots.inputs[i] = inputs[i][last];
            for (std::uint32_t o = 0; o < step.outputs.count; ++o)
                slots.outputs[o] = outputs[o][last];

            if (meterEdges)
                for (auto m = step.meters.first; m < step.meters.first + step.meters.count; ++m)
                    for (std::uint32_t s = 0; s < samples; ++s)
                        edgeMeters[program.meters[m].index].update (program.meters[m].values[s]);
        }
    }

    // `metered` is fixed at compile time, so the loop without meters carries no test for them in
    // its steps.
    template <bool metered>
    void runSampleSegment (SpanProgram& program, const SpanProgram::Segment& segment, std::vector<PlanMeter>& edgeMeters,
                           std::uint32_t samples, std::uint32_t hostOffset, const SpanTicks& ticks) noexcept
    {
        // Before anything of its sample, as the per-sample step runs it.
        auto nextTick = segment.runsControlTick && ticks.plan != nullptr ? ticks.first : samples;

        const auto* const loads = program.moves.data() + segment.loads.first;
        const auto* const loadAdds = loads + segment.loadStoreCount;
        const auto* const loadsEnd = loads + segment.loads.count;
        const auto* const feedbackOut = program.moves.data() + segment.feedbackOut.first;
        const auto* const feedbackOutEnd = feedbackOut + segment.feedbackOut.count;
        auto* const* cycleStarts = program.cycleStarts.data() + segment.cycleStarts.first;
        auto* const* cycleStartsEnd = cycleStarts + segment.cycleStarts.count;
        const auto* const firstStep = program.sampleSteps.data() + segment.steps.first;
        const auto* const lastStep = firstStep + segment.steps.count;
        const auto* const* hostInputs = program.hostInputs.data();
        // `hostOffset` is added once here, so the writes below count samples from the start of the
        // span.
        auto* const hostOutputs = program.hostOutputs.data() + hostOffset;

        for (std::uint32_t s = 0; s < samples; ++s)
        {
            // In a segment that runs no ticks, `nextTick` equals `samples`, which s never reaches.
            // With a first tick at 3, a divider of 16 and 40 samples, the ticks fall at 3, 19 and
            // 35.
            if (s == nextTick)
            {
                runCompiledPlanControlTick (*ticks.plan);
                nextTick += ticks.divider;
            }

            for (auto* const* module = cycleStarts; module != cycleStartsEnd; ++module)
                (*module)->beginAudioInputCycle();

            // Into value slots, from a slot or held value (stride 0) or a buffer of the span (1).
            const auto* load = loads;
            for (; load != loadAdds; ++load)
                copySlot (load->from + s * load->fromStride, load->to);
            // After the stores, which set the slot afresh for this sample; a sum made before them
            // would be overwritten.
            for (; load != loadsEnd; ++load)
                *load->to += load->from[s * load->fromStride];

            for (const auto* step = firstStep; step != lastStep; ++step)
            {
                if (step->hostInput != nullptr)
                {
                    // The span may start partway into the host's samples: with a `hostOffset` of
                    // 8, sample 2 is read at index 10.
                    const auto* input = hostInputs[step->hostChannel];
                    step->hostInput->hostSample = input != nullptr ? input[hostOffset + s] : 0.0f;
                }

                // A `ranInPair` step matches neither branch, as the step before it has already
                // processed both modules. Its meters and moves still run below.
                if (step->pairRole == PairRole::none) [[likely]]
                    step->module->processSample();
                else if (step->pairRole == PairRole::runsPair)
                    step->pair->processSamplePair (*step->partner);

                // Channel 1 at a `hostOffset` of 8 writes sample 2 to `maximumSamples` + 10.
                // `hostOffset` + `samples` must not exceed `maximumSamples`, or one channel would
                // run into the next one's row.
                if (step->hostOutput != nullptr)
                    hostOutputs[step->hostChannel * SpanProgram::maximumSamples + s] = step->hostOutput->hostSample;

                if constexpr (metered)
                    for (auto m = step->meters.first; m < step->meters.first + step->meters.count; ++m)
                        edgeMeters[program.meters[m].index].update (*program.meters[m].values);

                // Made right after the module runs, so that the steps behind it read this sample's
                // value.
                const auto* move = step->stores;
                for (; move != step->keeps; ++move)
                    copySlot (move->from, move->to);
                // The index is s without `hostOffset`: buffers are filled from their start in each
                // span.
                for (; move != step->adds; ++move)
                    copySlot (move->from, move->to + s);
                for (; move != step->movesEnd; ++move)
                    *move->to += *move->from;
            }

            // After the last step, so that no step of the segment can pick up the value before the
            // next sample.
            for (const auto* move = feedbackOut; move != feedbackOutEnd; ++move)
                copySlot (move->from, move->to);
        }
    }
} // namespace

void runSpanSegments (SpanProgram& program, std::vector<PlanMeter>& edgeMeters, std::uint32_t samples,
                      std::uint32_t hostOffset, bool meterEdges, const SpanTicks& ticks) noexcept
{
    if (samples == 0)
        return;

    // The order makes the buffers valid: a segment reads what an earlier one wrote for this same
    // span.
    for (const auto& segment : program.segments)
    {
        if (segment.blockWise)
            runBlockSegment (program, segment, edgeMeters, samples, meterEdges);
        else
            (meterEdges ? runSampleSegment<true> : runSampleSegment<false>) (program, segment, edgeMeters, samples, hostOffset, ticks);
    }

    for (const auto i : program.unsteppedInputs)
    {
        // No step reads these samples one by one, so only the span's last is set: index 23 for a
        // `hostOffset` of 8 and 16 samples.
        const auto* input = program.hostInputs[i];
        program.inputModules[i]->hostSample = input != nullptr ? input[hostOffset + samples - 1] : 0.0f;
    }

    for (const auto i : program.unsteppedOutputs)
    {
        // No step changes this module's sample, so the one value it holds fills the whole span of
        // its row.
        auto* output = program.hostOutputs.data() + i * SpanProgram::maximumSamples + hostOffset;
        std::fill (output, output + samples, program.outputModules[i]->hostSample);
    }
}

} // namespace Quorvane::Nimbrel::Compiler
