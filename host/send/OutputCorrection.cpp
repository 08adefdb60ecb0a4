/*
 * Apply and ApplyLast both get their colour table from At, fill `wire` with it and only then cut
 * it to the power budget, because the limit is reckoned from the corrected bytes; only Apply
 * counts the frame.
 */
#include "host/send/OutputCorrection.h"

namespace host::send {

OutputCorrection::OutputCorrection(const ColorCorrection& correction, const std::optional<PowerSettings>& power,
                                   std::size_t lights)
    : base_(correction), dimmed_(correction) {
  if (power) power_.emplace(*power, lights);
}

const ColorCorrection& OutputCorrection::At(double level) {
  if (level == 1.0) return base_;
  // Written so that NaN becomes 0.
  const double clamped = level >= 1.0 ? 1.0 : level > 0.0 ? level : 0.0;
  if (clamped == 1.0) return base_;
  if (clamped != dimmedLevel_) {
    // Starts from base_, not dimmed_, so that successive levels do not multiply: 0.5 and then 0.4
    // gives 0.4 of the brightness, not 0.2.
    dimmed_ = base_.WithBrightness(base_.settings().brightness * clamped);
    dimmedLevel_ = clamped;
  }
  return dimmed_;
}

std::optional<std::string> OutputCorrection::Apply(const OutputFrame& frame, std::vector<uint8_t>& wire) {
  At(frame.level).Apply(*frame.pixels, wire);
  return power_ ? power_->Apply(wire, frame.at) : std::nullopt;
}

void OutputCorrection::ApplyLast(const OutputFrame& frame, std::vector<uint8_t>& wire) {
  At(frame.level).Apply(*frame.pixels, wire);
  if (power_) power_->Fit(wire);
}

std::optional<PowerState> OutputCorrection::LimitState() const {
  if (!power_) return std::nullopt;
  return power_->State();
}

}  // namespace host::send
