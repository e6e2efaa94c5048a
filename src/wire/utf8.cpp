#include "wire/utf8.h"

#include <cstdint>
#include <cstring>

namespace wire {

namespace {

// The length of the well-formed UTF-8 sequence that starts at text[at], or 0.
std::size_t utf8_sequence_length(std::string_view text, std::size_t at)
{
    auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    unsigned char lead = byte(at);
    if (lead < 0x80)
        return 1;
    std::size_t length = 0;
    unsigned char low = 0x80;
    unsigned char high = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        if (lead == 0xE0)
            low = 0xA0; // no overlong form
        else if (lead == 0xED)
            high = 0x9F; // no surrogate
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        if (lead == 0xF0)
            low = 0x90;
        else if (lead == 0xF4)
            high = 0x8F; // nothing above U+10FFFF
    } else {
        return 0;
    }
    if (at + length > text.size())
        return 0;
    if (byte(at + 1) < low || byte(at + 1) > high)
        return 0;
    for (std::size_t i = 2; i < length; ++i) {
        if (byte(at + i) < 0x80 || byte(at + i) > 0xBF)
            return 0;
    }
    return length;
}

// The length of the run of ASCII bytes that starts the text, found eight bytes at a time:
// answers of MBs (a shot's base64 text) are ASCII throughout.
std::size_t ascii_prefix_length(std::string_view text)
{
    std::size_t at = 0;
    for (; at + 8 <= text.size(); at += 8) {
        std::uint64_t word;
        std::memcpy(&word, text.data() + at, 8);
        if (word & 0x8080808080808080u)
            break;
    }
    while (at < text.size() && static_cast<unsigned char>(text[at]) < 0x80)
        ++at;
    return at;
}

// The length of the longest well-formed start of the text.
std::size_t valid_prefix_length(std::string_view text)
{
    std::size_t at = ascii_prefix_length(text);
    while (at < text.size()) {
        std::size_t length = utf8_sequence_length(text, at);
        if (length == 0)
            break;
        at += length;
    }
    return at;
}

}

bool is_valid_utf8(std::string_view text)
{
    return valid_prefix_length(text) == text.size();
}

void make_valid_utf8(std::string& text)
{
    std::size_t at = valid_prefix_length(text);
    if (at == text.size())
        return;

    static constexpr std::string_view REPLACEMENT = "\xEF\xBF\xBD";
    std::string fixed(text, 0, at);
    fixed.reserve(text.size() + 2);
    while (at < text.size()) {
        std::size_t length = utf8_sequence_length(text, at);
        if (length == 0) {
            fixed += REPLACEMENT;
            ++at;
        } else {
            fixed.append(text, at, length);
            at += length;
        }
    }
    text = std::move(fixed);
}

}
