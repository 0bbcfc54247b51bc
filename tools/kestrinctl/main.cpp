// kestrinctl: the command-line admin client of the Kestrin service.
#include <string>
#include <vector>

#include "Dispatch.hpp"

int main(int argc, char** argv) { return kestrinctl::run(std::vector<std::string>(argv + 1, argv + argc)); }
