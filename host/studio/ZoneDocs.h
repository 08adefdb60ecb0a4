// The show studio's documents about zones, made on the frame loop:
//
//   GET /api/zones   {"version": V, "show_ms", "presets": BOOL, "zones": [
//                     {"name", "layout", "plugin", "lights", "offset",
//                      "zone_ms" (its time: held or shifted),
//                      "preset_file": BOOL, "outputs": [NAME, ...] (those
//                      this host sends, named as the status names them),
//                      "sent_output": NAME or null (the one the view as
//                      sent shows), "playlist": [{"seconds", "fade",
//                      "plugin"}], "entry", "entry_started_ms", "fading",
//                      "schedule", "on", "brightness", "live": {"on",
//                      "brightness", "paused", "shift_ms", "entry",
//                      "preset_name", "settings":
//                      {NAME: VALUE}}}, ...]}
//                    (each output's state and power: GET /api/status)
//   GET /api/layout  every zone's lights in one layout, in zone order
//                    (ModeApi.h's form); a zone's lights start at its
//                    "offset" in it and in every frame of the stream
//
// `version` changes whenever the zones or their lights do (a reload), so a
// page knows to fetch the layout again.
//
// Threads: [main-thread] (the frame loop's: reads the zones).
// Errors: none but std::bad_alloc.
#pragma once

#include <cstdint>
#include <string>

#include "host/show/Show.h"
#include "host/studio/SentPreview.h"

namespace host::studio {

std::string ZoneListJson(const show::Show& show, uint64_t version, int64_t showMs, bool presets,
                         const SentPreview& sent);
std::string ShowLayoutJson(const show::Show& show);
// The lights a zone sends (a share's without the hidden ones), its
// description as the source.
Layout SentLayout(const show::ZoneRunner& zone);
// What changes the version: each zone's name, layout and light count.
std::string ZoneSetKey(const show::Show& show);
// The zone called `name`, or null.
show::ZoneRunner* FindZone(const show::Show& show, const std::string& name);

}  // namespace host::studio
