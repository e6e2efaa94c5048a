#include "shell/dialogs.h"

namespace platform {

namespace {

Error invalid(std::string_view operation, std::string_view what)
{
    return Error("invalid args `options` for command `" + std::string(operation) + "`: " + std::string(what));
}

}

Result<DialogOptions> read_dialog_options(std::string_view operation, const Json& args)
{
    DialogOptions options;
    if (!args.is_object() || !args.contains("options") || args["options"].is_null())
        return options;
    const Json& given = args["options"];
    if (!given.is_object())
        return invalid(operation, "expected an object of dialog options");

    auto optional_text = [&](const char* key, std::optional<std::string>& out) -> Result<void> {
        auto it = given.find(key);
        if (it == given.end() || it->is_null())
            return {};
        if (!it->is_string())
            return invalid(operation, std::string("`") + key + "` must be a string");
        out = it->get<std::string>();
        return {};
    };
    TRY(optional_text("defaultPath", options.default_path));
    TRY(optional_text("title", options.title));

    if (auto it = given.find("directory"); it != given.end() && !it->is_null()) {
        if (!it->is_boolean())
            return invalid(operation, "`directory` must be a boolean");
        options.directory = it->get<bool>();
    }

    if (auto it = given.find("filters"); it != given.end() && !it->is_null()) {
        if (!it->is_array())
            return invalid(operation, "`filters` must be an array");
        for (const Json& entry : *it) {
            if (!entry.is_object() || !entry.contains("name") || !entry["name"].is_string()
                || !entry.contains("extensions") || !entry["extensions"].is_array())
                return invalid(operation, "a filter must be an object with a string `name` and an array `extensions`");
            FileFilter filter { entry["name"].get<std::string>(), {} };
            for (const Json& extension : entry["extensions"]) {
                if (!extension.is_string())
                    return invalid(operation, "a filter's `extensions` must be strings");
                filter.extensions.push_back(extension.get<std::string>());
            }
            options.filters.push_back(std::move(filter));
        }
    }
    return options;
}

}
