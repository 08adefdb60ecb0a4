#include "host/studio/SentPreview.h"

#include <exception>
#include <optional>

#include "host/send/ColorCorrection.h"
#include "host/send/PowerLimit.h"

namespace host::studio {

void SentPreview::Refit(const show::Show& show) {
  bool same = zones_.size() == show.zones().size();
  for (std::size_t i = 0; same && i < zones_.size(); ++i) {
    const show::ZoneRunner& z = *show.zones()[i];
    same = zones_[i].name == z.spec().name && zones_[i].outputs == z.spec().outputs &&
           zones_[i].lights == z.LightCount();
  }
  if (same) return;
  zones_.clear();
  for (const auto& z : show.zones()) {
    Zone zone{z->spec().name, z->spec().outputs, z->LightCount(), nullptr};
    send::CorrectionSettings settings;
    std::optional<send::PowerSettings> power;
    if (!zone.outputs.empty()) {
      const show::OutputSpec& first = zone.outputs.front();
      settings = {first.brightness, first.gamma, send::ColorOrder::kRgb};
      if (first.power) power = send::PowerSettings{first.power->amps, first.power->maPerChannel, first.power->maIdle};
    }
    try {
      zone.correction = std::make_unique<send::OutputCorrection>(send::ColorCorrection(settings), power, zone.lights);
    } catch (const std::exception&) {
      zone.correction.reset();
    }
    zones_.push_back(std::move(zone));
  }
}

void SentPreview::Render(const show::Show& show, std::vector<pixel>& into) {
  Refit(show);
  for (std::size_t i = 0; i < zones_.size(); ++i) {
    const show::ZoneRunner& z = *show.zones()[i];
    const show::ZoneLevel level = z.figures().level;
    send::OutputFrame frame;
    frame.pixels = &z.Shown();
    frame.level = level.on ? level.brightness : 0.0;
    const std::size_t start = into.size();
    into.resize(start + zones_[i].lights);
    if (!zones_[i].correction) continue;  // black: resize value-initialises
    zones_[i].correction->Apply(frame, wire_);
    for (std::size_t k = 0; k < zones_[i].lights && 3 * k + 2 < wire_.size(); ++k) {
      into[start + k].color = RGB_t{wire_[3 * k], wire_[3 * k + 1], wire_[3 * k + 2]};
    }
  }
}

}  // namespace host::studio
