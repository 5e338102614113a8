#pragma once
// CPU time of other processes for benchmarks: the X server's, when run.sh starts a private Xvfb
// and gives its process id in BENCH_XSERVER_PID (what the server spends drawing for us is part
// of a picture's cost, though outside peers that draw nothing have none), and a peer's own.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

// Seconds of CPU a process (all its threads) has used, or -1 when it cannot be read.
inline double ProcessCpuSeconds(const std::string& pid)
{
    FILE* f = std::fopen(("/proc/" + pid + "/stat").c_str(), "r");
    if (!f)
        return -1;
    char buf[1024];
    const size_t n = std::fread(buf, 1, sizeof buf - 1, f);
    std::fclose(f);
    buf[n] = 0;
    // utime and stime are fields 14 and 15, counted after the command name's closing bracket
    // (the name itself may hold spaces).
    const char* after = std::strrchr(buf, ')');
    unsigned long user = 0, system = 0;
    if (!after || std::sscanf(after + 1, " %*c %*d %*d %*d %*d %*d %*u %*u %*u %*u %*u %lu %lu", &user, &system) != 2)
        return -1;
    return double(user + system) / double(sysconf(_SC_CLK_TCK));
}

// Seconds of CPU the X server has used, or -1 when its process is not known.
inline double XServerCpuSeconds()
{
    const char* pid = std::getenv("BENCH_XSERVER_PID");
    return pid && *pid ? ProcessCpuSeconds(pid) : -1;
}
