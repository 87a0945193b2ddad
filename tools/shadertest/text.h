// Small text helpers shared by the parsers of the runner.
#ifndef VELMORA_TOOLS_SHADERTEST_TEXT_H
#define VELMORA_TOOLS_SHADERTEST_TEXT_H

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace shadertest {

std::string_view trim(std::string_view text);

// True when `text` starts with `prefix`; on success removes it from `text`.
bool consumePrefix(std::string_view* text, std::string_view prefix);

// Splits at runs of blanks and tabs; no empty words.
std::vector<std::string_view> splitWords(std::string_view text);

// Splits at a separator character, trimming each piece.
std::vector<std::string_view> splitAt(std::string_view text, char separator);

// Whole-word number readers: each fails unless all of `text` is the number.
// Integers accept a 0x prefix and a sign; unsigned values wrap to 32 bits
// as the format's hexadecimal bit patterns need (-1 reads as 0xffffffff).
bool parseFloat(std::string_view text, float* value);
bool parseDouble(std::string_view text, double* value);
bool parseInt64(std::string_view text, int64_t* value);
bool parseUint32(std::string_view text, uint32_t* value);
bool parseInt32(std::string_view text, int32_t* value);

uint32_t floatBits(float value);
float bitsFloat(uint32_t bits);

}  // namespace shadertest

#endif  // VELMORA_TOOLS_SHADERTEST_TEXT_H
