// Which host runs what of a show: the machine's own name, a zone's share
// for a host, and every host a show names, in the order the leader is
// chosen from.
//
// Ownership: plain values; ShareOf points into the zone it is given.
// Threads: [thread-safe]. Errors: none.
#pragma once

#include <string>
#include <vector>

#include "host/show/ShowPlan.h"

namespace host::show {

// gethostname(), or "localhost" when the machine has none.
std::string MachineName();

// The host's share of a split zone; null when it has none, and for a zone
// every host renders whole.
const HostShare* ShareOf(const ZonePlan& zone, const std::string& host);
// Whether the host renders the zone at all: whole, or a share of it.
bool Renders(const ZonePlan& zone, const std::string& host);
// Whether the host sends an output of the zone.
bool Sends(const OutputPlan& output, const std::string& host);

// The show's `leader`, then every host the zones' shares and outputs name,
// each once, in the order of the file.
std::vector<std::string> HostsOf(const ShowPlan& plan);

}  // namespace host::show
