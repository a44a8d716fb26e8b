// divsum: reads one integer n from standard input and adds up all of its
// positive divisors the slow way, testing every candidate from 1 to n with one
// 32-bit signed remainder each. It writes two bare numbers: first, on a line of
// its own, how many ticks of the C runtime's clock() that loop took (the
// runtime's own units, CLOCKS_PER_SEC per second: process CPU time on glibc,
// wall time since start on the Windows runtime); then the divisor sum, with no
// line end. Input that holds no number counts as 0, a number outside the
// 32-bit range as its nearest bound, and n below 1 sums to 0; when the number
// was not read as written, one line on standard error says which n is used.
// Exit status is 0, or 1 when standard input could not be read (an I/O error,
// not a missing number) or standard output could not be written.

#include <cctype>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <iostream>

std::int64_t sum_div(std::int32_t n);
static int fail(const char* what);
static void note_input(std::int32_t n);

int main()
{
    std::int32_t n = 0; // an empty stream stores nothing, so start from 0
    std::cin >> n;
    // cin reads through C's stdin (synchronised by default), whose error
    // indicator tells an I/O error from end of file or a non-number. The
    // digits read before such an error may be only part of the number.
    if (std::ferror(stdin))
        return fail("read error");
    note_input(n);
    std::cout << sum_div(n);
    std::cout.flush();
    if (!std::cout)
        return fail("write error");
    return 0;
}

// Reports a failed read or write in one line on standard error. The streams
// keep no reason of their own; errno is still the one left by the failed
// read(2) or write(2), since nothing after it touched errno.
static int fail(const char* what)
{
    const int err = errno;
    if (err != 0)
        std::fprintf(stderr, "divsum: %s: %s\n", what, std::strerror(err));
    else
        std::fprintf(stderr, "divsum: %s\n", what);
    return 1;
}

// Says on standard error when the number was not read as the user wrote it:
// none at all, one outside the 32-bit range (stored as the nearest bound), or
// one that runs on into a character that is not white space, such as the "e"
// of 1e9. That character is already in the stream's buffer, so peek() reads
// nothing more, and nothing after it is looked at: at a terminal that would
// wait for another line. Standard output and the exit status stay the same.
static void note_input(std::int32_t n)
{
    if (std::cin.fail()) {
        if (n == 0)
            std::fprintf(stderr, "divsum: no number in the input; n is 0\n");
        else
            std::fprintf(stderr, "divsum: the number is out of range; n is %ld\n",
                         static_cast<long>(n));
        return;
    }
    if (std::cin.eof())
        return;
    const int next = std::cin.peek();
    if (next == std::istream::traits_type::eof() || std::isspace(next))
        return;
    // Shown so that no byte of the input can reach the terminal as a control.
    char shown[16];
    if (next == '"' || next == '\\')
        std::snprintf(shown, sizeof shown, "\\%c", next);
    else if (std::isprint(next))
        std::snprintf(shown, sizeof shown, "%c", next);
    else
        std::snprintf(shown, sizeof shown, "\\x%02x", static_cast<unsigned>(next));
    std::fprintf(stderr, "divsum: the number stops at \"%s\"; n is %ld\n", shown,
                 static_cast<long>(n));
}

// The loop is pure arithmetic on locals, so an optimiser may legally run it
// before the first clock() call or after the second, or drop it. The empty asm
// statements below pin it and steer its code; they emit no instructions. The
// portable forms are what a compiler without GNU asm (MSVC) builds; defining
// DIVSUM_PORTABLE_BARRIERS selects them anywhere, so they can be tested.
#if (defined(__GNUC__) || defined(__clang__)) && !defined(DIVSUM_PORTABLE_BARRIERS)
#define DIVSUM_GNU_ASM 1
#endif

// n is "changed" by an asm that consumes the first reading, so no candidate
// can be tested before it; sum is "used" by one that also touches memory, so
// the second clock() call cannot come before the last candidate.
#ifdef DIVSUM_GNU_ASM
static inline void after_reading(std::int32_t& n, std::clock_t reading)
{
    __asm__ volatile("" : "+r"(n) : "r"(reading));
}

static inline void before_reading(std::int64_t sum)
{
    __asm__ volatile("" : : "r"(sum) : "memory");
}
#else
// Volatile accesses give the same ordering at the cost of a store and a load
// outside the loop.
static inline void after_reading(std::int32_t& n, std::clock_t reading)
{
    volatile std::clock_t r = reading;
    volatile std::int32_t v = n;
    (void)r;
    n = v;
}

static inline void before_reading(std::int64_t sum)
{
    volatile std::int64_t v = sum;
    (void)v;
}
#endif

// Left alone, GCC widens the candidate to 64 bits to match sum (on i386 a
// two-register increment and compare next to every division), and Clang
// keeps a second, 64-bit copy of it for the exit test. Hiding i's value each
// time round keeps it in one 32-bit register.
//
// Both would also turn the divisor test into a conditional move, which puts
// every candidate's remainder on sum's dependency chain (a few percent over
// the bare divisions has been measured on AMD Zen 4). A branch keeps the add
// off that chain: a volatile asm on sum inside the divisor arm keeps that arm
// a branch. Its condition almost never holds and is always predicted, so the
// divisions overlap as they do alone.
//
// Told the divisor arm is unlikely, every compiler lays the add out of line:
// a candidate that does not divide n then takes one branch, the loop's own
// back to the division, as the floor's loop does. Clang does so unasked;
// GCC (and MinGW's) would put the add in line and jump over it for every such
// candidate, two taken branches each.
#ifdef DIVSUM_GNU_ASM
static inline void keep_32_bit(std::int32_t& i)
{
    __asm__("" : "+r"(i));
}

static inline void keep_branch(std::int64_t& sum)
{
    __asm__ volatile("" : "+r"(sum));
}

static inline bool unlikely(bool holds)
{
    return __builtin_expect(holds, 0);
}
#else
static inline void keep_32_bit(std::int32_t& /*i*/) {}
static inline void keep_branch(std::int64_t& /*sum*/) {}
static inline bool unlikely(bool holds)
{
    return holds;
}
#endif

std::int64_t sum_div(std::int32_t n)
{
    // 64 bits: the sum passes 2^31 from n near 10^9 on, up to 10973491200
    // (n = 2131889760).
    std::int64_t sum = 0;
    const std::clock_t ceas1 = std::clock();
    after_reading(n, ceas1);
    if (n >= 1) {
        // Test before increment so that i never steps past n, even when n is
        // the largest int; still one compare per candidate.
        std::int32_t i = 1;
        for (;;) {
            keep_32_bit(i);
            if (unlikely(n % i == 0)) {
                sum += i;
                keep_branch(sum);
            }
            if (i == n)
                break;
            ++i;
        }
    }
    before_reading(sum);
    const std::clock_t elapsed = std::clock() - ceas1;
    // endl, not '\n': the flush sends the ticks in a write of their own,
    // before the sum is even formatted, and the write-error rows of the
    // tests rely on that (a failed write of the sum alone).
    std::cout << elapsed << std::endl;
    return sum;
}
