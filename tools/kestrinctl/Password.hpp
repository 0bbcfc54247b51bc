// Secrets for kestrinctl: from an environment variable, or typed at the terminal without echo.
#pragma once
#include <string>

namespace kestrinctl {

// The value of the environment variable when set, else asks on the terminal with the prompt (no echo).
// UsageError when neither is available. Passwords are never taken from the command line.
std::string read_secret(const char* environment_variable, const std::string& prompt);

// A new password: KESTRIN_NEW_PASSWORD when set, else typed twice at the terminal without echo (Refusal when the
// two differ).
std::string read_new_password(const std::string& prompt);

}  // namespace kestrinctl
