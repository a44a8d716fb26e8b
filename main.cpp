// divsum: reads one integer n from standard input and adds up all of its
// positive divisors the slow way, testing every candidate from 1 to n with one
// 32-bit signed remainder each. It writes two bare numbers: first, on a line of
// its own, how many ticks of the C runtime's clock() that loop took (the
// runtime's own units, CLOCKS_PER_SEC per second: process CPU time on glibc,
// wall time since start on the Windows runtime); then the divisor sum, with no
// line end. Input that holds no number counts as 0, and n below 1 sums to 0.
// Exit status is 0, or 1 when standard output could not be written.

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <iostream>

std::int64_t sum_div(std::int32_t n);

int main()
{
    std::int32_t n = 0; // an empty stream stores nothing, so start from 0
    std::cin >> n;
    std::cout << sum_div(n);
    std::cout.flush();
    if (!std::cout) {
        // The stream keeps no reason of its own; errno is still the one
        // left by the failed write, since nothing after it touched errno.
        const int err = errno;
        if (err != 0)
            std::fprintf(stderr, "divsum: write error: %s\n", std::strerror(err));
        else
            std::fputs("divsum: write error\n", stderr);
        return 1;
    }
    return 0;
}

// The loop is pure arithmetic on locals, so an optimiser may legally run it
// before the first clock() call or after the second, or drop it. These empty
// asm statements pin it: n is "changed" by one that consumes the first reading,
// so no candidate can be tested before it, and sum is "used" by one that also
// touches memory, so the second clock() call cannot come before it. They emit
// no instructions.
#if defined(__GNUC__) || defined(__clang__)
static inline void after_reading(std::int32_t& n, std::clock_t reading)
{
    __asm__ volatile("" : "+r"(n) : "r"(reading));
}

static inline void before_reading(std::int64_t sum)
{
    __asm__ volatile("" : : "r"(sum) : "memory");
}
#else
// Without GNU asm, volatile accesses give the same ordering at the cost of a
// store and a load outside the loop.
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

// GCC widens the candidate to 64 bits to match sum; on i386 every candidate
// then pays a two-register increment and compare next to its division.
// Hiding i's value each time round keeps it one 32-bit register and emits
// nothing. Clang keeps i narrow by itself, and the same barrier stops it from
// unrolling the loop, so it is left out there.
#if defined(__GNUC__) && !defined(__clang__)
static inline void keep_32_bit(std::int32_t& i)
{
    __asm__("" : "+r"(i));
}
#else
static inline void keep_32_bit(std::int32_t& /*i*/) {}
#endif

std::int64_t sum_div(std::int32_t n)
{
    // 64 bits: the sum passes 2^31 from n near 10^9 on, up to 6045990912.
    std::int64_t sum = 0;
    const std::clock_t ceas1 = std::clock();
    after_reading(n, ceas1);
    if (n >= 1) {
        // Test before increment so that i never steps past n, even when n is
        // the largest int; still one compare per candidate.
        std::int32_t i = 1;
        for (;;) {
            keep_32_bit(i);
            if (n % i == 0)
                sum += i;
            if (i == n)
                break;
            ++i;
        }
    }
    before_reading(sum);
    const std::clock_t elapsed = std::clock() - ceas1;
    std::cout << elapsed << std::endl;
    return sum;
}
