// Checks of command-line values shared by the subcommands.
//
// [thread-safe] The validators keep no state; a failed check becomes CLI11's
// validation error, reported by main with CLI11's exit status.
#pragma once

#include <cmath>
#include <cstdlib>
#include <string>

#include <CLI/CLI.hpp>

#include "host/serve/ListenAddress.h"
#include "host/serve/ServeError.h"

namespace host::cli {

// A finite number of seconds above 0 and at most `max`; --help shows the
// bound ("SECONDS in (0 - 3600]") as CLI::Range shows its own.
inline CLI::Validator Seconds(double max) {
  const std::string bound = std::to_string(static_cast<long long>(max));
  return CLI::Validator(
      [max, bound](std::string& text) -> std::string {
        char* end = nullptr;
        const double v = std::strtod(text.c_str(), &end);
        if (text.empty() || *end != '\0' || !std::isfinite(v) || v <= 0 || v > max) {
          return "must be a number of seconds above 0 and at most " + bound;
        }
        return "";
      },
      "SECONDS in (0 - " + bound + "]");
}

// A studio's listen address, HOST:PORT (ListenAddress.h).
inline CLI::Validator ListenCheck() {
  return CLI::Validator(
      [](std::string& text) -> std::string {
        try {
          serve::ParseListenAddress(text);
        } catch (const serve::ServeError& e) {
          return e.what();
        }
        return "";
      },
      "");
}

}  // namespace host::cli
