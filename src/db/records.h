#pragma once

// The journal records.

#include <cstdint>
#include <optional>
#include <string>

namespace db {

struct Tag {
    std::int64_t id { 0 };
    std::string name;
    std::optional<std::int64_t> parent_id;
    std::string color;
};

struct Event {
    std::int64_t id { 0 };
    std::string date;
    std::int32_t start_minute { 0 };
    std::int32_t end_minute { 0 };
    std::int64_t main_tag_id { 0 };
    std::optional<std::int64_t> sub_tag_id;
    std::string content;
};

struct Reminder {
    std::int64_t id { 0 };
    std::string date;
    std::int32_t minute { 0 };
    std::string content;
    bool is_completed { false };
};

}
