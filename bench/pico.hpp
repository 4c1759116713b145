#pragma once
// Peak memory of one piece of work, measured in a child process so that
// nothing else the benchmark program did counts.
#include <malloc.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <functional>

namespace bench {

inline long rss_kib() {
  std::ifstream f("/proc/self/statm");
  long paginas = 0, residentes = 0;
  f >> paginas >> residentes;
  return residentes * (sysconf(_SC_PAGESIZE) / 1024);
}

// Runs `trabalho` in a forked child and gives the MiB its peak resident size
// rose above what the child held before it; -1 when the work failed. Fork
// while the program is still single-threaded, so the child cannot inherit a
// held lock.
inline double pico_mib_em_filho(const std::function<bool()>& trabalho) {
  int tubo[2];
  if (pipe(tubo) != 0) return -1;
  const pid_t pid = fork();
  if (pid < 0) return -1;
  if (pid == 0) {
    // The free memory the program keeps warm came along with the fork:
    // give it back first and restart the peak from here (writing 5 to
    // clear_refs resets it), so that the peak counts the work's own pages.
    malloc_trim(0);
    std::ofstream("/proc/self/clear_refs") << "5";
    const long antes = rss_kib();
    const bool ok = trabalho();
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    const double mib = ok ? (static_cast<double>(u.ru_maxrss) - static_cast<double>(antes)) / 1024.0 : -1.0;
    if (write(tubo[1], &mib, sizeof mib) != sizeof mib) _exit(1);
    _exit(0);
  }
  double mib = -1;
  close(tubo[1]);
  if (read(tubo[0], &mib, sizeof mib) != sizeof mib) mib = -1;
  close(tubo[0]);
  waitpid(pid, nullptr, 0);
  return mib;
}

}  // namespace bench
