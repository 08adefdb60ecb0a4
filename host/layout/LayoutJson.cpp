// JSON layouts, read with the streaming (SAX) interface so a large file costs
// only its points, not a document tree, and every fault is found at the
// element it is in.
#include <cstdint>
#include <string>

#include <nlohmann/json.hpp>

#include "host/layout/LayoutParsers.h"
#include "host/util/Interrupted.h"

namespace host::layout_detail {
namespace {

const char* const kAxes[] = {"x", "y", "z"};
const char* const kShapeText = "expected [x, y], [x, y, z] or {\"point\": [x, y, z]}";
// Tokens between two looks at the stop request.
constexpr std::size_t kTokensPerCheck = 4096;
// nlohmann's id for a number too large for a double.
constexpr int kNumberOverflow = 406;

// Follows the parser's callbacks by nesting depth: 1 is the top array, 2 an element, 3 the array
// under "point". StartPoint opens a point, Scalar fills coords_, and Close stores it. A callback
// that returns false ends the parse, leaving the reason in error_ or interrupted_ for ParseJson.
class PointReader final : public nlohmann::json_sax<nlohmann::json> {
 public:
  // The reader keeps references, so the place, the text and the layout must outlive it.
  PointReader(const std::string& where, const std::string& text, Layout& out, const std::atomic<bool>* stop)
      : where_(where), text_(text), out_(out), stop_(stop) {}

  const std::string& error() const { return error_; }
  bool interrupted() const { return interrupted_; }

  bool null() override { return Scalar(false, 0.0); }
  bool boolean(bool) override { return Scalar(false, 0.0); }
  // Whole numbers are converted to double first and then pass the same range check as the others.
  bool number_integer(number_integer_t v) override { return Scalar(true, static_cast<double>(v)); }
  bool number_unsigned(number_unsigned_t v) override { return Scalar(true, static_cast<double>(v)); }
  bool number_float(number_float_t v, const string_t&) override { return Scalar(true, v); }
  bool string(string_t&) override { return Scalar(false, 0.0); }
  bool binary(binary_t&) override { return Scalar(false, 0.0); }

  bool start_object(std::size_t) override {
    if (!Tick()) return false;
    if (depth_ == 0) return TopLevelNotArray();
    ++depth_;
    // Inside an ignored value the depth alone is tracked, so Close can find its end.
    if (skipFrom_ != 0) return true;
    if (depth_ == 2) {
      if (!StartElement()) return false;
      inObject_ = true;
      sawPoint_ = false;
      sawPointKey_ = false;
      return true;
    }
    // The fault names the coordinate the object stands in for: [1, {}] reports y.
    if (inPoint_) return ElementFault(std::string("coordinate ") + Axis() + " is not a number");
    skipFrom_ = depth_;  // a value of some other key: ignored whole
    return true;
  }

  bool key(string_t& name) override {
    if (!Tick()) return false;
    // Keys count at the element's own level; a "point" inside an ignored value changes nothing.
    if (skipFrom_ != 0 || !inObject_ || depth_ != 2) return true;
    pointKeyNext_ = name == "point";
    if (!pointKeyNext_) return true;
    // Whatever the values, two of them leave the point in doubt.
    if (sawPointKey_) return ElementFault("the key \"point\" appears twice");
    sawPointKey_ = true;
    return true;
  }

  bool end_object() override { return Close(); }

  bool start_array(std::size_t) override {
    if (!Tick()) return false;
    if (depth_ == 0) {
      depth_ = 1;
      return true;
    }
    ++depth_;
    if (skipFrom_ != 0) return true;
    if (depth_ == 2) {
      if (!StartElement()) return false;
      StartPoint();
      return true;
    }
    if (inPoint_) return ElementFault(std::string("coordinate ") + Axis() + " is not a number");
    // The one nested array that is read: the value right after the key "point".
    if (inObject_ && depth_ == 3 && pointKeyNext_) {
      sawPoint_ = true;
      pointKeyNext_ = false;
      StartPoint();
      return true;
    }
    skipFrom_ = depth_;
    return true;
  }

  bool end_array() override { return Close(); }

  bool parse_error(std::size_t position, const std::string& token, const nlohmann::detail::exception& ex) override {
    // The first fault found stays the one reported.
    if (!error_.empty()) return false;
    const bool overflow = ex.id == kNumberOverflow;
    if (overflow && inPoint_ && skipFrom_ == 0 && count_ < 3) {
      return ElementFault("coordinate " + OutOfRangeText(Axis()));
    }
    // `position` counts the characters read, the offending one included.
    // A number out of range is shown where it begins.
    const std::size_t back = overflow ? token.size() : 1;
    // With position 5 and an ordinary fault the offset is 4, the last character read. An
    // overflowing number steps back by its whole length instead.
    const std::size_t offset = position >= back ? position - back : 0;
    error_ = where_ + ": " + TextPlace(text_, offset) +
             (overflow ? ": the number is out of range" : ": not valid JSON");
    return false;
  }

