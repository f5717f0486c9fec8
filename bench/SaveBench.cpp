// Saving a task against the floor of the same work: a few lines of C that make the open, the
// attribute reads, writes and removals (same names, same bytes) and the close that a save comes down
// to.
// Both write into one temporary Tasks/ folder, in one run, their repetitions interleaved.

#include "entries/Task.h"
#include "registry/CategoryRegistry.h"

#include <support/String.h>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <ftw.h>
#include <linux/magic.h>
#include <map>
#include <memory>
#include <string>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/xattr.h>
#include <unistd.h>
#include <vector>

namespace {

// A typical task: deadline, priority, half done, a short summary and description, a category that
// the registry already holds.
const int32_t kDeadline = 1767225600;
const uint32_t kPriority = 2;
const uint16_t kStatus = 50;
const char* const kSummary = "Buy milk and bread";
const char* const kOtherSummary = "Buy milk and jam!!";
const char* const kDescription = "Semi-skimmed, two litres. Wholemeal bread from the baker on the corner.";
const char* const kCategory = "Home";

std::string gFolder; // the temporary folder, the working directory while the benchmarks run

void FillTask(Task* task)
{
    task->SetDeadline(kDeadline);
    task->SetPriority(kPriority);
    task->SetStatus(kStatus);
    task->SetSummary(BString(kSummary));
    task->SetDescription(BString(kDescription));
    task->SetCategory(BString(kCategory));
}

// The floor, in C style: the calls a first save makes (a new file, so no icons to clear), without
// the descriptor's flag and stat checks. A value is the type code, most significant byte first, then
// the data.
size_t Typed(char* value, const char* code, const void* data, size_t length)
{
    memcpy(value, code, 4);
    memcpy(value + 4, data, length);
    return 4 + length;
}

int FloorSave(const char* path, int openFlags)
{
    int fd = open(path, openFlags, 0644);
    if (fd < 0)
        return -1;
    char value[256];
    size_t length;
    length = Typed(value, "TIME", &kDeadline, sizeof(kDeadline));
    fsetxattr(fd, "user.TASK:deadline", value, length, 0);
    length = Typed(value, "LONG", &kPriority, sizeof(kPriority));
    fsetxattr(fd, "user.TASK:priority", value, length, 0);
    length = Typed(value, "SHRT", &kStatus, sizeof(kStatus));
    fsetxattr(fd, "user.TASK:status", value, length, 0);
    length = Typed(value, "CSTR", kSummary, strlen(kSummary) + 1);
    fsetxattr(fd, "user.TASK:summary", value, length, 0);
    length = Typed(value, "CSTR", kDescription, strlen(kDescription) + 1);
    fsetxattr(fd, "user.TASK:description", value, length, 0);
    length = Typed(value, "CSTR", kCategory, strlen(kCategory) + 1);
    fsetxattr(fd, "user.TASK:category", value, length, 0);
    // A new file has no icon bitmaps to clear, and a save does not try.
    fsetxattr(fd, "user.mime_type", "text/task", strlen("text/task"), 0);
    return close(fd);
}

// An edit saved into the file: what a save does that finds the file as it left it and the summary
// changed. It reads every attribute that it keeps (another program may have changed them), writes
// the one that changed, clears the icons and reads back the priority and category it follows. Each
// read asks for 1 KiB, as the save's first try does: the kernel makes a buffer of the size asked.
int FloorEdit(const char* path, const char* summary)
{
    int fd = open(path, O_WRONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0)
        return -1;
    static char read[1024];
    for (const char* name : { "user.TASK:deadline", "user.TASK:priority", "user.TASK:status", "user.TASK:summary",
             "user.TASK:description", "user.TASK:category", "user.mime_type" })
        fgetxattr(fd, name, read, sizeof(read));
    char value[256];
    size_t length = Typed(value, "CSTR", summary, strlen(summary) + 1);
    fsetxattr(fd, "user.TASK:summary", value, length, 0);
    fgetxattr(fd, "user.TASK:priority", read, sizeof(read));
    fremovexattr(fd, "user.BEOS:M:STD_ICON");
    fremovexattr(fd, "user.BEOS:L:STD_ICON");
    fgetxattr(fd, "user.TASK:category", read, sizeof(read));
    return close(fd);
}

const int kRewriteFlags = O_WRONLY | O_CLOEXEC | O_NOFOLLOW;
const int kCreateFlags = O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW;

// Every user attribute of a file, name to value, as the kernel has it.
std::map<std::string, std::string> Attributes(const std::string& path)
{
    std::map<std::string, std::string> found;
    std::vector<char> names(65536);
    ssize_t length = llistxattr(path.c_str(), names.data(), names.size());
    for (ssize_t at = 0; at < length; at += static_cast<ssize_t>(strlen(names.data() + at)) + 1) {
        const char* name = names.data() + at;
        std::vector<char> value(65536);
        ssize_t size = lgetxattr(path.c_str(), name, value.data(), value.size());
        if (size >= 0)
            found[name] = std::string(value.data(), static_cast<size_t>(size));
    }
    return found;
}

// The task's file and the floor's must hold the same attributes, byte for byte, or the ratio means
// nothing.
bool SameWork(std::string* why)
{
    Task task;
    FillTask(&task);
    if (!task.Save()) {
        *why = "Task::Save failed";
        return false;
    }
    const std::string taskPath = "Tasks/" + std::string(task.GetId().String());
    const std::string floorPath = "Tasks/floor-check";
    if (FloorSave(floorPath.c_str(), kCreateFlags) != 0) {
        *why = std::string("floor save: ") + strerror(errno);
        return false;
    }
    const auto ours = Attributes(taskPath);
    const auto floors = Attributes(floorPath);
    unlink(taskPath.c_str());
    unlink(floorPath.c_str());
    if (ours != floors || ours.empty()) {
        *why = "the task's attributes and the floor's differ";
        return false;
    }
    return true;
}

// Saving a task again into its file: the save of every edit after the first.
void BM_TaskSave(benchmark::State& state)
{
    Task task;
    FillTask(&task);
    if (!task.Save()) {
        state.SkipWithError("Task::Save failed");
        return;
    }
    // The summary alternates between two texts of one length, so that each round saves an edit.
    const BString summaries[] = { BString(kSummary), BString(kOtherSummary) };
    int round = 0;
    for (auto _ : state) {
        task.SetSummary(summaries[++round % 2]);
        benchmark::DoNotOptimize(task.Save());
    }
    unlink(("Tasks/" + std::string(task.GetId().String())).c_str());
}

void BM_FloorSave(benchmark::State& state)
{
    const char* path = "Tasks/floor";
    if (FloorSave(path, kCreateFlags | O_TRUNC) != 0) {
        state.SkipWithError("floor save failed");
        return;
    }
    const char* const summaries[] = { kSummary, kOtherSummary };
    int round = 0;
    for (auto _ : state)
        benchmark::DoNotOptimize(FloorEdit(path, summaries[++round % 2]));
    unlink(path);
}

// The first save of a new task, which creates its file. The file of the round before is removed,
// untimed, so that each new task's id is free.
void BM_TaskSaveNew(benchmark::State& state)
{
    std::string last;
    for (auto _ : state) {
        state.PauseTiming();
        if (!last.empty())
            unlink(last.c_str());
        auto task = std::make_unique<Task>();
        FillTask(task.get());
        state.ResumeTiming();
        if (!task->Save()) {
            state.SkipWithError("Task::Save failed");
            break;
        }
        state.PauseTiming();
        last = "Tasks/" + std::string(task->GetId().String());
        task.reset();
        state.ResumeTiming();
    }
    if (!last.empty())
        unlink(last.c_str());
}

void BM_FloorSaveNew(benchmark::State& state)
{
    const char* path = "Tasks/floor-new";
    for (auto _ : state) {
        state.PauseTiming();
        unlink(path);
        state.ResumeTiming();
        if (FloorSave(path, kCreateFlags) != 0) {
            state.SkipWithError("floor save failed");
            break;
        }
    }
    unlink(path);
}

BENCHMARK(BM_TaskSave);
BENCHMARK(BM_FloorSave);
BENCHMARK(BM_TaskSaveNew);
BENCHMARK(BM_FloorSaveNew);

// Shows the table as usual and keeps the median of each benchmark for the ratios.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    RatioReporter()
        : ConsoleReporter(isatty(STDOUT_FILENO) ? OO_Defaults : OO_None)
    {
    }

