#pragma once

// Starting a private X server that tells its display number through -displayfd.

#include <cstdio>
#include <cstdlib>
#include <csignal>
#include <string>
#include <sys/prctl.h>
#include <sys/types.h>
#include <unistd.h>
#include <utility>
#include <vector>

// Runs the command line with "{fd}" replaced by the write end of a pipe the server writes its
// display number to, its output to /dev/null and the variables set, ended by the system when
// the calling thread ends; the pid (-1 when it could
// not be started) and ":N", or an empty name when the server never told one.
inline std::pair<pid_t, std::string> launch_x_server(std::vector<std::string> args,
    const std::vector<std::pair<std::string, std::string>>& variables = {})
{
    int fds[2];
    if (pipe(fds) != 0)
        return { -1, "" };
    for (auto& arg : args) {
        if (arg == "{fd}")
            arg = std::to_string(fds[1]);
    }
    pid_t pid = fork();
    if (pid == 0) {
        // Ends with the test also when the test is killed before its clean-up.
        prctl(PR_SET_PDEATHSIG, SIGTERM);
        close(fds[0]);
        std::freopen("/dev/null", "w", stdout);
        std::freopen("/dev/null", "w", stderr);
        for (const auto& [name, value] : variables)
            setenv(name.c_str(), value.c_str(), 1);
        std::vector<char*> argv;
        for (auto& arg : args)
            argv.push_back(arg.data());
        argv.push_back(nullptr);
        execvp(argv[0], argv.data());
        _exit(127);
    }
    close(fds[1]);
    std::string number;
    char c;
    while (pid > 0 && read(fds[0], &c, 1) == 1 && c != '\n')
        number += c;
    close(fds[0]);
    return { pid, number.empty() ? "" : ":" + number };
}
