// The studio's page, compiled into modehost: a fixed table from request path
// to bytes, made at build time from the bundled web/ sources. No request path
// ever reaches the file system.
//
// Threads: [thread-safe] (constant data). Errors: none.
#pragma once

#include <cstddef>
#include <string_view>

namespace host::serve {

struct Asset {
  std::string_view path;         // "/", "/studio.js", ...
  std::string_view contentType;  // "text/html; charset=utf-8", ...
  std::string_view bytes;
};

// The asset at exactly `path`, or null.
const Asset* FindAsset(std::string_view path);

}  // namespace host::serve
