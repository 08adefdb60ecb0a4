/*
 * Decides from host names which zones a machine renders and which outputs it sends; an empty share
 * list or an empty output host means every host takes part.
 */
#include "host/show/ShowHosts.h"

#include <unistd.h>

#include <algorithm>
#include <climits>

namespace host::show {

std::string MachineName() {
  // Zero-filled, with the last byte withheld from gethostname, so the name is terminated even if
  // the call cuts it short.
  char name[HOST_NAME_MAX + 1] = {};
  if (::gethostname(name, sizeof name - 1) != 0 || name[0] == '\0') return "localhost";
  return name;
}

const HostShare* ShareOf(const ZoneSpec& zone, const std::string& host) {
  for (const HostShare& share : zone.hosts) {
    if (share.host == host) return &share;
  }
  return nullptr;
}

bool Renders(const ZoneSpec& zone, const std::string& host) {
  return zone.hosts.empty() || ShareOf(zone, host) != nullptr;
}

bool Sends(const OutputSpec& output, const std::string& host) { return output.host.empty() || output.host == host; }

std::vector<std::string> HostsOf(const ShowSpec& spec) {
  std::vector<std::string> hosts;
  const auto add = [&hosts](const std::string& name) {
    // A linear search rather than a sorted set, because the order of first mention has to survive.
    if (!name.empty() && std::find(hosts.begin(), hosts.end(), name) == hosts.end()) hosts.push_back(name);
  };
  add(spec.leader);
  for (const ZoneSpec& zone : spec.zones) {
    for (const HostShare& share : zone.hosts) add(share.host);
    for (const OutputSpec& output : zone.outputs) add(output.host);
  }
  return hosts;
}

}  // namespace host::show
