// libFuzzer target for the command table: arbitrary JSON arguments for every command and
// every settings-store operation, against a real journal and a real settings folder in a
// temporary folder. An input is one byte that picks the command and the JSON text of its
// arguments. A crash, a sanitizer report, an exception out of a command, or a call not
// answered exactly once with valid JSON in valid UTF-8 ends the run.

#include "bridge.h"
#include "engine/app_state.h"
#include "shell/app.h"
#include "shell/store_facility.h"
#include "wire/json_text.h"
#include "wire/utf8.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

namespace {

using platform::Json;

constexpr std::string_view STORE_CALLS[] = {
    "plugin:store|load", "plugin:store|get", "plugin:store|set", "plugin:store|delete",
    "plugin:store|keys", "plugin:store|save",
};

// The command table's names, then the store's operations: an input's first byte picks by
// this order.
const std::vector<std::string_view>& call_names()
{
    static const std::vector<std::string_view> names = [] {
        auto names = command_names();
        names.insert(names.end(), std::begin(STORE_CALLS), std::end(STORE_CALLS));
        return names;
    }();
    return names;
}

// Events are serialised as the page would receive them, then dropped; there is no UI loop.
class FuzzCore final : public platform::AppCore {
public:
    void emit(std::string_view, const Json& payload) override { (void)wire::json_text(payload); }
    void run_on_ui(std::function<void()> function) override { function(); }
    void exit(int) override { }
    platform::AppWindow* window(std::string_view) override { return nullptr; }
};

[[noreturn]] void fail(const char* what, const std::string& detail)
{
    std::fprintf(stderr, "command table fuzz: %s: %s\n", what, detail.c_str());
    std::abort();
}

class Fixture {
public:
    Fixture()
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "quenlory-fuzz-XXXXXX").string();
        if (!mkdtemp(pattern.data()))
            fail("mkdtemp", pattern);
        root = pattern;
        // The settings store resolves its files in this folder.
        setenv("XDG_CONFIG_HOME", (root + "/config").c_str(), 1);
        handlers.command_handler = dispatch_command;
        handlers.facilities.push_back(platform::store_facility());
        app.manage(std::make_shared<AppState>());

        // A journal with a little of everything, so that the queries have rows to meet.
        run("update_db_path", R"({"path":"journal.db"})");
        run("add_tag", R"({"name":"工作","color":"#3b82f6"})");
        run("add_tag", R"({"name":"会议","parentId":1,"color":"#ef4444"})");
        run("save_event", R"({"event":{"id":0,"date":"2026-03-01","start_minute":60,"end_minute":120,"main_tag_id":1,"sub_tag_id":2,"content":"x"}})");
        run("save_reminder", R"({"reminder":{"id":0,"date":"2026-03-01","minute":600,"content":"y","is_completed":false}})");
        std::filesystem::create_directories(root + "/shots/2026-03-01");
        std::FILE* shot = std::fopen((root + "/shots/2026-03-01/10-00-00.jpg").c_str(), "w");
        if (shot) {
            std::fputs("not really a jpeg", shot);
            std::fclose(shot);
        }
    }

    ~Fixture() { std::filesystem::remove_all(root); }

    // A path from the input, kept inside the temporary folder: the commands write and
    // create files where they are told. SQLite's "file:" names stay URIs.
    std::string confined(std::string text) const
    {
        bool uri = text.starts_with("file:");
        if (uri)
            text.erase(0, 5);
        for (std::string_view escape : { "..", "%2e", "%2E" }) {
            for (auto at = text.find(escape); at != std::string::npos; at = text.find(escape, at))
                text.replace(at, escape.size(), "_");
        }
        text.erase(0, text.find_first_not_of('/'));
        return (uri ? "file:" : "") + root + "/" + text;
    }

    void run(std::string_view name, std::string_view args_text)
    {
        auto parsed = wire::parse_json(args_text);
        if (parsed.is_error())
            return; // the call channel refuses such a message before any command
        Json args = parsed.release_value();
        if (!name.starts_with("plugin:") && args.is_object()) {
            for (const char* key : { "path", "baseDir" }) {
                if (auto it = args.find(key); it != args.end() && it->is_string())
                    *it = confined(it->get<std::string>());
            }
        }

        int answers = 0;
        platform::Invocation call(std::string(name), std::move(args), [&](bool ok, std::string text) {
            ++answers;
            if (!wire::is_valid_utf8(text))
                fail("answer is not valid UTF-8", text);
            auto value = Json::parse(text, nullptr, false);
            if (value.is_discarded())
                fail("answer is not JSON", text);
            if (!ok && !value.is_string())
                fail("rejection is not a JSON string", text);
        });
        try {
            platform::route_invocation(handlers, call, handle);
        } catch (const std::exception& error) {
            fail("exception out of a command", std::string(name) + ": " + error.what());
        }
        if (answers != 1)
            fail("call not answered exactly once", std::string(name) + ": " + std::to_string(answers));
    }

    std::string root;
    platform::AppHandlers handlers;
    std::shared_ptr<FuzzCore> core { std::make_shared<FuzzCore>() };
    platform::AppHandle app { core };
    const platform::AppHandle& handle { app };
};

}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static Fixture fixture;
    if (size == 0)
        return 0;
    const auto& names = call_names();
    std::string_view name = names[data[0] % names.size()];
    fixture.run(name, std::string_view(reinterpret_cast<const char*>(data + 1), size - 1));
    return 0;
}
