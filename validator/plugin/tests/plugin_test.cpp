/*
 * Drives Plugin the way a host does: a malloc block and a length go in, and a response block comes
 * back that the host frees. FakeHandler stands behind the plugin, recording the text it is given
 * and answering or throwing on demand, so the tests can see both sides of a call. Ask is the usual
 * path through Request; tests of null arguments call Request directly because the block then stays
 * with the caller. Other tests cover the block helpers underneath and the copies sent to the debug
 * mailslot.
 */
#include "validator/plugin/plugin.h"

#include <gtest/gtest.h>
#include <malloc.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "platform/global_memory.h"
#include "platform/mailslot.h"
#include "validator/plugin/debug_mailslot.h"
#include "validator/plugin/tests/private_folders.h"

namespace ostrel {
namespace {

using namespace std::chrono_literals;

// A request block as a host fills it: `size` bytes from malloc holding `text` (cut or zero-padded).
void* HostBlock(std::string_view text, std::size_t size) {
  // At least one byte is requested because malloc(0) may return null, which Request would take as
  // a missing block.
  void* block = std::malloc(size == 0 ? 1 : size);
  std::memset(block, 0, size == 0 ? 1 : size);
  std::memcpy(block, text.data(), std::min(text.size(), size));
  return block;
}
// The block ends with the last character and has no terminating zero, so a reader has to stop by
// length or block size.
void* HostBlock(std::string_view text) { return HostBlock(text, text.size()); }

// Keeps a null response apart from an empty one: an empty response is still a block, with length
// 0.
struct Answer {
  std::string text;
  int length = -1;
  bool null = false;
};

// Hands the block over as a host does and takes the response block back.
Answer Ask(Plugin& plugin, void* block, int length) {
  Answer answer;
  answer.length = length;
  // The length goes in as the request's size and comes back as the response's. The request block
  // belongs to the plugin from here on, so Ask must not free it.
  void* response = plugin.Request(block, &answer.length);
  if (response == nullptr) {
    answer.null = true;
    return answer;
  }
  const char* text = static_cast<const char*>(response);
  // The reported length leaves out the terminating zero, so the block needs at least one byte
  // more.
  EXPECT_GE(platform::GlobalSize(response), static_cast<std::size_t>(answer.length) + 1);
  EXPECT_EQ(text[answer.length], '\0');
  answer.text.assign(text, static_cast<std::size_t>(answer.length));
  std::free(response);
  return answer;
}

// The sanitizers bring their own heap, which mallinfo2 does not see; their leak check covers it.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool kHeapIsCountable = false;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer) || __has_feature(memory_sanitizer)
// The __has_feature test is nested under its own defined() check because a preprocessor without it
// could not parse the expression.
constexpr bool kHeapIsCountable = false;
#else
constexpr bool kHeapIsCountable = true;
#endif
#else
constexpr bool kHeapIsCountable = true;
#endif

// Bytes of the C heap in use, in every arena.
std::size_t HeapInUse() {
  const struct mallinfo2 info = ::mallinfo2();
  // Both counters are needed: glibc may map a large block separately (hblkhd), and once such a
  // block is freed it can raise its threshold and serve the next one from an arena (uordblks).
  return info.uordblks + info.hblkhd;
}

// Records what reaches it, answers with a fixed text, or fails.
class FakeHandler : public RequestHandler {
 public:
  enum class Fault { kNone, kBadAlloc, kRuntimeError };
  // The flag behind deleted must outlive the handler, since the destructor writes to it.
  explicit FakeHandler(std::string answer, Fault fault = Fault::kNone, bool* deleted = nullptr)
      : answer_(std::move(answer)), fault_(fault), deleted_(deleted) {}
  ~FakeHandler() override {
    if (deleted_ != nullptr) *deleted_ = true;
  }
  std::string Respond(std::string_view text) override {
    // A second caller arriving before busy_ is cleared finds it already true and marks the
    // overlap; the yield below widens that window. seen_ and overlapped_ have no lock of their own
    // and rely on requests arriving one at a time.
    if (busy_.exchange(true)) overlapped_ = true;
    seen_.emplace_back(text);
    std::this_thread::yield();
    // Cleared before the throws, so that a failing call does not make the next one look like an
    // overlap.
    busy_ = false;
    if (fault_ == Fault::kBadAlloc) throw std::bad_alloc();
    if (fault_ == Fault::kRuntimeError) throw std::runtime_error("failure");
    return answer_;
  }
  const std::vector<std::string>& seen() const { return seen_; }
  bool overlapped() const { return overlapped_; }

