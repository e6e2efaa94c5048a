#include "platform/json_text.h"

#include <cstdint>
#include <cstring>

namespace platform {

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

// Counts the nesting of the text's arrays and objects outside its strings; stops as soon as
// the limit is passed. Malformed text is left for the parser to report.
bool text_nested_deeper_than(std::string_view text, int limit)
{
    int depth = 0;
    bool in_string = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (in_string) {
            if (c == '\\')
                ++i;
            else if (c == '"')
                in_string = false;
        } else if (c == '"') {
            in_string = true;
        } else if (c == '[' || c == '{') {
            if (++depth > limit)
                return true;
        } else if ((c == ']' || c == '}') && depth > 0) {
            --depth;
        }
    }
    return false;
}

}

Result<nlohmann::json> parse_json(std::string_view text)
{
    if (text_nested_deeper_than(text, MAX_JSON_DEPTH))
        return Error("JSON nested deeper than " + std::to_string(MAX_JSON_DEPTH) + " levels");
    try {
        return nlohmann::json::parse(text);
    } catch (const nlohmann::json::exception& error) {
        // "[json.exception.parse_error.101] parse error at ...": the bracketed id says nothing to a user.
        std::string_view message = error.what();
        if (auto end = message.find("] "); message.starts_with("[json.exception.") && end != std::string_view::npos)
            message.remove_prefix(end + 2);
        std::string text(message);
        make_valid_utf8(text);
        return Error(std::move(text));
    }
}

bool nested_deeper_than(const nlohmann::json& value, int depth)
{
    if (!value.is_structured())
        return false;
    if (depth <= 0)
        return true;
    for (const auto& member : value) {
        if (nested_deeper_than(member, depth - 1))
            return true;
    }
    return false;
}

void make_valid_utf8(std::string& text)
{
    std::size_t at = ascii_prefix_length(text);
    while (at < text.size()) {
        std::size_t length = utf8_sequence_length(text, at);
        if (length == 0)
            break;
        at += length;
    }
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

std::string json_text(const nlohmann::json& value)
{
    return value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

}
