// Requests from a host: the text message parser, and the whole request path (block hand-over,
// dispatch, the three methods) with every COM name leading to /dev/null, which the link refuses as
// no terminal, so no real port is ever opened and no request waits on a line.
#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <string_view>

#include "platform/testing/temp_folder.h"
#include "validator/plugin/plugin.h"
#include "validator/plugin/protocol_message.h"

namespace {

void PrepareFolders() {
  static const platform::testing::TempFolder folder;  // removed when the fuzzer exits
  const std::filesystem::path& root = folder.path();
  const auto devices = root / "dosdevices";
  std::filesystem::create_directory(devices);
  for (int n = 1; n <= 255; ++n) {
    std::filesystem::create_symlink("/dev/null", devices / ("COM" + std::to_string(n)));
  }
  ::setenv("DOSDEVICES", devices.c_str(), 1);
  ::setenv("XDG_RUNTIME_DIR", root.c_str(), 1);  // the debug copy goes nowhere
}

std::map<std::string, std::string> WithValues(const ostrel::ProtocolMessage::Headers& headers) {
  std::map<std::string, std::string> kept;
  for (const auto& [name, value] : headers) {
    if (!value.empty()) kept.emplace(name, value);
  }
  return kept;
}

void CheckParser(std::string_view text) {
  ostrel::ProtocolMessage message;
  message.Parse(text);
  if (message.start_line().empty()) return;
  // What is written reads back the same.
  ostrel::ProtocolMessage again;
  again.Parse(message.Serialize());
  if (again.start_line() != message.start_line()) std::abort();
  if (WithValues(again.headers()) != WithValues(message.headers())) std::abort();
}

void CheckRequest(std::string_view text) {
  static ostrel::Plugin plugin;
  static const bool loaded = plugin.Load();
  if (!loaded) std::abort();
  void* block = std::malloc(text.empty() ? 1 : text.size());
  if (block == nullptr) return;
  std::memcpy(block, text.data(), text.size());
  int length = static_cast<int>(text.size());
  char* response = static_cast<char*>(plugin.Request(block, &length));
  if (response == nullptr || length < 0 || response[length] != '\0') std::abort();
  std::free(response);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  PrepareFolders();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  CheckParser(text);
  CheckRequest(text);
  return 0;
}
