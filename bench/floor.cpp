// floor: the division floor that divsum's loop is measured against. For n,
// its only argument, it divides n by every i from 1 to n with one 32-bit
// signed division each and nothing else in the loop, times that with the C
// runtime's clock(), and writes the elapsed ticks on a line of their own, as
// divsum's first line. "floor --clocks-per-sec" writes CLOCKS_PER_SEC instead,
// the unit of those ticks. Exit status 2 for a bad argument, 1 when the output
// cannot be written.

#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <iostream>

// Exactly what the argument says, or nothing: an optional minus and decimal
// digits, with nothing before or after them (strtol alone would also take
// leading blanks and a plus sign) and within the 32-bit range.
static bool parse_n(const char* text, std::int32_t& n)
{
    const char* digits = text[0] == '-' ? text + 1 : text;
    if (*digits < '0' || *digits > '9')
        return false;
    errno = 0;
    char* end = nullptr;
    const long value = std::strtol(text, &end, 10);
    if (errno != 0 || end == text || *end != '\0' || value < INT32_MIN || value > INT32_MAX)
        return false;
    n = static_cast<std::int32_t>(value);
    return true;
}

// One idiv per i. On x86 the division is written out, so the compiler can
// neither turn it into a multiplication nor drop the unused quotient; elsewhere
// the dividend is hidden from it each time round and the remainder consumed.
// The asms' memory clobbers keep the divisions between the two clock()
// calls, which may read memory.
#if !defined(__GNUC__)
static volatile std::int32_t remainder_sink;
#endif

static inline void divide(std::int32_t n, std::int32_t i)
{
#if defined(__GNUC__) && (defined(__i386__) || defined(__x86_64__))
    std::int32_t quotient = n;
    std::int32_t remainder;
    __asm__ volatile("cltd\n\tidivl %2" : "+a"(quotient), "=&d"(remainder) : "r"(i) : "cc", "memory");
#elif defined(__GNUC__)
    std::int32_t dividend = n;
    __asm__("" : "+r"(dividend));
    const std::int32_t remainder = dividend % i;
    __asm__ volatile("" : : "r"(remainder) : "memory");
#else
    volatile std::int32_t dividend = n;
    remainder_sink = dividend % i;
#endif
}

// As in divsum: the candidate stays one 32-bit register, with no wider copy
// of it for the exit test.
static inline void keep_32_bit(std::int32_t& i)
{
#if defined(__GNUC__)
    __asm__("" : "+r"(i));
#else
    (void)i;
#endif
}

static std::clock_t time_divisions(std::int32_t n)
{
    const std::clock_t start = std::clock();
    if (n >= 1) {
        // The same walk as divsum's: test i, stop after n, never pass it.
        std::int32_t i = 1;
        for (;;) {
            keep_32_bit(i);
            divide(n, i);
            if (i == n)
                break;
            ++i;
        }
    }
    return std::clock() - start;
}

int main(int argc, char** argv)
{
    std::int32_t n = 0;
    if (argc == 2 && std::strcmp(argv[1], "--clocks-per-sec") == 0) {
        std::cout << static_cast<long>(CLOCKS_PER_SEC) << std::endl;
    } else if (argc == 2 && parse_n(argv[1], n)) {
        std::cout << time_divisions(n) << std::endl;
    } else {
        std::fputs("usage: floor N | floor --clocks-per-sec   (N a 32-bit integer)\n", stderr);
        return 2;
    }
    if (!std::cout) {
        const int err = errno;
        std::fprintf(stderr, "floor: write error: %s\n", std::strerror(err));
        return 1;
    }
    return 0;
}
