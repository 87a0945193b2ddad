#include "win32/src/escape_filter.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Each case is the console input as it arrives, in reads; the filter is
// told of a pause after each read, as happens when nothing more follows.
struct EscapeCase {
    const char* name;
    std::vector<std::string> reads;
    int loneEscapes;
};

int countLoneEscapes(const std::vector<std::string>& reads, bool pauseBetweenReads) {
    win32::EscapeFilter filter;
    int count = 0;
    for (const std::string& bytes : reads) {
        for (char byte : bytes) count += filter.feed(static_cast<unsigned char>(byte));
        if (pauseBetweenReads) count += filter.pause();
    }
    return count + filter.pause();
}

TEST(EscapeFilter, TellsLoneEscapeFromSequences) {
    const EscapeCase cases[] = {
        {"lone escape", {"\x1b"}, 1},
        {"text then escape", {"ab\x1b"}, 1},
        {"arrow up", {"\x1b[A"}, 0},
        {"ctrl arrow", {"\x1b[1;5C"}, 0},
        {"function key", {"\x1bOP"}, 0},
        {"alt x", {"\x1bx"}, 0},
        {"two escapes", {"\x1b\x1b"}, 2},
        {"escape then arrow", {"\x1b\x1b[B"}, 1},
        {"arrow then escape", {"\x1b[D\x1b"}, 1},
        {"arrow split after bracket", {"\x1b[", "A"}, 0},
        {"escape inside a sequence", {"\x1b[1\x1b"}, 1},
        {"plain text", {"q\r\n"}, 0},
    };
    for (const EscapeCase& c : cases) {
        EXPECT_EQ(countLoneEscapes(c.reads, true), c.loneEscapes) << c.name;
    }
}

// While an Escape is the last byte, whether it stands alone is open; the
// rest of a sequence arriving in the next read settles it.
TEST(EscapeFilter, EscapeAtTheEndOfAReadWaitsForMore) {
    win32::EscapeFilter filter;
    EXPECT_FALSE(filter.feed(0x1b));
    EXPECT_TRUE(filter.awaitingMore());
    EXPECT_FALSE(filter.feed('['));
    EXPECT_FALSE(filter.awaitingMore());
    EXPECT_FALSE(filter.feed('A'));
    EXPECT_FALSE(filter.pause());
    EXPECT_EQ(countLoneEscapes({"\x1b", "[A"}, false), 0);
}

}  // namespace
