#pragma once
// The port scan of the downloader's detection step, apart from the port so it can be driven by any
// probe.
#include <cstdint>
#include <functional>
#include <stop_token>
#include <string>

#include "validator/common/download_protocol.h"
#include "validator/common/port_table.h"

namespace zav::downloader {

// Probes one port name.
using PortProbe = std::function<ProbeResult(const std::string& port_name)>;

// ScanPorts: tries the table's entries 1 to 20 in order and stops at the first that answers.
// A port that cannot be opened, does not answer, or does not take the probe is skipped, so a bad
// port early in the table cannot hide the validator further down. When the validator answers at a
// position after the first, the table file is rewritten with that port first. Returns the position
// (1..20), or 0 when nothing answered or a stop was requested.
int ScanPorts(const PortTable& table, const PortProbe& probe, std::stop_token stop = {});

}  // namespace zav::downloader
