/*
 * Puts a plug-in through a series of checks, one for each group of rules a mode must keep, and
 * reports each as passed, failed or skipped. RunContractChecks first tests that the library loads,
 * then hands the entries of kChecks one by one to RunIsolated, loading the plug-in anew for each.
 * A check builds its own CheckedMode instances, returns a line of detail when the rules hold and
 * throws CheckFailure when they do not. The checks on settings share WalkChoices, which brings the
 * mode into one state after another and calls back in each.
 */
#include "host/check/ContractChecks.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <set>
#include <tuple>
#include <utility>

#include "host/check/CheckedMode.h"
#include "host/check/Isolation.h"
#include "host/layout/LayoutShare.h"
#include "host/session/Plugin.h"
#include "host/util/Text.h"

namespace host::check {
namespace {

using Check = std::string (*)(const ModeFactory& factory, const Layout& layout);

// A choice setting has a few dozen options at most; a mode whose choices
// keep making new ones appear is cut off here.
constexpr std::size_t kMaxChoices = 256;

using text::Quote;

using Visit = std::function<void(const std::string& choice, const std::string& option)>;

// Visits, depth first, every choice listed now that `visited` does not hold
// yet: selects each of its options in turn and, after each, the choices
// that selection made appear, before the next option.
void WalkListedChoices(CheckedMode& mode, std::set<std::string>& visited, const Visit& visit) {
  // Reads the list again on each pass, because a selection may have added or removed choices. With
  // Pattern offering Solid and Wave, and Wave making Direction (Left, Right) appear, the visits
  // are Solid, Wave, Left, Right.
  for (;;) {
    Parameter* next = nullptr;
    for (Parameter* p : mode.Parameters()) {
      if (p->kind == ParameterKind::Options && visited.count(p->name) == 0) {
        next = p;
        break;
      }
    }
    // Each pass adds a name to the `visited` set that the nested calls share, so the cap bounds
    // both the loop and the depth of the recursion.
    if (next == nullptr || visited.size() >= kMaxChoices) return;
    // Copies, because a selection may make the mode rebuild its settings, and `next` or its
    // options could then dangle.
    const std::string name = next->name;
    const std::vector<std::string> options = next->options;
    visited.insert(name);
    for (const std::string& option : options) {
      Parameter* choice = mode.Find(name);
      if (choice == nullptr) break;  // an earlier option of its own took it away
      Guard("selecting " + Quote(option) + " of " + Quote(name), [&] { choice->from_string(option); });
      visit(name, option);
      WalkListedChoices(mode, visited, visit);
    }
  }
}

// Selects every option of every choice the mode offers, reading the list
// again after each selection; each choice (by name) is walked once, those
// that only some option makes appear included. `visit` runs first on the
// settings as created, then after every selection.
void WalkChoices(CheckedMode& mode, const Visit& visit) {
  // The empty names mark the settings as created; State and several visitors test for them.
  visit("", "");
  std::set<std::string> visited;
  WalkListedChoices(mode, visited, visit);
}

// "after selecting "Solid" of "Pattern"", or "as created".
std::string State(const std::string& choice, const std::string& option) {
  return choice.empty() ? "as created" : "after selecting " + Quote(option) + " of " + Quote(choice);
}

std::string Exports(const std::string& path) {
  try {
    Plugin plugin(path);
  } catch (const PluginError& e) {
    throw CheckFailure(e.what());
  }
  return "CreateMode and DestroyMode found by their C names, every symbol bound at load (RTLD_NOW)";
}

std::string Lifecycle(const ModeFactory& factory, const Layout& layout) {
  CheckedMode mode(factory, layout);
  mode.Parameters();
  mode.Enter();
  for (uint32_t t : {0u, 16u, 33u}) mode.Frame(t);
  // Exit and Destroy are called here rather than left to the destructor, which would swallow what
  // the mode throws.
  mode.Exit();
  mode.Destroy();
  return "CreateMode, GetModeParameters, onEnter, 3 frames, onExit, DestroyMode";
}

// A class declared inside a namespace names itself by its type's encoded
// name ("N12studio_modes8HueDriftE"): the framework's rule, but no name a
// person should see in a host's list.
bool IsRawTypeName(const std::string& name) {
  // The text must be N, then pairs of a length and that many characters, then E. The size() - 1
  // limits below keep the final E out of the pairs.
  if (name.size() < 4 || name.front() != 'N' || name.back() != 'E') return false;
  std::size_t at = 1;
  int parts = 0;
  while (at < name.size() - 1) {
    // For "N12studio_modes8HueDriftE" the first pass reads 12 and moves `at` from 3 to 15, the
    // second reads 8 and moves it from 16 to 24, where the final E ends the loop with two parts.
    std::size_t length = 0;
    const std::size_t digits = at;
    while (at < name.size() - 1 && name[at] >= '0' && name[at] <= '9') length = length * 10 + (name[at++] - '0');
    // An ordinary name such as "NAME" passes the first test but has no digit after the N, so it
    // ends here. A length that would run into the final E fails too.
    if (at == digits || length == 0 || at + length > name.size() - 1) return false;
    at += length;
    ++parts;
  }
  return parts >= 2;
}

std::string Name(const ModeFactory& factory, const Layout& layout) {
  CheckedMode first(factory, layout);
  const std::string name = first.Name();
  if (name.empty()) throw CheckFailure("name() is empty");
  auto same = [&](const std::string& when, const std::string& again) {
    if (again != name) throw CheckFailure("name() gave " + Quote(name) + ", then " + Quote(again) + " " + when);
  };
  same("on the next call", first.Name());
  first.Enter();
  first.Frame(0);
  same("after a frame", first.Name());
  // Made while the first instance is still entered, so a name that depends on how many instances
  // exist shows up.
  CheckedMode second(factory, layout);
  same("from a second instance", second.Name());
  first.Exit();
  // A raw type name still passes; the advice goes into the detail line.
  if (IsRawTypeName(name)) {
    return Quote(name) + ", a raw type name: declare the mode class at namespace scope or override name()";
  }
  return Quote(name);
}

using Shape = std::vector<std::tuple<Parameter*, std::string, ParameterKind, double, double, std::vector<std::string>>>;

Shape ShapeOf(const std::vector<Parameter*>& list) {
  Shape shape;
  // The value is left out, so a new value alone is no change of shape. The address is included, so
  // a setting that moved to another object under the same name is one.
  for (Parameter* p : list) shape.emplace_back(p, p->name, p->kind, p->min, p->max, p->options);
  return shape;
}

std::string SettingsList(const ModeFactory& factory, const Layout& layout) {
  CheckedMode mode(factory, layout);
  Shape last;
  uint64_t lastChanges = 0;
  std::size_t states = 0;
  WalkChoices(mode, [&](const std::string& choice, const std::string& option) {
    const std::vector<Parameter*> list = mode.Parameters();
    const Shape shape = ShapeOf(list);
    // No selection lies between the two reads, so a mode that hands out different objects on each
    // call fails here even if names and ranges agree.
    if (ShapeOf(mode.Parameters()) != shape) {
      throw CheckFailure("GetModeParameters() gave another list on the next call with no change between, " +
                         State(choice, option));
    }
    std::set<std::string> names;
    for (const Parameter* p : list) {
      if (!names.insert(p->name).second) {
        throw CheckFailure("two settings are called " + Quote(p->name) + " " + State(choice, option));
      }
    }
    if (mode.ParametersChangedElsewhere()) {
      throw CheckFailure("ParametersChanged was called on another thread than the one that made the change, " +
                         State(choice, option));
    }
    // `last` and `lastChanges` date from the visit before, so a difference belongs to this one
    // selection. If the count was 3 and the list changed, a count still at 3 fails and 4 or more
    // passes; extra calls without a change are accepted. The first visit only sets the baseline.
    if (!choice.empty() && shape != last && mode.ParameterChanges() == lastChanges) {
      throw CheckFailure("the list of settings or a range changed " + State(choice, option) +
                         " without a call of ParametersChanged");
    }
    last = shape;
    lastChanges = mode.ParameterChanges();
    ++states;
  });
  return "stable in " + text::Counted(states, "state") + ", every change announced";
}

bool SameValue(const ParameterValue& a, const ParameterValue& b) {
  // NaN is unequal to itself, so without this case a setting that holds it could not pass.
  if (a.is<double>() && b.is<double>() && std::isnan(a.get<double>()) && std::isnan(b.get<double>())) return true;
  return a == b;
}

std::string TextRoundTrip(const ModeFactory& factory, const Layout& layout) {
  CheckedMode mode(factory, layout);
  std::set<std::string> done;
  WalkChoices(mode, [&](const std::string& choice, const std::string& option) {
    for (Parameter* p : mode.Parameters()) {
      if (p->kind == ParameterKind::Label || p->kind == ParameterKind::Command) continue;
      // Each setting is tried once, in the first state that lists it.
      if (!done.insert(p->name).second) continue;
      const std::string what = Quote(p->name) + " " + State(choice, option);
      // Kept because from_string overwrites the value. The values are compared before the texts,
      // so a text that drops digits of a real is caught here even if it would print the same
      // again.
      const ParameterValue before = p->value;
      const std::string text = Guard("to_string() of " + what, [&] { return p->to_string(); });
      Guard("from_string(" + Quote(text) + ") of " + what, [&] { p->from_string(text); });
      if (!SameValue(before, p->value)) {
        throw CheckFailure(what + ": to_string() gives " + Quote(text) + ", from_string of it gives " +
                           ValueText(p->value) + " instead of " + ValueText(before));
      }
      const std::string again = Guard("to_string() of " + what, [&] { return p->to_string(); });
      if (again != text) throw CheckFailure(what + ": to_string() gives " + Quote(text) + ", then " + Quote(again));
    }
  });
  return std::to_string(done.size()) + " settings";
}

// Empty when the setting keeps to its kind (and, with `valueInRange`, holds
// a value within its range), else why not.
std::string KindFault(const Parameter& p, bool valueInRange) {
  const ParameterValue& v = p.value;
  auto range = [&](double value) -> std::string {
    // Written so that a NaN limit counts as an empty range too. An empty range is a fault here
    // whatever the value, although ApplySetting takes it as no limit.
    if (!(p.min <= p.max)) return "its range " + ValueText(p.min) + " to " + ValueText(p.max) + " is empty";
    if (valueInRange && !(value >= p.min && value <= p.max)) {
      return ValueText(v) + " is outside its range " + ValueText(p.min) + " to " + ValueText(p.max);
    }
    return "";
  };
  switch (p.kind) {
    case ParameterKind::Label:
    case ParameterKind::Command:
      return "";
    case ParameterKind::Int:
      return v.is<int>() ? range(v.get<int>()) : "an integer setting holds " + ValueText(v);
    case ParameterKind::Float:
      return v.is<double>() ? range(v.get<double>()) : "a real setting holds " + ValueText(v);
    case ParameterKind::String:
      return v.is<std::string>() ? "" : "a text setting holds " + ValueText(v);
    case ParameterKind::Color:
      return v.is<RGB_t>() ? "" : "a colour setting holds " + ValueText(v);
    case ParameterKind::Bool:
      return v.is<bool>() ? "" : "a flag setting holds " + ValueText(v);
    case ParameterKind::Options:
      if (!v.is<std::string>()) return "a choice holds " + ValueText(v);
      // A choice that lists no options has nothing to compare with, so any text passes.
      if (valueInRange && !p.options.empty() && !contains(p.options, v.get<std::string>())) {
        return ValueText(v) + " is none of its options";
      }
      return "";
  }
  // Reached by a number outside the enumeration, since each named kind returns from the switch.
  return "kind " + std::to_string(static_cast<int>(p.kind)) + " is none of the eight kinds";
}

std::string RangesAndKinds(const ModeFactory& factory, const Layout& layout) {
  CheckedMode mode(factory, layout);
  // A value is judged against its range where the setting first appears: a
  // later change of the range (announced by ParametersChanged) may leave a
  // value outside it, for the mode to cope with and the host to show.
  std::set<std::string> seen;
  WalkChoices(mode, [&](const std::string& choice, const std::string& option) {
    for (const Parameter* p : mode.Parameters()) {
      // insert gives true only the first time a name appears, so the value is judged against its
      // range once, while the kind and the limits themselves are judged in every state.
      const std::string fault = KindFault(*p, seen.insert(p->name).second);
      if (!fault.empty()) throw CheckFailure(Quote(p->name) + " " + State(choice, option) + ": " + fault);
    }
  });
  return std::to_string(seen.size()) + " settings";
}

std::string Options(const ModeFactory& factory, const Layout& layout) {
  CheckedMode mode(factory, layout);
  // Entered before the walk, so that the options change while the mode is running.
  mode.Enter();
  uint32_t time = 0;
  std::size_t selections = 0;
  WalkChoices(mode, [&](const std::string& choice, const std::string& option) {
    if (!choice.empty()) {
      ++selections;
      Parameter* p = mode.Find(choice);
      // The choice may have vanished through its own selection; then there is nothing left to
      // compare.
      if (p != nullptr && !(p->value.is<std::string>() && p->value.get<std::string>() == option)) {
        throw CheckFailure(State(choice, option) + " it holds " + ValueText(p->value));
      }
    }
    mode.Frame(time);
    // The frame as created is at 0 ms and the first selection's at 16, so time keeps rising from
    // one state to the next.
    time += 16;
  });
  mode.Exit();
  if (selections == 0) return "no options selected: the mode has no choices";
  return text::Counted(selections, "option") + " selected, a frame rendered with each";
}

std::string TimeWrap(const ModeFactory& factory, const Layout& layout) {
  CheckedMode mode(factory, layout);
  mode.Enter();
  // Steps of 16 ms throughout: 4294967295 + 16 is 15 modulo 2^32, so the fifth time is smaller
  // than the fourth while their unsigned difference stays 16. No colours are compared; an
  // exception from one of the calls fails the check.
  const uint32_t times[] = {0xFFFFFFFFu - 48, 0xFFFFFFFFu - 32, 0xFFFFFFFFu - 16, 0xFFFFFFFFu, 15, 31, 47};
  for (uint32_t t : times) mode.Frame(t);
  mode.Exit();
  return "7 frames from 4294967247 to 47 ms";
}

std::string Determinism(const ModeFactory& factory, const Layout& layout) {
  CheckedMode first(factory, layout);
  CheckedMode second(factory, layout);
  first.Enter();
  second.Enter();
  const uint32_t times[] = {0, 16, 33, 1000, 60000, 0x7FFFFFFFu};
  // The instances take turns frame by frame, so state they share, such as a static variable, can
  // show up as a difference. The times jump unevenly, up to half the counter's range.
  for (std::size_t k = 0; k < std::size(times); ++k) {
    first.Frame(times[k]);
    second.Frame(times[k]);
    const std::vector<pixel>& a = first.zone().pixels;
    const std::vector<pixel>& b = second.zone().pixels;
    for (std::size_t i = 0; i < a.size(); ++i) {
      if (a[i].color != b[i].color) {
        throw CheckFailure("frame " + std::to_string(k + 1) + " (" + std::to_string(times[k]) + " ms), light " +
                           std::to_string(i) + ": " + ColorText(a[i].color) + " from one instance, " +
                           ColorText(b[i].color) + " from another");
      }
    }
  }
  first.Exit();
  second.Exit();
  return "two instances, 6 frames, the same colours";
}

// The zone split in two shares, each rendered as a show host renders its
// share (host/layout/LayoutShare.h: its lights, then the zone's corners):
// every light of a share must get the colour it gets in the whole zone.
std::string SplitZone(const ModeFactory& factory, const Layout& layout) {
  const std::size_t n = layout.points.size();
  std::vector<std::pair<std::size_t, std::size_t>> shares;
  // With 5 lights the shares are 0-1 and 2-4, so the odd light goes to the second.
  if (n >= 2) {
    shares = {{0, n / 2 - 1}, {n / 2, n - 1}};
  } else {
    shares = {{0, 0}};
  }
  CheckedMode whole(factory, layout);
  // Held by pointer because a CheckedMode can be neither copied nor moved.
  std::vector<std::unique_ptr<CheckedMode>> parts;
  for (const auto& [first, last] : shares) {
    parts.push_back(std::make_unique<CheckedMode>(factory, ShareOfLayout(layout, first, last)));
  }
  whole.Enter();
  for (const auto& part : parts) part->Enter();
  const uint32_t times[] = {0, 16, 33, 1000, 60000, 0x7FFFFFFFu};
  for (std::size_t k = 0; k < std::size(times); ++k) {
    whole.Frame(times[k]);
    for (std::size_t s = 0; s < parts.size(); ++s) {
      parts[s]->Frame(times[k]);
      const auto [first, last] = shares[s];
      const std::vector<pixel>& all = whole.zone().pixels;
      const std::vector<pixel>& part = parts[s]->zone().pixels;
      // Only the share's own lights are compared, not the corners that follow them. In the share
      // 2-4, i = 1 stands for light 3 of the whole zone.
      for (std::size_t i = 0; i <= last - first; ++i) {
        if (part[i].color == all[first + i].color) continue;
        throw CheckFailure("frame " + std::to_string(k + 1) + " (" + std::to_string(times[k]) + " ms), light " +
                           std::to_string(first + i) + ": " + ColorText(all[first + i].color) + " in the whole zone, " +
                           ColorText(part[i].color) + " in the share of lights " + std::to_string(first) + "-" +
                           std::to_string(last) + " (its colours must depend on position, bounds, time and "
                           "settings only)");
      }
    }
  }
  for (const auto& part : parts) part->Exit();
  whole.Exit();
  std::string sizes;
  for (const auto& [first, last] : shares) {
    sizes += (sizes.empty() ? "" : " and ") + std::to_string(first) + "-" + std::to_string(last);
  }
  return "shares " + sizes + " with the zone's corners, 6 frames, the whole zone's colours";
}

std::string Pixels(const ModeFactory& factory, const Layout& layout) {
  CheckedMode mode(factory, layout);
  mode.Enter();
  // A reference, so the mode meets the marks written here. `original` is a copy taken after
  // onEnter, so positions are compared with what they were at that moment.
  std::vector<pixel>& lights = mode.zone().pixels;
  const std::vector<pixel> original = lights;
  // Two sentinels in turn, so that a light left over from the frame before
  // cannot pass for a new colour.
  const RGB_t sentinels[] = {{0x5A, 0x3C, 0x0F}, {0x0F, 0xC3, 0x5A}};
  const uint32_t times[] = {0, 16, 33, 50};
  for (std::size_t k = 0; k < std::size(times); ++k) {
    const RGB_t sentinel = sentinels[k % 2];
    // Another mark on each frame, 0xA5 to 0xA8, so bytes put back from an earlier frame are
    // noticed as well.
    const uint8_t mark = static_cast<uint8_t>(0xA5 + k);
    for (pixel& p : lights) {
      p.color = sentinel;
      std::memset(p.hostHead, mark, sizeof p.hostHead);
      std::memset(p.hostTail, mark, sizeof p.hostTail);
    }
    mode.Frame(times[k]);
    const std::string frame = "frame " + std::to_string(k + 1) + " (" + std::to_string(times[k]) + " ms)";
    for (std::size_t i = 0; i < lights.size(); ++i) {
      const pixel& p = lights[i];
      const std::string light = "light " + std::to_string(i) + " of " + std::to_string(lights.size());
      if (p.color == sentinel) throw CheckFailure(frame + ": " + light + " was not written");
      const bool hostKept =
          std::all_of(std::begin(p.hostHead), std::end(p.hostHead), [&](uint8_t b) { return b == mark; }) &&
          std::all_of(std::begin(p.hostTail), std::end(p.hostTail), [&](uint8_t b) { return b == mark; });
      if (!hostKept) throw CheckFailure(frame + ": the host's members of " + light + " were changed");
      // Compares the bytes of three adjacent floats starting at x, so the pixel type must keep its
      // coordinates together. Unlike ==, this takes a NaN as unchanged and sees 0 turn into -0.
      if (std::memcmp(&p.x, &original[i].x, 3 * sizeof(float)) != 0) {
        throw CheckFailure(frame + ": the position of " + light + " was changed");
      }
    }
  }
  mode.Exit();
  return "every colour written on 4 frames, nothing else touched (" + std::to_string(lights.size()) + " lights)";
}

struct NamedCheck {
  const char* name;
  Check run;
};

// Run and reported in this order. The exports check is not in the table because it takes a path:
// it has to run before there is a factory to pass.
const NamedCheck kChecks[] = {
    {"lifecycle", Lifecycle},
    {"name", Name},
    {"settings list", SettingsList},
    {"text round trip", TextRoundTrip},
    {"ranges and kinds", RangesAndKinds},
    {"options", Options},
    {"time wrap", TimeWrap},
    {"determinism", Determinism},
    {"split zone", SplitZone},
    {"pixels", Pixels},
};

}  // namespace

std::vector<CheckReport> RunContractChecks(const std::string& path, const Layout& layout,
                                           std::chrono::milliseconds timeout,
                                           const std::function<void(const CheckReport&)>& onReport) {
  std::vector<CheckReport> reports;
  // Tells the caller first and stores the report second, so progress shows as each check ends.
  // onReport is called without a test, so it must hold a function.
  auto report = [&](const std::string& name, const IsolatedResult& result) {
    CheckReport r{name, result.passed ? CheckReport::Outcome::kPassed : CheckReport::Outcome::kFailed, result.detail};
    onReport(r);
    reports.push_back(std::move(r));
  };
  report("exports", RunIsolated([&] { return Exports(path); }, timeout));
  const bool loadable = reports.back().outcome == CheckReport::Outcome::kPassed;
  for (const NamedCheck& check : kChecks) {
    // Skipped checks are reported too, so the result holds one entry for exports and one for each
    // check even when the library does not load.
    if (!loadable) {
      CheckReport skipped{check.name, CheckReport::Outcome::kSkipped, "not run: the library cannot be used"};
      onReport(skipped);
      reports.push_back(std::move(skipped));
      continue;
    }
    report(check.name, RunIsolated(
                           [&] {
                             // Loaded inside the isolated call, so each check starts from its own
                             // Plugin, which outlives the modes that the check makes from its
                             // factory.
                             Plugin plugin(path);
                             return check.run(plugin.factory(), layout);
                           },
                           timeout));
  }
  return reports;
}

}  // namespace host::check
