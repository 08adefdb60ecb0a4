// An in-process mode for the host's unit tests: it logs every call the host
// makes, can be told to fail at a step, and, like a colour generator, lists
// more settings when a choice changes ("Mode" = "Colors" lists "Count" and
// "Color 1" to "Color N", N the count).
#pragma once

#include <stdexcept>
#include <string>
#include <vector>

#include "framework/Mode.h"
#include "framework/Parameter.h"
#include "host/Plugin.h"

namespace host_test {

// The record shared between a test and the mode it drives. A test sets failAt before the step that
// is to fail and reads calls afterwards; the mode logs a step before it throws, so a failed step
// still shows up.
struct ModeLog {
  std::vector<std::string> calls;
  std::string failAt;  // "create", "enter", "frame", "exit"
  // Both addresses are noted on enter and compared in onFrame: the first shows whether the zone
  // still has the same vector, the second whether that vector has reallocated.
  const std::vector<pixel>* enteredPixels = nullptr;
  const pixel* enteredStorage = nullptr;
};

// A static inside an inline function is one object for the translation units of a program, so test
// and mode see the same log.
inline ModeLog& Log() {
  static ModeLog log;
  return log;
}

}  // namespace host_test

// At namespace scope, so its display name is plainly "RecordingMode".
class RecordingMode final : public Mode {
 public:
  explicit RecordingMode(ParametersController& controller) : controller_(controller) {
    host_test::Log().calls.push_back("create");
    // A constructor that throws gets no destructor call, so "create" is then logged without a
    // "destroy".
    if (host_test::Log().failAt == "create") throw std::runtime_error("create failed");
    mode = Params::Selection("Mode", {"Plain", "Colors"}, "Plain").Group("Look").OnChange([this] {
      controller_.ParametersChanged();
    });
    count = Params::IntVal("Count", 2, 2, 16).Group("Look").OnChange([this] { controller_.ParametersChanged(); });
    // The 16 colours exist from the start, so changing Count alters which pointers are listed
    // without moving a Parameter.
    for (int i = 0; i < 16; ++i) colors[i] = Params::Color("Color " + std::to_string(i + 1), RGB_t{0, 0, 0});
    speed = Params::FloatVal("Speed", 0.5, 0.0, 10.0);
    flag = Params::BoolVal("Flag", true);
    name = Params::StringVal("Name", "x");
    note = Params::Label("Note");
    reset = Params::Button("Reset", [this] {
      host_test::Log().calls.push_back("reset");
      speed.setValue(0.5, false);
    });
    boom = Params::Button("Boom", [] { throw std::runtime_error("no"); });
    controller_.ParametersChanged();
  }
  ~RecordingMode() override { host_test::Log().calls.push_back("destroy"); }

  // "Plain" lists 7 entries; "Colors" with Count at 2 lists 10: Mode, Count, two colours and the
  // last six. The pointers refer to members and end with the mode.
  std::vector<Parameter*> GetModeParameters() override {
    std::vector<Parameter*> list{&mode};
    if (mode.value.get<std::string>() == "Colors") {
      list.push_back(&count);
      // The second bound keeps the index inside colors whatever Count holds.
      for (int i = 0; i < count.value.get<int>() && i < 16; ++i) list.push_back(&colors[i]);
    }
    for (Parameter* p : {&speed, &flag, &name, &note, &reset, &boom}) list.push_back(p);
    return list;
  }
  void onEnter(Scene&, Zone& zone) override {
    host_test::Log().calls.push_back("enter");
    host_test::Log().enteredPixels = &zone.pixels;
    host_test::Log().enteredStorage = zone.pixels.data();
    if (host_test::Log().failAt == "enter") throw std::runtime_error("enter failed");
  }
  void onFrame(Zone& zone, unsigned time) override {
    host_test::Log().calls.push_back("frame " + std::to_string(time));
    if (&zone.pixels != host_test::Log().enteredPixels || zone.pixels.data() != host_test::Log().enteredStorage) {
      host_test::Log().calls.push_back("zone changed");
    }
    if (host_test::Log().failAt == "frame") throw std::runtime_error("frame failed");
    // The cast keeps the time modulo 256: time 300 gives red 44.
    for (pixel& p : zone.pixels) p.color = RGB_t{static_cast<uint8_t>(time), 0, 0};
  }
  void onExit() override {
    host_test::Log().calls.push_back("exit");
    if (host_test::Log().failAt == "exit") throw std::runtime_error("exit failed");
  }

  Parameter mode, count, colors[16], speed, flag, name, note, reset, boom;

 private:
  ParametersController& controller_;
};

namespace host_test {

inline Mode* CreateRecordingMode(ParametersController& c) { return new RecordingMode(c); }
inline void DestroyRecordingMode(Mode* m) { delete m; }

inline host::ModeFactory RecordingFactory() {
  // Replacing the log also clears failAt, so a test must set failAt after this call.
  host_test::Log() = ModeLog{};
  host::ModeFactory f;
  f.create = CreateRecordingMode;
  f.destroy = DestroyRecordingMode;
  return f;
}

}  // namespace host_test
