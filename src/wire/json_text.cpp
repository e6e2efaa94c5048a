#include "wire/json_text.h"

#include "wire/utf8.h"

namespace wire {

namespace {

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

std::string json_text(const nlohmann::json& value)
{
    return value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

void append_json_string(std::string& out, std::string_view text)
{
    static constexpr char hex[] = "0123456789abcdef";
    out += '"';
    std::size_t plain = 0;
    for (std::size_t at = 0; at < text.size(); ++at) {
        auto c = static_cast<unsigned char>(text[at]);
        if (c >= 0x20 && c != '"' && c != '\\')
            continue;
        out.append(text.substr(plain, at - plain));
        plain = at + 1;
        switch (c) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\b': out += "\\b"; break;
        case '\f': out += "\\f"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        default:
            out += "\\u00";
            out += hex[c >> 4];
            out += hex[c & 15];
        }
    }
    out.append(text.substr(plain));
    out += '"';
}

}
