/*
 * The floor for the report of -which: walks a folder to any depth the
 * plainest way C allows (openat and fdopendir, recursion, no sorting), and
 * for each file whose name ends in ".indd" opens it, reads its 37 bytes and
 * prints its path and major version. It lists no applications folder and
 * judges nothing. scripts/bench runs it side by side with folioswitch -which.
 *
 *   walker FOLDER
 */
#define _GNU_SOURCE
#include <dirent.h>
#include <fcntl.h>
#include <stdint.h>
#include <stdio.h>
#include <string.h>
#include <unistd.h>

static int Walk(int dirFd, const char* path) {
  DIR* d = fdopendir(dirFd);
  if (!d) return 1;
  struct dirent* e;
  while ((e = readdir(d)) != NULL) {
    const char* name = e->d_name;
    if (strcmp(name, ".") == 0 || strcmp(name, "..") == 0) continue;
    char child[4096];
    snprintf(child, sizeof child, "%s/%s", path, name);
    if (e->d_type == DT_DIR) {
      int fd = openat(dirfd(d), name, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
      if (fd >= 0) Walk(fd, child);
      continue;
    }
    size_t len = strlen(name);
    if (len < 5 || strcmp(name + len - 5, ".indd") != 0) continue;
    int fd = openat(dirfd(d), name, O_RDONLY | O_CLOEXEC);
    if (fd < 0) continue;
    unsigned char h[37];
    ssize_t got = read(fd, h, sizeof h);
    close(fd);
    if (got != (ssize_t)sizeof h) continue;
    const unsigned char* b = h + 29;
    uint32_t major = h[24] == 2 ? (uint32_t)b[0] << 24 | (uint32_t)b[1] << 16 |
                                      (uint32_t)b[2] << 8 | b[3]
                                : (uint32_t)b[3] << 24 | (uint32_t)b[2] << 16 |
                                      (uint32_t)b[1] << 8 | b[0];
    printf("%s: %u\n", child, major);
  }
  closedir(d);
  return 0;
}

int main(int argc, char** argv) {
  if (argc != 2) return 2;
  int fd = open(argv[1], O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return 1;
  return Walk(fd, argv[1]);
}
