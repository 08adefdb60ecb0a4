/*
 * Turns a mode's colours into the bytes a strip expects, with one table lookup per byte and a
 * reordering of the three channels. The constructor checks the settings and computes the 256
 * powers once; Fill derives the table and the identity flag from them. WithBrightness copies the
 * object and runs only Fill again, so the pow calls are not repeated.
 */
#include "host/send/ColorCorrection.h"

#include <cmath>
#include <cstdio>

#include "host/send/SendError.h"
#include "host/util/Text.h"

namespace host::send {
namespace {

struct OrderName {
  ColorOrder order;
  const char* name;
  std::array<uint8_t, 3> pick;  // 0 = r, 1 = g, 2 = b
};

constexpr OrderName kOrders[] = {
    {ColorOrder::kRgb, "RGB", {0, 1, 2}}, {ColorOrder::kGrb, "GRB", {1, 0, 2}}, {ColorOrder::kBgr, "BGR", {2, 1, 0}},
    {ColorOrder::kRbg, "RBG", {0, 2, 1}}, {ColorOrder::kGbr, "GBR", {1, 2, 0}}, {ColorOrder::kBrg, "BRG", {2, 0, 1}},
};

const OrderName& Find(ColorOrder order) {
  for (const OrderName& o : kOrders) {
    if (o.order == order) return o;
  }
  // An order value without a row is treated as RGB.
  return kOrders[0];
}

using text::Number;

// Written so that NaN fails the check too.
void CheckBrightness(double brightness) {
  if (!(brightness >= 0.0 && brightness <= 1.0)) {
    throw SendError("brightness " + Number(brightness) + " is out of range: it must be from 0 to 1");
  }
}

}  // namespace

ColorOrder ParseColorOrder(const std::string& text) {
  std::string upper = text;
  for (char& c : upper) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  for (const OrderName& o : kOrders) {
    if (upper == o.name) return o.order;
  }
  throw SendError("unknown colour order \"" + text + "\": use RGB, GRB, BGR, RBG, GBR or BRG");
}

const char* ColorOrderName(ColorOrder order) { return Find(order).name; }

ColorCorrection::ColorCorrection(const CorrectionSettings& settings) : settings_(settings) {
  CheckBrightness(settings.brightness);
  // Gamma 0 is refused because pow(0, 0) is 1, which would light black at full brightness.
  if (!(settings.gamma > 0.0 && settings.gamma <= kMaxGamma)) {
    throw SendError("gamma " + Number(settings.gamma) + " is out of range: it must be above 0 and at most " +
                    Number(kMaxGamma));
  }
  pick_ = Find(settings.order).pick;
  for (int v = 0; v < 256; ++v) {
    powers_[static_cast<std::size_t>(v)] = std::pow(static_cast<double>(v) / 255.0, settings.gamma);
  }
  Fill();
}

ColorCorrection ColorCorrection::WithBrightness(double brightness) const {
  CheckBrightness(brightness);
  ColorCorrection other = *this;
  other.settings_.brightness = brightness;
  other.Fill();
  return other;
}

// Reads settings_ and powers_, so both must be set before it runs.
void ColorCorrection::Fill() {
  identity_ = settings_.order == ColorOrder::kRgb;
  for (std::size_t v = 0; v < 256; ++v) {
    // With brightness 0.5 and gamma 1, level 200 becomes 255 * 0.5 * (200 / 255) = 100.
    const double level = std::round(255.0 * settings_.brightness * powers_[v]);
    table_[v] = static_cast<uint8_t>(level < 0.0 ? 0.0 : level > 255.0 ? 255.0 : level);
    // Judged on the rounded levels, so a gamma so near 1 that no entry moves still counts as
    // identity.
    identity_ = identity_ && table_[v] == v;
  }
}

void ColorCorrection::Apply(const std::vector<pixel>& pixels, std::vector<uint8_t>& out) const {
  out.resize(pixels.size() * 3);
  uint8_t* o = out.data();
  for (const pixel& p : pixels) {
    // An array lets pick_ index the channels: GRB picks {1, 0, 2}, so (10, 20, 30) is looked up as
    // 20, 10, 30.
    const uint8_t c[3] = {p.color.r, p.color.g, p.color.b};
    o[0] = table_[c[pick_[0]]];
    o[1] = table_[c[pick_[1]]];
    o[2] = table_[c[pick_[2]]];
    o += 3;
  }
}

}  // namespace host::send
