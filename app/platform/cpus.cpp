#include "app/platform/cpus.h"

#include <sched.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

#include "config/switches.h"

namespace {

// First line of a small text file, without its newline; empty if unreadable.
std::string ReadLine(const std::string& path) {
  char line[256] = "";
  if (FILE* file = std::fopen(path.c_str(), "r")) {
    if (!std::fgets(line, sizeof line, file)) line[0] = '\0';
    std::fclose(file);
  }
  line[std::strcspn(line, "\n")] = '\0';
  return line;
}

// Smallest non-zero limit of the folder and each folder above it up to root.
template <typename Limit>
int TightestLimit(const std::string& root, std::string path, Limit limit) {
  int best = 0;
  for (;;) {
    const int cpus = limit(root + path);
    if (cpus > 0 && (best == 0 || cpus < best)) best = cpus;
    if (path.empty() || path == "/") return best;
    const size_t slash = path.find_last_of('/');
    // A path with only its leading slash left becomes "/", so "/a/b" is tried as "/a/b", "/a" and
    // "/", and the loop ends after the root.
    path = slash == std::string::npos || slash == 0 ? "/" : path.substr(0, slash);
  }
}

// CPUs the control groups of this process allow; 0 when unlimited.
int CgroupCpuLimit() {
  FILE* file = std::fopen("/proc/self/cgroup", "r");
  if (!file) return 0;
  int best = 0;
  char line[1024];
  auto take = [&best](int cpus) {
    if (cpus > 0 && (best == 0 || cpus < best)) best = cpus;
  };
  while (std::fgets(line, sizeof line, file)) {
    line[std::strcspn(line, "\n")] = '\0';
    // "hierarchy:controllers:path"
    char* first = std::strchr(line, ':');
    char* second = first ? std::strchr(first + 1, ':') : nullptr;
    if (!second) continue;
    const std::string controllers(first + 1, second);
    const std::string path(second + 1);
    if (controllers.empty()) {
      take(TightestLimit("/sys/fs/cgroup", path, [](const std::string& dir) {
        return CpusOfCpuMax(ReadLine(dir + "/cpu.max").c_str());
      }));
    } else if (("," + controllers + ",").find(",cpu,") != std::string::npos) {
      for (const char* root : {"/sys/fs/cgroup/cpu", "/sys/fs/cgroup/cpu,cpuacct"}) {
        take(TightestLimit(root, path, [](const std::string& dir) {
          const std::string quota = ReadLine(dir + "/cpu.cfs_quota_us");
          const std::string period = ReadLine(dir + "/cpu.cfs_period_us");
          if (quota.empty() || period.empty()) return 0;
          return CpusOfQuota(std::atoll(quota.c_str()), std::atoll(period.c_str()));
        }));
      }
    }
  }
  std::fclose(file);
  return best;
}

#if VIEWER_WEB
// The CPUs of the Cpus_allowed_list line of /proc/self/status ("0-3,8"),
// 0 when it cannot be read (a browser).
int AllowedCpusOfStatus() {
  FILE* file = std::fopen("/proc/self/status", "r");
  if (!file) return 0;
  char line[4096];
  int cpus = 0;
  while (std::fgets(line, sizeof line, file)) {
    if (std::strncmp(line, "Cpus_allowed_list:", 18) != 0) continue;
    for (const char* p = line + 18; *p;) {
      char* end = nullptr;
      const long first = std::strtol(p, &end, 10);
      if (end == p) {
        ++p;
        continue;
      }
      long last = first;
      p = end;
      if (*p == '-') {
        last = std::strtol(p + 1, &end, 10);
        p = end;
      }
      if (last >= first) cpus += static_cast<int>(last - first + 1);
    }
    break;
  }
  std::fclose(file);
  return cpus;
}
#endif

}  // namespace

int CpusOfQuota(long long quota, long long period) {
  if (quota <= 0 || period <= 0) return 0;
  // Rounds up: 150000 per 100000 gives 249999 / 100000 = 2, and a quota below one period still
  // gives 1.
  const long long cpus = (quota + period - 1) / period;
  return cpus > 4096 ? 4096 : static_cast<int>(cpus);
}

int CpusOfCpuMax(const char* text) {
  long long quota = 0, period = 0;
  if (std::sscanf(text, "%lld %lld", &quota, &period) != 2) return 0;  // also "max ..."
  return CpusOfQuota(quota, period);
}

int UsableCpuCount() {
  int cpus = 1;
#if !VIEWER_WEB
  cpu_set_t set;
  if (sched_getaffinity(0, sizeof set, &set) == 0) cpus = CPU_COUNT(&set);
#else
  // The cores the browser (or node) reports; in node the process's
  // affinity mask, read from its status file, where that is tighter.
  cpus = static_cast<int>(std::thread::hardware_concurrency());
  const int allowed = AllowedCpusOfStatus();
  if (allowed > 0 && (cpus <= 0 || allowed < cpus)) cpus = allowed;
#endif
  const int limit = CgroupCpuLimit();
  if (limit > 0 && limit < cpus) cpus = limit;
  return cpus > 0 ? cpus : 1;
}
