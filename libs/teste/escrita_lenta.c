// Slow file input and output, for tests that kill or cancel a process while
// it writes or reads a file: loaded with LD_PRELOAD, it lets each write to a
// regular file put at most 64 KiB down, then wait 0.2 s; with
// ORMELLE_LEITURA_LENTA set, each read of a regular file does the same.
// Other reads and writes (pipes, terminals) go as they are.
#define _GNU_SOURCE
#include <dlfcn.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

static int regular(int fd) {
  struct stat st;
  return fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
}

static void pausa(void) {
  const struct timespec p = {0, 200 * 1000 * 1000};
  nanosleep(&p, NULL);
}

__attribute__((visibility("default"))) ssize_t write(int fd, const void* dados, size_t n) {
  static ssize_t (*original)(int, const void*, size_t);
  if (!original) original = (ssize_t(*)(int, const void*, size_t))dlsym(RTLD_NEXT, "write");
  if (!regular(fd)) return original(fd, dados, n);
  if (n > 65536) n = 65536;
  const ssize_t r = original(fd, dados, n);
  pausa();
  return r;
}

__attribute__((visibility("default"))) ssize_t read(int fd, void* dados, size_t n) {
  static ssize_t (*original)(int, void*, size_t);
  if (!original) original = (ssize_t(*)(int, void*, size_t))dlsym(RTLD_NEXT, "read");
  if (!getenv("ORMELLE_LEITURA_LENTA") || !regular(fd)) return original(fd, dados, n);
  if (n > 65536) n = 65536;
  const ssize_t r = original(fd, dados, n);
  pausa();
  return r;
}
