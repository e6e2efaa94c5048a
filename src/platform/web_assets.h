#pragma once

// The built page, compiled into the executable.

#include <span>
#include <string_view>
#include <vector>

namespace platform {

struct WebAsset {
    std::string_view path; // "/index.html"
    std::string_view content_type;
    std::span<const unsigned char> bytes;
};

// Every file of the page; generated at build time.
const std::vector<WebAsset>& web_assets();

// The asset at a request path ("/" is "/index.html"), or null.
const WebAsset* find_web_asset(std::string_view path);

}
