#pragma once

#include <QtGlobal>

#include <optional>

// The dictation key's press and release put back in the order they happened.
// Through the compositor's bindings each edge is a process of its own
// (`--action dictee-debut`, `--action dictee-fin`), and a quick tap's two calls
// may reach us in either order; each carries the moment of its key event.
namespace KeyEdges {

struct State
{
    bool down = false;
    qint64 downAt = 0;                 // moment of the press being held
    std::optional<qint64> earlyRelease; // a release that came while the key was up
};

enum class Step {
    None,    // a repeat, or a release of an earlier press
    Press,   // the key went down
    Release, // the key went up
    Tap,     // the press arrived after its own release: both, in order
    Repress, // pressed again while held: the release between was lost, a new hold begins
};

struct Outcome
{
    Step step = Step::None;
    State next;
};

// What an edge (`down`, at `moment`, monotonic ms) arriving in `state` does.
// `ordered`: from a source that reports every edge in order (a keyboard read
// directly), where a second press is only the same hold reported again.
Outcome arrive(const State &state, bool down, qint64 moment, bool ordered = false);

} // namespace KeyEdges
