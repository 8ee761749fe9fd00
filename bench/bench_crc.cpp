// CRC-16/KERMIT over a 2 MiB buffer (about the firmware check's read): the table form, the nibble
// form and Boost.CRC's table-driven CRC-16/KERMIT.
#include <benchmark/benchmark.h>

#include <boost/crc.hpp>
#include <cstdint>
#include <random>
#include <vector>

#include "validator/common/crc16_kermit.h"

namespace {

// The bytes are made once, on the first call, and the fixed seed makes them the same in every run.
// Each benchmark calls this before its timing loop, so the filling is not timed.
const std::vector<std::uint8_t>& Buffer() {
  static const std::vector<std::uint8_t> buffer = [] {
    std::vector<std::uint8_t> bytes(2u << 20);
    std::mt19937 generator(2024);
    for (auto& byte : bytes) byte = static_cast<std::uint8_t>(generator());
    return bytes;
  }();
  return buffer;
}

void ReportBytes(benchmark::State& state) {
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                          static_cast<std::int64_t>(Buffer().size()));
}

void BM_Crc16KermitTable(benchmark::State& state) {
  const auto& buffer = Buffer();
  // DoNotOptimize keeps the otherwise unused checksum, so the compiler cannot drop the
  // calculation.
  for (auto _ : state) benchmark::DoNotOptimize(zav::Crc16Kermit(0, buffer));
  ReportBytes(state);
}

void BM_Crc16KermitNibble(benchmark::State& state) {
  const auto& buffer = Buffer();
  for (auto _ : state) benchmark::DoNotOptimize(zav::Crc16KermitNibble(0, buffer));
  ReportBytes(state);
}

void BM_BoostCrc16Kermit(benchmark::State& state) {
  const auto& buffer = Buffer();
  for (auto _ : state) {
    // Width 16, polynomial 0x1021, start value 0, final XOR 0, input and output reflected. The
    // object carries its remainder between calls, so each pass needs a new one to start from 0
    // again.
    boost::crc_optimal<16, 0x1021, 0, 0, true, true> crc;
    crc.process_bytes(buffer.data(), buffer.size());
    benchmark::DoNotOptimize(crc.checksum());
  }
  ReportBytes(state);
}

BENCHMARK(BM_Crc16KermitTable);
BENCHMARK(BM_Crc16KermitNibble);
BENCHMARK(BM_BoostCrc16Kermit);

}  // namespace

BENCHMARK_MAIN();
