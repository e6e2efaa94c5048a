#include "platform/app_data_dir.h"

#include <glib.h>

namespace platform {

std::filesystem::path app_data_dir()
{
    return std::filesystem::path(g_get_user_config_dir()) / std::string(APP_IDENTIFIER);
}

}
