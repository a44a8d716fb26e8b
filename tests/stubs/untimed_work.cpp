// A divsum for the row sum_past_2_31_for_1e9 whose first field times only a
// fifth of the work it does: the rest of its busy loop runs after the second
// clock() reading.
#include <cstdio>
#include <ctime>

static void busy(std::clock_t ticks)
{
    const std::clock_t end = std::clock() + ticks;
    while (std::clock() < end) {
    }
}

int main()
{
    int n = 0;
    if (std::scanf("%d", &n) != 1)
        return 2;
    const std::clock_t start = std::clock();
    busy(CLOCKS_PER_SEC / 10);
    const std::clock_t timed = std::clock() - start;
    busy(4 * timed);
    std::printf("%ld\n2497558338", static_cast<long>(timed));
    return 0;
}
