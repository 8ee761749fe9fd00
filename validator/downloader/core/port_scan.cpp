/*
 * Finds the first answering port in table order, checking for a stop before each probe.
 */
#include "validator/downloader/core/port_scan.h"

namespace zav::downloader {

int ScanPorts(const PortTable& table, const PortProbe& probe, std::stop_token stop) {
  for (int position = 1; position <= kPortTableEntries; ++position) {
    if (stop.stop_requested()) return 0;
    if (probe(table.Entry(position)) != ProbeResult::kAnswered) continue;
    // Entry 1 already leads, so the order needs no saving.
    if (position > 1) table.SavePortOrder(position);
    return position;
  }
  return 0;
}

}  // namespace zav::downloader
