// Which host runs what of a show: the machine's own name, a zone's share
// for a host, and every host a show names, in the order the leader is
// chosen from.
//
// Ownership: plain values; ShareOf points into the zone it is given.
// Threads: [thread-safe]. Errors: none.
#pragma once

#include <string>
#include <vector>

#include "host/show/ShowSpec.h"

namespace host::show {

// gethostname(), or "localhost" when the machine has none.
std::string MachineName();

// The host's share of a split zone; null when it has none, and for a zone
// every host renders whole.
const HostShare* ShareOf(const ZoneSpec& zone, const std::string& host);
// Whether the host renders the zone at all: whole, or a share of it.
bool Renders(const ZoneSpec& zone, const std::string& host);
// Whether the host sends an output of the zone.
bool Sends(const OutputSpec& output, const std::string& host);

// The show's `leader`, then every host the zones' shares and outputs name,
// each once, in the order of the file.
std::vector<std::string> HostsOf(const ShowSpec& spec);

}  // namespace host::show
