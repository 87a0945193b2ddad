/*
 * Cuts text into trimmed views and words and converts words to numbers. The splitting functions
 * return views into the caller's characters, which must outlive the results, while the number
 * readers copy their text because the C conversion functions need a terminator. The integer
 * readers form a chain: parseInt32 calls parseUint32, which narrows what parseInt64 has read. A
 * reader writes its result only on success.
 */
#include "text.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <limits>

namespace shadertest {

namespace {

bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

}  // namespace

std::string_view trim(std::string_view text) {
    while (!text.empty() && isBlank(text.front())) text.remove_prefix(1);
    while (!text.empty() && isBlank(text.back())) text.remove_suffix(1);
    return text;
}

bool consumePrefix(std::string_view* text, std::string_view prefix) {
    if (text->substr(0, prefix.size()) != prefix) return false;
    text->remove_prefix(prefix.size());
    return true;
}

std::vector<std::string_view> splitWords(std::string_view text) {
    std::vector<std::string_view> words;
    size_t i = 0;
    while (i < text.size()) {
        while (i < text.size() && isBlank(text[i])) ++i;
        size_t start = i;
        while (i < text.size() && !isBlank(text[i])) ++i;
        // Trailing blanks end the scan with an empty word, which this test drops.
        if (i > start) words.push_back(text.substr(start, i - start));
    }
    return words;
}

std::vector<std::string_view> splitAt(std::string_view text, char separator) {
    std::vector<std::string_view> pieces;
    size_t start = 0;
    for (;;) {
        size_t end = text.find(separator, start);
        if (end == std::string_view::npos) {
            // The piece after the last separator is added even when empty, so "a," gives "a" and
            // "", and an empty text gives one empty piece.
            pieces.push_back(trim(text.substr(start)));
            return pieces;
        }
        pieces.push_back(trim(text.substr(start, end - start)));
        start = end + 1;
    }
}

bool parseDouble(std::string_view text, double* value) {
    // strtod needs a terminated string; words are short, so copy.
    std::string copy(text);
    // strtod would skip leading blanks, so they are refused here.
    if (copy.empty() || isBlank(copy.front())) return false;
    char* end = nullptr;
    errno = 0;
    double parsed = std::strtod(copy.c_str(), &end);
    if (end != copy.c_str() + copy.size()) return false;
    *value = parsed;
    return true;
}

bool parseFloat(std::string_view text, float* value) {
    std::string copy(text);
    if (copy.empty() || isBlank(copy.front())) return false;
    char* end = nullptr;
    float parsed = std::strtof(copy.c_str(), &end);
    if (end != copy.c_str() + copy.size()) return false;
    *value = parsed;
    return true;
}

bool parseInt64(std::string_view text, int64_t* value) {
    std::string copy(text);
    if (copy.empty() || isBlank(copy.front())) return false;
    bool negative = copy[0] == '-';
    const char* digits = copy.c_str() + ((negative || copy[0] == '+') ? 1 : 0);
    // strtoull accepts a sign itself, so without this test "--5" would pass.
    if (*digits == '\0' || *digits == '-' || *digits == '+') return false;
    char* end = nullptr;
    errno = 0;
    // Base 0 takes the base from the prefix: 0x10 is 16, 010 is 8 and 10 is ten.
    unsigned long long magnitude = std::strtoull(digits, &end, 0);
    if (end != copy.c_str() + copy.size() || errno == ERANGE) return false;
    *value = negative ? static_cast<int64_t>(0 - magnitude) : static_cast<int64_t>(magnitude);
    return true;
}

bool parseUint32(std::string_view text, uint32_t* value) {
    int64_t wide = 0;
    if (!parseInt64(text, &wide)) return false;
    // Accepts -2147483648 to 4294967295, the signed and unsigned ranges combined.
    if (wide > static_cast<int64_t>(std::numeric_limits<uint32_t>::max()) ||
        wide < std::numeric_limits<int32_t>::min())
        return false;
    *value = static_cast<uint32_t>(wide);
    return true;
}

// A pattern above 0x7fffffff comes out negative, so 0xffffffff gives -1.
bool parseInt32(std::string_view text, int32_t* value) {
    uint32_t bits = 0;
    if (!parseUint32(text, &bits)) return false;
    *value = static_cast<int32_t>(bits);
    return true;
}

uint32_t floatBits(float value) {
    uint32_t bits;
    // Copying the bytes avoids the aliasing violation of a pointer cast.
    std::memcpy(&bits, &value, sizeof bits);
    return bits;
}

float bitsFloat(uint32_t bits) {
    float value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

}  // namespace shadertest
