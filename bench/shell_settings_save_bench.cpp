// Two processes saving one settings file at once, 1,000 saves each, one large and one small:
// failed saves and invalid files (read back after every save) per 1,000 saves, for the earlier
// save (one fixed temporary name, opened with truncation) and for SettingsStore::save; and the
// keys that two instances saving keys of their own lose.

#include "shell/settings_store.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

constexpr int SAVES = 1000;

// The earlier save: "<file>.tmp", truncated, written, synced and renamed over the file.
bool earlier_save(const fs::path& file, const std::string& text)
{
    fs::path temporary = file;
    temporary += ".tmp";
    int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0)
        return false;
    bool ok = ::write(fd, text.data(), text.size()) == ssize_t(text.size());
    ok = ::fsync(fd) == 0 && ok;
    ::close(fd);
    return ok && ::rename(temporary.c_str(), file.c_str()) == 0;
}

bool is_valid(const fs::path& file)
{
    std::ifstream in(file);
    std::stringstream text;
    text << in.rdbuf();
    return nlohmann::json::parse(text.str(), nullptr, false).is_object();
}

struct Counts {
    int failures = 0;
    int invalid = 0;
};

Counts race(const fs::path& file, const std::function<bool(const nlohmann::json&)>& save)
{
    const nlohmann::json values[2] = { { { "savePath", std::string(40'000, 'L') } }, { { "savePath", "/s" } } };
    int fds[2][2];
    pid_t writers[2];
    for (int w = 0; w < 2; ++w) {
        if (pipe(fds[w]) != 0)
            return { -1, -1 };
        writers[w] = fork();
        if (writers[w] == 0) {
            Counts counts;
            for (int i = 0; i < SAVES; ++i) {
                counts.failures += !save(values[w]);
                counts.invalid += !is_valid(file);
            }
            if (write(fds[w][1], &counts, sizeof counts) != sizeof counts)
                _exit(1);
            _exit(0);
        }
        close(fds[w][1]);
    }
    Counts total;
    for (int w = 0; w < 2; ++w) {
        Counts counts;
        if (read(fds[w][0], &counts, sizeof counts) == sizeof counts) {
            total.failures += counts.failures;
            total.invalid += counts.invalid;
        }
        close(fds[w][0]);
        waitpid(writers[w], nullptr, 0);
    }
    return total;
}

// Two instances, each holding one store for the whole run and saving a key of its own after
// every change: the keys missing from the file at the end, of all the keys saved.
int keys_lost(const fs::path& file, const std::function<bool(nlohmann::json&, const std::string&)>& set_and_save)
{
    constexpr int KEYS = 300;
    fs::remove(file);
    pid_t writers[2];
    for (int w = 0; w < 2; ++w) {
        writers[w] = fork();
        if (writers[w] == 0) {
            nlohmann::json own = nlohmann::json::object();
            for (int i = 0; i < KEYS; ++i)
                set_and_save(own, std::to_string(w) + "-" + std::to_string(i));
            _exit(0);
        }
    }
    for (pid_t writer : writers)
        waitpid(writer, nullptr, 0);
    std::ifstream in(file);
    std::stringstream text;
    text << in.rdbuf();
    auto saved = nlohmann::json::parse(text.str(), nullptr, false);
    int lost = 0;
    for (int w = 0; w < 2; ++w) {
        for (int i = 0; i < KEYS; ++i)
            lost += !saved.is_object() || !saved.contains(std::to_string(w) + "-" + std::to_string(i));
    }
    return lost;
}

}

int main()
{
    fs::path folder = fs::temp_directory_path() / ("quenlory-settings-race-" + std::to_string(getpid()));
    fs::create_directories(folder);
    fs::path file = folder / "config.json";

    Counts before = race(file, [&](const nlohmann::json& values) { return earlier_save(file, values.dump(2)); });
    fs::remove(file);
    Counts after = race(file, [&](const nlohmann::json& values) {
        auto store = std::make_shared<platform::SettingsStore>(file);
        store->set("savePath", values["savePath"]);
        return !store->save().is_error();
    });

    double per_thousand = 1000.0 / (2 * SAVES);
    std::printf("two processes saving one settings file, %d saves each (per 1,000 saves; goal 0 and 0)\n", SAVES);
    std::printf("  earlier save (fixed temporary name)  failures %6.1f  invalid files %6.1f\n",
        before.failures * per_thousand, before.invalid * per_thousand);
    std::printf("  SettingsStore::save                  failures %6.1f  invalid files %6.1f\n",
        after.failures * per_thousand, after.invalid * per_thousand);

    // The earlier store wrote its own copy whole; SettingsStore applies its own changes to the
    // file as it is.
    int lost_before = keys_lost(file, [&](nlohmann::json& own, const std::string& key) {
        own[key] = true;
        return earlier_save(file, own.dump(2));
    });
    std::shared_ptr<platform::SettingsStore> store;
    int lost_after = keys_lost(file, [&](nlohmann::json&, const std::string& key) {
        if (!store)
            store = std::make_shared<platform::SettingsStore>(file);
        store->set(key, true);
        return !store->save().is_error();
    });
    std::printf("two instances saving keys of their own, 300 each (keys lost of 600; goal 0)\n");
    std::printf("  earlier save (the store's copy whole)  %4d\n", lost_before);
    std::printf("  SettingsStore::save                    %4d\n", lost_after);
    fs::remove_all(folder);
    return 0;
}
