/*
 * Runs a private cupsd for tests, with its configuration, spool, logs and socket in one folder.
 * The constructor writes the configuration and starts the daemon only if that left failure_ empty;
 * Start then polls until the socket takes a connection or the process exits. Printed jobs go
 * through a capture backend that appends their bytes to a file per queue, which Output reads back,
 * while WaitUntilIdle and CompletedJobs ask the scheduler over IPP. Stop acts only on a positive
 * pid_, so pid_ is set to -1 once the child is reaped.
 */
#include "platform/cups/testing/test_scheduler.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>

#include "platform/testing/wait.h"
#include <cups/cups.h>

extern char** environ;

namespace platform::testing {

namespace {

namespace fs = std::filesystem;

constexpr const char* kSchedulers[] = {"/usr/sbin/cupsd", "/usr/local/sbin/cupsd"};
constexpr const char* kExecHelpers[] = {"/usr/lib/cups/daemon/cups-exec",
                                        "/usr/libexec/cups/daemon/cups-exec",
                                        "/usr/local/lib/cups/daemon/cups-exec"};

// The queues' printer: appends the job's file (or its standard input) to the file that the device
// URI names; without arguments it lists itself, as a backend must.
constexpr char kCaptureBackend[] =
    "#!/bin/sh\n"
    "[ $# -eq 0 ] && { echo 'file capture \"Unknown\" \"Capture to a file\"'; exit 0; }\n"
    "out=\"${DEVICE_URI#capture:}\"\n"
    "if [ $# -ge 6 ]; then cat \"$6\" >> \"$out\"; else cat >> \"$out\"; fi\n";

// Takes the first path that this process may execute; an empty result means none, which the
// callers turn into failure_.
std::string FirstExisting(std::initializer_list<const char*> paths) {
  for (const char* path : paths) {
    if (::access(path, X_OK) == 0) return path;
  }
  return {};
}

struct HttpClose {
  void operator()(http_t* http) const { httpClose(http); }
};
using Http = std::unique_ptr<http_t, HttpClose>;

// Null when nothing answers within 1000 ms, so Start can use it as its readiness probe.
Http Connect(const std::string& socket) {
  return Http(httpConnect2(socket.c_str(), 0, nullptr, AF_UNSPEC, HTTP_ENCRYPTION_NEVER, 1, 1000, nullptr));
}

// The number of jobs of `which` ("not-completed", "completed") on one queue or all.
int CountJobs(const std::string& socket, const std::string& queue, const char* which) {
  Http http = Connect(socket);
  // -1 keeps "no answer" apart from "no jobs"; otherwise WaitUntilIdle would take an unreachable
  // scheduler for an idle one.
  if (!http) return -1;
  ipp_t* request = ippNewRequest(IPP_OP_GET_JOBS);
  char uri[HTTP_MAX_URI];
  httpAssembleURIf(HTTP_URI_CODING_ALL, uri, sizeof uri, "ipp", nullptr, "localhost", 0,
                   queue.empty() ? "/" : "/printers/%s", queue.c_str());
  ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_URI, "printer-uri", nullptr, uri);
  ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "which-jobs", nullptr, which);
  // Only the job id is asked for, and each job has one, so counting that attribute counts the
  // jobs.
  ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "requested-attributes", nullptr, "job-id");
  ipp_t* response = cupsDoRequest(http.get(), request, "/");
  if (response == nullptr) return -1;
  int count = 0;
  for (ipp_attribute_t* a = ippFirstAttribute(response); a != nullptr; a = ippNextAttribute(response)) {
    if (ippGetName(a) != nullptr && std::string_view(ippGetName(a)) == "job-id") ++count;
  }
  ippDelete(response);
  return count;
}

void WriteFile(const fs::path& path, const std::string& text) {
  // The temporary stream closes at the end of the statement, so the text is written out before the
  // daemon starts.
  std::ofstream(path, std::ios::binary) << text;
}

}  // namespace

TestScheduler::TestScheduler(const std::vector<TestQueue>& queues) {
  WriteConfiguration(queues);
  if (failure_.empty()) Start();
}

TestScheduler::~TestScheduler() { Stop(); }

