// A stand-in for divsum, floor and clock_probe, for the rows of a benchmark
// run's whole life: it does no work, answers at once, and reports the ticks
// a machine of known speed would. Which program it is comes from its name
// (divsum, floor or clock_probe, with or without .exe); its arguments and
// input are the real program's:
//
//   divsum < N        TICKS, a line end, then 0
//   floor N           TICKS           floor --clocks-per-sec   CLOCKS_PER_SEC
//   clock_probe ADDS  TICKS           clock_probe --adds-per-step  16
//
// The machine, from the environment:
//   DIVSUM_STUB_CLOCKS_PER_SEC   its clock (1000000)
//   DIVSUM_STUB_DIVSUM_NS        ns per candidate of divsum's loop (2)
//   DIVSUM_STUB_FLOOR_NS         ns per division of floor's loop (2)
//   DIVSUM_STUB_GHZ              the core clock the probe's adds read (3)
//   DIVSUM_STUB_JITTER           each run's ticks off by up to this share,
//                                set by the run's number (0)
//   DIVSUM_STUB_SPIN_MS          CPU time each run burns (0)
//   DIVSUM_STUB_SLEEP_MS         wall time each run sleeps (0)
// and what the row watches:
//   DIVSUM_STUB_LOG              a line per run appended: its number from 1,
//                                program, argument or input, the CPUs it may
//                                use, its pid
//   DIVSUM_STUB_SIGNAL_AT=K:SIG  run K sends SIG (INT, TERM) to its parent
//   DIVSUM_STUB_HANG_AT=K        run K logs itself, then sleeps a minute
#include <cerrno>
#include <chrono>
#include <cmath>
#include <csignal>
#include <ctime>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <sched.h>
#include <string>
#include <thread>
#include <unistd.h>

namespace {

double number(const char* name, double fallback)
{
    const char* text = std::getenv(name);
    return text && *text ? std::strtod(text, nullptr) : fallback;
}

std::string program_name(const char* path)
{
    std::string name = path;
    const auto slash = name.find_last_of('/');
    if (slash != std::string::npos)
        name = name.substr(slash + 1);
    if (name.size() > 4 && name.compare(name.size() - 4, 4, ".exe") == 0)
        name.resize(name.size() - 4);
    return name;
}

std::string cpus()
{
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) != 0)
        return "?";
    std::string list;
    for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu)
        if (CPU_ISSET(cpu, &set))
            list += (list.empty() ? "" : ",") + std::to_string(cpu);
    return list;
}

// This run's number: one more than the lines the log holds.
long log_run(const std::string& program, const std::string& argument)
{
    const char* path = std::getenv("DIVSUM_STUB_LOG");
    if (!path || !*path)
        return 0;
    long count = 1;
    {
        std::ifstream in(path);
        std::string line;
        while (std::getline(in, line))
            ++count;
    }
    std::ofstream(path, std::ios::app) << count << ' ' << program << ' ' << argument << ' '
                                       << cpus() << ' ' << getpid() << '\n';
    return count;
}

void act(long run)
{
    const char* at = std::getenv("DIVSUM_STUB_SIGNAL_AT");
    if (at && std::strtol(at, nullptr, 10) == run) {
        const char* name = std::strchr(at, ':');
        const int signal = name && std::strcmp(name + 1, "TERM") == 0 ? SIGTERM : SIGINT;
        kill(getppid(), signal);
    }
    const char* hang = std::getenv("DIVSUM_STUB_HANG_AT");
    if (hang && std::strtol(hang, nullptr, 10) == run)
        std::this_thread::sleep_for(std::chrono::seconds(60));
    const double spin = number("DIVSUM_STUB_SPIN_MS", 0);
    const std::clock_t until = std::clock() + static_cast<std::clock_t>(spin / 1e3 * CLOCKS_PER_SEC);
    while (std::clock() < until) {
    }
    std::this_thread::sleep_for(
        std::chrono::microseconds(static_cast<long>(number("DIVSUM_STUB_SLEEP_MS", 0) * 1e3)));
}

// The ticks of a clock of cps ticks a second over that many seconds, off by
// up to the jitter's share as the run's number gives.
long long ticks(double seconds, double cps, long run)
{
    const double jitter = number("DIVSUM_STUB_JITTER", 0);
    const double off = jitter * (static_cast<double>((run * 7) % 11) - 5) / 5;
    return std::llround(seconds * cps * (1 + off));
}

}  // namespace

int main(int argc, char** argv)
{
    const std::string program = program_name(argv[0]);
    const double cps = number("DIVSUM_STUB_CLOCKS_PER_SEC", 1e6);
    if (program == "divsum") {
        long long n = 0;
        std::cin >> n;
        const long run = log_run(program, std::to_string(n));
        act(run);
        std::cout << ticks(n * number("DIVSUM_STUB_DIVSUM_NS", 2) * 1e-9, cps, run) << '\n'
                  << 0 << std::flush;
        return 0;
    }
    if (argc != 2) {
        std::fprintf(stderr, "bench_stub: %s takes one argument\n", program.c_str());
        return 2;
    }
    const long run = log_run(program, argv[1]);
    act(run);
    if (program == "floor" && std::strcmp(argv[1], "--clocks-per-sec") == 0) {
        std::cout << std::llround(cps) << std::endl;
    } else if (program == "floor") {
        const double n = std::strtod(argv[1], nullptr);
        std::cout << ticks(n * number("DIVSUM_STUB_FLOOR_NS", 2) * 1e-9, cps, run) << std::endl;
    } else if (program == "clock_probe" && std::strcmp(argv[1], "--adds-per-step") == 0) {
        std::cout << 16 << std::endl;
    } else if (program == "clock_probe") {
        const double adds = std::strtod(argv[1], nullptr);
        std::cout << ticks(adds / (number("DIVSUM_STUB_GHZ", 3) * 1e9), cps, run) << std::endl;
    } else {
        std::fprintf(stderr, "bench_stub: no program %s\n", program.c_str());
        return 2;
    }
    return 0;
}
