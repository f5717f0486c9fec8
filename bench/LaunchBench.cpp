// A later launch of many arguments handed over to the running instance, against the floor of the same
// work: one bare Qt D-Bus call that carries the same arguments to a service that takes them and replies.
// Both run on the session bus of the environment, side by side, for each count of arguments, so that
// the time per argument shows whether the hand-over stays linear.
//
//   launch_bench [COUNT...]        the driver (default 10000 100000 1000000); the lines it prints:
//     "COUNT arguments: hand-over A ms (the hook has them at B ms), bare D-Bus call C ms, ratio R;
//      per argument P us"
//   launch_bench --instance SIGNATURE COUNT    an instance that quits once a launch of COUNT arrived
//   launch_bench --floor NAME                  the floor's service, until SIGTERM
// The newcomer is this process's own LaunchRoster, which is what a later launch's Run comes down to;
// its command line is built in memory, since the kernel takes no million words on one exec.

#include <app/Application.h>
#include <app/LaunchRoster.h>

#include <QByteArray>
#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusVirtualObject>
#include <QList>
#include <QString>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;
constexpr int kRounds = 3;

int64_t Now()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now().time_since_epoch()).count();
}

void Say(const std::string& line)
{
    printf("%s\n", line.c_str());
    fflush(stdout);
}

std::string Word(int i)
{
    return "w" + std::to_string(i);
}

// The instance: says "ready", then "received COUNT NANOSECONDS" when its hook has a launch of COUNT.
class Instance : public BApplication {
public:
    Instance(const char* signature, int32 count)
        : BApplication(signature)
        , fCount(count)
    {
    }

    void ReadyToRun() override { Say("ready"); }

    void ArgvReceived(int32 argc, char** argv) override
    {
        const int64_t now = Now();
        (void)argv;
        if (argc - 1 == fCount) {
            Say("received " + std::to_string(argc - 1) + " " + std::to_string(now));
            Quit();
        }
    }

private:
    int32 fCount;
};

// The floor's service: takes the arguments as the roster does (QList<QByteArray>) and replies.
class FloorService : public QDBusVirtualObject {
public:
    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override
    {
        if (message.member() != QLatin1String("Take"))
            return false;
        const QList<QByteArray> arguments = qdbus_cast<QList<QByteArray>>(message.arguments().value(0));
        std::vector<std::string> words;
        words.reserve(static_cast<size_t>(arguments.size()));
        for (const QByteArray& argument : arguments)
            words.emplace_back(argument.constData(), static_cast<size_t>(argument.size()));
        connection.send(message.createReply(static_cast<int>(words.size())));
        return true;
    }

    QString introspect(const QString&) const override { return {}; }
};

// A copy of this program with these arguments; its standard output is read through *out.
pid_t Spawn(const std::vector<std::string>& arguments, FILE** out)
{
    int pipeEnds[2];
    if (pipe(pipeEnds) != 0)
        return -1;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipeEnds[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, pipeEnds[0]);
    posix_spawn_file_actions_addclose(&actions, pipeEnds[1]);
    std::vector<char*> argv;
    static std::string self = "/proc/self/exe";
    argv.push_back(self.data());
    std::vector<std::string> copies = arguments;
    for (std::string& argument : copies)
        argv.push_back(argument.data());
    argv.push_back(nullptr);
    pid_t pid = -1;
    if (posix_spawn(&pid, "/proc/self/exe", &actions, nullptr, argv.data(), environ) != 0)
        pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    close(pipeEnds[1]);
    *out = fdopen(pipeEnds[0], "r");
    return pid;
}

std::optional<std::string> ReadLine(FILE* in)
{
    char* line = nullptr;
    size_t size = 0;
    ssize_t length = getline(&line, &size, in);
    std::optional<std::string> read;
    if (length > 0)
        read = std::string(line, static_cast<size_t>(length) - (line[length - 1] == '\n' ? 1 : 0));
    free(line);
    return read;
}

void Reap(pid_t pid, FILE* out)
{
    if (out != nullptr)
        fclose(out);
    int status;
    waitpid(pid, &status, 0);
}

struct HandOver {
    double waitedMs = -1; // until the newcomer was told the launch was taken
    double hookMs = -1; // until the instance's hook had it
};

std::optional<HandOver> MeasureHandOver(int count, int round)
{
    const std::string signature = "application/x-vnd.wendlow-bench-launch-" + std::to_string(getpid()) + "-"
        + std::to_string(count) + "-" + std::to_string(round);
    FILE* out = nullptr;
    const pid_t instance = Spawn({ "--instance", signature, std::to_string(count) }, &out);
    if (instance < 0 || out == nullptr || ReadLine(out) != "ready") {
        fprintf(stderr, "launch_bench: the instance did not start\n");
        Reap(instance, out);
        return std::nullopt;
    }
    std::vector<std::string> words = { "wendlow" };
    for (int i = 0; i < count; i++)
        words.push_back(Word(i));
    std::vector<const char*> argv;
    for (const std::string& word : words)
        argv.push_back(word.c_str());

    const int64_t start = Now();
    std::optional<HandOver> measured;
    {
        LaunchRoster roster(signature.c_str());
        const LaunchRoster::Role role = roster.Launch(static_cast<int>(argv.size()), argv.data());
        const int64_t answered = Now();
        if (role != LaunchRoster::B_LAUNCH_HANDED_OVER) {
            fprintf(stderr, "launch_bench: %d arguments were not handed over (role %d)\n", count, role);
        } else {
            std::optional<std::string> line = ReadLine(out);
            long long hook = 0;
            long received = 0;
            if (line && sscanf(line->c_str(), "received %ld %lld", &received, &hook) == 2 && received == count) {
                measured = HandOver { (answered - start) / 1e6, (hook - start) / 1e6 };
            } else {
                fprintf(stderr, "launch_bench: the instance said \"%s\"\n", line ? line->c_str() : "nothing");
            }
        }
    }
    if (!measured)
        kill(instance, SIGTERM);
    Reap(instance, out);
    return measured;
}

