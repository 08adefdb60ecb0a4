// A 24-bit PNG picture, written into an AtomicFile.
//
// The encoder looks at `stop` (which may be null) before every row and gives
// up with Interrupted once it is set, so even a 4096 x 4096 picture stops
// within a few milliseconds; the AtomicFile then leaves nothing behind.
//
// Threads: [thread-safe] one call per file. Errors: std::runtime_error
// "cannot write "PATH": REASON" when the file cannot be written (the
// system's reason, e.g. "No space left on device"), "PNG: ..." with libpng's
// reason for anything else; host::Interrupted.
#pragma once

#include <atomic>

#include "host/picture/AtomicFile.h"
#include "host/picture/Image.h"

namespace host {

void WritePng(AtomicFile& file, const RgbImage& image, const std::atomic<bool>* stop = nullptr);

}  // namespace host
