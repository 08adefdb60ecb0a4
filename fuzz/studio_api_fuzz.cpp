// The show studio's endpoints (ZoneRouter) and its state file, on a show of
// two zones with a preset file and a folder of named presets, in a sandbox.
// The router gets requests as the server hands them on (Host and Origin
// checked, the path decoded), one at a time, each answered between frames
// as the frame loop answers them; the state file is read as a show reads
// it when it starts (RestoreState).
//
// The input's first byte picks: a state file (the rest of the input), or
// up to kMaxRequests requests split at kSplit, each a method byte, the path
// up to a NUL and the body.
//
// Invariants, requests: every answer has an expected status and a JSON
// body; nothing in the sandbox changes but the show's own preset file and
// files NAME.json in the presets folder, each NAME a preset's name, and
// nothing is removed; a preset saved under a name is there, and every name
// listed is one; a change refused (400) leaves every zone as it was; no
// look of a zone fails to start.
// State file: every line it logs is one line; a file that is not a state
// is refused in one line and the show starts as its file says; a zone's
// state it refuses is logged and that zone starts as its file says; the
// state restored, written again and restored on another show, leads to the
// same state.
#include <algorithm>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "fuzz/FuzzShow.h"
#include "host/show/PresetName.h"
#include "host/serve/ClientHub.h"
#include "host/studio/FileWriter.h"
#include "host/studio/PresetFolder.h"
#include "host/studio/SentPreview.h"
#include "host/studio/StudioState.h"
#include "host/studio/ZoneRouter.h"
#include "host/studio/ZoneStreams.h"

namespace {

namespace http = boost::beast::http;
using host::show::Show;
using host::show::ZoneTick;

constexpr std::string_view kSplit = "\xff\xfe";
constexpr std::size_t kMaxRequests = 6;
// Frames a request may wait for its answer (a change stamped for later
// waits longer; the next request goes then).
constexpr int kAnswerFrames = 4;

struct Request {
  http::verb method = http::verb::get;
  std::string path;
  std::string body;
};

std::vector<Request> Requests(std::string_view all) {
  static const http::verb kMethods[] = {http::verb::get, http::verb::post, http::verb::put, http::verb::delete_};
  std::vector<Request> out;
  while (!all.empty() && out.size() < kMaxRequests) {
    const std::size_t at = all.find(kSplit);
    std::string_view one = all.substr(0, at);
    all = at == std::string_view::npos ? std::string_view{} : all.substr(at + kSplit.size());
    if (one.empty()) continue;
    Request r;
    r.method = kMethods[static_cast<uint8_t>(one[0]) % 4];
    one.remove_prefix(1);
    const std::size_t nul = one.find('\0');
    r.path = std::string(one.substr(0, nul));
    if (nul != std::string_view::npos) r.body = std::string(one.substr(nul + 1));
    out.push_back(std::move(r));
  }
  return out;
}

// The sandbox's files and folders, each with its content.
using Tree = std::map<std::string, std::string>;

Tree TreeOf(const std::string& root) {
  Tree tree;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) {
    const std::string path = entry.path().string().substr(root.size());
    if (entry.is_directory()) {
      tree[path] = "(folder)";
    } else {
      std::ifstream in(entry.path(), std::ios::binary);
      tree[path] = std::string(std::istreambuf_iterator<char>(in), {});
    }
  }
  return tree;
}

// A file the studio may write: the show's preset file or a named preset.
bool Writable(const std::string& path) {
  if (path == "/a/b/show/wall.preset.json") return true;
  const std::string folder = "/a/b/show/presets/";
  const std::string suffix = ".json";
  if (path.compare(0, folder.size(), folder) != 0 || path.size() <= folder.size() + suffix.size()) return false;
  if (path.compare(path.size() - suffix.size(), suffix.size(), suffix) != 0) return false;
  const std::string name = path.substr(folder.size(), path.size() - folder.size() - suffix.size());
  return host::show::PresetNameFault(name).empty();
}

void CheckTree(const Tree& before, const Tree& after, const std::string& request) {
  for (const auto& [path, content] : before) {
    FUZZ_CHECK(after.count(path) == 1, request + " removed " + path);
  }
  for (const auto& [path, content] : after) {
    const auto was = before.find(path);
    if (was != before.end() && was->second == content) continue;
    FUZZ_CHECK(Writable(path), request + (was == before.end() ? " made " : " changed ") + path);
  }
}

std::string Lives(const Show& show) {
  std::string out;
  for (const auto& zone : show.zones()) out += host::show::WriteZoneState(zone->live()) + "\n";
  return out;
}

// Set by the router's answer, on this thread or the file writer's.
struct Answer {
  std::mutex mutex;
  bool done = false;
  unsigned status = 0;
  std::string body;
};

void CheckAnswer(const Request& r, Answer& a, const Tree& before, const Tree& after,
                 const std::string& livesBefore, const std::string& livesAfter, bool alone) {
  const std::lock_guard<std::mutex> lock(a.mutex);
  const std::string what = std::string(http::to_string(r.method)) + " " + r.path;
  static const unsigned kExpected[] = {200, 400, 404, 405, 409, 503};
  FUZZ_CHECK(std::find(std::begin(kExpected), std::end(kExpected), a.status) != std::end(kExpected),
             what + ": status " + std::to_string(a.status) + " " + a.body);
  const nlohmann::json body = nlohmann::json::parse(a.body, nullptr, false);
  FUZZ_CHECK(!body.is_discarded(), what + ": a body that is not JSON: " + a.body);
  CheckTree(before, after, what);
  if (a.status == 400 && alone) FUZZ_CHECK(livesBefore == livesAfter, what + ": a refused change changed a zone");
  const std::string named = "/presets/";
  const std::size_t at = r.path.find(named);
  if (a.status == 200 && r.method == http::verb::post && at != std::string::npos && body.contains("saved")) {
    const std::string name = body["saved"].get<std::string>();
    FUZZ_CHECK(host::show::PresetNameFault(name).empty(), what + ": saved under " + name);
    FUZZ_CHECK(after.count("/a/b/show/presets/" + name + ".json") == 1, what + ": " + name + " is not in the folder");
  }
  if (a.status == 200 && r.path == "/api/presets") {
    for (const auto& name : body["presets"]) {
      FUZZ_CHECK(name.is_string() && host::show::PresetNameFault(name.get<std::string>()).empty(),
                 "a listed preset that is not a preset's name: " + name.dump());
    }
  }
}

