/*
 * Makes the chain of folders the report of -which is measured on: DEPTH
 * folders below DIR, each inside the one before and named with NAME bytes
 * of 'c', and in the last the document "bottom.indd" (37 bytes, saved by
 * 2024). Its paths are far longer than the system takes, so it is made
 * through descriptors. scripts/bench runs it.
 *
 *   make_chain DIR DEPTH NAME
 */
#define _GNU_SOURCE
#include <fcntl.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

int main(int argc, char** argv) {
  if (argc != 4) return 2;
  int depth = atoi(argv[2]);
  int length = atoi(argv[3]);
  if (depth < 0 || length < 1 || length > 255) return 2;
  char name[256];
  memset(name, 'c', (size_t)length);
  name[length] = '\0';
  mkdir(argv[1], 0755);
  int fd = open(argv[1], O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  for (int i = 0; i < depth && fd >= 0; ++i) {
    int next = -1;
    if (mkdirat(fd, name, 0755) == 0) {
      next = openat(fd, name, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    }
    close(fd);
    fd = next;
  }
  if (fd < 0) return 1;
  static const unsigned char header[37] = {
      0x06, 0x06, 0xED, 0xF5, 0xD8, 0x1D, 0x46, 0xE5, 0xBD, 0x31,
      0xEF, 0xE7, 0xFE, 0x74, 0xB7, 0x1D, [24] = 2, [32] = 19};
  int doc = openat(fd, "bottom.indd", O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
  int ok = doc >= 0 && write(doc, header, sizeof header) == sizeof header;
  if (doc >= 0) close(doc);
  close(fd);
  return ok ? 0 : 1;
}
