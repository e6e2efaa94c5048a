#include "platform/web_assets.h"

namespace platform {

const WebAsset* find_web_asset(std::string_view path)
{
    if (path.empty() || path == "/")
        path = "/index.html";
    for (const auto& asset : web_assets()) {
        if (asset.path == path)
            return &asset;
    }
    return nullptr;
}

}
