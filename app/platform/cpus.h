// The processors this process may actually use: the CPUs of its affinity
// mask, limited by the CPU quota of its control group (cgroup v2 cpu.max,
// or v1 cpu.cfs_quota_us and cpu.cfs_period_us).
#pragma once

// At least 1.
int UsableCpuCount();

// Whole CPUs that a quota of quota microseconds per period allows, rounded
// up; 0 when there is no quota (quota < 0) or the figures make no sense.
int CpusOfQuota(long long quota, long long period);
// The same from the text of a cgroup v2 cpu.max file ("max 100000" or
// "200000 100000").
int CpusOfCpuMax(const char* text);
