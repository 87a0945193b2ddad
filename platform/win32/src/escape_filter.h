// Tells a lone Escape byte from the escape sequences that a terminal sends
// for arrow keys, function keys and Alt combinations (ESC [ ... final byte,
// ESC O x, ESC x). A sequence may arrive split over several reads.
#ifndef VELMORA_PLATFORM_WIN32_ESCAPE_FILTER_H
#define VELMORA_PLATFORM_WIN32_ESCAPE_FILTER_H

namespace win32 {

class EscapeFilter {
public:
    // Takes the next byte typed; true when it shows that the Escape before
    // it stood alone (a second Escape follows the first).
    bool feed(unsigned char byte);

    // True while an Escape is the last byte seen: whether it stands alone
    // depends on what follows.
    bool awaitingMore() const { return state_ == State::escape; }

    // The input has paused: an Escape that was the last byte stands alone.
    // Returns true in that case.
    bool pause();

private:
    enum class State { text, escape, controlSequence, singleShift };
    State state_ = State::text;
};

}  // namespace win32

#endif  // VELMORA_PLATFORM_WIN32_ESCAPE_FILTER_H
