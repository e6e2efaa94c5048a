#include "wire/values.h"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <limits>

namespace wire {

namespace {

using json = nlohmann::json;

// A double in the shortest digits that read back as the same value, in positional notation,
// with ".0" when it has no fraction: 30.0, 30.5, 0.0000001, 18446744073709552000.0.
std::string format_float(double value)
{
    if (std::isnan(value))
        return "NaN";
    if (std::isinf(value))
        return value < 0 ? "-inf" : "inf";
    // The shortest form in scientific notation gives the digits and the exponent.
    char buffer[64];
    const auto end = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::scientific).ptr;
    const std::string_view scientific(buffer, static_cast<std::size_t>(end - buffer));
    const std::size_t e = scientific.find('e');
    std::string_view mantissa = scientific.substr(0, e);
    const int exponent = std::atoi(std::string(scientific.substr(e + 1)).c_str());

    std::string sign;
    if (mantissa.front() == '-') {
        sign = "-";
        mantissa.remove_prefix(1);
    }
    std::string digits;
    for (char c : mantissa) {
        if (c != '.')
            digits += c;
    }
    // The count of digits before the decimal point.
    const long whole = static_cast<long>(exponent) + 1;
    std::string text;
    if (whole <= 0)
        text = "0." + std::string(static_cast<std::size_t>(-whole), '0') + digits;
    else if (static_cast<std::size_t>(whole) >= digits.size())
        text = digits + std::string(static_cast<std::size_t>(whole) - digits.size(), '0') + ".0";
    else
        text = digits.substr(0, static_cast<std::size_t>(whole)) + "." + digits.substr(static_cast<std::size_t>(whole));
    return sign + text;
}

// A text in double quotation marks, with quotation marks, reverse solidi and control
// characters escaped.
std::string quote(std::string_view text)
{
    static constexpr char HEX[] = "0123456789abcdef";
    auto code_escape = [](unsigned code) {
        std::string hex;
        do {
            hex.insert(hex.begin(), HEX[code & 0xF]);
            code >>= 4;
        } while (code);
        return "\\u{" + hex + "}";
    };
    std::string out = "\"";
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto byte = static_cast<unsigned char>(text[i]);
        switch (byte) {
        case '"':
            out += "\\\"";
            break;
        case '\\':
            out += "\\\\";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\r':
            out += "\\r";
            break;
        case '\t':
            out += "\\t";
            break;
        case '\0':
            out += "\\0";
            break;
        default:
            if (byte < 0x20 || byte == 0x7F) {
                out += code_escape(byte);
            } else if (byte == 0xC2 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) <= 0x9F) {
                // U+0080 to U+009F, the second set of control characters.
                out += code_escape(static_cast<unsigned char>(text[++i]));
            } else {
                out += static_cast<char>(byte);
            }
        }
    }
    out += '"';
    return out;
}

// Reads a JSON integer into the range [low, high] of the wanted kind.
template<typename Integer>
Result<Integer> read_integer(const json& value, std::string_view expected)
{
    constexpr auto low = std::numeric_limits<Integer>::min();
    constexpr auto high = std::numeric_limits<Integer>::max();
    if (value.is_number_unsigned()) {
        const auto number = value.get<std::uint64_t>();
        if (number > static_cast<std::uint64_t>(high))
            return Error(invalid_value_text(value, expected));
        return static_cast<Integer>(number);
    }
    if (value.is_number_integer()) {
        const auto number = value.get<std::int64_t>();
        const bool below = low == 0 ? number < 0 : number < static_cast<std::int64_t>(low);
        const bool above = number >= 0 && static_cast<std::uint64_t>(number) > static_cast<std::uint64_t>(high);
        if (below || above)
            return Error(invalid_value_text(value, expected));
        return static_cast<Integer>(number);
    }
    return Error(invalid_type_text(value, expected));
}

}

std::string describe_found(const json& value)
{
    switch (value.type()) {
    case json::value_t::null:
        return "null";
    case json::value_t::boolean:
        return value.get<bool>() ? "boolean `true`" : "boolean `false`";
    case json::value_t::number_integer:
        return "integer `" + std::to_string(value.get<std::int64_t>()) + "`";
    case json::value_t::number_unsigned:
        return "integer `" + std::to_string(value.get<std::uint64_t>()) + "`";
    case json::value_t::number_float:
        return "floating point `" + format_float(value.get<double>()) + "`";
    case json::value_t::string:
        return "string " + quote(value.get_ref<const std::string&>());
    case json::value_t::array:
        return "sequence";
    case json::value_t::binary:
        return "byte array";
    case json::value_t::object:
    case json::value_t::discarded:
        break;
    }
    return "map";
}

std::string invalid_type_text(const json& found, std::string_view expected)
{
    return "invalid type: " + describe_found(found) + ", expected " + std::string(expected);
}

std::string invalid_value_text(const json& found, std::string_view expected)
{
    return "invalid value: " + describe_found(found) + ", expected " + std::string(expected);
}

Result<std::int64_t> read_i64(const json& value)
{
    return read_integer<std::int64_t>(value, "i64");
}

Result<std::optional<std::int64_t>> read_optional_i64(const json& value)
{
    if (value.is_null())
        return std::optional<std::int64_t>();
    return std::optional<std::int64_t>(TRY(read_i64(value)));
}

Result<std::uint64_t> read_u64(const json& value)
{
    return read_integer<std::uint64_t>(value, "u64");
}

Result<std::int32_t> read_i32(const json& value)
{
    return read_integer<std::int32_t>(value, "i32");
}

Result<std::string> read_string(const json& value)
{
    if (!value.is_string())
        return Error(invalid_type_text(value, "a string"));
    return value.get<std::string>();
}

Result<bool> read_bool(const json& value)
{
    if (!value.is_boolean())
        return Error(invalid_type_text(value, "a boolean"));
    return value.get<bool>();
}

}
