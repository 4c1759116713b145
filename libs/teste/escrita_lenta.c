// Slow writes, for tests that kill a process while it writes a file: loaded
// with LD_PRELOAD, it lets each write to a regular file put at most 64 KiB
// down, then wait 0.2 s. Other writes (pipes, terminals) go as they are.
#define _GNU_SOURCE
#include <dlfcn.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

__attribute__((visibility("default"))) ssize_t write(int fd, const void* dados, size_t n) {
  static ssize_t (*original)(int, const void*, size_t);
  if (!original) original = (ssize_t(*)(int, const void*, size_t))dlsym(RTLD_NEXT, "write");
  struct stat st;
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) return original(fd, dados, n);
  if (n > 65536) n = 65536;
  const ssize_t r = original(fd, dados, n);
  const struct timespec pausa = {0, 200 * 1000 * 1000};
  nanosleep(&pausa, NULL);
  return r;
}