 private:
  // Held at z once three values are read, so a nested value in fourth place still gets a valid
  // name.
  const char* Axis() const { return kAxes[count_ < 3 ? count_ : 2]; }

  bool TopLevelNotArray() {
    error_ = where_ + ": expected an array of points";
    return false;
  }

  bool ElementFault(const std::string& what) {
    error_ = where_ + ", element " + std::to_string(element_) + ": " + what;
    return false;
  }

  bool StartElement() {
    ++element_;
    // Checked before the element is read, so the list never grows past kMaxLights.
    if (out_.points.size() >= kMaxLights) {
      error_ = where_ + ": more than " + std::to_string(kMaxLights) + " lights";
      return false;
    }
    return true;
  }

  void StartPoint() {
    inPoint_ = true;
    count_ = 0;
  }

  // Counts a token; false once a stop was requested.
  bool Tick() {
    // The flag is looked at on each 4096th token. Relaxed order is enough, as no other data is
    // read on the strength of the flag.
    if (++tokens_ % kTokensPerCheck != 0 || stop_ == nullptr || !stop_->load(std::memory_order_relaxed)) {
      return true;
    }
    interrupted_ = true;
    return false;
  }

  // The order of the tests matters: ignored values must be passed over before any check on
  // elements or coordinates.
  bool Scalar(bool isNumber, double value) {
    if (!Tick()) return false;
    if (depth_ == 0) return TopLevelNotArray();
    if (skipFrom_ != 0) return true;
    if (depth_ == 1) {
      if (!StartElement()) return false;
      return ElementFault(kShapeText);
    }
    if (inPoint_) {
      // Refuses a fourth value before it could be written past the end of coords_.
      if (count_ >= 3) return ElementFault(kShapeText);
      if (!isNumber) return ElementFault(std::string("coordinate ") + Axis() + " is not a number");
      if (!CoordinateInRange(value)) return ElementFault("coordinate " + OutOfRangeText(Axis()));
      coords_[count_++] = value;
      return true;
    }
    // A scalar value of an object's key: "point" must be an array.
    if (inObject_ && pointKeyNext_) return ElementFault(kShapeText);
    return true;
  }

  bool Close() {
    --depth_;
    if (skipFrom_ != 0) {
      // For {"a": {"b": [1]}, "point": [1, 2]} skipping begins at depth 3. Closing the inner array
      // returns to 3 and skipping goes on; closing the object gives 2 and ends it.
      if (depth_ < skipFrom_) skipFrom_ = 0;
      return true;
    }
    if (inPoint_) {
      inPoint_ = false;
      // count_ is 0 or 1 here, so it names the first one missing: [5] lacks y.
      if (count_ < 2) return ElementFault(std::string("missing coordinate ") + kAxes[count_]);
      out_.points.push_back({coords_[0], coords_[1], count_ == 3 ? coords_[2] : 0.0});
      return true;
    }
    if (inObject_ && depth_ == 1) {
      inObject_ = false;
      // Reached by {} and by {"point": {}}, whose object was skipped as a value and never opened a
      // point.
      if (!sawPoint_) return ElementFault(kShapeText);
    }
    return true;
  }

  const std::string& where_;
  const std::string& text_;
  Layout& out_;
  const std::atomic<bool>* stop_;
  std::string error_;
  std::size_t tokens_ = 0;
  bool interrupted_ = false;
  std::size_t depth_ = 0;
  std::size_t skipFrom_ = 0;  // depth at which an ignored value began, 0 if none
  std::size_t element_ = 0;   // counts from 1
  bool inObject_ = false;
  // Set by key() for the value that follows, and cleared once that value opens a point.
  bool pointKeyNext_ = false;
  bool sawPoint_ = false;
  bool sawPointKey_ = false;
  bool inPoint_ = false;
  // Coordinates read so far in the open point, 0 to 3; also the next free place in coords_.
  std::size_t count_ = 0;
  double coords_[3] = {0, 0, 0};
};

}  // namespace

Layout ParseJson(const std::string& where, const std::string& text, const std::atomic<bool>* stop) {
  Layout layout;
  PointReader reader(where, text, layout, stop);
  const bool ok = nlohmann::json::sax_parse(text, &reader);
  // Tested before `ok`, because a stopped parse fails as well but leaves no error text.
  if (reader.interrupted()) throw Interrupted();
  if (!ok) {
    if (!reader.error().empty()) throw LayoutError(reader.error());
    throw LayoutError(where + ": not valid JSON");
  }
  // An empty array is valid JSON and gets through the parser; it is refused here.
  CheckCount(where, layout.points.size());
  return layout;
}

}  // namespace host::layout_detail
