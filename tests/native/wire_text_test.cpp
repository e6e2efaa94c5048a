// The one JSON string escaper and the one UTF-8 check, which every answer to the page goes
// through: the record writers and the timeline escape with the first, the timeline's names
// and every answer are checked with the second.

#include "wire/json_text.h"
#include "wire/utf8.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using nlohmann::json;

std::string escaped(std::string_view text)
{
    std::string out = "[";
    wire::append_json_string(out, text);
    return out.substr(1);
}

TEST(JsonString, EscapesAsTheAnswersJsonText)
{
    struct Case {
        std::string text;
        std::string written;
    };
    const Case cases[] = {
        { "", R"("")" },
        { "plain text / solidus", R"("plain text / solidus")" },
        { "say \"hi\"", R"("say \"hi\"")" },
        { "back\\slash", R"("back\\slash")" },
        { "\b\f\n\r\t", R"("\b\f\n\r\t")" },
        { std::string("\0", 1), R"("\u0000")" },
        { "\x01\x0b\x1b\x1f", R"("\u0001\u000b\u001b\u001f")" },
        { "a\x7f" "b", "\"a\x7f" "b\"" },
        // U+0085, a control character of the second set, is not escaped in JSON.
        { "\xC2\x85", "\"\xC2\x85\"" },
        { "岚栖 中文", "\"岚栖 中文\"" },
        // Outside the basic plane: as it is, no surrogate pair.
        { "😀 \xF4\x8F\xBF\xBF", "\"😀 \xF4\x8F\xBF\xBF\"" },
        { "mixed \"😀\"\n\\", "\"mixed \\\"😀\\\"\\n\\\\\"" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.written);
        EXPECT_EQ(escaped(c.text), c.written);
        EXPECT_EQ(escaped(c.text), wire::json_text(json(c.text)));
        EXPECT_EQ(json::parse(escaped(c.text)).get<std::string>(), c.text);
    }
    for (int byte = 0; byte < 0x20; ++byte) {
        SCOPED_TRACE(byte);
        const std::string text(1, static_cast<char>(byte));
        EXPECT_EQ(escaped(text), wire::json_text(json(text)));
    }
}

TEST(JsonString, LeavesInvalidUtf8ForTheAnswersCheck)
{
    struct Case {
        std::string text;
        std::string written;
        std::string answered;
    };
    const Case cases[] = {
        { "\xFF", "\"\xFF\"", "\"\xEF\xBF\xBD\"" },
        { "a\xC3(b", "\"a\xC3(b\"", "\"a\xEF\xBF\xBD(b\"" },
        // A surrogate's three bytes: three replacements.
        { "\xED\xA0\x80\n", "\"\xED\xA0\x80\\n\"", "\"\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\\n\"" },
        { "cut \xE5\xB2", "\"cut \xE5\xB2\"", "\"cut \xEF\xBF\xBD\xEF\xBF\xBD\"" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.written);
        std::string written = escaped(c.text);
        EXPECT_EQ(written, c.written);
        wire::make_valid_utf8(written);
        EXPECT_EQ(written, c.answered);
    }
}

TEST(Utf8, WellFormedSequencesOnly)
{
    struct Case {
        const char* title;
        std::string text;
        bool valid;
    };
    const Case cases[] = {
        { "empty", "", true },
        { "ASCII with NUL", std::string("a\0b", 3), true },
        { "two bytes, first and last", "\xC2\x80\xDF\xBF", true },
        { "three bytes, first and last", "\xE0\xA0\x80\xEF\xBF\xBF", true },
        { "around the surrogates", "\xED\x9F\xBF\xEE\x80\x80", true },
        { "four bytes, first and last", "\xF0\x90\x80\x80\xF4\x8F\xBF\xBF", true },
        { "text", "岚栖 😀 é", true },
        { "overlong two-byte form", "\xC0\x80", false },
        { "overlong two-byte form of DEL", "\xC1\xBF", false },
        { "overlong three-byte form", "\xE0\x9F\xBF", false },
        { "overlong four-byte form", "\xF0\x8F\xBF\xBF", false },
        { "first surrogate", "\xED\xA0\x80", false },
        { "last surrogate", "\xED\xBF\xBF", false },
        { "above U+10FFFF", "\xF4\x90\x80\x80", false },
        { "lead byte F5", "\xF5\x80\x80\x80", false },
        { "five-byte form", "\xF8\x88\x80\x80\x80", false },
        { "byte FF", "\xFF", false },
        { "lone continuation byte", "a\x80", false },
        { "cut two-byte form", "\xC3", false },
        { "cut three-byte form", "\xE5\xB2", false },
        { "cut four-byte form", "\xF0\x9F\x98", false },
        { "ASCII where a continuation belongs", "\xE4\x28\xAD", false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title);
        // Alone, and after an ASCII run long enough to be skipped by words.
        for (const std::string& text : { c.text, std::string(19, 'Q') + c.text }) {
            EXPECT_EQ(wire::is_valid_utf8(text), c.valid);
            std::string made = text;
            wire::make_valid_utf8(made);
            EXPECT_EQ(made == text, c.valid);
            EXPECT_TRUE(wire::is_valid_utf8(made));
        }
    }
}

TEST(Utf8, LongAsciiTextsAreCheckedToTheirLastByte)
{
    // Long ASCII runs are skipped several bytes at a time; a byte that is not UTF-8 is found
    // wherever it sits in such a run, and a valid sequence there is kept.
    for (std::size_t at = 0; at <= 24; ++at) {
        SCOPED_TRACE(at);
        std::string ascii(24, 'Q');
        std::string invalid = ascii.substr(0, at) + "\xFF" + ascii.substr(at);
        EXPECT_FALSE(wire::is_valid_utf8(invalid));
        wire::make_valid_utf8(invalid);
        EXPECT_EQ(invalid, ascii.substr(0, at) + "\xEF\xBF\xBD" + ascii.substr(at));
        std::string valid = ascii.substr(0, at) + "岚" + ascii.substr(at);
        EXPECT_TRUE(wire::is_valid_utf8(valid));
        std::string kept = valid;
        wire::make_valid_utf8(kept);
        EXPECT_EQ(kept, valid);
        std::string cut = ascii.substr(0, at) + "\xE5\xB2";
        EXPECT_FALSE(wire::is_valid_utf8(cut));
        wire::make_valid_utf8(cut);
        EXPECT_EQ(cut, ascii.substr(0, at) + "\xEF\xBF\xBD\xEF\xBF\xBD");
    }
}

}
