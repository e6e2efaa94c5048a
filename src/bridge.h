#pragma once

// The command table: the native end of every call the page makes by a command name.
// Runs on the user-interface thread, one call at a time, each to completion.

#include "shell/app.h"

#include <string_view>
#include <vector>

// The application's command handler. Answers every call whose name is in the table (with
// the result, an argument error or the body's error) and returns true; leaves any other
// call unanswered and returns false, so the caller rejects it with "Command <name> not found".
bool dispatch_command(platform::Invocation& call, const platform::AppHandle& app);

// The names dispatch_command answers, in table order.
std::vector<std::string_view> command_names();
