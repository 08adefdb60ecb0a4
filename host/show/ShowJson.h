// How the show file's reader walks a JSON document: where it is (the JSON
// path and the zone, for messages), the faults it has found so far, and the
// checks every level shares (known keys, value kinds, whole numbers).
// Internal to the show library.
//
// Ownership: a Place points at the Faults it reports to, which outlive it.
// Threads: [thread-safe] per document (no shared state).
// Errors: none thrown; faults are collected.
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <set>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace host::show::detail {

// Settings keep the file's order.
using Json = nlohmann::ordered_json;

// zones[0].outputs[1].gamma; a key that is not a plain word in brackets:
// settings["Color Mode"].
std::string Member(const std::string& path, const std::string& key);
std::string Element(const std::string& path, std::size_t index);
// The shortest decimal text that reads back as `v`, whole numbers in full:
// 31622400, 0.1, 1e-07.
std::string Shortest(double v);
// A key or a value of the file as messages quote it (text::QuoteEscaped,
// cut short past 80 characters).
std::string Quoted(const std::string& text);

class Faults {
 public:
  // `zone` is the zone's name when it has a valid one, else empty; `path`
  // empty for the document as a whole.
  void Add(const std::string& zone, const std::string& path, const std::string& text);
  bool Empty() const { return list_.empty(); }
  // The list, with a last line counting those beyond kMaxListedFaults.
  std::vector<std::string> Take() const;

 private:
  std::vector<std::string> list_;
  std::size_t unlisted_ = 0;
};

// The document, or a fault. Keys given twice in one object are refused by
// Place::Keys; their paths are noted here since the parser keeps only one.
struct Document {
  Json root;
  std::set<std::string> repeatedKeys;
};
bool ParseDocument(const std::string& text, Document& document, Faults& faults);

// "a string", "a number", "an object", "an array", "true or false", "null".
const char* KindOf(const Json& value);

// A place in the document: the path, the key (or noun) that names the value
// in messages, and the zone it belongs to.
class Place {
 public:
  Place(Faults& faults, const std::set<std::string>& repeated) : faults_(&faults), repeated_(&repeated) {}

  Place At(const std::string& key) const;
  Place At(std::size_t index, const std::string& noun) const;
  Place InZone(const std::string& zone) const;

  const std::string& path() const { return path_; }
  const std::string& name() const { return name_; }
  const std::string& zone() const { return zone_; }

  void Fail(const std::string& text) const { faults_->Add(zone_, path_, text); }
  // "KEY must be WHAT, not KIND".
  void Kind(const std::string& what, const Json& value) const;
  // "\"KEY\" is missing"
  void Missing() const;

  // An object whose keys are all in `known`, and none of them twice;
  // `owner` names the object in the message ("an output").
  bool Keys(const Json& value, const std::string& owner, std::initializer_list<const char*> known) const;
  // Reports the keys of an object (of free names, as settings are) that
  // are given more than once.
  void Repeats(const Json& object) const;
  // The member `key` of an object, null when it has none.
  static const Json* Find(const Json& object, const char* key);

  bool String(const Json& value, std::string& out) const;
  // A finite number.
  bool Number(const Json& value, double& out) const;
  // A whole number from `min` to `max` (40 and 40.0 alike).
  bool Whole(const Json& value, uint64_t min, uint64_t max, uint64_t& out) const;

 private:
  Faults* faults_;
  const std::set<std::string>* repeated_;
  std::string path_;
  std::string name_;
  std::string zone_;
};

}  // namespace host::show::detail
