// quorvel: start-up, wiring and shutdown.
#include <cstdio>
#include <string_view>

#include <fmt/format.h>

#include "version.h"

int main(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    std::string_view arg = argv[i];
    if (arg == "--version") {
      fmt::print("{}\n", quorvel::version::DisplayVersion());
      return 0;
    }
  }
  fmt::print("Quorvel {}\n", quorvel::version::DisplayVersion());
  return 0;
}