    void ReportRuns(const std::vector<Run>& runs) override
    {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            if (run.run_type == Run::RT_Aggregate && run.aggregate_name == "median" && !run.error_occurred)
                fMedians[run.run_name.function_name] = run.GetAdjustedRealTime() * Scale(run.time_unit);
        }
    }

    // Nanoseconds, or a negative number when the benchmark did not run.
    double Median(const std::string& name) const
    {
        auto found = fMedians.find(name);
        return found == fMedians.end() ? -1 : found->second;
    }

private:
    static double Scale(benchmark::TimeUnit unit)
    {
        switch (unit) {
        case benchmark::kSecond:
            return 1e9;
        case benchmark::kMillisecond:
            return 1e6;
        case benchmark::kMicrosecond:
            return 1e3;
        default:
            return 1;
        }
    }

    std::map<std::string, double> fMedians;
};

void PrintRatio(const RatioReporter& reporter, const char* what, const char* ours, const char* floor)
{
    const double a = reporter.Median(ours);
    const double b = reporter.Median(floor);
    if (a < 0 || b <= 0) {
        printf("%s: not measured (a benchmark failed or was filtered out)\n", what);
        return;
    }
    printf("%s: Task::Save %.2f us, floor %.2f us, ratio %.2f\n", what, a / 1000, b / 1000, a / b);
}

