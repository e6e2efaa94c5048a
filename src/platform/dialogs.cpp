#include "platform/dialogs.h"

namespace platform {

Result<DialogOptions> read_dialog_options(const wire::Arguments& args)
{
    if (args.is_bytes_payload())
        return args.bytes_payload("options");
    auto invalid = [&](std::string_view what) { return args.error("options", what); };
    DialogOptions options;
    const Json* value = args.value("options");
    if (!value || value->is_null())
        return options;
    const Json& given = *value;
    if (!given.is_object())
        return invalid("expected an object of dialog options");

    auto optional_text = [&](const char* key, std::optional<std::string>& out) -> Result<void> {
        auto it = given.find(key);
        if (it == given.end() || it->is_null())
            return {};
        if (!it->is_string())
            return invalid(std::string("`") + key + "` must be a string");
        out = it->get<std::string>();
        return {};
    };
    TRY(optional_text("defaultPath", options.default_path));
    TRY(optional_text("title", options.title));

    if (auto it = given.find("directory"); it != given.end() && !it->is_null()) {
        if (!it->is_boolean())
            return invalid("`directory` must be a boolean");
        options.directory = it->get<bool>();
    }

    if (auto it = given.find("filters"); it != given.end() && !it->is_null()) {
        if (!it->is_array())
            return invalid("`filters` must be an array");
        for (const Json& entry : *it) {
            if (!entry.is_object() || !entry.contains("name") || !entry["name"].is_string()
                || !entry.contains("extensions") || !entry["extensions"].is_array())
                return invalid("a filter must be an object with a string `name` and an array `extensions`");
            FileFilter filter { entry["name"].get<std::string>(), {} };
            for (const Json& extension : entry["extensions"]) {
                if (!extension.is_string())
                    return invalid("a filter's `extensions` must be strings");
                filter.extensions.push_back(extension.get<std::string>());
            }
            options.filters.push_back(std::move(filter));
        }
    }
    return options;
}

}
