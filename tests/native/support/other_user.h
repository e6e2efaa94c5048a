#pragma once

// Reads a path as another local account would: `setpriv` runs a reader as the unprivileged
// user nobody (uid and gid 65534, no groups). Taking another user's id needs root; a test that
// is not root cannot ask and says so.

#include <filesystem>
#include <string>
#include <vector>

#ifdef _WIN32
// No other local account to read as: the per-user folders are the user's alone there.
inline bool can_act_as_another_user() { return false; }
inline bool another_user_can_read(const std::filesystem::path&) { return false; }
#else
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

inline bool can_act_as_another_user() { return geteuid() == 0 && access("/usr/bin/setpriv", X_OK) == 0; }

// Whether nobody can read the file (`cat`), or list the folder (`ls`): the reader's exit status.
inline bool another_user_can_read(const std::filesystem::path& path)
{
    std::string reader = std::filesystem::is_directory(path) ? "/bin/ls" : "/bin/cat";
    std::vector<std::string> args { "/usr/bin/setpriv", "--reuid=65534", "--regid=65534", "--clear-groups", "--", reader, path.string() };
    std::vector<char*> argv;
    for (auto& arg : args)
        argv.push_back(arg.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = -1;
    int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0)
        return false;
    int status = -1;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}
#endif