int RemoveEntry(const char* path, const struct stat*, int, struct FTW*)
{
    return remove(path);
}

} // namespace

int main(int argc, char** argv)
{
    // Medians of interleaved repetitions, unless the command line says otherwise.
    std::vector<char*> args(argv, argv + argc);
    std::string repetitions = "--benchmark_repetitions=9";
    std::string interleave = "--benchmark_enable_random_interleaving=true";
    std::string aggregates = "--benchmark_report_aggregates_only=true";
    std::string minTime = "--benchmark_min_time=0.1";
    bool given = std::any_of(
        argv + 1, argv + argc, [](const char* arg) { return strncmp(arg, "--benchmark_repetitions", 23) == 0; });
    if (!given) {
        args.push_back(repetitions.data());
        args.push_back(interleave.data());
        args.push_back(aggregates.data());
        args.push_back(minTime.data());
    }
    int count = static_cast<int>(args.size());
    args.push_back(nullptr);
    benchmark::Initialize(&count, args.data());

    const char* base = getenv("TMPDIR");
    std::string pattern = std::string(base != nullptr && base[0] == '/' ? base : "/tmp") + "/wendlow-bench-XXXXXX";
    if (mkdtemp(pattern.data()) == nullptr) {
        perror("save_bench: mkdtemp");
        return 1;
    }
    gFolder = pattern;
    if (chdir(gFolder.c_str()) != 0 || mkdir("Tasks", 0755) != 0) {
        perror("save_bench: Tasks/");
        return 1;
    }
    struct statfs fs;
    const bool ext4 = statfs(".", &fs) == 0 && fs.f_type == EXT4_SUPER_MAGIC;
    printf("save_bench: Tasks/ in %s (%s)\n", gFolder.c_str(), ext4 ? "ext4" : "not ext4");

    // As in the application, a registry is current and already holds the task's category.
    CategoryRegistry registry;
    registry.AddCategory(BString("Work"));
    registry.AddCategory(BString(kCategory));
    registry.AddCategory(BString("Garden"));
    CategoryRegistry::SetCurrent(&registry);

    std::string why;
    const bool same = SameWork(&why);
    if (!same)
        printf("save_bench: %s\n", why.c_str());
    else
        printf("save_bench: a save and the floor leave the same attributes, byte for byte\n");

    RatioReporter reporter;
    if (same)
        benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    registry.ResignCurrent();

    if (chdir("/") == 0)
        nftw(gFolder.c_str(), RemoveEntry, 16, FTW_DEPTH | FTW_PHYS);
    if (!same)
        return 1;
    PrintRatio(reporter, "saving a task into its file", "BM_TaskSave", "BM_FloorSave");
    PrintRatio(reporter, "first save of a new task", "BM_TaskSaveNew", "BM_FloorSaveNew");
    return 0;
}
