// largest_sum: which n from 1 to 2147483647 has the largest divisor sum, by
// computing the sum for every n. A segmented sieve factors each n by the
// primes up to 46341 (the root of 2^31), one segment per thread at a time; a
// factor left over is a prime of its own. Not part of the build: it settles
// the largest sum that the README and the man page state.
//
//     g++ -O2 -std=c++17 -pthread tests/largest_sum.cpp -o largest_sum && ./largest_sum
//
// Seconds to a minute, by the cores it has; it says on standard error how
// far it has got, each tenth of the way, then prints the largest sum and the
// one after it.

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

using u64 = std::uint64_t;
using Entry = std::pair<u64, u64>; // divisor sum, n

static std::vector<std::uint32_t> primes_to(std::uint32_t last)
{
    std::vector<bool> composite(last + 1);
    std::vector<std::uint32_t> primes;
    for (std::uint32_t p = 2; p <= last; ++p) {
        if (composite[p])
            continue;
        primes.push_back(p);
        for (u64 q = u64(p) * p; q <= last; q += p)
            composite[q] = true;
    }
    return primes;
}

// The two largest divisor sums of lo <= n < hi.
static std::vector<Entry> segment_top(u64 lo, u64 hi, const std::vector<std::uint32_t>& primes)
{
    std::vector<std::uint32_t> rest(hi - lo);
    std::vector<u64> sigma(hi - lo, 1);
    for (u64 n = lo; n < hi; ++n)
        rest[n - lo] = static_cast<std::uint32_t>(n);
    for (std::uint32_t p : primes) {
        if (u64(p) * p >= hi)
            break;
        for (u64 n = (lo + p - 1) / p * p; n < hi; n += p) {
            u64 power = 1, sum = 1;
            while (rest[n - lo] % p == 0) {
                rest[n - lo] /= p;
                power *= p;
                sum += power;
            }
            sigma[n - lo] *= sum;
        }
    }
    std::vector<Entry> all;
    for (u64 n = lo; n < hi; ++n)
        all.emplace_back(rest[n - lo] > 1 ? sigma[n - lo] * (rest[n - lo] + u64(1)) : sigma[n - lo], n);
    const std::size_t keep = std::min<std::size_t>(2, all.size());
    std::partial_sort(all.begin(), all.begin() + keep, all.end(), std::greater<>());
    all.resize(keep);
    return all;
}

int main()
{
    const u64 last = 2147483647, segment = u64(1) << 20;
    const auto primes = primes_to(46341);
    std::atomic<u64> next{1};
    std::mutex lock;
    std::vector<Entry> top;
    const u64 segments = (last + segment - 1) / segment;
    u64 done = 0;
    auto work = [&] {
        for (u64 lo; (lo = next.fetch_add(segment)) <= last;) {
            const auto mine = segment_top(lo, std::min(last + 1, lo + segment), primes);
            std::lock_guard<std::mutex> guard(lock);
            top.insert(top.end(), mine.begin(), mine.end());
            ++done;
            if (done * 10 / segments != (done - 1) * 10 / segments)
                std::fprintf(stderr, "largest_sum: %llu%% of n up to %llu done\n",
                             (unsigned long long)(done * 100 / segments), (unsigned long long)last);
        }
    };
    std::vector<std::thread> threads(std::max(1u, std::thread::hardware_concurrency()));
    for (auto& t : threads)
        t = std::thread(work);
    for (auto& t : threads)
        t.join();
    std::sort(top.begin(), top.end(), std::greater<>());
    std::printf("largest: n = %llu, sum %llu\nnext:    n = %llu, sum %llu\n",
                (unsigned long long)top[0].second, (unsigned long long)top[0].first,
                (unsigned long long)top[1].second, (unsigned long long)top[1].first);
    return 0;
}
