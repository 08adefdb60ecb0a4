// One show on three `modehost show` processes steered through a private
// broker on 127.0.0.1 (tests/support/MqttShowHosts.h), measured:
//   - change to light: a change published once without a show time, to the
//     first frame carrying it at each host's controller (ms; the leader's
//     margin of 250 ms is most of it), and whether every host of a zone
//     first showed it on the same show frame;
//   - rejoin: a host killed (SIGKILL) and started again, to its first frame
//     and to its first frame identical to the leader's for that show time;
//   - agreement: the door frames of hosts b and c against host a's for the
//     same show times, identical / compared, the restarted runs apart.
//
//   show_hosts_measure [--netns PREFIX BROKER_ADDRESS] [CHANGES] [RESTARTS]
//
// With --netns, the broker and the hosts a, b and c each run in a network
// namespace made beforehand (bench/show_hosts_netns.sh): PREFIX-broker,
// where the broker also listens on BROKER_ADDRESS, port 1883, and PREFIX-a
// to PREFIX-c, each host's controllers on its own loopback; the rest,
// the changes' publisher among it, in PREFIX-lab.
#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "tests/support/MqttShowHosts.h"

namespace {

using test_support::MqttShowHosts;
using test_support::OpcFrame;
using test_support::WallMs;
using namespace std::chrono_literals;

struct Figures {
  std::vector<double> values;
  void Add(double v) { values.push_back(v); }
  void Print(const char* what) {
    if (values.empty()) {
      std::printf("%-44s none\n", what);
      return;
    }
    std::sort(values.begin(), values.end());
    double sum = 0;
    for (double v : values) sum += v;
    std::printf("%-44s n=%zu  min %.1f  median %.1f  mean %.1f  max %.1f\n", what, values.size(), values.front(),
                values[values.size() / 2], sum / static_cast<double>(values.size()), values.back());
  }
};

// The first frame of `connection` on the feed that arrived at or after
// `sinceMs` and shows `count`; null if none.
const OpcFrame* FirstShowing(const std::vector<OpcFrame>& frames, int64_t sinceMs, int count) {
  for (const OpcFrame& f : frames) {
    if (f.arrivedMs >= sinceMs && MqttShowHosts::CountOf(f) == count) return &f;
  }
  return nullptr;
}

// Moves this thread (and what it starts) into the namespace PREFIX-WHO,
// PREFIX-lab for "".
class Namespaces {
 public:
  explicit Namespaces(std::string prefix) : prefix_(std::move(prefix)) {}
  ~Namespaces() {
    for (const auto& [name, fd] : fds_) ::close(fd);
  }
  void Enter(const std::string& who) {
    const std::string name = prefix_ + "-" + (who.empty() ? "lab" : who);
    auto it = fds_.find(name);
    if (it == fds_.end()) it = fds_.emplace(name, ::open(("/run/netns/" + name).c_str(), O_RDONLY | O_CLOEXEC)).first;
    if (it->second < 0 || ::setns(it->second, CLONE_NEWNET) != 0) {
      std::fprintf(stderr, "show_hosts_measure: cannot enter the network namespace %s: %s\n", name.c_str(),
                   std::strerror(errno));
      std::exit(1);
    }
  }

 private:
  std::string prefix_;
  std::map<std::string, int> fds_;
};

}  // namespace