void TestScheduler::WriteConfiguration(const std::vector<TestQueue>& queues) {
  const fs::path root = folder_.path();
  const std::string exec_helper = FirstExisting({kExecHelpers[0], kExecHelpers[1], kExecHelpers[2]});
  if (exec_helper.empty()) {
    failure_ = "cups-exec not found (is cups-daemon installed?)";
    return;
  }
  for (const char* folder : {"spool", "cache", "state", "log", "tmp", "bin/backend", "bin/daemon"})
    fs::create_directories(root / folder);
  // Mode 0755, so that processes running as another user can reach what lies below.
  fs::permissions(root, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                            fs::perms::others_read | fs::perms::others_exec);
  // ServerBin below points into this folder, so cupsd looks here for its helper; the link leads to
  // the installed one.
  fs::create_symlink(exec_helper, root / "bin/daemon/cups-exec");
  // Mode 0700: a scheduler that runs as root runs the backend as root as well.
  WriteFile(root / "bin/backend/capture", kCaptureBackend);
  fs::permissions(root / "bin/backend/capture", fs::perms::owner_all);

  const std::string r = root.string();
  WriteFile(root / "cupsd.conf",
            "Listen " + r +
                "/cups.sock\n"
                "LogLevel warn\n"
                "Browsing No\n"
                "WebInterface No\n"
                "DefaultAuthType None\n"
                "<Location />\n  Order allow,deny\n  Allow all\n</Location>\n"
                "<Policy default>\n  <Limit All>\n    Order deny,allow\n  </Limit>\n</Policy>\n");
  // Everything the daemon writes stays under the folder; only DataDir names the installed files.
  WriteFile(root / "cups-files.conf",
            "ServerRoot " + r + "\nRequestRoot " + r + "/spool\nCacheDir " + r + "/cache\nStateDir " + r +
                "/state\nTempDir " + r + "/tmp\nServerBin " + r + "/bin\nDataDir /usr/share/cups\nErrorLog " +
                r + "/log/error_log\nAccessLog " + r + "/log/access_log\nPageLog " + r + "/log/page_log\n");
  std::string printers;
  for (const TestQueue& queue : queues) {
    const std::string tag = queue.is_default ? "DefaultPrinter" : "Printer";
    // A queue "q" gets the device capture:ROOT/q.out, where ROOT is the folder. The scheme selects
    // the backend bin/backend/capture, which strips it and appends to the rest, the path that
    // Output reads.
    printers += "<" + tag + " " + queue.name + ">\nInfo " + queue.name + "\nDeviceURI capture:" + r + "/" +
                queue.name + ".out\nState Idle\nAccepting Yes\nShared No\n</" + tag + ">\n";
  }
  WriteFile(root / "printers.conf", printers);
}

void TestScheduler::Start() {
  const std::string scheduler = FirstExisting({kSchedulers[0], kSchedulers[1]});
  if (scheduler.empty()) {
    failure_ = "cupsd not found (is cups-daemon installed?)";
    return;
  }
  const std::string root = folder_.path().string();
  const std::string conf = root + "/cupsd.conf";
  const std::string files = root + "/cups-files.conf";
  const std::string log = root + "/log/cupsd.out";
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  // Must follow the open of standard output, as it copies that descriptor; both streams then land
  // in the log.
  posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
  // With -f cupsd stays in the foreground, so pid_ is the daemon itself and not a parent that
  // exits at once; waitpid and kill rely on that.
  std::vector<std::string> args = {scheduler, "-f", "-c", conf, "-s", files};
  std::vector<char*> argv;
  // The pointers lead into the strings of args, which must stay unchanged until posix_spawn
  // returns.
  for (auto& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);
  const int spawned = posix_spawn(&pid_, scheduler.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  // posix_spawn returns the error number itself, hence strerror(spawned) and not errno.
  if (spawned != 0) {
    pid_ = -1;
    failure_ = "cannot start cupsd: " + std::string(std::strerror(spawned));
    return;
  }
  bool exited = false;
  const bool answers = WaitUntil([&] {
    int status = 0;
    if (::waitpid(pid_, &status, WNOHANG) == pid_) exited = true;
    // An exit also ends the wait, so a rejected configuration fails at once instead of using up
    // the time limit.
    return exited || Connect(socket()) != nullptr;
  });
  // The child is reaped already and its number may be reused, so Stop must not signal it.
  if (exited) pid_ = -1;
  if (!answers || exited) {
    std::ifstream in(log);
    failure_ = "cupsd did not start: " + std::string(std::istreambuf_iterator<char>(in), {});
    Stop();
  }
}

void TestScheduler::Stop() {
  if (pid_ <= 0) return;
  ::kill(pid_, SIGTERM);
  int status = 0;
  // Polls so that a daemon that ignores SIGTERM cannot hang the test; SIGKILL cannot be ignored,
  // so the wait after it may block.
  if (!WaitUntil([&] { return ::waitpid(pid_, &status, WNOHANG) == pid_; })) {
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, &status, 0);
  }
  pid_ = -1;
}

std::vector<std::uint8_t> TestScheduler::Output(const std::string& queue) const {
  // A file that does not exist reads as no bytes. Jobs are appended, so the result holds all the
  // queue's output so far.
  std::ifstream in(folder_.path() / (queue + ".out"), std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

bool TestScheduler::WaitUntilIdle(std::chrono::milliseconds limit) const {
  // The empty queue name asks for the jobs of all queues.
  return WaitUntil([this] { return CountJobs(socket(), "", "not-completed") == 0; }, limit);
}

int TestScheduler::CompletedJobs(const std::string& queue) const {
  return CountJobs(socket(), queue, "completed");
}

}  // namespace platform::testing