 private:
  std::string answer_;
  Fault fault_;
  bool* deleted_;
  std::atomic<bool> busy_{false};
  bool overlapped_ = false;
  std::vector<std::string> seen_;
};

TEST(GlobalMemoryTest, BlocksComeFromTheCHeap) {
  auto* zeroed = static_cast<unsigned char*>(platform::GlobalAlloc(platform::GMEM_ZEROINIT, 100));
  ASSERT_NE(zeroed, nullptr);
  EXPECT_GE(platform::GlobalSize(zeroed), 100u);
  for (int i = 0; i < 100; ++i) ASSERT_EQ(zeroed[i], 0);
  std::free(zeroed);  // a host frees our blocks with free()

  // A zero-byte request must still give a real block, because null means failure. GlobalFree, in
  // contrast, reports success by returning null.
  void* empty = platform::GlobalAlloc(platform::GMEM_FIXED, 0);
  EXPECT_NE(empty, nullptr);
  EXPECT_EQ(platform::GlobalFree(empty), nullptr);
  EXPECT_EQ(platform::GlobalSize(nullptr), 0u);
  EXPECT_EQ(platform::GlobalFree(nullptr), nullptr);
}

// block_size is what is really allocated and length is what the host claims; the two differ on
// purpose in some cases.
struct BlockCase {
  const char* what;
  std::string content;
  std::size_t block_size;
  int length;
  std::string text;
};

TEST(TextFromBlockTest, TakesNoMoreThanTheLengthTheBlockOrTheFirstZero) {
  const BlockCase cases[] = {
      {"whole block", "abc", 3, 3, "abc"},
      {"shorter length", "abc", 3, 2, "ab"},
      {"cut at the first zero", std::string("ab\0cd", 5), 5, 5, "ab"},
      {"zero length", "abc", 3, 0, ""},
      {"negative length", "abc", 3, -7, ""},
      {"length beyond the block", "abcd", 4, 1 << 20, "abcd"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    void* block = HostBlock(c.content, c.block_size);
    const std::string text = TextFromBlock(block, c.length);
    // Past the block only the allocator's own slack can be read, never another block.
    EXPECT_EQ(text.substr(0, c.text.size()), c.text);
    EXPECT_LE(text.size(), platform::GlobalSize(block));
    // Exact equality holds only while the claimed length fits the block. With 1 << 20 claimed for
    // 4 bytes, the allocator may have rounded the block up, and nonzero slack could follow "abcd".
    if (c.length <= static_cast<int>(c.block_size)) {
      EXPECT_EQ(text, c.text);
    }
    std::free(block);
  }
  EXPECT_EQ(TextFromBlock(nullptr, 10), "");
}

TEST(TextFromBlockTest, ResponseBlockIsZeroTerminated) {
  void* block = CopyToGlobalBlock("COMM_OSTREL/1.0 200 OK\r\n\r\n");
  ASSERT_NE(block, nullptr);
  EXPECT_STREQ(static_cast<const char*>(block), "COMM_OSTREL/1.0 200 OK\r\n\r\n");
  std::free(block);
  // An empty response still needs a block holding its zero, or the host could not tell it from no
  // response.
  void* empty = CopyToGlobalBlock("");
  ASSERT_NE(empty, nullptr);
  EXPECT_EQ(*static_cast<const char*>(empty), '\0');
  std::free(empty);
}

TEST(PluginTest, RequestBeforeLoadAndAfterUnloadGetsAnEmptyResponse) {
  Plugin plugin;
  const Answer before = Ask(plugin, HostBlock("X\nMethod: Close\n"), 16);
  EXPECT_FALSE(before.null);
  EXPECT_EQ(before.length, 0);
  EXPECT_EQ(before.text, "");

  ASSERT_TRUE(plugin.Load(std::make_unique<FakeHandler>("answer")));
  EXPECT_EQ(Ask(plugin, HostBlock("q"), 1).text, "answer");
  EXPECT_TRUE(plugin.Unload());
  // Unloading with no handler present also succeeds, so a host may repeat it.
  EXPECT_TRUE(plugin.Unload());
  const Answer after = Ask(plugin, HostBlock("q"), 1);
  EXPECT_EQ(after.length, 0);
  EXPECT_EQ(after.text, "");
}

TEST(PluginTest, HandsTheBlockTextToTheHandlerAndReturnsItsResponse) {
  Plugin plugin;
  auto handler = std::make_unique<FakeHandler>("COMM_OSTREL/1.0 200 OK\r\n\r\n");
  // Taken before the move: moving the unique_ptr hands over the pointer and leaves the object in
  // place. The reference is good until the plugin drops its handler.
  const FakeHandler& seen = *handler;
  ASSERT_TRUE(plugin.Load(std::move(handler)));
  // The block holds 22 characters but the length says 12, so the handler must see just "request
  // text".
  const Answer answer = Ask(plugin, HostBlock("request text plus more"), 12);
  EXPECT_EQ(answer.text, "COMM_OSTREL/1.0 200 OK\r\n\r\n");
  EXPECT_EQ(answer.length, 26);
  ASSERT_EQ(seen.seen().size(), 1u);
  EXPECT_EQ(seen.seen()[0], "request text");
}

TEST(PluginTest, SecondLoadReplacesTheHandler) {
  Plugin plugin;
  bool first_deleted = false;
  ASSERT_TRUE(plugin.Load(std::make_unique<FakeHandler>("first", FakeHandler::Fault::kNone, &first_deleted)));
  EXPECT_TRUE(plugin.Load(std::make_unique<FakeHandler>("second")));
  // The old handler must be gone by the time Load returns, not at some later request or unload.
  EXPECT_TRUE(first_deleted);
  EXPECT_EQ(Ask(plugin, HostBlock("q"), 1).text, "second");
  // Loading null reports failure and still drops the handler that was in place, so the next
  // request gets an empty response, not "second".
  EXPECT_FALSE(plugin.Load(nullptr));
  EXPECT_EQ(Ask(plugin, HostBlock("q"), 1).length, 0) << "a failed load leaves no handler";
}

TEST(PluginTest, FailuresInsideBecomeTheMemoryFailureStatus) {
  // Two unrelated exception types must end in the same status text, and neither may escape from
  // Request into the host.
  for (const auto fault : {FakeHandler::Fault::kBadAlloc, FakeHandler::Fault::kRuntimeError}) {
    Plugin plugin;
    ASSERT_TRUE(plugin.Load(std::make_unique<FakeHandler>("unused", fault)));
    const Answer answer = Ask(plugin, HostBlock("X\nMethod: Close\n"), 16);
    EXPECT_EQ(answer.text, "COMM_OSTREL/1.0 401 Memory Failure\r\n\r\n");
    EXPECT_EQ(answer.length, static_cast<int>(answer.text.size()));
    plugin.Unload();
  }
}

TEST(PluginTest, FailedRequestIsCopiedToTheDebugMailslotLikeAnyOther) {
  const ostrel::testing::PrivateFolders folders;
  platform::MailslotReader monitor;
  // The reader is opened before the first request, so that the copies have a mailslot to arrive
  // in. A false result means it opened.
  ASSERT_FALSE(monitor.open(std::string(kDebugMailslotName)));
  for (const auto fault : {FakeHandler::Fault::kBadAlloc, FakeHandler::Fault::kRuntimeError}) {
    Plugin plugin;
    ASSERT_TRUE(plugin.Load(std::make_unique<FakeHandler>("unused", fault)));
    const Answer answer = Ask(plugin, HostBlock("X\nMethod: Close\n"), 16);
    ASSERT_EQ(answer.text, kMemoryFailureResponse);
    // Order matters: the request's copy comes first, then the response's. The zero-wait receive at
    // the end shows that no third message follows and leaves the slot empty for the next fault.
    const auto request = monitor.receive(1s);
    const auto response = monitor.receive(1s);
    ASSERT_TRUE(request && response);
    EXPECT_EQ(std::string(request->begin(), request->end()), "X\nMethod: Close\n");
    EXPECT_EQ(std::string(response->begin(), response->end()), answer.text);
    EXPECT_FALSE(monitor.receive(0ms));
  }
}

TEST(PluginTest, RequestBlockIsFreedAlsoWhenTheRequestFails) {
  if (!kHeapIsCountable) GTEST_SKIP() << "a sanitizer's heap: its leak check covers this";
  struct Failure {
    const char* what;
    std::optional<FakeHandler::Fault> handler;  // none: not loaded
    int length;
  };
  const Failure failures[] = {
      {"the handler runs out of memory", FakeHandler::Fault::kBadAlloc, 16},
      {"the handler fails", FakeHandler::Fault::kRuntimeError, 16},
      {"no handler loaded", std::nullopt, 16},
      {"a negative length", FakeHandler::Fault::kRuntimeError, -1},
  };
  constexpr std::size_t kBlockSize = std::size_t{8} << 20;  // far above what a request allocates
  for (const auto& failure : failures) {
    SCOPED_TRACE(failure.what);
    Plugin plugin;
    if (failure.handler) {
      ASSERT_TRUE(plugin.Load(std::make_unique<FakeHandler>("unused", *failure.handler)));
    }
    void* block = HostBlock("X\nMethod: Close\n", kBlockSize);
    // Measured with the block already allocated, so freeing it must show as a drop.
    const std::size_t before = HeapInUse();
    Ask(plugin, block, failure.length);
    // A freed block lowers the count by about 8 MiB, so adding 4 MiB still stays below the earlier
    // figure; a kept block would put the sum above it. Adding on the left also avoids an unsigned
    // subtraction that could wrap if the heap had grown.
    EXPECT_LT(HeapInUse() + kBlockSize / 2, before) << "the block is still allocated";
  }
}

TEST(PluginTest, NullBlockOrLengthTouchesNothing) {
  Plugin plugin;
  ASSERT_TRUE(plugin.Load(std::make_unique<FakeHandler>("answer")));
  // An arbitrary starting value: it must still be 7 afterwards, which shows that the length is not
  // written when the block is null.
  int length = 7;
  EXPECT_EQ(plugin.Request(nullptr, &length), nullptr);
  EXPECT_EQ(length, 7);
  void* block = HostBlock("kept");
  EXPECT_EQ(plugin.Request(block, nullptr), nullptr);
  EXPECT_EQ(std::memcmp(block, "kept", 4), 0);  // still the host's
  std::free(block);
}

TEST(PluginTest, HostileLengthsAreBounded) {
  Plugin plugin;
  auto handler = std::make_unique<FakeHandler>("answer");
  const FakeHandler& seen = *handler;
  ASSERT_TRUE(plugin.Load(std::move(handler)));
  // A negative length counts as an empty request, not as an error: the handler is still called,
  // with "".
  EXPECT_EQ(Ask(plugin, HostBlock("abcd"), -1).text, "answer");
  EXPECT_EQ(Ask(plugin, HostBlock("abcd"), 1 << 30).text, "answer");
  ASSERT_EQ(seen.seen().size(), 2u);
  EXPECT_EQ(seen.seen()[0], "");
  // Only the first four characters are compared, since slack bytes behind the 4-byte block may
  // follow them in the text.
  EXPECT_EQ(seen.seen()[1].substr(0, 4), "abcd");
}

TEST(PluginTest, ConcurrentRequestsAreServedOneAtATime) {
  Plugin plugin;
  auto handler = std::make_unique<FakeHandler>("answer");
  const FakeHandler& seen = *handler;
  ASSERT_TRUE(plugin.Load(std::move(handler)));
  std::atomic<int> answered{0};
  {
    // The inner scope joins the threads as the vector is destroyed, so the counts and the
    // handler's records are read after the last request has finished.
    std::vector<std::jthread> hosts;
    for (int t = 0; t < 4; ++t) {
      hosts.emplace_back([&] {
        for (int i = 0; i < 50; ++i) {
          if (Ask(plugin, HostBlock("q"), 1).text == "answer") ++answered;
        }
      });
    }
  }
  // Four threads with 50 requests each make 200; a lost or wrongly answered request would lower
  // the count.
  EXPECT_EQ(answered, 200);
  EXPECT_FALSE(seen.overlapped());
  EXPECT_EQ(seen.seen().size(), 200u);
}

}  // namespace
}  // namespace ostrel