int main(int argc, char** argv) {
  std::unique_ptr<Namespaces> namespaces;
  MqttShowHosts::Network network;
  if (argc > 3 && std::string(argv[1]) == "--netns") {
    namespaces = std::make_unique<Namespaces>(argv[2]);
    const std::string address = argv[3];
    network.brokerUrl = "mqtt://" + address + ":1883";
    network.brokerListener = "listener 1883 " + address + "\nallow_anonymous true";
    network.enter = [&](const std::string& who) { namespaces->Enter(who); };
    namespaces->Enter("");
    argv += 3;
    argc -= 3;
  }
  const int changes = argc > 1 ? std::atoi(argv[1]) : 20;
  const int restarts = argc > 2 ? std::atoi(argv[2]) : 5;
  MqttShowHosts show(network);
  if (!show.error().empty()) {
    std::fprintf(stderr, "show_hosts_measure: %s\n", show.error().c_str());
    return 1;
  }
  test_support::TestMqtt tester(show.url(), {});
  if (!tester.Connect() || !show.StartAll()) {
    std::fprintf(stderr, "show_hosts_measure: the hosts did not start\n%s", show.Logs().c_str());
    return 1;
  }
  Figures latency;
  int together = 0;
  for (int i = 0; i < changes; ++i) {
    const int count = 4 + i % 4;  // never the file's 3, never the one before
    const int64_t sentMs = WallMs();
    tester.Publish(show.prefix() + "/door/set", R"({"settings": {"Count": )" + std::to_string(count) + "}}");
    tester.Publish(show.prefix() + "/facade/set", R"({"settings": {"Count": )" + std::to_string(count) + "}}");
    if (!show.capture().Until([&] { return show.AllShow(count); }, 10s)) {
      std::fprintf(stderr, "show_hosts_measure: change %d did not reach every host\n", i);
      return 1;
    }
    // Each zone's change is stamped on its own: the hosts of a zone agree.
    std::map<std::string, std::vector<int64_t>> landed;
    for (std::size_t feed = 0; feed < MqttShowHosts::kFeedCount; ++feed) {
      if (const OpcFrame* f = FirstShowing(show.capture().frames[feed], sentMs, count)) {
        latency.Add(static_cast<double>(f->arrivedMs - sentMs));
        landed[MqttShowHosts::kFeeds[feed].zone].push_back(show.grid().FrameOf(*f, MqttShowHosts::kFeeds[feed].firstLight));
      }
    }
    for (const auto& [zone, frames] : landed) {
      const int64_t first = frames.front();
      const bool same = std::all_of(frames.begin(), frames.end(), [first](int64_t k) { return k == first; });
      together += same;
      if (!same) {
        std::fprintf(stderr, "change %d of %s first shown on show frames", i, zone.c_str());
        for (int64_t k : frames) std::fprintf(stderr, " %lld", static_cast<long long>(k));
        std::fprintf(stderr, " (its hosts in order)\n");
      }
    }
    show.capture().For(300ms);
  }
  Figures firstFrame, identical;
  for (int i = 0; i < restarts; ++i) {
    show.Process("c").Signal(SIGKILL);
    show.Process("c").Wait();
    const int connection = show.capture().frames[2].back().connection + 1;
    const int64_t startMs = WallMs();
    show.Start("c");
    int64_t firstMs = 0, sameMs = 0;
    show.capture().Until(
        [&] {
          const auto mine = show.Frames(2, connection);
          if (mine.empty()) return false;
          if (firstMs == 0) {
            firstMs = std::min_element(mine.begin(), mine.end(), [](const auto& x, const auto& y) {
                        return x.second->arrivedMs < y.second->arrivedMs;
                      })->second->arrivedMs;
          }
          const auto a = show.Frames(0);
          for (const auto& [k, f] : mine) {
            const auto it = a.find(k);
            if (it != a.end() && it->second->bytes == f->bytes) {
              sameMs = f->arrivedMs;
              return true;
            }
          }
          return false;
        },
        10s);
    if (firstMs > 0) firstFrame.Add(static_cast<double>(firstMs - startMs));
    if (sameMs > 0) identical.Add(static_cast<double>(sameMs - startMs));
    show.capture().For(500ms);
  }
  show.StopAll();
  // Apart: the frames of runs started once the show was going, which may
  // show the file's state until the retained one arrives.
  const auto a = show.Frames(0);
  std::size_t compared[2] = {0, 0}, same[2] = {0, 0};
  for (std::size_t feed : {1, 2}) {
    for (const auto& [k, f] : show.Frames(feed)) {
      const auto it = a.find(k);
      if (it == a.end()) continue;
      const int restarted = f->connection > 1 ? 1 : 0;
      ++compared[restarted];
      same[restarted] += it->second->bytes == f->bytes;
    }
  }
  std::printf("one show, hosts a, b, c as modehost processes, broker at %s\n", show.url().c_str());
  latency.Print("change to light, published to frame (ms)");
  std::printf("%-44s %d / %d\n", "zone changes first shown on one show frame", together, 2 * changes);
  firstFrame.Print("restarted host: start to first frame (ms)");
  identical.Print("restarted host: start to identical frame (ms)");
  std::printf("%-44s %zu / %zu\n", "door frames identical to the leader's", same[0], compared[0]);
  std::printf("%-44s %zu / %zu\n", "same, of the restarted runs", same[1], compared[1]);
  return 0;
}
