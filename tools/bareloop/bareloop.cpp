// tvx_bareloop SECONDS [PID...]: sleeps to absolute 4 ms deadlines for
// SECONDS (missed periods skipped) and prints, for itself and for each
// process named, the CPU time (the scheduler's run time of every thread,
// /proc/PID/task/*/schedstat) and the voluntary context switches (wake-ups)
// over the same stretch, then the ratios to the loop's and the loop's p99
// lateness. One line of name=value pairs per process.
#include <dirent.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr long kPeriodNs = 4'000'000;

struct Usage {
  double cpu_s = 0;
  long wakeups = 0;
  // Set once one thread's schedstat has been read; stays false when the process is gone.
  bool ok = false;
};

// Returns the number behind the first occurrence of key, or 0 when key is absent.
long field_after(const std::string& text, const char* key) {
  size_t at = text.find(key);
  if (at == std::string::npos) return 0;
  return std::strtol(text.c_str() + at + std::strlen(key), nullptr, 10);
}

std::string read_all(const std::string& path) {
  std::string out;
  if (std::FILE* f = std::fopen(path.c_str(), "r")) {
    char buf[4096];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) out.append(buf, n);
    std::fclose(f);
  }
  return out;
}

// The threads of `task_dir` ("/proc/PID/task" or one thread's folder).
Usage usage_of_tasks(const std::string& task_dir, bool one) {
  Usage u;
  std::vector<std::string> dirs;
  if (one) {
    dirs.push_back(task_dir);
  } else if (DIR* d = opendir(task_dir.c_str())) {
    while (dirent* e = readdir(d))
      if (e->d_name[0] != '.') dirs.push_back(task_dir + "/" + e->d_name);
    closedir(d);
  }
  for (const std::string& t : dirs) {
    std::string sched = read_all(t + "/schedstat");
    // A thread may end between the listing and this read; its file then reads as empty and it is
    // left out.
    if (sched.empty()) continue;
    u.ok = true;
    // The first schedstat field is the run time in nanoseconds; strtod stops at the space after
    // it.
    u.cpu_s += std::strtod(sched.c_str(), nullptr) / 1e9;
    // The key is also the tail of nonvoluntary_ctxt_switches:, but the kernel prints the voluntary
    // line first, so the first match is the right one.
    u.wakeups += field_after(read_all(t + "/status"), "voluntary_ctxt_switches:");
  }
  return u;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: tvx_bareloop SECONDS [PID...]\n");
    return 2;
  }
  const double seconds = std::atof(argv[1]);
  // 10 seconds make 10e9 / 4,000,000 = 2500 periods.
  const long periods = static_cast<long>(seconds * 1e9 / kPeriodNs);
  std::vector<std::string> pids(argv + 2, argv + argc);
  const std::string self = "/proc/self/task/" + std::to_string(gettid());

  // The counters run from each thread's start, so readings before and after the loop are
  // subtracted. The loop's own readings lie innermost, which keeps the cost of scanning the other
  // processes out of its share.
  std::vector<Usage> before;
  for (const std::string& p : pids) before.push_back(usage_of_tasks("/proc/" + p + "/task", false));
  const Usage self0 = usage_of_tasks(self, true);
  std::vector<double> late_ms;
  late_ms.reserve(static_cast<size_t>(periods));
  timespec next;
  clock_gettime(CLOCK_MONOTONIC, &next);
  for (long i = 0; i < periods; ++i) {
    next.tv_nsec += kPeriodNs;
    if (next.tv_nsec >= 1'000'000'000L) {
      next.tv_nsec -= 1'000'000'000L;
      ++next.tv_sec;
    }
    // A signal can end the sleep early; the deadline is absolute, so sleeping again does not push
    // it back.
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &next, nullptr) != 0) {
    }
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    const double late = double(now.tv_sec - next.tv_sec) * 1e3 + double(now.tv_nsec - next.tv_nsec) / 1e6;
    late_ms.push_back(late);
    // Waking 9 ms late records 9, then moves the deadline on two periods, to 1 ms ago; the next
    // pass aims 3 ms ahead instead of firing at once to catch up.
    while (double(now.tv_sec - next.tv_sec) * 1e9 + double(now.tv_nsec - next.tv_nsec) >= double(kPeriodNs)) {
      next.tv_nsec += kPeriodNs;  // a missed period is skipped
      if (next.tv_nsec >= 1'000'000'000L) {
        next.tv_nsec -= 1'000'000'000L;
        ++next.tv_sec;
      }
    }
  }
  const Usage self1 = usage_of_tasks(self, true);
  const double bare_cpu = self1.cpu_s - self0.cpu_s;
  const long bare_wakes = self1.wakeups - self0.wakeups;
  std::sort(late_ms.begin(), late_ms.end());
  // With 2500 samples this takes index 2475 of the sorted list.
  const double p99 = late_ms.empty() ? 0 : late_ms[std::min(late_ms.size() - 1, late_ms.size() * 99 / 100)];
  std::printf("bare cpu_share=%.5f wakeups_per_s=%.1f p99_late_ms=%.3f\n", bare_cpu / seconds, bare_wakes / seconds,
              p99);
  for (size_t i = 0; i < pids.size(); ++i) {
    const Usage after = usage_of_tasks("/proc/" + pids[i] + "/task", false);
    if (!before[i].ok || !after.ok) {
      std::printf("pid %s gone\n", pids[i].c_str());
      continue;
    }
    const double cpu = after.cpu_s - before[i].cpu_s;
    const long wakes = after.wakeups - before[i].wakeups;
    std::printf("pid %s cpu_share=%.5f wakeups_per_s=%.1f cpu_ratio=%.2f\n", pids[i].c_str(), cpu / seconds,
                wakes / seconds, bare_cpu > 0 ? cpu / bare_cpu : 0.0);
  }
  return 0;
}
