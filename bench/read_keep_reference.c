/* The durable work of archiving waiting messages, done plainly: every file
 * appended to one new file, one fsync of it, each file unlinked, one fsync
 * of the directory. The reference that bench/read_keep.sh runs beside
 * kestrel-cli read --keep.
 *
 *   read_keep_reference OUT FILE...
 */
#include <fcntl.h>
#include <libgen.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

static void die(const char* what, const char* name) {
  perror(what);
  fprintf(stderr, "  %s\n", name);
  exit(1);
}

int main(int argc, char** argv) {
  if (argc < 3) {
    fprintf(stderr, "usage: %s OUT FILE...\n", argv[0]);
    return 2;
  }
  const int out = open(argv[1], O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (out < 0) die("open", argv[1]);
  static char buffer[1 << 16];
  for (int i = 2; i < argc; ++i) {
    const int in = open(argv[i], O_RDONLY | O_CLOEXEC);
    if (in < 0) die("open", argv[i]);
    for (;;) {
      const ssize_t got = read(in, buffer, sizeof buffer);
      if (got < 0) die("read", argv[i]);
      if (got == 0) break;
      if (write(out, buffer, (size_t)got) != got) die("write", argv[1]);
    }
    close(in);
  }
  if (fsync(out) != 0) die("fsync", argv[1]);
  close(out);
  for (int i = 2; i < argc; ++i) {
    if (unlink(argv[i]) != 0) die("unlink", argv[i]);
  }
  char* copy = strdup(argv[2]);
  const int dir = open(dirname(copy), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir < 0 || fsync(dir) != 0) die("fsync of the directory", argv[2]);
  close(dir);
  free(copy);
  return 0;
}