std::optional<double> MeasureFloor(int count, int round)
{
    const std::string name = "wendlow.bench.floor_" + std::to_string(getpid()) + "_" + std::to_string(round);
    FILE* out = nullptr;
    const pid_t service = Spawn({ "--floor", name }, &out);
    if (service < 0 || out == nullptr || ReadLine(out) != "ready") {
        fprintf(stderr, "launch_bench: the floor's service did not start\n");
        Reap(service, out);
        return std::nullopt;
    }
    qDBusRegisterMetaType<QList<QByteArray>>();
    const QString connectionName = QStringLiteral("floor-%1-%2").arg(count).arg(round);
    std::optional<double> measured;
    {
        QDBusConnection connection = QDBusConnection::connectToBus(QDBusConnection::SessionBus, connectionName);
        std::vector<std::string> words = { "wendlow" };
        for (int i = 0; i < count; i++)
            words.push_back(Word(i));

        const int64_t start = Now();
        QList<QByteArray> arguments;
        for (const std::string& word : words)
            arguments.append(QByteArray(word.data(), static_cast<qsizetype>(word.size())));
        QDBusMessage call = QDBusMessage::createMethodCall(QString::fromStdString(name), QStringLiteral("/floor"),
            QStringLiteral("wendlow.bench.Floor"), QStringLiteral("Take"));
        call << QVariant::fromValue(arguments) << QByteArray("/");
        const QDBusMessage reply = connection.call(call, QDBus::Block, 120'000);
        const int64_t answered = Now();
        if (reply.type() == QDBusMessage::ReplyMessage && reply.arguments().value(0).toInt() == count + 1)
            measured = (answered - start) / 1e6;
        else
            fprintf(stderr, "launch_bench: the floor's call failed: %s\n", qPrintable(reply.errorMessage()));
    }
    QDBusConnection::disconnectFromBus(connectionName);
    kill(service, SIGTERM);
    Reap(service, out);
    return measured;
}

double Median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

int Drive(const std::vector<int>& counts)
{
    bool failed = false;
    std::string last;
    std::string counted;
    std::string perArgument;
    for (int count : counts) {
        std::vector<double> waited;
        std::vector<double> hooked;
        std::vector<double> floors;
        // Alternated, so that neither side always runs on a warmer machine.
        for (int round = 0; round < kRounds; round++) {
            std::optional<double> floor;
            std::optional<HandOver> handOver;
            if (round % 2 == 0) {
                floor = MeasureFloor(count, round);
                handOver = MeasureHandOver(count, round);
            } else {
                handOver = MeasureHandOver(count, round);
                floor = MeasureFloor(count, round);
            }
            if (floor)
                floors.push_back(*floor);
            if (handOver) {
                waited.push_back(handOver->waitedMs);
                hooked.push_back(handOver->hookMs);
            }
        }
        if (waited.empty() || floors.empty()) {
            Say(std::to_string(count) + " arguments: not measured (what failed is above)");
            failed = true;
            continue;
        }
        const double wait = Median(waited);
        const double hook = Median(hooked);
        const double floor = Median(floors);
        char line[256];
        snprintf(line, sizeof(line),
            "%d arguments: hand-over %.1f ms (the hook has them at %.1f ms), bare D-Bus call %.1f ms, ratio %.2f; "
            "per argument %.2f us",
            count, wait, hook, floor, wait / floor, hook * 1000 / count);
        Say(line);
        last = line;
        char each[32];
        snprintf(each, sizeof(each), "%.2f", hook * 1000 / count);
        counted += (counted.empty() ? "" : "/") + std::to_string(count);
        perArgument += (perArgument.empty() ? "" : "/") + std::string(each);
    }
    // The last count's figures, and the time per argument of every count: flat when it is linear.
    if (!last.empty())
        Say("launch of many arguments: " + last + "; per argument at " + counted + ": " + perArgument + " us");
    return failed ? 1 : 0;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc == 4 && strcmp(argv[1], "--instance") == 0) {
        auto* app = new Instance(argv[2], atoi(argv[3]));
        app->Run();
        delete app;
        return 0;
    }
    if (argc == 3 && strcmp(argv[1], "--floor") == 0) {
        int qtArgc = 1;
        QCoreApplication app(qtArgc, argv);
        qDBusRegisterMetaType<QList<QByteArray>>();
        QDBusConnection bus = QDBusConnection::sessionBus();
        FloorService service;
        if (!bus.registerVirtualObject(QStringLiteral("/floor"), &service) || !bus.registerService(argv[2])) {
            fprintf(stderr, "launch_bench: the floor's service could not be registered\n");
            return 1;
        }
        Say("ready");
        return app.exec();
    }
    std::vector<int> counts;
    for (int i = 1; i < argc; i++)
        counts.push_back(atoi(argv[i]));
    if (counts.empty())
        counts = { 10'000, 100'000, 1'000'000 };
    return Drive(counts);
}
