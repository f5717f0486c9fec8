#pragma once

#include <cstddef>
#include <string>
#include <string_view>

// UTF-8 as RFC 3629 allows it: no overlong form, no surrogate (U+D800 to U+DFFF), nothing past U+10FFFF,
// no sequence cut short. NUL is a character like any other here; a caller that cannot hold one says so
// itself. Callers choose what becomes of bad bytes: refuse the text (IsValid, SequenceLength) or
// replace them (Repaired). No state: thread-safe.
class Utf8Text {
public:
    // U+FFFD, which stands for each byte that starts no valid sequence.
    static const char kReplacement[];

    // The length in bytes of the valid sequence at text[i] (1 to 4), 0 when there is none there or i is
    // past the end.
    static size_t SequenceLength(std::string_view text, size_t i);
    static bool IsValid(std::string_view text);
    // A copy in which each byte that starts no valid sequence is U+FFFD; valid text comes back unchanged.
    static std::string Repaired(std::string_view text);
};
