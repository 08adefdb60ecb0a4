/*
 * Turns JSON text into a document and gives the show's readers their checks and fault messages.
 * While the text is parsed, a tracker notes the path of each repeated key, since the finished
 * document keeps one value per key. A Place then walks the document, carrying zone, path and name,
 * and its checks add to one shared fault list. Repeats are found by comparing path text, so the
 * tracker and Place must build paths with the same functions.
 */
#include "host/show/ShowJson.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <utility>

#include "host/show/ShowFile.h"
#include "host/util/Text.h"

namespace host::show::detail {
namespace {

bool PlainWord(const std::string& key) {
  if (key.empty() || (key[0] >= '0' && key[0] <= '9')) return false;
  for (const char c : key) {
    const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
    if (!ok) return false;
  }
  return true;
}

// Where the parser is, as it reads: one frame per open object or array.
class PathTracker {
 public:
  explicit PathTracker(std::set<std::string>& repeated) : repeated_(repeated) {}

  // For {"zones":[{"fps":1,"fps":2}]} the open frames have the paths "", "zones" and "zones[0]";
  // the second "fps" fails to insert and records "zones[0].fps". The result is true throughout, so
  // the parser drops nothing.
  bool operator()(int /*depth*/, Json::parse_event_t event, Json& parsed) {
    switch (event) {
      case Json::parse_event_t::object_start:
      case Json::parse_event_t::array_start:
        // Here() is evaluated before the push, so it still sees the parent and gives the new frame
        // its own path.
        frames_.push_back({event == Json::parse_event_t::object_start, Here(), {}, {}, 0});
        break;
      case Json::parse_event_t::key: {
        Frame& top = frames_.back();
        top.key = parsed.get<std::string>();
        if (!top.keys.insert(top.key).second) repeated_.insert(Member(top.path, top.key));
        break;
      }
      case Json::parse_event_t::object_end:
      case Json::parse_event_t::array_end:
        frames_.pop_back();
        // After the pop the parent is on top, and its index moves on if it is an array. Once the
        // root closes there is no frame left, which Next allows for.
        Next();
        break;
      case Json::parse_event_t::value:
        Next();
        break;
    }
    return true;
  }

 private:
  struct Frame {
    bool object;
    std::string path;
    std::set<std::string> keys;
    std::string key;    // the member being read (object)
    std::size_t index;  // the element being read (array)
  };

  // The path of the value about to be read.
  std::string Here() const {
    if (frames_.empty()) return "";
    const Frame& top = frames_.back();
    return top.object ? Member(top.path, top.key) : Element(top.path, top.index);
  }
  void Next() {
    if (!frames_.empty() && !frames_.back().object) ++frames_.back().index;
  }

