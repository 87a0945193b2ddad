#include "win32/src/escape_filter.h"

namespace win32 {

namespace {

const unsigned char escapeByte = 0x1B;

}  // namespace

bool EscapeFilter::feed(unsigned char byte) {
    switch (state_) {
        case State::text:
            if (byte == escapeByte) state_ = State::escape;
            return false;
        case State::escape:
            if (byte == escapeByte) return true;  // stays in State::escape for the second one
            if (byte == '[') {
                state_ = State::controlSequence;
            } else if (byte == 'O') {
                state_ = State::singleShift;
            } else {
                state_ = State::text;  // Alt with a key
            }
            return false;
        case State::controlSequence:
            // Parameter and intermediate bytes run until a final byte; an
            // Escape inside breaks the sequence off and starts a new one.
            if (byte == escapeByte) {
                state_ = State::escape;
            } else if (byte >= 0x40 && byte <= 0x7E) {
                state_ = State::text;
            }
            return false;
        case State::singleShift:
            state_ = byte == escapeByte ? State::escape : State::text;
            return false;
    }
    return false;
}

bool EscapeFilter::pause() {
    if (state_ != State::escape) return false;
    state_ = State::text;
    return true;
}

}  // namespace win32
