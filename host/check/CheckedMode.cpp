/*
 * Drives one mode through its life and turns what it throws into a CheckFailure that names the
 * call. The calls to the mode go through Guard, except in the destructor, which swallows
 * exceptions instead. The flags entered_ and exited_ and the pointer mode_ record how far that
 * life has gone, and from them the destructor decides which closing calls are still owed.
 */
#include "host/check/CheckedMode.h"
#include "host/util/Text.h"

#include <cxxabi.h>

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <memory>
#include <typeinfo>

namespace host::check {

std::string DescribeCurrentException() {
  std::string type = "an exception of unknown type";
  // A catch (...) block gives no object to ask, so the type comes from the C++ ABI. If demangling
  // fails, the encoded name is used.
  if (const std::type_info* info = abi::__cxa_current_exception_type()) {
    int status = 0;
    std::unique_ptr<char, void (*)(void*)> name(abi::__cxa_demangle(info->name(), nullptr, nullptr, &status),
                                                std::free);
    type = status == 0 && name ? name.get() : info->name();
  }
  try {
    // Rethrows the exception being handled to sort it by type. With none being handled this would
    // end the program, so the function must be called from inside a catch block.
    throw;
  } catch (const std::exception& e) {
    return type + ": " + text::Quote(e.what());
  } catch (...) {
    return type;
  }
}

void CheckedMode::Controller::ParametersChanged() {
  ++changes;
  if (std::this_thread::get_id() != owner) calledElsewhere = true;
}

CheckedMode::CheckedMode(const ModeFactory& factory, const Layout& layout)
    : zone_(BuildZone(layout)), factory_(factory) {
  mode_ = Guard("CreateMode", [&] { return factory_.create(controller_); });
  if (mode_ == nullptr) throw CheckFailure("CreateMode returned no mode");
  CheckController();
}

CheckedMode::~CheckedMode() {
  // A check that failed half-way still leaves the mode in order; what the
  // mode throws now is no longer news.
  try {
    if (entered_ && !exited_) mode_->onExit();
  } catch (...) {
  }
  try {
    if (mode_ != nullptr) factory_.destroy(mode_);
  } catch (...) {
  }
}

void CheckedMode::CheckController() {
  if (controller_.calledElsewhere) {
    throw CheckFailure("CreateMode called ParametersChanged on another thread than the host's");
  }
}

std::string CheckedMode::Name() const {
  return Guard("name()", [&] { return mode_->name(); });
}

std::vector<Parameter*> CheckedMode::Parameters() {
  std::vector<Parameter*> list = Guard("GetModeParameters()", [&] { return mode_->GetModeParameters(); });
  for (std::size_t i = 0; i < list.size(); ++i) {
    // With null entries refused here, callers dereference the entries without a test of their own.
    if (list[i] == nullptr) throw CheckFailure("GetModeParameters() holds a null pointer at " + std::to_string(i));
  }
  return list;
}

Parameter* CheckedMode::Find(const std::string& name) {
  for (Parameter* p : Parameters()) {
    if (p->name == name) return p;
  }
  return nullptr;
}

void CheckedMode::Enter() {
  // Set before the call, so that an onEnter that throws is still followed by onExit in the
  // destructor.
  entered_ = true;
  Guard("onEnter", [&] { mode_->onEnter(scene_, zone_); });
}

void CheckedMode::Frame(uint32_t timeMs) {
  Guard("onFrame(" + std::to_string(timeMs) + ")", [&] { mode_->onFrame(zone_, timeMs); });
}

void CheckedMode::Exit() {
  // Set before the call, so that the destructor does not repeat an onExit that threw.
  exited_ = true;
  Guard("onExit", [&] { mode_->onExit(); });
}

void CheckedMode::Destroy() {
  Mode* mode = mode_;
  // Cleared first, so that the destructor does not call DestroyMode a second time, even if this
  // call throws.
  mode_ = nullptr;
  Guard("DestroyMode", [&] { factory_.destroy(mode); });
}

std::string ColorText(RGB_t c) {
  char text[8];
  std::snprintf(text, sizeof text, "#%02X%02X%02X", c.r, c.g, c.b);
  return text;
}

std::string ValueText(const ParameterValue& value) {
  if (value.is<int>()) return std::to_string(value.get<int>());
  if (value.is<double>()) {
    char text[32];
    // Seventeen significant digits tell any two different doubles apart; 0.1 prints as
    // 0.10000000000000001.
    std::snprintf(text, sizeof text, "%.17g", value.get<double>());
    return text;
  }
  if (value.is<std::string>()) return text::Quote(value.get<std::string>());
  if (value.is<RGB_t>()) return ColorText(value.get<RGB_t>());
  return value.get<bool>() ? "true" : "false";
}

}  // namespace host::check
