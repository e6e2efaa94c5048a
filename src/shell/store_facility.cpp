#include "shell/store_facility.h"

#include "wire/json_text.h"

namespace platform {

namespace {

// The store's texts name the key alone; a call that carried bytes has no keys.
Result<std::string> text_argument(const wire::Arguments& args, const char* key)
{
    const Json* value = args.value(key);
    if (!value)
        return Error(std::string("missing required key ") + key);
    if (!value->is_string())
        return Error(std::string("invalid type for key ") + key + ", expected a string");
    return value->get<std::string>();
}

// Only a bare file name: a name from the page must not reach outside the data folder.
bool is_bare_file_name(const std::string& name)
{
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos
        && name.find('\\') == std::string::npos && name.find('\0') == std::string::npos;
}

Result<std::shared_ptr<SettingsStore>> store_of(const wire::Arguments& args, SettingsStores& stores)
{
    auto name = TRY(text_argument(args, "path"));
    if (!is_bare_file_name(name))
        return Error("invalid store path: " + name);
    return stores.open(name);
}

void handle_store(std::string_view operation, Invocation& call, SettingsStores& stores)
{
    const wire::Arguments args = call.arguments(call.name());
    auto opened = store_of(args, stores);
    if (opened.is_error()) {
        call.reject(opened.error().message());
        return;
    }
    auto& store = *opened.value();

    if (operation == "load") {
        call.resolve(nullptr);
    } else if (operation == "save") {
        auto saved = store.save();
        if (saved.is_error())
            call.reject(saved.error().message());
        else
            call.resolve(nullptr);
    } else if (operation == "keys") {
        call.resolve(store.keys());
    } else if (operation == "get" || operation == "set" || operation == "delete") {
        auto key = text_argument(args, "key");
        if (key.is_error()) {
            call.reject(key.error().message());
            return;
        }
        if (operation == "get") {
            auto value = store.get(key.value());
            call.resolve(Json { { "exists", value.has_value() }, { "value", value.value_or(nullptr) } });
        } else if (operation == "set") {
            const Json* value = args.value("value");
            // Under its key in the store's object the value lies one level deeper, and the
            // file must stay readable at the next start.
            if (value && wire::nested_deeper_than(*value, wire::MAX_JSON_DEPTH - 1)) {
                call.reject("invalid value for key " + key.value() + ": nested deeper than " + std::to_string(wire::MAX_JSON_DEPTH - 1) + " levels");
                return;
            }
            store.set(key.value(), value ? *value : Json(nullptr));
            call.resolve(nullptr);
        } else {
            call.resolve(store.remove(key.value()));
        }
    } else {
        call.reject("Command plugin:store|" + std::string(operation) + " not found");
    }
}

}

Facility store_facility(SettingsStores& stores)
{
    return Facility {
        "store",
        [&stores](std::string_view operation, Invocation& call, const AppHandle&) { handle_store(operation, call, stores); },
    };
}

}
