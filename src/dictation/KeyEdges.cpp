#include "dictation/KeyEdges.h"

namespace KeyEdges {

Outcome arrive(const State &state, bool down, qint64 moment)
{
    Outcome out{Step::None, state};
    if (down) {
        if (state.down)
            return out;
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
