// A show's MQTT control messages without a broker: `ZONE/set`, `ZONE/apply`,
// the retained `ZONE/state` (and a live one, which asks nothing) and
// `ZONE/light/set`, read by ReadZoneMessage as ShowMqtt reads them, posted
// to the show's inbox and applied by its frame loop between frames. This
// process is the leader: a change without a show time is stamped and goes
// round as its `ZONE/apply` text, as the broker would pass it back.
//
// The input is up to kMaxMessages messages split at kSplit, one a frame;
// each begins with a byte that picks the topic and the zone (the wall, the
// door, or a zone the show does not have).
//
// Invariants: a refused change leaves every zone's state and the settings
// of its running look as they were; a stamped change reads back from its
// `ZONE/apply` text to the same text; two hosts given the same messages go
// through the same states and show the same colours on every frame; and a
// host that joins later takes each zone's retained state as it was written,
// to the same state and the same settings on show; and no look of a zone
// fails to start (the test mode fails nowhere).
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz/FuzzShow.h"
#include "host/show/HomeAssistant.h"
#include "host/show/ZoneChangeJson.h"
#include "host/show/ZoneMessage.h"

namespace {

using host::show::PostedChange;
using host::show::Show;
using host::show::ZoneChange;
using host::show::ZoneMessage;
using host::show::ZoneTick;
using host::show::ZoneTopic;

constexpr std::string_view kSplit = "\xff\xfe";
constexpr std::size_t kMaxMessages = 8;
constexpr int64_t kMarginMs = 50;
// Frames a run goes on after the last message for the changes still due.
constexpr std::size_t kSettleFrames = 12;

struct Message {
  ZoneTopic topic = ZoneTopic::kSet;
  bool retained = false;
  std::string zone;
  std::string payload;
};

std::vector<Message> Messages(std::string_view all) {
  static const char* const kZones[] = {"wall", "door", "attic"};
  std::vector<Message> out;
  while (!all.empty() && out.size() < kMaxMessages) {
    const std::size_t at = all.find(kSplit);
    std::string_view one = all.substr(0, at);
    all = at == std::string_view::npos ? std::string_view{} : all.substr(at + kSplit.size());
    if (one.empty()) continue;
    const uint8_t pick = static_cast<uint8_t>(one[0]);
    Message m;
    static const ZoneTopic kTopics[] = {ZoneTopic::kSet, ZoneTopic::kApply, ZoneTopic::kState, ZoneTopic::kState,
                                        ZoneTopic::kLightSet};
    m.topic = kTopics[pick % 5];
    m.retained = pick % 5 == 2;
    m.zone = kZones[(pick / 5) % 3];
    m.payload = std::string(one.substr(1));
    out.push_back(std::move(m));
  }
  return out;
}

std::vector<host::show::LightEffect> EffectsOf(const Show& show, const std::string& zone) {
  for (const host::show::ZonePlan& plan : show.plan().zones) {
    if (plan.name == zone) return host::show::ZoneEffects(plan, show.plan().presets);
  }
  return {};
}

// What one zone looks like to a refused change: its state, and the look on
// show (which session, with which settings).
struct Seen {
  std::string live;
  const host::ModeSession* session = nullptr;
  std::string settings;
};

std::vector<Seen> SeenNow(Show& show) {
  std::vector<Seen> out;
  for (const auto& zone : show.zones()) {
    Seen s;
    s.live = host::show::WriteZoneState(zone->live());
    host::ModeSession* session = zone->Showing(show.ShowTimeMs());
    s.session = session;
    if (session != nullptr) s.settings = host::SavePreset(*session);
    out.push_back(std::move(s));
  }
  return out;
}

void CheckUnchanged(const std::vector<Seen>& before, const std::vector<Seen>& after, const std::string& refusal) {
  for (std::size_t i = 0; i < before.size(); ++i) {
    FUZZ_CHECK(before[i].live == after[i].live, "a refused change (" + refusal + ") changed a zone's state: " +
                                                    before[i].live + " -> " + after[i].live);
    // The same running look keeps its settings; which look runs may move
    // on with the show's time.
    if (before[i].session != nullptr && before[i].session == after[i].session) {
      FUZZ_CHECK(before[i].settings == after[i].settings, "a refused change (" + refusal + ") changed the look on show");
    }
  }
}

// One host's run: what it went through, frame by frame, and what it posted
// at each message.
struct Run {
  std::vector<std::vector<PostedChange>> posted;  // by message
  std::string trace;
  std::string finalState;  // unstamped
  std::vector<std::string> retained;  // each zone's state as written
  int64_t lastFrame = 0;
};

// Posts `change` for `zone`, its answer checked and traced.
void Post(Show& show, const std::string& zone, const ZoneChange& change, Run& run, std::vector<Seen>& before,
          std::size_t& pending) {
  ++pending;
  PostedChange posted{zone, change, [&show, &run, &before, &pending](const std::string& refusal) {
                        --pending;
                        std::vector<Seen> after = SeenNow(show);
                        if (!refusal.empty()) CheckUnchanged(before, after, refusal);
                        before = std::move(after);
                        run.trace += "answer: " + refusal + "\n";
                      }};
  FUZZ_CHECK(show.inbox().Post(std::move(posted)), "the inbox refused a change");
}

// The leader's part for a message: what it posts, if anything.
std::vector<PostedChange> Read(Show& show, const Message& m) {
  std::vector<PostedChange> out;
  const std::vector<host::show::LightEffect> effects = EffectsOf(show, m.zone);
  ZoneMessage message;
  try {
    message = host::show::ReadZoneMessage(m.topic, m.payload, m.retained, show.plan().presets, effects);
  } catch (const host::show::ChangeError& e) {
    FUZZ_CHECK(*e.what() != '\0', "a refusal without a reason");
    return out;
  }
  if (message.action == ZoneMessage::Action::kStamp) {
    message.change.at = show.ShowTimeMs() + kMarginMs;
    const std::string apply = host::show::WriteZoneChange(message.change);
    try {
      message = host::show::ReadZoneMessage(ZoneTopic::kApply, apply, false, show.plan().presets, effects);
    } catch (const host::show::ChangeError& e) {
      fuzz::Fail("a stamped change is refused on ZONE/apply:", apply + ": " + e.what());
    }
    FUZZ_CHECK(host::show::WriteZoneChange(message.change) == apply, "a stamped change reads back otherwise: " + apply);
  }
  if (message.action != ZoneMessage::Action::kNone) out.push_back({m.zone, std::move(message.change), {}});
  return out;
}

// Runs the messages on a fresh host; `script` null: this host leads and
// reads them, else it takes what the leader posted.
Run RunHost(const std::vector<Message>& messages, const std::vector<std::vector<PostedChange>>* script) {
  const host::show::ShowPlan plan = fuzz::TwoZones();
  fuzz::FuzzShow host(plan, fuzz::StartNs(plan));
  Run run;
  std::vector<Seen> before;
  std::size_t pending = 0, step = 0;
  host.Run([&](Show& show, const ZoneTick& tick) {
    run.trace += "frame " + std::to_string(tick.frame) + "\n" + fuzz::ZoneStates(show) + fuzz::Shown(show) + "\n";
    fuzz::CheckLooksStart(show, host.log());
    run.lastFrame = tick.frame;
    // The last frame's, before the loop lets go of the looks it no longer
    // needs.
    run.finalState = fuzz::ZoneStates(show, false);
    run.retained.clear();
    for (const auto& zone : show.zones()) run.retained.push_back(host::show::WriteZoneState(zone->live()));
    before = SeenNow(show);
    if (step < messages.size()) {
      std::vector<PostedChange> posted = script != nullptr ? (*script)[step] : Read(show, messages[step]);
      for (const PostedChange& p : posted) Post(show, p.zone, p.change, run, before, pending);
      run.posted.push_back(std::move(posted));
    }
    ++step;
    return step < messages.size() + kSettleFrames && (step <= messages.size() || pending > 0);
  });
  return run;
}

// A host that starts as `leader` ends: it takes each zone's retained state
// on subscribing, and by the leader's last frame must be where it is.
void Join(const Run& leader) {
  const host::show::ShowPlan plan = fuzz::TwoZones();
  const host::show::FrameGrid grid(plan.fps, plan.epochMs);
  fuzz::FuzzShow host(plan, grid.DueNs(leader.lastFrame - 3));
  std::vector<std::string> refusals;
  int step = 0;
  std::string joined;
  host.Run([&](Show& show, const ZoneTick& tick) {
    if (step == 0) {
      for (std::size_t i = 0; i < show.zones().size(); ++i) {
        const std::string& zone = show.zones()[i]->plan().name;
        ZoneMessage message;
        try {
          message = host::show::ReadZoneMessage(ZoneTopic::kState, leader.retained[i], true, show.plan().presets,
                                                EffectsOf(show, zone));
        } catch (const host::show::ChangeError& e) {
          fuzz::Fail("a state as the show writes it cannot be read:", leader.retained[i] + ": " + e.what());
        }
        show.inbox().Post({zone, std::move(message.change), [&refusals, zone](const std::string& refusal) {
                             if (!refusal.empty()) refusals.push_back(zone + ": " + refusal);
                           }});
      }
    }
    fuzz::CheckLooksStart(show, host.log());
    if (tick.frame == leader.lastFrame) joined = fuzz::ZoneStates(show, false);
    return ++step < 3;
  });
  for (const std::string& r : refusals) fuzz::Fail("a host that joins refuses the retained state:", r);
  FUZZ_CHECK(joined == leader.finalState, "a host that joins is not where the others are:\n" + leader.finalState +
                                              "joined:\n" + joined);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  const std::vector<Message> messages = Messages(std::string_view(reinterpret_cast<const char*>(data), size));
  const Run leader = RunHost(messages, nullptr);
  const Run other = RunHost(messages, &leader.posted);
  FUZZ_CHECK(leader.trace == other.trace, "two hosts given the same changes went apart");
  Join(leader);
  return 0;
}
