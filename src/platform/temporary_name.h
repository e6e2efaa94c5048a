#pragma once

// The names of write_file_atomically's temporaries, ".<target>.<pid>-<counter>-<random>.tmp",
// read the same way on every system.

#include <cstdint>
#include <optional>
#include <string_view>

namespace platform {

// The parts of such a name: the target's name and the writer's process id.
struct TemporaryName {
    std::string_view target;
    std::uint32_t pid;
};

std::optional<TemporaryName> read_temporary_name(std::string_view name);

}
