// clock_probe: a yardstick of the core's clock, which bench/run times next
// to divsum and floor. For ADDS, its only argument (a positive multiple of
// 16), it runs a chain of that many 32-bit adds, each adding one register to
// the sum the add before it made, times that with the C runtime's clock(),
// and writes the elapsed ticks on a line of their own, as floor does. Each
// add waits for the one before and costs one cycle on the cores we know, so
// ADDS over the elapsed seconds is the core's clock in hertz. The added
// register holds a value the compiler and the processor cannot know before
// the run (it comes from the argument): some cores fold chains of adds of a
// constant when they rename registers. "clock_probe --adds-per-step" writes
// the adds each time round its loop instead, which ADDS must be a multiple
// of. Exit status 2 for a bad argument or a build with no probe (no GNU asm,
// or a processor it has no adds for), 1 when the output cannot be written.

#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <iostream>

static const long ADDS_PER_STEP = 16;

// Exactly what the argument says, or nothing: decimal digits alone (strtol
// alone would also take leading blanks and a sign), a multiple of
// ADDS_PER_STEP within the 32-bit range.
static bool parse_adds(const char* text, std::int32_t& adds)
{
    if (*text < '0' || *text > '9')
        return false;
    errno = 0;
    char* end = nullptr;
    const long value = std::strtol(text, &end, 10);
    if (errno != 0 || end == text || *end != '\0' || value < ADDS_PER_STEP || value > INT32_MAX
        || value % ADDS_PER_STEP != 0)
        return false;
    adds = static_cast<std::int32_t>(value);
    return true;
}

#if defined(__GNUC__) && (defined(__i386__) || defined(__x86_64__))
#define PROBE_ADD "addl %[step], %[sum]\n\t"
#define PROBE_COUNT "subl $1, %[left]\n\tjnz 1b"
#elif defined(__GNUC__) && defined(__aarch64__)
#define PROBE_ADD "add %w[sum], %w[sum], %w[step]\n\t"
#define PROBE_COUNT "subs %w[left], %w[left], #1\n\tb.ne 1b"
#endif

#if defined(PROBE_ADD)
#define PROBE_ADD_4 PROBE_ADD PROBE_ADD PROBE_ADD PROBE_ADD
#define PROBE_ADD_16 PROBE_ADD_4 PROBE_ADD_4 PROBE_ADD_4 PROBE_ADD_4

// The whole loop is one asm, so that no compiler folds the adds into a
// multiply or moves the sum between registers on the chain. The step
// register is "changed" by an asm that consumes the first reading, so no add
// starts before it; the sum goes to an asm that clobbers memory, which the
// opaque second clock() call may read, so it cannot come before the last add.
static std::clock_t time_adds(std::int32_t adds)
{
    const std::clock_t start = std::clock();
    std::int32_t step = adds;
    __asm__ volatile("" : "+r"(step) : "r"(start));
    std::int32_t sum = 0;
    std::int32_t left = adds / ADDS_PER_STEP;
    __asm__ volatile("1:\n\t" PROBE_ADD_16 PROBE_COUNT
                     : [sum] "+r"(sum), [left] "+r"(left) : [step] "r"(step) : "cc");
    __asm__ volatile("" : : "r"(sum) : "memory");
    return std::clock() - start;
}
#endif

int main(int argc, char** argv)
{
    std::int32_t adds = 0;
#if defined(PROBE_ADD)
    if (argc == 2 && std::strcmp(argv[1], "--adds-per-step") == 0) {
        std::cout << ADDS_PER_STEP << std::endl;
    } else if (argc == 2 && parse_adds(argv[1], adds)) {
        std::cout << time_adds(adds) << std::endl;
    } else {
        std::fputs("usage: clock_probe ADDS | clock_probe --adds-per-step   (ADDS a positive "
                   "multiple of 16, at most 2147483632)\n", stderr);
        return 2;
    }
#else
    (void)argc;
    (void)argv;
    (void)parse_adds;
    std::fputs("clock_probe: no chain of adds for this compiler or processor\n", stderr);
    return 2;
#endif
    if (!std::cout) {
        const int err = errno;
        std::fprintf(stderr, "clock_probe: write error: %s\n", std::strerror(err));
        return 1;
    }
    return 0;
}
