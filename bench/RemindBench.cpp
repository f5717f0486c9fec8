// The reminder service at rest and at work, side by side in one run with a process that only sleeps:
// CPU time, wake-ups and resident memory over a quiet period with 10,000 entries watched and with none,
// then the delay from a deadline to its notification at a notification server on a private bus.
//     remind_bench [--quiet SECONDS] [--entries N] [--rounds N]
// The service is the built `wendlow-cli remind` (which becomes wendlow-remind).
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <fstream>
#include <ftw.h>
#include <limits.h>
#include <poll.h>
#include <signal.h>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

// Starts a private bus, a notification server and the measured processes as children, and compares
// what the kernel reports about them. The environment set in main is how the children find the
// scratch folders and the bus, so each variable has to be set before the Start that depends on it.
// MakeTask feeds the services through files, CountStateFiles tells when they are up, and ReadLine
// takes the server's lines from its pipe. Two samples around a quiet period give the cost at rest,
// then single tasks and a burst give the delays. Stop ends and reaps each child before the scratch
// folder is removed.
struct Child {
    // Stays -1 when nothing was started; Stop relies on that.
    pid_t pid = -1;
    int out = -1; // its standard output, when kept
    // Bytes read beyond the last line handed out; the next ReadLine looks here first.
    std::string buffered;
};

// Forks and runs argv[0], found through PATH when it has no slash. A failed pipe gives a Child
// with no pid. A failed exec is not reported here: it shows as exit status 127 and, for a kept
// output, as end of file.
Child Start(const std::vector<std::string>& argv, bool keepOutput)
{
    int fds[2] = { -1, -1 };
    // Close-on-exec keeps the pipe's ends out of children started later; the copy dup2 makes for
    // standard output does not carry the flag, so it survives the exec.
    if (keepOutput && pipe2(fds, O_CLOEXEC) != 0)
        return {};
    Child child;
    child.pid = fork();
    if (child.pid == 0) {
        if (keepOutput)
            dup2(fds[1], STDOUT_FILENO);
        int null = open("/dev/null", O_RDWR);
        dup2(null, STDIN_FILENO);
        std::vector<char*> args;
        for (const std::string& arg : argv)
            args.push_back(const_cast<char*>(arg.c_str()));
        args.push_back(nullptr);
        execvp(args[0], args.data());
        // _exit, not exit: the child holds a copy of the parent's unflushed output and must not
        // write it a second time.
        _exit(127);
    }
    if (keepOutput) {
        // While the parent held the write end too, the child's death would never show as end of
        // file.
        close(fds[1]);
        child.out = fds[0];
    }
    return child;
}

// Gives the next whole line without its newline, or false on timeout, end of file or read error.
// The buffer is searched before the clock is checked, so a line already read is returned even with
// a timeout of 0. The limit covers the whole call, not each poll.
bool ReadLine(Child& child, std::string* line, int timeoutMs)
{
    auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        size_t newline = child.buffered.find('\n');
        if (newline != std::string::npos) {
            *line = child.buffered.substr(0, newline);
            child.buffered.erase(0, newline + 1);
            return true;
        }
        int left = static_cast<int>(
            std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now()).count());
        if (left <= 0)
            return false;
        struct pollfd fd = { child.out, POLLIN, 0 };
        // A timeout and an interrupted poll both go round again; the time left, worked out afresh,
        // ends the loop.
        if (poll(&fd, 1, left) <= 0)
            continue;
        char buffer[4096];
        ssize_t got = read(child.out, buffer, sizeof(buffer));
        if (got <= 0)
            return false;
        child.buffered.append(buffer, static_cast<size_t>(got));
    }
}

// Waits until the child has really exited, so what it wrote is final when this returns. The pid
// check matters: kill with -1 would signal every process the user may signal.
void Stop(Child& child)
{
    if (child.pid <= 0)
        return;
    kill(child.pid, SIGTERM);
    waitpid(child.pid, nullptr, 0);
    if (child.out >= 0)
        close(child.out);
    child.pid = -1;
}

