// The one exception type of the send library: a failure a user can act on
// (a bad output address, a colour correction out of range, a zone that does
// not fit the chosen output, no lighting daemon answering). Its text is a
// whole sentence fit to print after "modehost: ".
//
// Threads: [thread-safe] (a plain exception type).
#pragma once

#include <stdexcept>

namespace host::send {

class SendError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

}  // namespace host::send