  std::set<std::string>& repeated_;
  std::vector<Frame> frames_;
};

}  // namespace

std::string Member(const std::string& path, const std::string& key) {
  if (PlainWord(key)) return path.empty() ? key : path + "." + key;
  return path + "[" + Quoted(key) + "]";
}

std::string Element(const std::string& path, std::size_t index) { return path + "[" + std::to_string(index) + "]"; }

std::string Shortest(double v) {
  char buffer[64];
  // Without this branch 100000 would come out as "1e+05", the shortest form that reads back equal.
  if (std::floor(v) == v && std::fabs(v) < 1e15) {
    std::snprintf(buffer, sizeof buffer, "%.0f", v);
    return buffer;
  }
  // Tries more digits until the text reads back as the same double: 1.5 gives "2" at one digit and
  // "1.5" at two. 17 digits are enough for any finite double.
  for (int precision = 1; precision <= 17; ++precision) {
    std::snprintf(buffer, sizeof buffer, "%.*g", precision, v);
    if (std::strtod(buffer, nullptr) == v) break;
  }
  return buffer;
}

std::string Quoted(const std::string& text) { return text::QuoteEscaped(text, 80); }

void Faults::Add(const std::string& zone, const std::string& path, const std::string& text) {
  // Past the limit a fault is only counted, so a badly broken file cannot grow the list; Take adds
  // one closing line with that count.
  if (list_.size() >= kMaxListedFaults) {
    ++unlisted_;
    return;
  }
  if (!zone.empty()) {
    list_.push_back("zone \"" + zone + "\" (" + path + "): " + text);
  } else if (!path.empty()) {
    list_.push_back(path + ": " + text);
  } else {
    list_.push_back(text);
  }
}

std::vector<std::string> Faults::Take() const {
  std::vector<std::string> list = list_;
  if (unlisted_ > 0) list.push_back("and " + text::Counted(unlisted_, "more fault"));
  return list;
}

bool ParseDocument(const std::string& text, Document& document, Faults& faults) {
  try {
    PathTracker tracker(document.repeatedKeys);
    // std::ref makes the parser call this tracker itself, not a copy of it and its frames.
    document.root = Json::parse(text, std::ref(tracker));
  } catch (const Json::exception& e) {
    // what() starts with the library's own tag, "[json.exception.parse_error.101] ".
    std::string why = e.what();
    const std::size_t tag = why.find("] ");
    if (why.rfind("[json.exception.", 0) == 0 && tag != std::string::npos) why.erase(0, tag + 2);
    faults.Add("", "", "not valid JSON: " + why);
    return false;
  }
  return true;
}

const char* KindOf(const Json& value) {
  if (value.is_string()) return "a string";
  if (value.is_number()) return "a number";
  if (value.is_object()) return "an object";
  if (value.is_array()) return "an array";
  if (value.is_boolean()) return "true or false";
  return "null";
}

// Works on a copy, so the parent place stays usable for its other members; the zone and the shared
// fault list go along.
Place Place::At(const std::string& key) const {
  Place p = *this;
  p.path_ = Member(path_, key);
  p.name_ = key;
  return p;
}

// Messages name an element by its noun, because the index is already in the path.
Place Place::At(std::size_t index, const std::string& noun) const {
  Place p = *this;
  p.path_ = Element(path_, index);
  p.name_ = noun;
  return p;
}

Place Place::InZone(const std::string& zone) const {
  Place p = *this;
  p.zone_ = zone;
  return p;
}

void Place::Kind(const std::string& what, const Json& value) const {
  Fail(name_ + " must be " + what + ", not " + KindOf(value));
}

void Place::Missing() const { Fail("\"" + name_ + "\" is missing"); }

// False only if the value is no object. Unknown or repeated keys are recorded but still give true,
// so the caller can read the rest.
bool Place::Keys(const Json& value, const std::string& owner, std::initializer_list<const char*> known) const {
  if (!value.is_object()) {
    Kind("an object", value);
    return false;
  }
  std::string list;
  std::size_t i = 0;
  for (const char* k : known) {
    // Three known keys are listed as "a, b and c".
    list += i == 0 ? "" : i + 1 == known.size() ? " and " : ", ";
    list += k;
    ++i;
  }
  for (const auto& [key, member] : value.items()) {
    bool ok = false;
    for (const char* k : known) ok = ok || key == k;
    if (!ok) {
      At(key).Fail("unknown key " + Quoted(key) + " (" + owner +
                   " has " + list + ")");
    }
  }
  Repeats(value);
  return true;
}

void Place::Repeats(const Json& object) const {
  for (const auto& [key, member] : object.items()) {
    if (repeated_->count(Member(path_, key)) != 0) {
      At(key).Fail(Quoted(key) + " is given more than once");
    }
  }
}

const Json* Place::Find(const Json& object, const char* key) {
  const auto it = object.find(key);
  return it == object.end() ? nullptr : &*it;
}

bool Place::String(const Json& value, std::string& out) const {
  if (!value.is_string()) {
    Kind("a string", value);
    return false;
  }
  out = value.get<std::string>();
  return true;
}

bool Place::Number(const Json& value, double& out) const {
  if (!value.is_number()) {
    Kind("a number", value);
    return false;
  }
  out = value.get<double>();
  if (!std::isfinite(out)) {
    Fail(name_ + " must be a finite number");
    return false;
  }
  return true;
}

// Accepts 5 and 5.0 but not 5.5; out is only written on success.
bool Place::Whole(const Json& value, uint64_t min, uint64_t max, uint64_t& out) const {
  double v = 0;
  if (!Number(value, v)) return false;
  const bool whole = value.is_number_unsigned() || value.is_number_integer() || std::floor(v) == v;
  // Unsigned values are compared as integers because a double is exact only up to 2^53:
  // 9007199254740993 would turn into 9007199254740992. Negative integers and fractions take the
  // double branch.
  const bool inRange = value.is_number_unsigned() ? value.get<uint64_t>() >= min && value.get<uint64_t>() <= max
                                                  : v >= static_cast<double>(min) && v <= static_cast<double>(max);
  if (!whole || !inRange) {
    Fail(name_ + " " + value.dump() + " is out of range: it must be a whole number from " + std::to_string(min) +
         " to " + std::to_string(max));
    return false;
  }
  out = value.is_number_unsigned() ? value.get<uint64_t>() : static_cast<uint64_t>(v);
  return true;
}

}  // namespace host::show::detail
