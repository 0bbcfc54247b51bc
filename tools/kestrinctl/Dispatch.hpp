// kestrinctl's top level: global options, the command groups, and the exit status of each outcome.
#pragma once
#include <string>
#include <vector>

namespace kestrinctl {

// Runs the command line (without the program name) and returns the exit status.
int run(const std::vector<std::string>& words);

}  // namespace kestrinctl
