/*
 * Recomputes each zone's colours through the correction of one chosen output. Choose records the
 * choice by name, ChosenIndex resolves it against the zone's present outputs, and Refit rebuilds
 * the corrections when the result differs from what zones_ holds. Render calls Refit first on
 * every frame, because it then pairs zones_ with the show's zones by index. A new choice therefore
 * shows from the next Render on.
 */
#include "host/studio/SentPreview.h"

#include <exception>
#include <optional>

#include "host/show/ZoneOutputs.h"
#include "host/util/Text.h"

namespace host::studio {

int SentPreview::ChosenIndex(const show::ZoneRunner& zone) const {
  const send::Outputs& outputs = zone.outputs();
  // The index returned is used in both outputs() and outputPlans(), so lists of different length
  // count as having no output.
  if (outputs.empty() || zone.outputPlans().size() != outputs.size()) return -1;
  const auto chosen = chosen_.find(zone.plan().name);
  if (chosen != chosen_.end()) {
    for (std::size_t i = 0; i < outputs.size(); ++i) {
      if (outputs[i]->Describe() == chosen->second) return static_cast<int>(i);
    }
  }
  // Also reached when the recorded name matches no output any more, say after a reload. The entry
  // stays in chosen_ and applies again if that output comes back.
  return 0;
}

std::string SentPreview::ChosenOutput(const show::ZoneRunner& zone) const {
  const int i = ChosenIndex(zone);
  return i < 0 ? "" : zone.outputs()[static_cast<std::size_t>(i)]->Describe();
}

// An empty result means success. The names gathered on the way are used only in the refusal; a
// refused choice leaves the earlier one in place.
std::string SentPreview::Choose(const show::ZoneRunner& zone, const std::string& output) {
  std::string names;
  for (const auto& o : zone.outputs()) {
    if (o->Describe() == output) {
      chosen_[zone.plan().name] = output;
      return "";
    }
    names += (names.empty() ? "" : ", ") + text::Quote(o->Describe());
  }
  return "zone " + text::Quote(zone.plan().name) + " has no output " + text::Quote(output) +
         (names.empty() ? ": it has none here" : ": its outputs are " + names);
}

void SentPreview::Refit(const show::Show& show) {
  const auto wanted = [this](const show::ZoneRunner& z) {
    const int i = ChosenIndex(z);
    Zone zone{z.plan().name, {}, i >= 0, z.LightCount(), nullptr};
    if (i >= 0) zone.output = z.outputPlans()[static_cast<std::size_t>(i)];
    return zone;
  };
  bool same = zones_.size() == show.zones().size();
  // When the counts differ, same is already false and the loop doesn't run, so show.zones()[i]
  // stays in range.
  for (std::size_t i = 0; same && i < zones_.size(); ++i) {
    const Zone w = wanted(*show.zones()[i]);
    same = zones_[i].name == w.name && zones_[i].hasOutput == w.hasOutput && zones_[i].output == w.output &&
           zones_[i].lights == w.lights;
  }
  if (same) return;
  zones_.clear();
  for (const auto& z : show.zones()) {
    Zone zone = wanted(*z);
    send::CorrectionSettings settings;
    std::optional<send::PowerSettings> power;
    try {
      if (zone.hasOutput) {
        settings = show::CorrectionOf(zone.output);
        power = show::PowerOf(zone.output);
      }
      // Shown in RGB: the byte order only moves the bytes.
      settings.order = send::ColorOrder::kRgb;
      // A zone without an output gets here with default settings and no power limit, so it still
      // has a correction; only an exception leaves it null.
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
    // Zones are appended behind what the caller already has: with 100 pixels in place, zones of 60
    // and 40 lights start at 100 and 160.
    const std::size_t start = into.size();
    into.resize(start + zones_[i].lights);
    if (!zones_[i].correction) continue;  // black: resize value-initialises
    zones_[i].correction->Apply(frame, wire_);
    // Three bytes make one light. The second bound stops at the last whole triple: 9 bytes fill
    // lights 0 to 2, and a light 3, which would need byte 11, stays black.
    for (std::size_t k = 0; k < zones_[i].lights && 3 * k + 2 < wire_.size(); ++k) {
      into[start + k].color = RGB_t{wire_[3 * k], wire_[3 * k + 1], wire_[3 * k + 2]};
    }
  }
}

}  // namespace host::studio
