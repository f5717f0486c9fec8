// Prints the system's clock and real_time_clock() as one line, then the same after WENDLOW_NOW was
// changed in the process: "system clock system clock".
#include <kernel/OS.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>

int main()
{
    const long long clock = real_time_clock();
    const long long system = time(nullptr);
    setenv("WENDLOW_NOW", "+999999", 1);
    const long long laterClock = real_time_clock();
    const long long laterSystem = time(nullptr);
    printf("%lld %lld %lld %lld\n", system, clock, laterSystem, laterClock);
    return 0;
}
