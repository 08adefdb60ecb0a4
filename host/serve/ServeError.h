// The error of starting the studio's server: a --listen address that cannot
// be parsed or bound, a token or TLS file that cannot serve. One line,
// naming the address or the file.
//
// Threads: [thread-safe] (a plain exception type).
#pragma once

#include <stdexcept>

namespace host::serve {

class ServeError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

}  // namespace host::serve