// One reading of a process. The first two values are running totals that mean something as a
// difference; the memory is a level at that moment.
struct Sample {
    unsigned long long cpuNs = 0; // every thread's time on a CPU
    unsigned long long wakeups = 0; // every thread's voluntary context switches
    unsigned long long rssKiB = 0;
};

// Adds up the threads found under /proc/PID/task at this moment; a thread that has ended no longer
// counts. A process that is gone gives zeros.
Sample Measure(pid_t pid)
{
    Sample sample;
    std::string tasks = "/proc/" + std::to_string(pid) + "/task";
    DIR* folder = opendir(tasks.c_str());
    if (folder != nullptr) {
        while (struct dirent* entry = readdir(folder)) {
            if (entry->d_name[0] == '.')
                continue;
            std::ifstream schedstat(tasks + "/" + entry->d_name + "/schedstat");
            unsigned long long ns = 0;
            // The first number in schedstat is the time spent on a CPU, in nanoseconds.
            if (schedstat >> ns)
                sample.cpuNs += ns;
            std::ifstream status(tasks + "/" + entry->d_name + "/status");
            std::string line;
            while (std::getline(status, line)) {
                // Matching at position 0 leaves out the nonvoluntary_ctxt_switches line, which
                // contains the same text further on.
                if (line.rfind("voluntary_ctxt_switches:", 0) == 0)
                    sample.wakeups += std::stoull(line.substr(line.find(':') + 1));
            }
        }
        closedir(folder);
    }
    // Threads share their memory, so it is read once for the process, not summed over the tasks.
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("VmRSS:", 0) == 0)
            sample.rssKiB = std::stoull(line.substr(6));
    }
    return sample;
}

void SetAttr(const std::string& path, const char* name, const void* data, size_t size)
{
    setxattr(path.c_str(), name, data, size, 0);
}

// Writes an empty file whose attributes are the task. Each TASK value is a four-letter type code
// followed by the raw data in the machine's byte order: a deadline takes 4 + 4 = 8 bytes, the
// status 4 + 2 = 6.
void MakeTask(const std::string& path, const std::string& summary, int32_t deadline)
{
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd >= 0)
        close(fd);
    std::string deadlineValue = std::string("TIME", 4) + std::string(reinterpret_cast<char*>(&deadline), 4);
    int32_t priority = 2;
    std::string priorityValue = std::string("LONG", 4) + std::string(reinterpret_cast<char*>(&priority), 4);
    int16_t status = 0;
    std::string statusValue = std::string("SHRT", 4) + std::string(reinterpret_cast<char*>(&status), 2);
    // The closing zero byte is part of the stored value, so "Due 0" takes 4 + 5 + 1 = 10 bytes; it
    // is added as a counted string because a plain literal would lose it.
    std::string summaryValue = std::string("CSTR") + summary + std::string(1, '\0');
    std::string empty = std::string("CSTR") + std::string(1, '\0');
    SetAttr(path, "user.TASK:deadline", deadlineValue.data(), deadlineValue.size());
    SetAttr(path, "user.TASK:priority", priorityValue.data(), priorityValue.size());
    SetAttr(path, "user.TASK:status", statusValue.data(), statusValue.size());
    SetAttr(path, "user.TASK:summary", summaryValue.data(), summaryValue.size());
    SetAttr(path, "user.TASK:description", empty.data(), empty.size());
    SetAttr(path, "user.TASK:category", empty.data(), empty.size());
    // The type last: the service takes the file for an entry once it has it.
    SetAttr(path, "user.mime_type", "text/task", 9);
}

// Counts names that begin with "reminders-" and have no dot. A folder that does not exist yet
// counts as 0, which lets main poll before a service has made it.
int CountStateFiles(const std::string& folder)
{
    int count = 0;
    DIR* dir = opendir(folder.c_str());
    if (dir == nullptr)
        return 0;
    while (struct dirent* entry = readdir(dir)) {
        std::string name = entry->d_name;
        if (name.rfind("reminders-", 0) == 0 && name.find('.') == std::string::npos)
            count++;
    }
    closedir(dir);
    return count;
}