bool Done(Answer& a) {
  const std::lock_guard<std::mutex> lock(a.mutex);
  return a.done;
}

void RunRequests(const std::vector<Request>& requests) {
  const fuzz::Sandbox& box = fuzz::TheSandbox();
  const host::show::ShowPlan plan = fuzz::TwoZones();
  fuzz::FuzzShow host(plan, fuzz::StartNs(plan));
  // The zones' streams, which the router hands WebSocket upgrades to (none
  // here), on a hub the server would own.
  boost::asio::io_context io;
  host::serve::ClientHub hub(io, 2);
  host::studio::ZoneStreams streams(hub, plan.fps, [](const std::string& zone) { return "ws://fuzz/" + zone; });
  streams.Fit(host.show());
  host::studio::FileWriter writer;
  host::studio::SentPreview sent;
  host::studio::ZoneRouter router{host::studio::PresetFolder(plan.presets), writer, sent};
  router.Attach(host.show().inbox(), nullptr, streams);
  std::size_t next = 0;
  int waited = 0;
  bool unanswered = false;  // an earlier request still waits for its time
  std::shared_ptr<Answer> answer;
  Tree before;
  std::string livesBefore;
  auto Finish = [&](Show& show) {
    const Request& r = requests[next - 1];
    CheckAnswer(r, *answer, before, TreeOf(box.root()), livesBefore, Lives(show), !unanswered);
  };
  host.Run([&](Show& show, const ZoneTick& tick) {
    router.Between(show, tick);
    // A preset saved is written off the frame loop and answered once it is
    // on the disk.
    writer.Drain();
    fuzz::CheckLooksStart(show, host.log());
    if (answer) {
      if (Done(*answer)) {
        Finish(show);
        answer.reset();
      } else if (++waited < kAnswerFrames) {
        return true;
      } else {
        unanswered = true;
        answer.reset();
      }
    }
    if (next == requests.size()) return false;
    const Request& r = requests[next++];
    host::serve::Router::Request request;
    request.method(r.method);
    request.body() = r.body;
    answer = std::make_shared<Answer>();
    waited = 0;
    before = TreeOf(box.root());
    livesBefore = Lives(show);
    const bool taken = router.Route(request, r.path, [a = answer](host::serve::RoutedReply reply) {
      const std::lock_guard<std::mutex> lock(a->mutex);
      FUZZ_CHECK(!a->done, "a request answered twice");
      a->done = true;
      a->status = reply.reply.status;
      a->body = reply.reply.body;
    });
    if (!taken) answer.reset();  // the server's own
    return true;
  });
  router.Detach();
  writer.Drain();
}

// The log of a show that restores `document`, and its zones' states after
// the restore, unstamped.
struct Restored {
  std::vector<std::string> log;
  std::string states;
  std::string file;  // the state as the studio would keep it
};

Restored Restore(const std::string& document) {
  const fuzz::Sandbox& box = fuzz::TheSandbox();
  fuzz::WriteText(box.stateFile(), document);
  const host::show::ShowPlan plan = fuzz::TwoZones();
  fuzz::FuzzShow host(plan, fuzz::StartNs(plan));
  Restored out;
  const auto log = [&out](const std::string& line) { out.log.push_back(line); };
  host::studio::RestoreState(box.stateFile(), plan.presets, host.show().inbox(), log);
  int frames = 0;
  host.Run([&](Show& show, const ZoneTick&) {
    fuzz::CheckLooksStart(show, host.log());
    if (++frames < 3) return true;
    out.states = fuzz::ZoneStates(show, false);
    out.file = host::studio::StateJson(show);
    return false;
  });
  return out;
}

const std::string& Unrestored() {
  static const std::string states = Restore("").states;
  return states;
}

void RunStateFile(const std::string& document) {
  const Restored first = Restore(document);
  for (const std::string& line : first.log) FUZZ_CHECK(line.find('\n') == std::string::npos, line);
  FUZZ_CHECK(!first.log.empty(), "a state file read without a word");
  const std::string& last = first.log.back();
  const std::string refused = "; the show starts as its file says";
  if (last.size() > refused.size() && last.compare(last.size() - refused.size(), refused.size(), refused) == 0) {
    FUZZ_CHECK(last.rfind("state file: ", 0) == 0, last);
    FUZZ_CHECK(first.log.size() == 1, last);
    FUZZ_CHECK(first.states == Unrestored(), "a refused state file changed the show");
    return;
  }
  const Restored again = Restore(first.file);
  FUZZ_CHECK(again.states == first.states, "the state kept after a restore restores otherwise:\n" + first.states +
                                               "again:\n" + again.states);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  fuzz::TheSandbox().Reset();
  if (size == 0) return 0;
  const std::string_view rest(reinterpret_cast<const char*>(data) + 1, size - 1);
  if (data[0] % 4 == 0) {
    RunStateFile(std::string(rest));
  } else {
    RunRequests(Requests(rest));
  }
  return 0;
}
