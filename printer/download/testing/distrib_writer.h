/*
 * Builds a distribution file image in memory and writes it to disk, so tests can feed the reader
 * chosen field values, a short header or trailing notes. A test fills a DistribSpec, DistribImage
 * places its fields in a zero-filled DistribBytes buffer at fixed offsets and appends the tail,
 * and WriteDistrib saves the result. Fields that a test leaves alone keep the defaults given here
 * or stay zero.
 */
#pragma once
// For tests only: a distribution file made field by field at the offsets the wizard reads (no
// program of the suite writes one).
#include <array>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace zav::printer::download::testing {

// One of the four files of a release. An empty name leaves its path slot zeroed, but the time and
// size are still written.
struct DistribFile {
  std::string name;             // the stored path is "C:\Release\" + name
  std::uint64_t file_time = 0;  // Windows file time
  std::uint32_t size = 0;
};

struct DistribRelease {
  bool valid = false;
  std::uint32_t base = 0, notes_a = 0, notes_b = 0;
  std::array<DistribFile, 4> files;
};

struct DistribSpec {
  std::uint8_t download_type = 2;
  std::uint8_t version_control = 1;
  std::string stored_path = "C:\\Release\\QVDAppDistrib.dat";
  std::array<DistribRelease, 3> releases;
  // The last field written ends at 6328 + 1112 + 3 * 52 + 20 = 7616, so the default holds them
  // all. A smaller value gives a cut-off header.
  std::size_t size = 7628;         // bytes of the header actually written
  std::vector<std::uint8_t> tail;  // after the header (the notes)
};

class DistribBytes {
 public:
  explicit DistribBytes(std::size_t size) : bytes_(size) {}
  // Little-endian, low byte first: Put(112, 0x0102, 4) stores 02 01 00 00.
  void Put(std::size_t at, std::uint64_t value, int size) {
    for (int i = 0; i < size; ++i)
      Byte(at + static_cast<std::size_t>(i), static_cast<std::uint8_t>(value >> (8 * i)));
  }
  // Writes no terminator; the zeros of the fresh buffer end the text.
  void Text(std::size_t at, const std::string& text) {
    for (std::size_t i = 0; i < text.size(); ++i) Byte(at + i, static_cast<std::uint8_t>(text[i]));
  }
  std::vector<std::uint8_t>& bytes() { return bytes_; }

 private:
  // Bytes past the end are dropped, which lets DistribImage write each field without asking how
  // short the header is.
  void Byte(std::size_t at, std::uint8_t value) {
    if (at < bytes_.size()) bytes_[at] = value;
  }
  std::vector<std::uint8_t> bytes_;
};

inline std::vector<std::uint8_t> DistribImage(const DistribSpec& spec) {
  DistribBytes out(spec.size);
  out.Put(97, spec.download_type, 1);
  out.Put(101, spec.version_control, 1);
  out.Text(1404, spec.stored_path);
  // Start of each release's block, 1556 bytes apart. A block opens with four path slots of 256
  // bytes.
  const std::size_t blocks[3] = {3216, 4772, 6328};
  for (std::size_t k = 0; k < 3; ++k) {
    const DistribRelease& release = spec.releases[k];
    out.Put(103 + k, release.valid ? 1 : 0, 1);
    out.Put(112 + 4 * k, release.base, 4);
    out.Put(blocks[k] + 1028, release.notes_a, 4);
    out.Put(blocks[k] + 1032, release.notes_b, 4);
    for (std::size_t i = 0; i < 4; ++i) {
      const DistribFile& file = release.files[i];
      if (!file.name.empty()) out.Text(blocks[k] + 256 * i, "C:\\Release\\" + file.name);
      // File records are 52 bytes apart, with the size 16 bytes after the time. For release 1,
      // file 2, the path is at 4772 + 512 = 5284, the time at 4772 + 1112 + 104 = 5988 and the
      // size at 6004.
      out.Put(blocks[k] + 1112 + 52 * i, file.file_time, 8);
      out.Put(blocks[k] + 1112 + 52 * i + 16, file.size, 4);
    }
  }
  auto bytes = out.bytes();
  // The tail follows the header as written, so with size 100 it starts at offset 100.
  bytes.insert(bytes.end(), spec.tail.begin(), spec.tail.end());
  return bytes;
}

inline void WriteDistrib(const std::filesystem::path& path, const DistribSpec& spec) {
  const auto bytes = DistribImage(spec);
  // The temporary stream closes at the end of the statement, so the file can be read once this
  // returns. Binary mode keeps 0x0A bytes from being expanded on Windows.
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

}  // namespace zav::printer::download::testing
