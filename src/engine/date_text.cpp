#include "engine/date_text.h"

#include <cstdio>

namespace engine {

namespace {

class Reader {
public:
    explicit Reader(std::string_view text) : m_text(text) {}

    bool at_end() const { return m_at == m_text.size(); }

    void skip_space()
    {
        while (!at_end() && is_space(m_text[m_at]))
            ++m_at;
    }

    bool take(char c)
    {
        if (at_end() || m_text[m_at] != c)
            return false;
        ++m_at;
        return true;
    }

    // At least min_digits and at most max_digits decimal digits.
    std::optional<long long> digits(std::size_t min_digits, std::size_t max_digits)
    {
        long long value = 0;
        std::size_t count = 0;
        while (!at_end() && count < max_digits && is_digit(m_text[m_at])) {
            // Past nine digits the value can no longer be a year we hold; keep it large.
            if (value < 1'000'000'000)
                value = value * 10 + (m_text[m_at] - '0');
            ++m_at;
            ++count;
        }
        if (count < min_digits)
            return std::nullopt;
        return value;
    }

    char peek() const { return at_end() ? '\0' : m_text[m_at]; }

private:
    static bool is_digit(char c) { return c >= '0' && c <= '9'; }
    static bool is_space(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

    std::string_view m_text;
    std::size_t m_at { 0 };
};

std::optional<long long> read_year(Reader& reader)
{
    reader.skip_space();
    char sign = reader.peek();
    if (sign == '+' || sign == '-') {
        reader.take(sign);
        auto value = reader.digits(1, std::string_view::npos);
        if (!value)
            return std::nullopt;
        return sign == '-' ? -*value : *value;
    }
    return reader.digits(1, 4);
}

}

std::optional<std::chrono::year_month_day> read_date_text(std::string_view text)
{
    Reader reader(text);
    auto year = read_year(reader);
    if (!year || !reader.take('-'))
        return std::nullopt;
    reader.skip_space();
    auto month = reader.digits(1, 2);
    if (!month || !reader.take('-'))
        return std::nullopt;
    reader.skip_space();
    auto day = reader.digits(1, 2);
    if (!day || !reader.at_end())
        return std::nullopt;
    if (*year < int(std::chrono::year::min()) || *year > int(std::chrono::year::max()))
        return std::nullopt;
    std::chrono::year_month_day date {
        std::chrono::year(int(*year)),
        std::chrono::month(unsigned(*month)),
        std::chrono::day(unsigned(*day)),
    };
    if (!date.ok())
        return std::nullopt;
    return date;
}

std::string format_date(std::chrono::year_month_day date)
{
    char buffer[32];
    int year = int(date.year());
    // "%Y" writes at least four digits, with a minus sign before a negative year.
    std::snprintf(buffer, sizeof buffer, year < 0 ? "-%04d-%02u-%02u" : "%04d-%02u-%02u", year < 0 ? -year : year,
        unsigned(date.month()), unsigned(date.day()));
    return buffer;
}

std::optional<std::chrono::year_month_day> next_day(std::chrono::year_month_day date)
{
    if (date.year() == std::chrono::year::max() && date.month() == std::chrono::December
        && date.day() == std::chrono::day(31))
        return std::nullopt;
    return std::chrono::year_month_day(std::chrono::sys_days(date) + std::chrono::days(1));
}

}
