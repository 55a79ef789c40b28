#include "dictation/KeyEdges.h"

namespace KeyEdges {

Outcome arrive(const State &given, bool down, qint64 moment, bool ordered)
{
    State state = given;
    // In order, a release without its press (after a restart) is one whose
    // press was forgotten, not one to wait on.
    if (ordered)
        state.earlyRelease.reset();
    Outcome out{Step::None, state};
    if (down) {
        if (state.down) {
            // A compositor skips a key's release binding when another key went
            // down during the hold; the dictation key does not repeat, so a
            // later press means its release never came.
            if (!ordered && moment > state.downAt) {
                out.step = Step::Repress;
                out.next.downAt = moment;
            }
            return out;
        }
        out.next.earlyRelease.reset();
        // The release seen first happened after this press: it ends it.
        if (state.earlyRelease && *state.earlyRelease >= moment) {
            out.step = Step::Tap;
            out.next.down = false;
            out.next.downAt = moment;
            return out;
        }
        out.step = Step::Press;
        out.next.down = true;
        out.next.downAt = moment;
        return out;
    }
    if (!state.down) {
        // Kept for the press that may still be on its way.
        if (!ordered)
            out.next.earlyRelease = moment;
        return out;
    }
    // Older than the press held: it ended an earlier one, whose press was lost.
    if (moment < state.downAt)
        return out;
    out.step = Step::Release;
    out.next.down = false;
    return out;
}

} // namespace KeyEdges
