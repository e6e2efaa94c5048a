#include "shell/store_facility.h"

#include "platform/json_text.h"
#include "shell/settings_store.h"

namespace platform {

namespace {

Result<std::string> text_argument(const Invocation& call, const char* key)
{
    if (call.is_raw() || !call.args().is_object())
        return Error(std::string("missing required key ") + key);
    auto it = call.args().find(key);
    if (it == call.args().end())
        return Error(std::string("missing required key ") + key);
    if (!it->is_string())
        return Error(std::string("invalid type for key ") + key + ", expected a string");
    return it->get<std::string>();
}

// Only a bare file name: a name from the page must not reach outside the data folder.
bool is_bare_file_name(const std::string& name)
{
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos
        && name.find('\\') == std::string::npos && name.find('\0') == std::string::npos;
}

Result<std::shared_ptr<SettingsStore>> store_of(const Invocation& call)
{
    auto name = TRY(text_argument(call, "path"));
    if (!is_bare_file_name(name))
        return Error("invalid store path: " + name);
    return SettingsStore::open(name);
}

void handle_store(std::string_view operation, Invocation& call)
{
    auto opened = store_of(call);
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
        auto key = text_argument(call, "key");
        if (key.is_error()) {
            call.reject(key.error().message());
            return;
        }
        if (operation == "get") {
            auto value = store.get(key.value());
            call.resolve(Json { { "exists", value.has_value() }, { "value", value.value_or(nullptr) } });
        } else if (operation == "set") {
            auto it = call.args().find("value");
            // Under its key in the store's object the value lies one level deeper, and the
            // file must stay readable at the next start.
            if (it != call.args().end() && nested_deeper_than(*it, MAX_JSON_DEPTH - 1)) {
                call.reject("invalid value for key " + key.value() + ": nested deeper than " + std::to_string(MAX_JSON_DEPTH - 1) + " levels");
                return;
            }
            store.set(key.value(), it == call.args().end() ? Json(nullptr) : *it);
            call.resolve(nullptr);
        } else {
            call.resolve(store.remove(key.value()));
        }
    } else {
        call.reject("Command plugin:store|" + std::string(operation) + " not found");
    }
}

}

Facility store_facility()
{
    return Facility {
        "store",
        [](std::string_view operation, Invocation& call, const AppHandle&) { handle_store(operation, call); },
    };
}

}
