// A launch of its own for the roster tests: LaunchRoster::Launch on this process's command line.
// Exits 0 when it handed over, 4 when it ran alone and 3 when it was the instance. As the instance it
// prints "instance" and then, per hand-over, the hand-over's arguments after the program, joined by
// spaces, one line each, until LAUNCH_SERVE hand-overs have come.
// LAUNCH_SIGNATURE names the application; LAUNCH_GATE_FD, when set, is read to its end first, so that
// many launches can be let go at once. LAUNCH_SINK_DELAY_MS makes a slow instance: each hand-over is
// told with "arrived" and then held that long before it is taken, stalling the bus's dispatch.
#include <app/LaunchRoster.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>
#include <unistd.h>

int main(int argc, char** argv)
{
    if (const char* gate = getenv("LAUNCH_GATE_FD")) {
        int fd = atoi(gate);
        char buffer[16];
        while (read(fd, buffer, sizeof(buffer)) > 0) { }
        close(fd);
    }
    const char* signature = getenv("LAUNCH_SIGNATURE");
    const char* serve = getenv("LAUNCH_SERVE");
    const int expected = serve != nullptr ? atoi(serve) : 0;
    const char* delay = getenv("LAUNCH_SINK_DELAY_MS");
    const int delayMs = delay != nullptr ? atoi(delay) : 0;

    LaunchRoster roster(signature != nullptr ? signature : "application/x-vnd.wendlow-test");
    switch (roster.Launch(argc, argv)) {
    case LaunchRoster::B_LAUNCH_HANDED_OVER:
        return 0;
    case LaunchRoster::B_LAUNCH_INSTANCE:
        break;
    default:
        return 4;
    }

    printf("instance\n");
    fflush(stdout);
    std::mutex lock;
    std::condition_variable arrived;
    int count = 0;
    roster.Serve([&](const LaunchRoster::CommandLine& handed) {
        if (delayMs > 0) {
            printf("arrived\n");
            fflush(stdout);
            std::this_thread::sleep_for(std::chrono::milliseconds(delayMs));
        }
        std::string line;
        for (size_t i = 1; i < handed.argv.size(); i++)
            line += (i > 1 ? " " : "") + handed.argv[i];
        printf("%s\n", line.c_str());
        fflush(stdout);
        std::lock_guard<std::mutex> guard(lock);
        count++;
        arrived.notify_all();
        return B_OK;
    });
    std::unique_lock<std::mutex> guard(lock);
    // A guard against hanging the suite, not a measurement: the test fails on what did not arrive.
    arrived.wait_for(guard, std::chrono::seconds(60), [&] { return count >= expected; });
    guard.unlock();
    roster.Stop();
    return 3;
}
