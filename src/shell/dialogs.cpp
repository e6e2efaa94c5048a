#include "shell/dialogs.h"

#include <memory>
#include <utility>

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

Facility dialog_facility()
{
    return Facility {
        "dialog",
        [](std::string_view operation, Invocation& call, const AppHandle& app) {
            // Any other operation stays unanswered and is rejected as not found.
            if (operation != "open" && operation != "save")
                return;
            auto options = read_dialog_options(call.arguments(operation));
            if (options.is_error())
                return call.reject(options.error().message());
            auto pending = std::make_shared<Invocation>(std::move(call));
            FileDialogKind kind = operation == "save" ? FileDialogKind::Save : FileDialogKind::Open;
            show_file_dialog(app, options.release_value(), kind, [pending](DialogChoice chosen) {
                if (chosen.is_error())
                    pending->reject(chosen.error().message());
                else if (chosen.value())
                    pending->resolve(*chosen.value());
                else
                    pending->resolve(nullptr);
            });
        },
    };
}

}
