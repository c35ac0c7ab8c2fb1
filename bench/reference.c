/*
 * The floor for the document road: only the system work that no
 * implementation can avoid, done the plainest way C allows. It opens and
 * reads the 37-byte header, lists the applications folder once, stats one
 * path for each folder that names a known release; with two releases or
 * more installed, resolves each one's application path and lists the
 * running processes' executables (/proc/PID/exe), since `open -a` would
 * hand the document to another release that runs; starts the stand-in
 * `open` with posix_spawnp (the null device as its standard streams), with
 * -n when another release runs and the chosen one does not, and prints the
 * same lines as the program. scripts/bench runs it side by side with
 * folioswitch.
 *
 *   reference DOCUMENT [APPLICATIONS]     (default /Applications)
 */
#define _GNU_SOURCE /* strcasestr */
#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <spawn.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

extern char** environ;

static const char* const kNames[] = {
    "CS",      "CS2",     "CS3",     "CS4",     "CS5",  "CS6",  "CC",
    "CC 2014", "CC 2015", "CC 2017", "CC 2018", "CC 2019", "2020", "2021",
    "2022",    "2023",    "2024",    "2025",    "2026", "2027", "2028"};
enum { kFirstMajor = 3, kReleases = sizeof kNames / sizeof kNames[0] };

static const unsigned char kMagic[16] = {0x06, 0x06, 0xED, 0xF5, 0xD8, 0x1D,
                                         0x46, 0xE5, 0xBD, 0x31, 0xEF, 0xE7,
                                         0xFE, 0x74, 0xB7, 0x1D};
static const char kPrefix[] = "Adobe InDesign ";

/* Whether the executable `exe` (`n` bytes) lies inside the bundle `app`. */
static int Inside(const char* exe, size_t n, const char* app) {
  size_t len = strlen(app);
  return n > len && exe[len] == '/' && memcmp(exe, app, len) == 0;
}

static const char* Name(uint32_t major) {
  return major >= kFirstMajor && major < kFirstMajor + kReleases
             ? kNames[major - kFirstMajor]
             : "";
}

int main(int argc, char** argv) {
  if (argc < 2) return 2;
  const char* apps = argc > 2 ? argv[2] : "/Applications";

  unsigned char h[37];
  int fd = open(argv[1], O_RDONLY | O_CLOEXEC);
  if (fd < 0) return 1;
  ssize_t got = read(fd, h, sizeof h);
  close(fd);
  if (got != (ssize_t)sizeof h || memcmp(h, kMagic, sizeof kMagic) != 0) {
    return 1;
  }
  const unsigned char* b = h + 29;
  uint32_t major =
      h[24] == 2 ? (uint32_t)b[0] << 24 | (uint32_t)b[1] << 16 |
                       (uint32_t)b[2] << 8 | b[3]
                 : (uint32_t)b[3] << 24 | (uint32_t)b[2] << 16 |
                       (uint32_t)b[1] << 8 | b[0];
  printf("File: %s\n", argv[1]);
  printf("Detected File Version: %s (Major: %u)\n", Name(major), major);

  static char installed[kReleases][1024];
  DIR* d = opendir(apps);
  if (!d) return 1;
  struct dirent* e;
  while ((e = readdir(d)) != NULL) {
    if (e->d_type != DT_DIR) continue;
    if (strncmp(e->d_name, kPrefix, sizeof kPrefix - 1) != 0) continue;
    if (strcasestr(e->d_name, "server") || strcasestr(e->d_name, "debug") ||
        strcasestr(e->d_name, "prerelease") || strcasestr(e->d_name, "beta")) {
      continue;
    }
    const char* release = e->d_name + sizeof kPrefix - 1;
    for (int i = 0; i < kReleases; ++i) {
      if (strcmp(release, kNames[i]) != 0) continue;
      char path[1024];
      snprintf(path, sizeof path, "%s/%s/%s.app", apps, e->d_name, e->d_name);
      struct stat st;
      if (stat(path, &st) == 0) memcpy(installed[i], path, sizeof path);
      break;
    }
  }
  closedir(d);

  int chosen = -1, latest = -1, count = 0;
  for (int i = 0; i < kReleases; ++i) {
    if (!installed[i][0]) continue;
    latest = i;
    ++count;
    if (chosen < 0 && (uint32_t)(i + kFirstMajor) >= major) chosen = i;
  }
  if (latest < 0) return 1;
  if (chosen >= 0) {
    printf("... launching compatible version: %s (Major: %d)\n",
           kNames[chosen], chosen + kFirstMajor);
  } else {
    chosen = latest;
    printf("... WARNING: No compatible version found.\n");
    printf("... Launching latest available version: %s (Major: %d)\n",
           kNames[chosen], chosen + kFirstMajor);
  }
  printf("Found application: %s\n", installed[chosen]);

  /* Whether another release runs, and the chosen one does not. */
  int chosenRuns = 0, otherRuns = 0;
  DIR* proc = count > 1 ? opendir("/proc") : NULL;
  if (proc) {
    static char resolved[kReleases][PATH_MAX];
    for (int i = 0; i < kReleases; ++i) {
      if (installed[i][0] && !realpath(installed[i], resolved[i])) {
        strcpy(resolved[i], installed[i]);
      }
    }
    while ((e = readdir(proc)) != NULL) {
      /* In /proc, only the processes' folders start with a digit. */
      if (e->d_name[0] < '0' || e->d_name[0] > '9') continue;
      char link[32], exe[PATH_MAX];
      strcpy(link, e->d_name);
      strcat(link, "/exe");
      ssize_t n = readlinkat(dirfd(proc), link, exe, sizeof exe);
      if (n <= 0) continue;
      for (int i = 0; i < kReleases; ++i) {
        if (!installed[i][0] || !(Inside(exe, (size_t)n, installed[i]) ||
                                  Inside(exe, (size_t)n, resolved[i]))) {
          continue;
        }
        if (i == chosen) chosenRuns = 1;
        else otherRuns = 1;
      }
    }
    closedir(proc);
  }

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  for (int stream = 0; stream < 3; ++stream) {
    posix_spawn_file_actions_addopen(&actions, stream, "/dev/null",
                                     stream ? O_WRONLY : O_RDONLY, 0);
  }
  char* plain[] = {"open", "-a", installed[chosen], argv[1], NULL};
  char* fresh[] = {"open", "-n", "-a", installed[chosen], argv[1], NULL};
  char** args = otherRuns && !chosenRuns ? fresh : plain;
  pid_t pid;
  if (posix_spawnp(&pid, "open", &actions, NULL, args, environ) != 0) return 1;
  printf("Successfully launched!\n");
  return 0;
}
