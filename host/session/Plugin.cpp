#include "host/session/Plugin.h"
#include "host/util/Text.h"

#include <dlfcn.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>

namespace host {
namespace {

// dlsym hands back an object pointer; a function pointer of the same size is
// what the plug-in exported under that name.
template <typename Function>
Function AsFunction(void* symbol) {
  static_assert(sizeof(Function) == sizeof(void*), "function and object pointers differ in size");
  Function f;
  std::memcpy(&f, &symbol, sizeof f);
  return f;
}

}  // namespace

Plugin::Plugin(const std::string& path) : path_(path) {
  const std::string where = "plug-in " + text::Quote(path);
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) throw PluginError(where + ": " + std::strerror(errno));
  if (!S_ISREG(info.st_mode)) throw PluginError(where + ": not a regular file");

  // dlopen searches the library path for a bare name; a host names a file.
  const std::string file = path.find('/') == std::string::npos ? "./" + path : path;
  ::dlerror();
  handle_ = ::dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (handle_ == nullptr) {
    const char* reason = ::dlerror();
    throw PluginError(where + ": not a loadable shared library (" + (reason ? reason : "unknown reason") + ")");
  }

  const char* const names[] = {"CreateMode", "DestroyMode"};
  void* symbols[2] = {nullptr, nullptr};
  for (int i = 0; i < 2; ++i) {
    ::dlerror();
    symbols[i] = ::dlsym(handle_, names[i]);
    if (symbols[i] == nullptr) {
      ::dlclose(handle_);
      handle_ = nullptr;
      throw PluginError(where + ": does not export " + names[i]);
    }
  }
  factory_.create = AsFunction<Mode* (*)(ParametersController&)>(symbols[0]);
  factory_.destroy = AsFunction<void (*)(Mode*)>(symbols[1]);
}

void* Plugin::Symbol(const char* name) const { return ::dlsym(handle_, name); }

Plugin::~Plugin() {
  if (handle_ != nullptr) ::dlclose(handle_);
}

}  // namespace host
