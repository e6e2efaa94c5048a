#pragma once

#include <filesystem>
#include <system_error>

namespace engine {

// Calls visit with each entry of the folder, in the order the file system lists them. A
// folder that cannot be listed gives nothing; an entry that cannot be read ends the walk.
template<typename Visit>
void for_each_folder_entry(const std::filesystem::path& folder, Visit&& visit)
{
    std::error_code error;
    std::filesystem::directory_iterator entries(folder, error);
    if (error)
        return;
    for (std::filesystem::directory_iterator end; entries != end; entries.increment(error)) {
        if (error)
            break;
        visit(*entries);
    }
}

}
