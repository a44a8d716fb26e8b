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
//   DIVSUM_STUB_SEQUENCE=DIR     ... or by how many runs of the same program
//                                at the same n came before it, counted in a
//                                file of DIR's: the k-th run of divsum at n
//                                gives the same ticks however many runs of
//                                others came between
//   DIVSUM_STUB_SPIN_MS          CPU time each run burns (0)
//   DIVSUM_STUB_SLEEP_MS         wall time each run sleeps (0)
// and what the row watches:
//   DIVSUM_STUB_LOG              a line per run appended: its number from 1,
//                                program, argument or input, the CPUs it may
//                                use, its pid
//   DIVSUM_STUB_SIGNAL_AT=K:SIG  run K sends SIG (INT, TERM) to its parent
//   DIVSUM_STUB_HANG_AT=K        run K logs itself, then sleeps a minute
#include <cerrno>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <sched.h>
#include <time.h>
#include <unistd.h>

// C's stdio alone, and no C++ library: linked statically, as divsum is, the
// program stays small, and the rows read, copy and hash it thousands of times.
namespace {

double number(const char* name, double fallback)
{
    const char* text = std::getenv(name);
    return text && *text ? std::strtod(text, nullptr) : fallback;
}

// The program's name: the last part of its path, without .exe.
void program_name(const char* path, char* name, std::size_t size)
{
    const char* slash = std::strrchr(path, '/');
    std::snprintf(name, size, "%s", slash ? slash + 1 : path);
    const std::size_t length = std::strlen(name);
    if (length > 4 && std::strcmp(name + length - 4, ".exe") == 0)
        name[length - 4] = '\0';
}

// The CPUs this process may use, as 0,3,5.
void cpus(char* list, std::size_t size)
{
    cpu_set_t set;
    CPU_ZERO(&set);
    std::snprintf(list, size, "?");
    if (sched_getaffinity(0, sizeof set, &set) != 0)
        return;
    std::size_t at = 0;
    list[0] = '\0';
    for (int cpu = 0; cpu < CPU_SETSIZE && at + 8 < size; ++cpu)
        if (CPU_ISSET(cpu, &set))
            at += std::snprintf(list + at, size - at, at ? ",%d" : "%d", cpu);
}

// This run's number: one more than the lines the log holds.
long log_run(const char* program, const char* argument)
{
    const char* path = std::getenv("DIVSUM_STUB_LOG");
    if (!path || !*path)
        return 0;
    long count = 1;
    if (std::FILE* in = std::fopen(path, "r")) {
        for (int c; (c = std::fgetc(in)) != EOF;)
            count += c == '\n';
        std::fclose(in);
    }
    char allowed[4096];
    cpus(allowed, sizeof allowed);
    if (std::FILE* out = std::fopen(path, "a")) {
        std::fprintf(out, "%ld %s %s %s %d\n", count, program, argument, allowed,
                     static_cast<int>(getpid()));
        std::fclose(out);
    }
    return count;
}

void pause_for(double seconds)
{
    timespec span{static_cast<time_t>(seconds), static_cast<long>(std::fmod(seconds, 1) * 1e9)};
    while (nanosleep(&span, &span) != 0 && errno == EINTR) {
    }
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
        pause_for(60);
    const double spin = number("DIVSUM_STUB_SPIN_MS", 0);
    const std::clock_t until = std::clock() + static_cast<std::clock_t>(spin / 1e3 * CLOCKS_PER_SEC);
    while (std::clock() < until) {
    }
    pause_for(number("DIVSUM_STUB_SLEEP_MS", 0) / 1e3);
}

// How many runs of this program at this argument came before, counted in a
// file of DIVSUM_STUB_SEQUENCE's folder; -1 where none is set.
long runs_before(const char* program, const char* argument)
{
    const char* folder = std::getenv("DIVSUM_STUB_SEQUENCE");
    if (!folder || !*folder)
        return -1;
    char path[4096];
    std::snprintf(path, sizeof path, "%s/%s-%s", folder, program, argument);
    long before = 0;
    if (std::FILE* in = std::fopen(path, "r")) {
        if (std::fscanf(in, "%ld", &before) != 1)
            before = 0;
        std::fclose(in);
    }
    if (std::FILE* out = std::fopen(path, "w")) {
        std::fprintf(out, "%ld\n", before + 1);
        std::fclose(out);
    }
    return before;
}

// The ticks of a clock of cps ticks a second over that many seconds, off by
// up to the jitter's share as the run's number gives, or (sequence >= 0) as
// a hash of the runs before it of its program at its argument, and of those.
long long ticks(double seconds, double cps, long run, long sequence = -1,
                const char* program = "", const char* argument = "")
{
    const double jitter = number("DIVSUM_STUB_JITTER", 0);
    double off = jitter * (static_cast<double>((run * 7) % 11) - 5) / 5;
    if (sequence >= 0) {
        unsigned long long h = 1469598103934665603ull;
        const char* words[] = {program, argument};
        for (const char* c : words)
            for (; *c; ++c)
                h = (h ^ static_cast<unsigned char>(*c)) * 1099511628211ull;
        h = (h ^ static_cast<unsigned long long>(sequence)) * 1099511628211ull;
        h ^= h >> 29;
        off = jitter * (static_cast<double>(h % 2001) - 1000) / 1000;
    }
    return std::llround(seconds * cps * (1 + off));
}

}  // namespace

int main(int argc, char** argv)
{
    char program[256];
    program_name(argv[0], program, sizeof program);
    const double cps = number("DIVSUM_STUB_CLOCKS_PER_SEC", 1e6);
    if (std::strcmp(program, "divsum") == 0) {
        long long n = 0;
        if (std::scanf("%lld", &n) != 1)
            n = 0;
        char read[32];
        std::snprintf(read, sizeof read, "%lld", n);
        const long run = log_run(program, read);
        const long before = runs_before(program, read);
        act(run);
        std::printf("%lld\n0", ticks(n * number("DIVSUM_STUB_DIVSUM_NS", 2) * 1e-9, cps, run,
                                     before, program, read));
        return 0;
    }
    if (argc != 2) {
        std::fprintf(stderr, "bench_stub: %s takes one argument\n", program);
        return 2;
    }
    const long run = log_run(program, argv[1]);
    act(run);
    if (std::strcmp(program, "floor") == 0 && std::strcmp(argv[1], "--clocks-per-sec") == 0) {
        std::printf("%lld\n", std::llround(cps));
    } else if (std::strcmp(program, "floor") == 0) {
        const double n = std::strtod(argv[1], nullptr);
        std::printf("%lld\n", ticks(n * number("DIVSUM_STUB_FLOOR_NS", 2) * 1e-9, cps, run,
                                    runs_before(program, argv[1]), program, argv[1]));
    } else if (std::strcmp(program, "clock_probe") == 0
               && std::strcmp(argv[1], "--adds-per-step") == 0) {
        std::printf("16\n");
    } else if (std::strcmp(program, "clock_probe") == 0) {
        const double adds = std::strtod(argv[1], nullptr);
        std::printf("%lld\n", ticks(adds / (number("DIVSUM_STUB_GHZ", 3) * 1e9), cps, run));
    } else {
        std::fprintf(stderr, "bench_stub: no program %s\n", program);
        return 2;
    }
    return 0;
}
