/* The durable work of an archive export and a compaction, done plainly: the
 * references that bench/archive_bench.py runs beside kestrel-cli.
 *
 *   archive_reference copy SRC DST   SRC written to the new file DST,
 *                                    fsync of it, fsync of its directory
 *   archive_reference replace FILE   FILE copied to FILE.tmp, fsync of it,
 *                                    renamed over FILE, fsync of the directory
 */
#include <fcntl.h>
#include <libgen.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

static void die(const char* what, const char* name) {
  perror(what);
  fprintf(stderr, "  %s\n", name);
  exit(1);
}

/* src copied whole into the new file dst, which is synced. */
static void copy(const char* src, const char* dst) {
  const int in = open(src, O_RDONLY | O_CLOEXEC);
  if (in < 0) die("open", src);
  struct stat info;
  if (fstat(in, &info) != 0) die("fstat", src);
  char* data = malloc((size_t)info.st_size + 1);
  if (data == NULL) die("malloc", src);
  size_t have = 0;
  while (have < (size_t)info.st_size) {
    const ssize_t got = read(in, data + have, (size_t)info.st_size - have);
    if (got < 0) die("read", src);
    if (got == 0) break;
    have += (size_t)got;
  }
  close(in);
  const int out = open(dst, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (out < 0) die("open", dst);
  if (write(out, data, have) != (ssize_t)have) die("write", dst);
  if (fsync(out) != 0) die("fsync", dst);
  close(out);
  free(data);
}

static void sync_directory_of(const char* path) {
  char* name = strdup(path);
  const char* dir = dirname(name);
  const int fd = open(dir, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0 || fsync(fd) != 0) die("fsync", dir);
  close(fd);
  free(name);
}

int main(int argc, char** argv) {
  if (argc == 4 && strcmp(argv[1], "copy") == 0) {
    copy(argv[2], argv[3]);
    sync_directory_of(argv[3]);
    return 0;
  }
  if (argc == 3 && strcmp(argv[1], "replace") == 0) {
    char work[4096];
    snprintf(work, sizeof work, "%s.tmp", argv[2]);
    unlink(work);
    copy(argv[2], work);
    if (rename(work, argv[2]) != 0) die("rename", work);
    sync_directory_of(argv[2]);
    return 0;
  }
  fprintf(stderr, "usage: %s copy SRC DST | replace FILE\n", argv[0]);
  return 2;
}
