/* A host program for libostrel.so, in plain C, that ends or unloads while another of its threads
 * is inside request().
 *
 *   ostrel_exit_host [-l LIBRARY] MODE
 *
 * It plays the validator itself: it opens a pseudo-terminal, links its slave as COM9 into a private
 * device folder (DOSDEVICES, and XDG_RUNTIME_DIR for the debug copy, both set to a fresh temporary
 * folder), loads the library, opens COM9 and starts a thread that sends one "Command". Then, by
 * MODE:
 *   exit-at-once   exit(0) right after starting the thread (the request may not have begun yet);
 *   exit-waiting   exit(0) once the request frame has reached the line (request() waits for the
 *                  answer);
 *   exit-answered  exit(0) right after writing the answer frame (request() is taking it in);
 *   dlclose        dlclose() once the frame has reached the line, then answer; the thread must get
 *                  its 200 response; exit status 0 after joining it.
 * Exit status 0 unless something went wrong on the host's side; a crash of the library shows as a
 * signal or as the sanitizer's report and status.
 */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <stdbool.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include "validator/plugin/tests/host/host_entry_points.h"

static ostrel_request_fn request_entry;
static char folder[] = "/tmp/ostrel-exit-XXXXXX";
static char link_path[sizeof(folder) + 16];
static char response_text[512];

/* The answer frame FC 05 01 with its CRC: what a validator echoing the request sends. */
static const unsigned char frame[] = {0xFC, 0x05, 0x01, 0xA6, 0x46};
static const char command[] = "COMM_OSTREL/1.0\r\nMethod: Command\r\nArgument0: 0\r\nArgument1: /AUB\r\n\r\n";
static const char expected[] = "COMM_OSTREL/1.0 200 OK\r\nArgument0: 5\r\nArgument1: /AUBpkY=\r\n\r\n";

static void remove_folder(void) {
  unlink(link_path);
  rmdir(folder);
}

static bool ask(const char* text, char* answer, size_t size) {
  int length = (int)strlen(text);
  char* block = malloc((size_t)length);
  if (block == NULL) return false;
  memcpy(block, text, (size_t)length);
  char* response = request_entry(block, &length);
  if (response == NULL) return false;
  snprintf(answer, size, "%.*s", length, response);
  free(response);
  return true;
}

static void* send_command(void* unused) {
  (void)unused;
  ask(command, response_text, sizeof(response_text));
  return NULL;
}

/* Waits until the request frame (with its CRC) has arrived on the line. */
static bool frame_arrived(int master) {
  size_t got = 0;
  unsigned char bytes[64];
  while (got < sizeof(frame)) {
    struct pollfd wait = {master, POLLIN, 0};
    if (poll(&wait, 1, 10000) <= 0) return false;
    ssize_t n = read(master, bytes + got, sizeof(bytes) - got);
    if (n <= 0) return false;
    got += (size_t)n;
  }
  return memcmp(bytes, frame, sizeof(frame)) == 0;
}

static int open_line(void) {
  int master = posix_openpt(O_RDWR | O_NOCTTY);
  if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) return -1;
  const char* slave = ptsname(master);
  if (slave == NULL || mkdtemp(folder) == NULL) return -1;
  atexit(remove_folder);
  snprintf(link_path, sizeof(link_path), "%s/COM9", folder);
  if (symlink(slave, link_path) != 0) return -1;
  setenv("DOSDEVICES", folder, 1);
  setenv("XDG_RUNTIME_DIR", folder, 1);
  return master;
}

int main(int argc, char** argv) {
  int first = 1;
  const char* path = library_path(argc, argv, &first);
  if (argc != first + 1) {
    fprintf(stderr, "usage: ostrel_exit_host [-l LIBRARY] exit-at-once|exit-waiting|exit-answered|dlclose\n");
    return 2;
  }
  const char* mode = argv[first];
  int master = open_line();
  if (master < 0) {
    perror("ostrel_exit_host: pseudo-terminal");
    return 2;
  }
  void* library = dlopen(path, RTLD_NOW | RTLD_LOCAL);
  if (library == NULL) {
    fprintf(stderr, "ostrel_exit_host: %s\n", dlerror());
    return 2;
  }
  struct entry_points entries;
  char answer[512];
  if (!find_entry_points(library, &entries)) return 2;
  request_entry = entries.request;
  if (!entries.load() ||
      !ask("COMM_OSTREL/1.0\r\nMethod: Open\r\nArgument0: COM9\r\nArgument1: 9600\r\nArgument2: 8\r\n\r\n",
           answer, sizeof(answer)) ||
      strcmp(answer, "COMM_OSTREL/1.0 200 OK\r\n\r\n") != 0) {
    fprintf(stderr, "ostrel_exit_host: Open failed\n");
    return 2;
  }

  pthread_t thread;
  if (pthread_create(&thread, NULL, send_command, NULL) != 0) return 2;
  if (strcmp(mode, "exit-at-once") == 0) exit(0);
  if (!frame_arrived(master)) {
    fprintf(stderr, "ostrel_exit_host: no request frame\n");
    return 2;
  }
  if (strcmp(mode, "exit-waiting") == 0) exit(0);
  if (strcmp(mode, "exit-answered") == 0) {
    if (write(master, frame, sizeof(frame)) != (ssize_t)sizeof(frame)) return 2;
    exit(0);
  }
  if (strcmp(mode, "dlclose") != 0) return 2;
  dlclose(library);
  if (write(master, frame, sizeof(frame)) != (ssize_t)sizeof(frame)) return 2;
  pthread_join(thread, NULL);
  if (strcmp(response_text, expected) != 0) {
    fprintf(stderr, "ostrel_exit_host: the request after dlclose got: %s\n", response_text);
    return 1;
  }
  return 0;
}
