// kestrinctl's command groups; each takes the words after its name and returns the exit status.
#pragma once
#include "Cli.hpp"
#include "Session.hpp"

namespace kestrinctl {

int devices_command(Session& session, Args& args);
// Registers the devices of a devices file ("-": standard input); nothing is sent when a line is not a device.
int import_devices(Session& session, const std::string& file);
int users_command(Session& session, Args& args);
int events_command(Session& session, Args& args);
int send_command(Session& session, Args& args);
int commands_command(Session& session, Args& args);
int config_command(Session& session, Args& args);
int password_command(Session& session, Args& args);
int request_command(Session& session, Args& args);
int whoami_command(Session& session, Args& args);
int operators_command(Session& session, Args& args);
int audit_command(Session& session, Args& args);
int people_command(Session& session, Args& args);
int holidays_command(Session& session, Args& args);
int alerts_command(Session& session, Args& args);
// Follows `changes` until interrupted (or for --count answers).
int watch_command(Session& session, Args& args);

}  // namespace kestrinctl
