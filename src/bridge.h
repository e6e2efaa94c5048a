#pragma once

// The command table: the native end of every call the page makes by a command name.
// Runs on the user-interface thread, one call at a time, each to completion.

#include "platform/app.h"

// The application's command handler. Answers every call whose name is one of the 18
// commands (with the result, an argument error or the body's error) and returns true;
// leaves any other call unanswered and returns false, so the caller rejects it with
// "Command <name> not found".
bool dispatch_command(platform::Invocation& call, const platform::AppHandle& app);

// The same handler for callers that hand the invocation over by value.
bool dispatch_command_thunk(platform::Invocation call, const platform::AppHandle& app);

// One wrapper per journal command and write_file: reads the command's inputs in table
// order, stops at the first failure, runs the body and answers the call.
void handle_update_db_path(platform::Invocation& call, const platform::AppHandle& app);
void handle_get_tags(platform::Invocation& call, const platform::AppHandle& app);
void handle_add_tag(platform::Invocation& call, const platform::AppHandle& app);
void handle_delete_tag(platform::Invocation& call, const platform::AppHandle& app);
void handle_get_events(platform::Invocation& call, const platform::AppHandle& app);
void handle_get_events_range(platform::Invocation& call, const platform::AppHandle& app);
void handle_save_event(platform::Invocation& call, const platform::AppHandle& app);
void handle_delete_event(platform::Invocation& call, const platform::AppHandle& app);
void handle_get_reminders(platform::Invocation& call, const platform::AppHandle& app);
void handle_save_reminder(platform::Invocation& call, const platform::AppHandle& app);
void handle_delete_reminder(platform::Invocation& call, const platform::AppHandle& app);
void handle_toggle_reminder(platform::Invocation& call, const platform::AppHandle& app);
void handle_write_file(platform::Invocation& call, const platform::AppHandle& app);
