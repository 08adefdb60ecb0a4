/*
 * Turns the studio's HTTP requests into work for the frame loop and sends back the replies. Route
 * picks the endpoint and hands a zone's resources to RouteZone. Reads become tasks that Between
 * runs after a frame, while changes go through Change into the show's inbox, whose verdict posts
 * one more task, so that the reply can describe the zone after the change. The request thread and
 * the frame loop meet only in the atomics and the two queues. Until Attach has set the pointers,
 * work for the show is refused with 503.
 */
#include "host/studio/ZoneRouter.h"

#include <exception>
#include <utility>

#include <nlohmann/json.hpp>

#include "host/serve/ModeApi.h"
#include "host/session/ModeJson.h"
#include "host/session/Preset.h"
#include "host/session/Settings.h"
#include "host/show/PresetName.h"
#include "host/show/ZoneChangeJson.h"
#include "host/studio/ZoneDocs.h"
#include "host/util/Text.h"

namespace host::studio {
namespace {

namespace http = boost::beast::http;
using nlohmann::ordered_json;
using serve::ErrorJson;
using text::Quote;

void Answer(const serve::Router::Respond& respond, unsigned status, std::string body) {
  respond(serve::RoutedReply{{status, std::move(body)}, {}});
}

// Indent -1 keeps the document on one line, and non-ASCII text stays as UTF-8. The replace handler
// puts U+FFFD for broken UTF-8, where the default handler would throw, for example when a name
// from the URL is echoed in an error.
std::string Dump(const ordered_json& j) { return j.dump(-1, ' ', false, ordered_json::error_handler_t::replace); }

// The mode document of the zone's look on show, or null when none runs.
std::string InfoOf(show::ZoneRunner& zone, int64_t showMs) {
  ModeSession* session = zone.Showing(showMs);
  // The text null, not an empty string, so that callers can splice the result straight into a JSON
  // object.
  if (session == nullptr) return "null";
  return ModeJson(*session, zone.plan().look.plugin, zone.plan().layout, -1);
}

// A change in the one written form (ZoneChangeJson.h); the reason when it
// is not one. The show-wide master takes the level and the time only: a
// setting or a look would be refused by some zones and taken by others.
std::string ParseChange(const std::string& body, const std::string& presets, bool master, show::ZoneChange& change) {
  try {
    change = show::ReadZoneChange(body, presets);
  } catch (const show::ChangeError& e) {
    // The returned text is the only sign of failure: callers read `change` only when it is empty.
    return e.what();
  }
  // One forbidden key refuses the whole body: a level together with an entry changes nothing,
  // though the level alone would pass.
  if (master && (!change.settings.empty() || change.preset || change.entry)) {
    return "the master takes on, brightness, paused and shift_ms; a look is a zone's: POST /api/zones/NAME/control";
  }
  return "";
}

// {"NAME": VALUE, ...}, today's form of a settings batch, as a change.
std::string ParseSettings(const std::string& body, show::ZoneChange& change) {
  // With exceptions off, bad JSON comes back as a discarded value and becomes a 400 here; a throw
  // would end in Route's catch as a 500.
  const ordered_json doc = ordered_json::parse(body, nullptr, false);
  if (doc.is_discarded() || !doc.is_object()) return "the body must be a JSON object {\"NAME\": \"VALUE\", ...}";
  // Wrapping lets one reader check both forms: {"speed": "2"} is read as {"settings": {"speed":
  // "2"}}.
  return ParseChange(Dump({{"settings", doc}}), "", false, change);
}

// compare stops at the end of `s`, so a text shorter than the prefix is merely unequal: "run" does
// not start with "run/".
bool StartsWith(const std::string& s, const std::string& prefix) { return s.compare(0, prefix.size(), prefix) == 0; }

// The methods a zone's resource takes; empty for none.
std::string ZoneMethods(const std::string& rest) {
  // Must list the same resources and methods as RouteZone's chain. One that is missing here would
  // answer a wrong method with 404 instead of 405.
  if (rest == "layout" || rest == "mode" || rest == "frames") return "GET, HEAD";
  if (rest == "preset") return "GET, HEAD, POST";
  if (rest == "settings" || rest == "control" || rest == "save" || rest == "preview" || StartsWith(rest, "run/") ||
      StartsWith(rest, "presets/")) {
    return "POST";
  }
  return "";
}

}  // namespace

// The pointers go first, so that new requests stop at their null checks. Closing the queue then
// makes a later Post fail, which Change's callback has to expect.
void ZoneRouter::Detach() {
  inbox_.store(nullptr);
  board_.store(nullptr);
  streams_.store(nullptr);
  tasks_.Close();
}

serve::ClientHub* ZoneRouter::StreamHub(const std::string& path) {
  const std::string head = "/api/zones/", tail = "/frames";
  // The length test asks for at least one character of name and keeps head and tail from sharing a
  // slash. "/api/zones/frames" has 17 characters and matches both, but 17 - 11 - 7 would wrap
  // round in the substr below.
  if (path.size() <= head.size() + tail.size() || !StartsWith(path, head) ||
      path.compare(path.size() - tail.size(), tail.size(), tail) != 0) {
    return nullptr;
  }
  const std::string zone = path.substr(head.size(), path.size() - head.size() - tail.size());
  ZoneStreams* streams = streams_.load();
  // A slash left in the name means a deeper path, such as "a/b" from "/api/zones/a/b/frames", and
  // not a zone's stream.
  if (zone.find('/') != std::string::npos || streams == nullptr) return nullptr;
  return streams->Find(zone);
}

void ZoneRouter::Between(show::Show& show, const show::ZoneTick& tick) {
  std::string set = ZoneSetKey(show);
  if (set != zoneSet_) {
    // The version moves before the waiting tasks run, so a zone list answered in this same call
    // already carries the new number.
    zoneSet_ = std::move(set);
    ++version_;
  }
  tasks_.RunPending(show, tick);
}

void ZoneRouter::Task(const Respond& respond, ShowTasks::Task task) {
  // The inbox serves here only as the sign that a show is attached. Once the task is queued the
  // reply is its duty, so callers must not answer after this call.
  if (inbox_.load() == nullptr || !tasks_.Post(std::move(task))) {
    Answer(respond, 503, ErrorJson("the show is not running, or too busy"));
  }
}

bool ZoneRouter::Route(const Request& request, const std::string& path, const Respond& respond) {
  // False leaves the path to the caller. From here on the result is true, even for a 404, because
  // a reply has been given or arranged.
  if (!StartsWith(path, "/api/") || path == "/api/frames") return false;
  // HEAD is answered as GET, its body left out by the server.
  const bool get = request.method() == http::verb::get || request.method() == http::verb::head;
  const bool post = request.method() == http::verb::post;
  try {
    if (path == "/api/zones" || path == "/api/layout") {
      // The comma sends the reply and then yields true, which keeps each early exit to one
      // statement.
      if (!get) return respond(serve::MethodNotAllowed("GET, HEAD")), true;
      const bool list = path == "/api/zones";
      const bool presets = presets_.enabled();
      // `version_` and `sent_` belong to the frame loop and are read inside the task. The rest is
      // captured by copy, because the task may run after this call has returned.
      Task(respond, [this, respond, list, presets](show::Show& show, const show::ZoneTick& tick) {
        Answer(respond, 200, list ? ZoneListJson(show, version_, tick.showMs, presets, sent_) : ShowLayoutJson(show));
      });
    } else if (path == "/api/status") {
      if (!get) return respond(serve::MethodNotAllowed("GET, HEAD")), true;
      // Loaded once into a local, so that a Detach between the test and the use cannot turn it
      // null. Attach may also pass a null board. The read needs no task.
      show::StatusBoard* board = board_.load();
      if (board == nullptr) return Answer(respond, 503, ErrorJson("the show is not running")), true;
      Answer(respond, 200, board->Read());
    } else if (path == "/api/control") {
      if (!post) return respond(serve::MethodNotAllowed("POST")), true;
      show::ZoneChange change;
      const std::string fault = ParseChange(request.body(), presets_.folder(), true, change);
      if (!fault.empty()) return Answer(respond, 400, ErrorJson(fault)), true;
      // An empty zone name addresses the whole show, which has no single mode document to return,
      // hence no info.
      Change("", std::move(change), respond, false);
    } else if (path == "/api/preview") {
      if (!post) return respond(serve::MethodNotAllowed("POST")), true;
      Preview("", request.body(), respond);
    } else if (path == "/api/presets") {
      if (!get) return respond(serve::MethodNotAllowed("GET, HEAD")), true;
      Answer(respond, 200, Dump({{"folder", presets_.enabled()}, {"presets", presets_.List()}}));
    } else if (StartsWith(path, "/api/zones/")) {
      // Split at the first slash only: "left/run/next" gives the zone "left" and the rest
      // "run/next". A bare "left" names no resource and is a 404.
      const std::string rest = path.substr(std::string("/api/zones/").size());
      const std::size_t slash = rest.find('/');
      if (slash == std::string::npos) return Answer(respond, 404, ErrorJson("not found: " + path)), true;
      RouteZone(request, rest.substr(0, slash), rest.substr(slash + 1), respond);
    } else {
      Answer(respond, 404, ErrorJson("not found: " + path));
    }
  } catch (const std::exception& e) {
    // Covers only what runs before Route returns. A queued task runs later, outside this try.
    Answer(respond, 500, ErrorJson(e.what()));
  }
  return true;
}

// Each branch tests resource and method together, so a known resource with the wrong method falls
// through to the last two branches, which tell 405 from 404.
void ZoneRouter::RouteZone(const Request& request, const std::string& zone, const std::string& rest,
                           const Respond& respond) {
  const bool get = request.method() == http::verb::get || request.method() == http::verb::head;
  const bool post = request.method() == http::verb::post;
  const std::string& body = request.body();
  // Reads and commands need the zone's running look, on the frame loop.
  const auto onZone = [&](auto work) {
    // The zone is looked up by name when the task runs, since the zones belong to the frame loop
    // and a reload may come in between. `work` is copied along, so it must hold what it needs by
    // value.
    Task(respond, [zone, respond, work](show::Show& show, const show::ZoneTick& tick) {
      show::ZoneRunner* z = FindZone(show, zone);
      if (z == nullptr) return Answer(respond, 404, ErrorJson("no zone is called " + Quote(zone)));
      work(*z, tick);
    });
  };
  const auto needsLook = [respond](ModeSession* session) {
    // Replies itself when there is no session, so a caller that gets false just stops.
    if (session == nullptr) Answer(respond, 503, ErrorJson("the zone's own look is not running now"));
    return session != nullptr;
  };
  if (rest == "frames" && get) {
    // A zone there whose stream is not (an upgrade would have reached it).
    onZone([respond, zone](show::ZoneRunner&, const show::ZoneTick&) {
      Answer(respond, 503, ErrorJson("the stream of zone " + Quote(zone) + " starts with its next frame: try again"));
    });
  } else if (rest == "preview" && post) {
    Preview(zone, body, respond);
  } else if (rest == "layout" && get) {
    // Asks for no running look, so the layout is answered even while the zone shows none.
    onZone([respond](show::ZoneRunner& z, const show::ZoneTick&) { Answer(respond, 200, serve::LayoutJson(SentLayout(z))); });
  } else if (rest == "mode" && get) {
    onZone([respond, needsLook](show::ZoneRunner& z, const show::ZoneTick& tick) {
      if (needsLook(z.Showing(tick.showMs))) Answer(respond, 200, InfoOf(z, tick.showMs));
    });
  } else if (rest == "settings" && post) {
    show::ZoneChange change;
    const std::string fault = ParseSettings(body, change);
    if (!fault.empty()) return Answer(respond, 400, ErrorJson(fault));
    Change(zone, std::move(change), respond, true);
  } else if (StartsWith(rest, "run/") && post) {
    // Drops the four characters of "run/", so "run/next" runs "next". The name is copied because
    // `rest` is only a reference.
    onZone([respond, needsLook, name = rest.substr(4)](show::ZoneRunner& z, const show::ZoneTick& tick) {
      ModeSession* session = z.Showing(tick.showMs);
      if (!needsLook(session)) return;
      try {
        RunCommand(*session, name);
        // The command acts on the session at once, not through the inbox, so the info made after
        // it already shows its effect.
        Answer(respond, 200, "{\"info\":" + InfoOf(z, tick.showMs) + "}");
      } catch (const SettingError& e) {
        Answer(respond, 400, Dump({{"error", e.what()}}));
      }
    });
  } else if (rest == "preset" && get) {
    onZone([respond, needsLook](show::ZoneRunner& z, const show::ZoneTick& tick) {
      ModeSession* session = z.Showing(tick.showMs);
      // The host:: is needed: inside this class the plain name finds ZoneRouter::SavePreset, which
      // hides the free function.
      if (needsLook(session)) Answer(respond, 200, host::SavePreset(*session));
    });
  } else if (rest == "preset" && post) {
    show::ZoneChange change;
    // The body is passed on unread; a refusal comes back through Change's answer.
    change.preset = body;
    Change(zone, std::move(change), respond, true);
  } else if (rest == "control" && post) {
    show::ZoneChange change;
    const std::string fault = ParseChange(body, presets_.folder(), false, change);
    if (!fault.empty()) return Answer(respond, 400, ErrorJson(fault));
    Change(zone, std::move(change), respond, !change.settings.empty() || change.preset.has_value());
  } else if (rest == "save" && post) {
    SavePreset(zone, "", respond);
  } else if (StartsWith(rest, "presets/") && post) {
    std::string name = rest.substr(std::string("presets/").size());
    const std::string apply = "/apply";
    // "warm/apply" applies "warm", while "warm" alone saves it. A bare "apply" is shorter than the
    // suffix and so counts as a preset's name; without the size test the subtraction would wrap.
    const bool applying = name.size() >= apply.size() && name.compare(name.size() - apply.size(), apply.size(), apply) == 0;
    if (applying) name.resize(name.size() - apply.size());
    if (!presets_.enabled()) return Answer(respond, 409, ErrorJson("this show keeps no presets: it names no \"presets\" folder"));
    // Checked before the name reaches the preset folder, for saving and applying alike.
    const std::string fault = show::PresetNameFault(name);
    if (!fault.empty()) return Answer(respond, 400, ErrorJson(fault));
    if (!applying) return SavePreset(zone, name, respond);
    show::ZoneChange change;
    try {
      // Read on the request's thread, which keeps this disk access off the frame loop. A failure
      // is caught here to answer 404 instead of Route's 500.
      change.preset = presets_.Read(name);
    } catch (const std::exception& e) {
      return Answer(respond, 404, ErrorJson(e.what()));
    }
    change.presetName = name;
    Change(zone, std::move(change), respond, true);
  } else if (const std::string allow = ZoneMethods(rest); !allow.empty()) {
    respond(serve::MethodNotAllowed(allow));
  } else {
    Answer(respond, 404, ErrorJson("not found: /api/zones/" + zone + "/" + rest));
  }
}

// `name` empty: into the zone's own preset file.
void ZoneRouter::SavePreset(const std::string& zone, const std::string& name, const Respond& respond) {
  Task(respond, [this, zone, name, respond](show::Show& show, const show::ZoneTick& tick) {
    show::ZoneRunner* z = FindZone(show, zone);
    if (z == nullptr) return Answer(respond, 404, ErrorJson("no zone is called " + Quote(zone)));
    ModeSession* session = z->Showing(tick.showMs);
    if (session == nullptr) return Answer(respond, 503, ErrorJson("the zone's own look is not running now"));
    const std::string& file = z->plan().look.preset;
    if (name.empty() && file.empty()) {
      return Answer(respond, 409, ErrorJson("zone " + Quote(zone) + " names no preset file in the show to save into"));
    }
    // Made here, between frames; written off the frame loop, and answered
    // once it is on the disk.
    std::string document, path;
    // This runs as a task, beyond Route's catch, so a failure has to become a reply here.
    try {
      document = host::SavePreset(*session);
      path = name.empty() ? file : presets_.PathOf(name);
    } catch (const std::exception& e) {
      return Answer(respond, 500, ErrorJson(e.what()));
    }
    // A copy, because `file` refers into the zone's plan and the callback may run after this task
    // has ended.
    const std::string saved = name.empty() ? file : name;
    // A job the writer takes is answered by its callback; one it refuses is answered below.
    const bool queued = writer_.Write(path, std::move(document), [respond, saved](const std::string& error) {
      if (!error.empty()) return Answer(respond, 500, ErrorJson(error));
      Answer(respond, 200, Dump({{"saved", saved}}));
    });
    if (!queued) Answer(respond, 503, ErrorJson("too many files are waiting to be written: try again"));
  });
}

void ZoneRouter::Preview(const std::string& zone, const std::string& body, const Respond& respond) {
  const ordered_json doc = ordered_json::parse(body, nullptr, false);
  const bool output = !zone.empty() && doc.is_object() && doc.contains("output");
  // The size test refuses unknown keys. Without a zone, "output" counts as one: {"as_sent": true,
  // "output": "A"} has two keys where one is expected, and gets 400.
  if (!doc.is_object() || !doc.contains("as_sent") || !doc["as_sent"].is_boolean() ||
      doc.size() != 1u + (output ? 1u : 0u) || (output && !doc["output"].is_string())) {
    const std::string form = zone.empty() ? "{\"as_sent\": true or false}"
                                          : "{\"as_sent\": true or false, \"output\": NAME (optional)}";
    return Answer(respond, 400, ErrorJson("the body must be " + form));
  }
  const bool asSent = doc["as_sent"].get<bool>();
  const auto start = [this, asSent] {
    const auto now = std::chrono::steady_clock::now();
    // One deadline in steady clock ticks serves every page and zone; WantsSent compares the time
    // with it. Each request with true starts the 5 s again, so a page must repeat it to keep the
    // view, and 0 ends the view for all.
    sentUntil_.store(asSent ? (now + std::chrono::seconds(5)).time_since_epoch().count() : 0);
  };
  if (!output) {
    start();
    return Answer(respond, 200, "{\"ok\":true}");
  }
  // `sent_` belongs to the frame loop, so an output can be chosen only in a task.
  Task(respond, [this, zone, respond, start, name = doc["output"].get<std::string>()](show::Show& show,
                                                                                       const show::ZoneTick&) {
    show::ZoneRunner* z = FindZone(show, zone);
    if (z == nullptr) return Answer(respond, 404, ErrorJson("no zone is called " + Quote(zone)));
    const std::string refusal = sent_.Choose(*z, name);
    if (!refusal.empty()) return Answer(respond, 400, ErrorJson(refusal));
    // Comes after the choice is accepted, so a refused output leaves the running deadline as it
    // was.
    start();
    Answer(respond, 200, Dump({{"ok", true}, {"output", name}}));
  });
}

void ZoneRouter::Change(const std::string& zone, show::ZoneChange change, const Respond& respond, bool info) {
  show::ShowInbox* inbox = inbox_.load();
  if (inbox == nullptr) return Answer(respond, 503, ErrorJson("the show is not running"));
  // Once the inbox has taken the change, this callback owes the reply. It captures this, so the
  // router must outlive the changes that wait.
  auto answered = [this, zone, respond, info](const std::string& refusal) {
    // On the frame loop, before the frame: the answer, with the mode as the
    // frame shows it, is made after it.
    const bool posted = tasks_.Post([zone, respond, info, refusal](show::Show& show, const show::ZoneTick& tick) {
      // The status is read from the refusal's wording: a text that begins with "no zone is called"
      // is a 404, any other a 400. Rewording that message where it is made would change the
      // status.
      const unsigned status = refusal.empty() ? 200 : refusal.rfind("no zone is called", 0) == 0 ? 404 : 400;
      // Left without its closing brace so that the info can follow: {"ok":true, then
      // ,"info":{...}, then the brace added in the reply.
      std::string head = refusal.empty() ? "{\"ok\":true" : "{\"error\":" + Dump(refusal);
      if (info) {
        show::ZoneRunner* z = FindZone(show, zone);
        head += ",\"info\":" + (z != nullptr ? InfoOf(*z, tick.showMs) : std::string("null"));
      }
      Answer(respond, status, head + "}");
    });
    (void)posted;  // closed: the show stopped, and the request goes unanswered
  };
  if (!inbox->Post({zone, std::move(change), std::move(answered)})) {
    Answer(respond, 503, ErrorJson("the show is not running, or too many changes are waiting"));
  }
}

}  // namespace host::studio
