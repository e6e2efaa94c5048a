#pragma once

#include "platform/file.h"

#include <filesystem>

namespace engine {

// Calls visit with each entry of the folder, in the order the file system lists them. A
// folder that cannot be listed gives nothing.
template<typename Visit>
void for_each_folder_entry(const std::filesystem::path& folder, Visit&& visit)
{
    auto listing = platform::FolderListing::open(folder);
    if (listing.is_error())
        return;
    platform::for_each_listed_entry(*listing.value(), visit);
}

}