// The path of a program in this one's own folder: /a/b/remind_bench gives /a/b/ plus the name. If
// the link can't be read, the bare name is left and Start looks for it on PATH.
std::string Beside(const char* name)
{
    char self[PATH_MAX];
    ssize_t length = readlink("/proc/self/exe", self, sizeof(self) - 1);
    // readlink adds no terminating zero, so the length has to be passed on.
    std::string path(self, length > 0 ? static_cast<size_t>(length) : 0);
    return path.substr(0, path.rfind('/') + 1) + name;
}

// Nanoseconds as milliseconds with two decimals: 1234567 gives "1.23".
std::string Milliseconds(unsigned long long ns)
{
    char text[32];
    snprintf(text, sizeof(text), "%.2f", static_cast<double>(ns) / 1e6);
    return text;
}

} // namespace

int main(int argc, char** argv)
{
    int quiet = 60;
    int entries = 10000;
    int rounds = 5;
    int burst = 100000;
    // Options come in pairs. An unknown one is skipped with its value, and a last one without a
    // value is ignored.
    for (int i = 1; i + 1 < argc; i += 2) {
        if (strcmp(argv[i], "--quiet") == 0)
            quiet = atoi(argv[i + 1]);
        else if (strcmp(argv[i], "--entries") == 0)
            entries = atoi(argv[i + 1]);
        else if (strcmp(argv[i], "--rounds") == 0)
            rounds = atoi(argv[i + 1]);
        else if (strcmp(argv[i], "--burst") == 0)
            burst = atoi(argv[i + 1]);
    }
    const char* tmp = getenv("TMPDIR");
    std::string pattern = std::string(tmp != nullptr && tmp[0] == '/' ? tmp : "/tmp") + "/wendlow-remind-bench-XXXXXX";
    // mkdtemp replaces the X's in place, so pattern holds the real path afterwards.
    if (mkdtemp(pattern.data()) == nullptr) {
        perror("mkdtemp");
        return 1;
    }
    std::string scratch = pattern;
    // Parents stand before their subfolders, since mkdir makes one level at a time.
    for (const char* name : { "home", "config", "state", "full", "full/Tasks", "empty", "empty/Tasks" })
        mkdir((scratch + "/" + name).c_str(), 0700);
    // The children inherit these, which keeps the user's own settings and reminder state out of
    // the run.
    setenv("HOME", (scratch + "/home").c_str(), 1);
    setenv("XDG_CONFIG_HOME", (scratch + "/config").c_str(), 1);
    setenv("XDG_STATE_HOME", (scratch + "/state").c_str(), 1);
    unsetenv("DISPLAY");

    // Deadlines from a day on, a minute apart: none falls due while the service is measured.
    int32_t base = static_cast<int32_t>(time(nullptr)) + 24 * 3600;
    // With 10,000 entries the last deadline lies 9,999 * 60 = 599,940 seconds after the first,
    // almost seven days.
    for (int i = 0; i < entries; i++)
        MakeTask(scratch + "/full/Tasks/" + std::to_string(1700000000 + i), "Task " + std::to_string(i), base + i * 60);

    // The address is printed to descriptor 1, the pipe that ReadLine reads.
    Child bus = Start({ "dbus-daemon", "--session", "--nofork", "--print-address=1" }, true);
    std::string address;
    if (!ReadLine(bus, &address, 20000) || address.empty()) {
        fprintf(stderr, "dbus-daemon did not start\n");
        return 1;
    }
    setenv("DBUS_SESSION_BUS_ADDRESS", address.c_str(), 1);
    Child server = Start({ Beside("bench_notification_server") }, true);
    std::string line;
    // Nothing that could notify is started until the server has said it is ready.
    if (!ReadLine(server, &line, 20000) || line != "ready") {
        fprintf(stderr, "the notification server did not start\n");
        return 1;
    }

    Child sleeper = Start({ "sleep", "100000" }, false);
    Child none = Start({ WENDLOW_CLI, "--folder", scratch + "/empty", "remind", "--task-before", "0" }, false);
    auto started = std::chrono::steady_clock::now();
    Child full = Start({ WENDLOW_CLI, "--folder", scratch + "/full", "remind", "--task-before", "0" }, false);
    // Each of the two services leaves one state file, so two files mean both are up. The 5 ms
    // sleep is also the grain of the time reported.
    while (CountStateFiles(scratch + "/state/wendlow") < 2
        && std::chrono::steady_clock::now() - started < std::chrono::seconds(120))
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    auto ready = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started);
    // Counted again, because the loop also ends when its 120 seconds are over.
    if (CountStateFiles(scratch + "/state/wendlow") < 2) {
        fprintf(stderr, "the services did not start\n");
        return 1;
    }
    printf("start with %d entries: ready (read and watching) after %lld ms\n", entries,
        static_cast<long long>(ready.count()));
    // Lets the last of the start-up work settle before the first sample.
    std::this_thread::sleep_for(std::chrono::seconds(2));

    // The order full, none, sleeper fixes the indexes 0, 1 and 2 used below, and must be the same
    // in both arrays.
    Sample before[3] = { Measure(full.pid), Measure(none.pid), Measure(sleeper.pid) };
    std::this_thread::sleep_for(std::chrono::seconds(quiet));
    Sample after[3] = { Measure(full.pid), Measure(none.pid), Measure(sleeper.pid) };
    unsigned long long cpu[3];
    unsigned long long wakeups[3];
    for (int i = 0; i < 3; i++) {
        cpu[i] = after[i].cpuNs - before[i].cpuNs;
        wakeups[i] = after[i].wakeups - before[i].wakeups;
    }
    printf("quiet %d s, CPU time: service with %d entries %s ms, with none %s ms, sleep %s ms\n", quiet, entries,
        Milliseconds(cpu[0]).c_str(), Milliseconds(cpu[1]).c_str(), Milliseconds(cpu[2]).c_str());
    printf("quiet %d s, wake-ups: service with %d entries %llu, with none %llu, sleep %llu\n", quiet, entries,
        wakeups[0], wakeups[1], wakeups[2]);
    // Signed, since the service with no entries may happen to be the larger.
    long long difference = static_cast<long long>(after[0].rssKiB) - static_cast<long long>(after[1].rssKiB);
    printf("resident memory: service with %d entries %llu KiB, with none %llu KiB, difference %lld KiB "
           "(goal: at most 2048); sleep %llu KiB\n",
        entries, after[0].rssKiB, after[1].rssKiB, difference, after[2].rssKiB);

    // The delay: a task due two seconds on, made while the service watches 10,000 others.
    std::vector<long long> delays;
    for (int round = 0; round < rounds; round++) {
        // The clock is cut to whole seconds, so the deadline is one to two seconds away: at 100.7
        // it is 102, 1.3 seconds on.
        int32_t deadline = static_cast<int32_t>(time(nullptr)) + 2;
        MakeTask(scratch + "/full/Tasks/due-" + std::to_string(round), "Due " + std::to_string(round), deadline);
        bool shown = false;
        while (!shown && ReadLine(server, &line, 10000)) {
            if (line.rfind("notify\t", 0) != 0)
                continue;
            // The last tab-separated field is the server's own time of receipt in milliseconds, so
            // the delay does not include this program's reading. A deadline of 1700000002 and a
            // receipt at 1700000002035 give 35. The LL keeps the product out of 32 bits.
            long long received = std::stoll(line.substr(line.rfind('\t') + 1));
            delays.push_back(received - deadline * 1000LL);
            shown = true;
        }
        // One missing notification ends the rounds; the count then falls short and no median is
        // printed.
        if (!shown)
            break;
    }
    std::sort(delays.begin(), delays.end());
    // The check for rounds above 0 keeps back() off an empty list. Of 5 sorted delays the median
    // is index 2; of an even number it is the upper of the middle two.
    if (delays.size() == static_cast<size_t>(rounds) && rounds > 0)
        printf("delay from a deadline to its notification (%d rounds): median %lld ms, worst %lld ms (goal: at most "
               "100)\n",
            rounds, delays[delays.size() / 2], delays.back());
    else
        printf("delay from a deadline to its notification: not measured: %zu of %d notifications came\n", delays.size(),
            rounds);

    // A burst: tasks all due at one moment just past, in a folder of their own, with the state of a service
    // that ran until just before it; the service starts and shows them, as it would wake for them.
    if (burst > 0) {
        std::string folder = scratch + "/burst";
        mkdir(folder.c_str(), 0700);
        mkdir((folder + "/Tasks").c_str(), 0700);
        int32_t moment = static_cast<int32_t>(time(nullptr));
        for (int i = 0; i < burst; i++)
            MakeTask(folder + "/Tasks/" + std::to_string(1800000000 + i), "Burst " + std::to_string(i), moment);
        // Taken before the new service starts, so that one more file shows that it has made its
        // own.
        int states = CountStateFiles(scratch + "/state/wendlow");
        std::string state;
        // The state file's name is the service's own; one run without reminders makes it.
        Child first = Start({ WENDLOW_CLI, "--folder", folder, "remind", "--task-before", "0" }, false);
        while (CountStateFiles(scratch + "/state/wendlow") <= states)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        // The service must be gone before its state file is rewritten, or it could still write to
        // it.
        Stop(first);
        DIR* dir = opendir((scratch + "/state/wendlow").c_str());
        while (struct dirent* entry = dir != nullptr ? readdir(dir) : nullptr) {
            std::string name = entry->d_name;
            std::string path = scratch + "/state/wendlow/" + name;
            if (name.rfind("reminders-", 0) == 0 && name.find('.') == std::string::npos) {
                FILE* file = fopen(path.c_str(), "r");
                char text[4096] = {};
                size_t got = file != nullptr ? fread(text, 1, sizeof(text) - 1, file) : 0;
                if (file != nullptr)
                    fclose(file);
                // The space before and the newline after tie the match to the whole folder path,
                // not to a longer one that begins the same way.
                if (std::string(text, got).find(" " + folder + "\n") != std::string::npos)
                    state = path;
            }
        }
        if (dir != nullptr)
            closedir(dir);
        FILE* file = fopen(state.c_str(), "w");
        if (file != nullptr) {
            // One second before the shared deadline, so the burst counts as not yet shown: for a
            // moment of 1000 this writes 999.
            fprintf(file, "wendlow-reminders 1\nshown-until %d\n", moment - 1);
            fclose(file);
        }
        while (ReadLine(server, &line, 0)) { }
        auto begun = std::chrono::steady_clock::now();
        Child service = Start({ WENDLOW_CLI, "--folder", folder, "remind", "--task-before", "0" }, false);
        int notifications = 0;
        long long last = -1;
        // The 5 seconds start afresh with each line, so the loop ends at the first silence of that
        // length. That silence is not in the result, because last is set when a notification is
        // read; it stays -1 if none came.
        while (ReadLine(server, &line, 5000)) {
            if (line.rfind("notify\t", 0) != 0)
                continue;
            notifications++;
            last = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - begun)
                       .count();
        }
        printf("%d tasks due at one moment: %d notification(s), the last %lld ms after the service started "
               "(%s)\n",
            burst, notifications, last, state.empty() ? "no state file found" : "on time");
        Stop(service);
    }

    // The services go first, while the server and the bus they talk to are still there.
    Stop(full);
    Stop(none);
    Stop(sleeper);
    Stop(server);
    Stop(bus);
    // FTW_DEPTH visits a folder after its contents, so that remove finds it empty; FTW_PHYS keeps
    // the walk from following symbolic links out of the scratch folder.
    nftw(
        scratch.c_str(), [](const char* path, const struct stat*, int, struct FTW*) { return remove(path); }, 16,
        FTW_DEPTH | FTW_PHYS);
    return 0;
}
