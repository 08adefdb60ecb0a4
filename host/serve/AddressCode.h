// The studio's ready address as a QR code drawn in a terminal, so a phone's
// camera opens it: two rows of modules per line in half-block characters,
// dark modules as spaces on a light frame (what phone cameras read off a
// dark terminal), with the quiet zone the code needs around it.
//
// Threads: [thread-safe]. Errors: none; empty text when the address does
// not fit a code or modehost was built without libqrencode.
#pragma once

#include <string>

namespace host::serve {

std::string AddressCode(const std::string& url);

}  // namespace host::serve
