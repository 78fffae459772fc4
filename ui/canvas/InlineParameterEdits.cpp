/*
 * Folds a run of changes to one parameter into a single record and hands it on as one commit with
 * a value before and a value after. `record` opens or extends the record, and a change of another
 * parameter pushes the old one out through `commit`; `flush` does the same on demand by way of
 * `take`. For a host-automation source, a begin and an end are posted beside the record, and both
 * closures share one pair of flags.
 */
#include "ui/canvas/InlineParameterEdits.h"

#include "processors/control/HostAutomationSourceProcessor.h"
#include "ui/components/NumberTexts.h"

#include <utility>

namespace Quorvane::Nimbrel::UI
{

namespace
{
    using InlineEditHostSource = Processors::HostAutomationSourceProcessor;
} // namespace

InlineParameterEdits::InlineParameterEdits (CommitFunction commit, MessageThreadPoster whileCanvasAlive,
                                            MessageThreadPoster always, ChangeNotifier changeNotifier)
    : commitFunction (std::move (commit)),
      postWhileCanvasAlive (std::move (whileCanvasAlive)),
      postAlways (std::move (always)),
      noteChange (std::move (changeNotifier))
{
}

void InlineParameterEdits::record (const std::shared_ptr<Loomwork::NodeProcessor>& module, const std::string& parameterId,
                                   const Loomwork::Parameter& parameter, bool mayStart, juce::uint32 nowMs)
{
    if (module == nullptr || parameterId.empty())
        return;

    std::optional<PendingParameterEdit> previous;
    bool extended = false;
    {
        const juce::ScopedLock lock (editLock);

        // The same parameter again: the gesture goes on, and its value before stays the first one.
        extended = pending.has_value() && pending->nodeId == module->id && pending->parameterId == parameterId;

        if (extended)
            pending->lastChangeMs = nowMs;
        else if (! mayStart)
            return;
        else
            previous = std::exchange (pending, std::nullopt);
    }

    if (extended)
    {
        if (noteChange)
            noteChange (nowMs);
        return;
    }

    // Committed with the lock released and before the new record exists, so edits go out in the
    // order their gestures started. Dragging A from 0.2 to 0.6 and then touching B commits A
    // first, and only then reads B's value.
    if (previous.has_value())
        commit (std::move (*previous));

    PendingParameterEdit edit;
    edit.processor = module;
    edit.nodeId = module->id;
    edit.parameterId = parameterId;
    edit.before = parameterValueToVar (&parameter);
    edit.lastChangeMs = nowMs;

    if (dynamic_cast<InlineEditHostSource*> (module.get()) != nullptr && postWhileCanvasAlive)
    {
        // The host hears of the gesture on the message thread, never from a frame.
        edit.hostGesture = std::make_shared<InlineHostGesture>();
        // The closure holds the module weakly and the flags by shared pointer, so it neither keeps
        // a module alive nor needs the record to be pending still.
        postWhileCanvasAlive ([weakModule = edit.processor, gesture = edit.hostGesture]
        {
            if (gesture->ended)
                return;

            if (auto locked = weakModule.lock())
                if (auto* source = dynamic_cast<InlineEditHostSource*> (locked.get()))
                {
                    source->beginHostGesture();
                    // Set only once the source was found and told, since the end closure sends
                    // nothing without it.
                    gesture->begun = true;
                }
        });
    }

    {
        const juce::ScopedLock lock (editLock);
        // A record stored meanwhile by another caller is replaced without a commit.
        pending = std::move (edit);
    }

    if (noteChange)
        noteChange (nowMs);
}

std::optional<PendingParameterEdit> InlineParameterEdits::take()
{
    const juce::ScopedLock lock (editLock);
    auto taken = std::move (pending);
    // Moving from an optional leaves it engaged, so without the reset `hasPending` would go on
    // answering true for an emptied record.
    pending.reset();
    return taken;
}

void InlineParameterEdits::commit (PendingParameterEdit edit)
{
    auto module = edit.processor.lock();

    if (edit.hostGesture != nullptr && postAlways)
    {
        // Posted even from the message thread, so that it arrives after the gesture's begin.
        postAlways ([weakModule = edit.processor, gesture = edit.hostGesture]
        {
            gesture->ended = true;

            if (! gesture->begun)
                return;

            if (auto locked = weakModule.lock())
                if (auto* source = dynamic_cast<InlineEditHostSource*> (locked.get()))
                    source->endHostGestureWithValue();
        });
    }

    // Checked only after the end was posted, so the gesture is marked as ended even when the
    // module is gone.
    if (module == nullptr)
        return;

    const auto* parameter = module->findParameter (edit.parameterId);

    if (parameter == nullptr || ! commitFunction)
        return;

    // The value after is read here and not tracked by `record`: steps 0.2, 0.3, 0.5 arrive as
    // before 0.2 and after 0.5.
    commitFunction (*module, edit.parameterId, edit.before, parameterValueToVar (parameter));
}

void InlineParameterEdits::flush()
{
    // Taking empties the record under the lock, so a second flush finds nothing and cannot commit
    // the same edit twice.
    if (auto taken = take())
        commit (std::move (*taken));
}

bool InlineParameterEdits::hasPending() const
{
    const juce::ScopedLock lock (editLock);
    return pending.has_value();
}

} // namespace Quorvane::Nimbrel::UI
