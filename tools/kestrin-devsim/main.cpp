// kestrin-devsim: simulates one or many TRAVIK devices against a Kestrin service.
#include <sys/resource.h>

#include <cstdio>
#include <exception>

#include "Fleet.hpp"
#include "Options.hpp"
#include "Output.hpp"
#include "Register.hpp"

namespace {

// Every device holds one socket: take as many descriptors as the hard limit allows.
void raise_descriptor_limit() {
  rlimit limit{};
  if (getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur < limit.rlim_max) {
    limit.rlim_cur = limit.rlim_max;
    setrlimit(RLIMIT_NOFILE, &limit);
  }
}

}  // namespace

int main(int argc, char** argv) {
  using namespace kestrin::devsim;
  Options options;
  try {
    options = parse_options(argc, argv);
  } catch (const UsageError& error) {
    std::fprintf(stderr, "kestrin-devsim: %s\n%s", error.what(), usage_text().c_str());
    return 2;
  }
  if (options.help) {
    std::fputs(usage_text().c_str(), stdout);
    return 0;
  }
  raise_descriptor_limit();
  try {
    const Output output(options);
    if (options.register_devices) register_devices(options, output);
    if (options.register_only) return 0;
    Fleet fleet(options, output);
    fleet.run();
  } catch (const std::exception& error) {
    std::fprintf(stderr, "kestrin-devsim: %s\n", error.what());
    return 1;
  }
  return 0;
}
