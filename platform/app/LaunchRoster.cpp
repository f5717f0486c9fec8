#include "LaunchRoster.h"

#include <launch/InstanceMark.h>
#include <launch/LaunchForwarder.h>
#include <launch/LaunchNames.h>

#include <QByteArray>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusError>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusPendingCallWatcher>
#include <QDBusVirtualObject>
#include <QList>
#include <QString>
#include <QThread>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <unistd.h>

// How the Qt side works, whether or not a QCoreApplication exists yet (the launcher never makes one; the
// full program makes its QApplication on the main thread while another thread launches, and leaves
// without using it when the launch is handed over):
// - each roster has a private connection (QDBusConnection::connectToBus with a name of its own), and
//   the launching thread makes plain blocking calls on it; those need no event loop of the caller.
// - hand-overs are served on the thread that dispatches the connection's messages. Qt runs it whether
//   or not an application object exists, and delivers calls to an object directly when the object
//   lives on it; everywhere else, events are dropped until a QCoreApplication exists. So the service
//   object is moved to the thread of the connection's own bus interface object, which lives there.
//   That thread must never block: it only posts (the sink), replies and sends, never waits.
namespace {

constexpr uint kDoNotQueue = 4; // DBUS_NAME_FLAG_DO_NOT_QUEUE
constexpr uint kPrimaryOwner = 1;
constexpr uint kExists = 3;
constexpr uint kAlreadyOwner = 4;

constexpr std::chrono::milliseconds kLaunchBudget(5000);
constexpr std::chrono::milliseconds kFirstBackOff(10);
constexpr std::chrono::milliseconds kLongestBackOff(200);
constexpr int kBusCallTimeout = 2000;

const char* const kHandOver = "HandOver";
const char* const kRequest = "Request";

std::atomic<int> sConnectionSerial { 0 };

QDBusMessage BusCall(const char* member)
{
    return QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.DBus"),
        QStringLiteral("/org/freedesktop/DBus"), QStringLiteral("org.freedesktop.DBus"), QString::fromLatin1(member));
}

QString RefusedError()
{
    return QString::fromLatin1(LaunchRosterRefused);
}

QString FailedError()
{
    return QString::fromLatin1(LaunchRosterInterface) + QStringLiteral(".Failed");
}

QList<QByteArray> ByteArrays(const std::vector<std::string>& strings)
{
    QList<QByteArray> list;
    list.reserve(static_cast<qsizetype>(strings.size()));
    for (const std::string& string : strings)
        list.append(QByteArray(string.data(), static_cast<qsizetype>(string.size())));
    return list;
}

std::vector<std::string> Strings(const QList<QByteArray>& list)
{
    std::vector<std::string> strings;
    strings.reserve(static_cast<size_t>(list.size()));
    for (const QByteArray& bytes : list)
        strings.emplace_back(bytes.constData(), static_cast<size_t>(bytes.size()));
    return strings;
}

void RegisterTypes()
{
    static std::once_flag once;
    std::call_once(once, [] { qDBusRegisterMetaType<QList<QByteArray>>(); });
}

// One line, whatever the bus put in its message.
std::string OneLine(const QString& text)
{
    std::string line = text.toStdString();
    for (char& c : line) {
        if (c == '\n' || c == '\r')
            c = ' ';
    }
    return line;
}

} // namespace

struct LaunchRosterPrivate {
    using Role = LaunchRoster::Role;
    using Sink = LaunchRoster::Sink;
    enum State {
        kIdle, // not the instance (yet)
        kClaiming, // the name may be ours; hand-overs wait until Serve
        kServing,
        kRefusing, // quitting: the name is given up
        kClosed,
    };

    QString busName;
    QString connectionName;

    std::mutex lock;
    Role role = LaunchRoster::B_LAUNCH_NONE; // guarded by lock
    State state = kIdle; // guarded by lock
    Sink sink; // guarded by lock
    LaunchRoster::RequestSink requestSink; // guarded by lock
    std::vector<std::pair<QDBusMessage, LaunchRoster::CommandLine>> waiting; // guarded by lock
    std::unique_ptr<QDBusConnection> connection; // guarded by lock
    QDBusVirtualObject* service = nullptr; // guarded by lock
    // Held while the name is ours, so that a first launch knows it need not ask the bus.
    std::unique_ptr<InstanceMark> mark; // guarded by lock

    // Dispatch thread: a checked hand-over.
    void Deliver(const QDBusMessage& call, LaunchRoster::CommandLine handed);
    // Dispatch thread: a checked request; self is this object, for the reply that may come later.
    void DeliverRequest(
        const std::weak_ptr<LaunchRosterPrivate>& self, const QDBusMessage& call, const LaunchRoster::Request& request);
    void OfferLocked(const QDBusMessage& call, const LaunchRoster::CommandLine& handed);
    void RefuseFromNowLocked();
    void SendLocked(const QDBusMessage& message) const
    {
        if (connection)
            connection->send(message);
    }
    void Close();
};

namespace {

// Which roster each service serves. A service is made on the main thread and reaches the dispatch
// thread through Qt's own locks; this map, made before any thread, makes that hand-off plain to see.
std::mutex sServicesLock;
std::map<const void*, std::weak_ptr<LaunchRosterPrivate>> sServices; // guarded by sServicesLock

// Serves HandOver on the connection's dispatch thread (see above).
class LaunchService : public QDBusVirtualObject {
public:
    explicit LaunchService(std::weak_ptr<LaunchRosterPrivate> roster)
    {
        std::lock_guard<std::mutex> guard(sServicesLock);
        sServices[this] = std::move(roster);
    }

    ~LaunchService() override
    {
        std::lock_guard<std::mutex> guard(sServicesLock);
        sServices.erase(this);
    }

    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override
    {
        if (message.type() != QDBusMessage::MethodCallMessage)
            return false;
        // Declined, Qt answers it from introspect() below; it tells no more than the interface's name.
        if (message.member() == QLatin1String("Introspect") && message.signature().isEmpty()
            && (message.interface().isEmpty()
                || message.interface() == QLatin1String("org.freedesktop.DBus.Introspectable")))
            return false;
        // Only the same user may talk to this instance at all. The bus answers on this thread, where
        // the watcher lives; waiting here for the answer would stall the dispatch.
        message.setDelayedReply(true);
        QDBusMessage query = BusCall("GetConnectionUnixUser");
        query << message.service();
        auto* watcher = new QDBusPendingCallWatcher(connection.asyncCall(query, kBusCallTimeout));
        std::weak_ptr<LaunchRosterPrivate> weak;
        {
            std::lock_guard<std::mutex> guard(sServicesLock);
            weak = sServices[this];
        }
        QObject::connect(
            watcher, &QDBusPendingCallWatcher::finished, [weak, message](QDBusPendingCallWatcher* finished) {
                finished->deleteLater();
                std::shared_ptr<LaunchRosterPrivate> roster = weak.lock();
                if (!roster)
                    return;
                const QDBusMessage answer = finished->reply();
                if (answer.type() != QDBusMessage::ReplyMessage
                    || answer.arguments().value(0).toUInt() != static_cast<uint>(geteuid())) {
                    std::lock_guard<std::mutex> guard(roster->lock);
                    roster->SendLocked(message.createErrorReply(
                        QDBusError::AccessDenied, QStringLiteral("launches are taken from the same user only")));
                    return;
                }
                const bool ours = message.interface() == QLatin1String(LaunchRosterInterface);
                if (ours && message.member() == QLatin1String(kRequest)
                    && message.signature() == QLatin1String("ayaay")) {
                    LaunchRoster::Request request;
                    const QByteArray method = message.arguments().value(0).toByteArray();
                    request.method.assign(method.constData(), static_cast<size_t>(method.size()));
                    request.arguments = Strings(qdbus_cast<QList<QByteArray>>(message.arguments().value(1)));
                    roster->DeliverRequest(weak, message, request);
                    return;
                }
                if (!ours || message.member() != QLatin1String(kHandOver)
                    || message.signature() != QLatin1String("aayay")) {
                    std::lock_guard<std::mutex> guard(roster->lock);
                    roster->SendLocked(message.createErrorReply(QDBusError::UnknownMethod,
                        QStringLiteral("only %1.%2(aay, ay) and %1.%3(ay, aay) are served here")
                            .arg(LaunchRosterInterface, kHandOver, kRequest)));
                    return;
                }
                const QList<QByteArray> arguments = qdbus_cast<QList<QByteArray>>(message.arguments().value(0));
                const QByteArray cwd = message.arguments().value(1).toByteArray();
                LaunchRoster::CommandLine handed;
                handed.argv.reserve(static_cast<size_t>(arguments.size()));
                for (const QByteArray& argument : arguments)
                    handed.argv.emplace_back(argument.constData(), static_cast<size_t>(argument.size()));
                handed.workingDirectory.assign(cwd.constData(), static_cast<size_t>(cwd.size()));
                roster->Deliver(message, std::move(handed));
            });
        return true;
    }

    QString introspect(const QString&) const override
    {
        return QStringLiteral("<interface name=\"%1\"><method name=\"%2\"><arg name=\"argv\" type=\"aay\" "
                              "direction=\"in\"/><arg name=\"cwd\" type=\"ay\" direction=\"in\"/></method>"
                              "<method name=\"%3\"><arg name=\"method\" type=\"ay\" direction=\"in\"/>"
                              "<arg name=\"arguments\" type=\"aay\" direction=\"in\"/>"
                              "<arg name=\"results\" type=\"aay\" direction=\"out\"/></method></interface>")
            .arg(LaunchRosterInterface, kHandOver, kRequest);
    }
};

} // namespace

void LaunchRosterPrivate::Deliver(const QDBusMessage& call, LaunchRoster::CommandLine handed)
{
    std::lock_guard<std::mutex> guard(lock);
    switch (state) {
    case kClaiming:
        waiting.emplace_back(call, std::move(handed));
        break;
    case kServing:
        OfferLocked(call, handed);
        break;
    default:
        SendLocked(call.createErrorReply(RefusedError(), QStringLiteral("the instance is quitting")));
        break;
    }
}

void LaunchRosterPrivate::DeliverRequest(
    const std::weak_ptr<LaunchRosterPrivate>& self, const QDBusMessage& call, const LaunchRoster::Request& request)
{
    LaunchRoster::RequestSink handler;
    {
        std::lock_guard<std::mutex> guard(lock);
        if (state != kServing) {
            SendLocked(call.createErrorReply(RefusedError(),
                state == kClaiming ? QStringLiteral("the instance is starting")
                                   : QStringLiteral("the instance is quitting")));
            return;
        }
        if (!requestSink) {
            SendLocked(
                call.createErrorReply(QDBusError::UnknownMethod, QStringLiteral("this instance takes no requests")));
            return;
        }
        handler = requestSink;
    }
    // Called without the lock: the handler may answer at once, on this thread.
    auto answered = std::make_shared<std::atomic<bool>>(false);
    handler(request,
        [self, call, answered](status_t status, const std::string& message, const std::vector<std::string>& results) {
            if (answered->exchange(true))
                return;
            std::shared_ptr<LaunchRosterPrivate> roster = self.lock();
            if (!roster)
                return;
            QDBusMessage reply;
            if (status == B_OK)
                reply = call.createReply(QVariant::fromValue(ByteArrays(results)));
            else if (status == B_CANCELED)
                reply = call.createErrorReply(RefusedError(), QStringLiteral("the instance is quitting"));
            else
                reply = call.createErrorReply(FailedError(), QString::fromStdString(message));
            std::lock_guard<std::mutex> guard(roster->lock);
            roster->SendLocked(reply);
        });
}

void LaunchRosterPrivate::OfferLocked(const QDBusMessage& call, const LaunchRoster::CommandLine& handed)
{
    if (sink && sink(handed) == B_OK) {
        SendLocked(call.createReply());
        return;
    }
    RefuseFromNowLocked();
    SendLocked(call.createErrorReply(RefusedError(), QStringLiteral("the instance is quitting")));
}

void LaunchRosterPrivate::RefuseFromNowLocked()
{
    if (state != kClaiming && state != kServing)
        return;
    state = kRefusing;
    mark.reset();
    // Not waited for: this may run on the dispatch thread. A newcomer that is refused before the bus
    // has handled it simply tries again.
    QDBusMessage release = BusCall("ReleaseName");
    release << busName;
    SendLocked(release);
    for (const auto& [call, handed] : waiting)
        SendLocked(call.createErrorReply(RefusedError(), QStringLiteral("the instance is quitting")));
    waiting.clear();
}

void LaunchRosterPrivate::Close()
{
    std::unique_ptr<QDBusConnection> closing;
    QDBusVirtualObject* object = nullptr;
    {
        std::lock_guard<std::mutex> guard(lock);
        if (state != kRefusing)
            state = kClosed;
        mark.reset();
        closing = std::move(connection);
        std::swap(object, service);
    }
    if (closing) {
        closing->unregisterObject(QString::fromLatin1(LaunchRosterPath));
        closing.reset();
        QDBusConnection::disconnectFromBus(connectionName);
    }
    // Deleted here, not on the dispatch thread where it lives: Qt tells the connection of its end
    // with a blocking call to that thread. No call reaches it once it is unregistered.
    delete object;
}

LaunchRoster::LaunchRoster(const char* signature)
    : fBusName(BusNameFor(signature))
    , fPrivate(std::make_shared<LaunchRosterPrivate>())
{
    fPrivate->busName = QString::fromStdString(fBusName);
    fPrivate->connectionName = QStringLiteral("wendlow-launch-%1").arg(++sConnectionSerial);
    // Qt takes the first thread that touches it for its main thread, the one its application must be
    // made on; the roster is made on the main thread, and Launch may run on another beside it.
    QThread::currentThread();
}

LaunchRoster::~LaunchRoster()
{
    Stop();
    {
        std::lock_guard<std::mutex> guard(fPrivate->lock);
        fPrivate->state = LaunchRosterPrivate::kClosed;
        fPrivate->sink = nullptr;
        fPrivate->requestSink = nullptr;
    }
    fPrivate->Close();
}

LaunchRoster::Role LaunchRoster::CurrentRole() const
{
    std::lock_guard<std::mutex> guard(fPrivate->lock);
    return fPrivate->role;
}

LaunchRoster::Role LaunchRoster::Launch(int argc, const char* const* argv)
{
    LaunchRosterPrivate& d = *fPrivate;
    {
        std::lock_guard<std::mutex> guard(d.lock);
        if (d.role != B_LAUNCH_NONE)
            return d.role;
    }
    const std::string program = LaunchNames::ProgramName(argc, argv);
    auto alone = [&](const std::string& why) {
        fprintf(stderr, "%s: %s; running as an instance of its own\n", program.c_str(), why.c_str());
        d.Close();
        std::lock_guard<std::mutex> guard(d.lock);
        return d.role = B_LAUNCH_ALONE;
    };
    auto finish = [&](Role role) {
        std::lock_guard<std::mutex> guard(d.lock);
        return d.role = role;
    };

    if (fBusName.empty())
        return alone("the application signature makes no D-Bus name");
    RegisterTypes();

    d.connection = std::make_unique<QDBusConnection>(
        QDBusConnection::connectToBus(QDBusConnection::SessionBus, d.connectionName));
    if (!d.connection->isConnected())
        return alone("no session D-Bus (" + OneLine(d.connection->lastError().message()) + ")");
    QDBusConnectionInterface* bus = d.connection->interface();
    if (bus == nullptr)
        return alone("the session D-Bus connection has no bus interface");

    // The object is in place before the name can be ours, so that no hand-over finds nobody.
    auto* service = new LaunchService(fPrivate);
    service->moveToThread(bus->thread());
    {
        std::lock_guard<std::mutex> guard(d.lock);
        d.service = service;
        d.state = LaunchRosterPrivate::kClaiming;
    }
    if (!d.connection->registerVirtualObject(
            QString::fromLatin1(LaunchRosterPath), service, QDBusConnection::SingleNode)) {
        return alone("could not serve " + std::string(LaunchRosterPath) + " on the session D-Bus");
    }

    const std::string workingDirectory = LaunchNames::WorkingDirectory();
    const std::vector<std::string> commandLine = ResolveCommandLine(argc, argv);

    using Clock = std::chrono::steady_clock;
    const Clock::time_point deadline = Clock::now() + kLaunchBudget;
    std::chrono::milliseconds backOff = kFirstBackOff;
    std::string problem = "no answer";
    for (;;) {
        QDBusMessage request = BusCall("RequestName");
        request << d.busName << kDoNotQueue;
        const QDBusMessage answer = d.connection->call(request, QDBus::Block, kBusCallTimeout);
        if (answer.type() != QDBusMessage::ReplyMessage)
            return alone(
                "the session D-Bus would not give out " + fBusName + " (" + OneLine(answer.errorMessage()) + ")");
        const uint result = answer.arguments().value(0).toUInt();
        if (result == kPrimaryOwner || result == kAlreadyOwner) {
            {
                std::lock_guard<std::mutex> guard(d.lock);
                if (d.state == LaunchRosterPrivate::kClaiming) {
                    d.mark = std::make_unique<InstanceMark>(fBusName);
                    d.mark->Hold();
                }
            }
            return finish(B_LAUNCH_INSTANCE);
        }
        if (result != kExists)
            return alone("the session D-Bus answered " + std::to_string(result) + " for " + fBusName);

        // The owner is waited for as long as it is on the bus: a slow one may still take the launch, and
        // it is handed over once only, so that it never opens twice.
        const LaunchForwarder::Result handed = LaunchForwarder::HandOver(fBusName, commandLine, workingDirectory);
        switch (handed.outcome) {
        case LaunchForwarder::kHandedOver:
            d.Close();
            return finish(B_LAUNCH_HANDED_OVER);
        case LaunchForwarder::kNotAllowed:
            return alone(handed.problem);
        default:
            problem = handed.problem;
            break;
        }

        // The owner is quitting or went away: once it has let go, the name is there to be had.
        const Clock::time_point now = Clock::now();
        if (now >= deadline)
            return alone("the running instance did not take the launch (" + problem + ")");
        std::this_thread::sleep_for(std::min<Clock::duration>(backOff, deadline - now));
        backOff = std::min(backOff * 2, kLongestBackOff);
    }
}

void LaunchRoster::Serve(Sink sink)
{
    LaunchRosterPrivate& d = *fPrivate;
    std::lock_guard<std::mutex> guard(d.lock);
    if (d.state != LaunchRosterPrivate::kClaiming)
        return;
    d.state = LaunchRosterPrivate::kServing;
    d.sink = std::move(sink);
    auto waiting = std::move(d.waiting);
    d.waiting.clear();
    for (const auto& [call, handed] : waiting) {
        if (d.state == LaunchRosterPrivate::kServing)
            d.OfferLocked(call, handed);
        else
            d.SendLocked(call.createErrorReply(RefusedError(), QStringLiteral("the instance is quitting")));
    }
}

void LaunchRoster::ServeRequests(RequestSink sink)
{
    std::lock_guard<std::mutex> guard(fPrivate->lock);
    fPrivate->requestSink = std::move(sink);
}

namespace {

status_t AskOn(QDBusConnection& connection, const QString& busName, const LaunchRoster::Request& request,
    std::vector<std::string>* results, std::string* problem, int timeoutMs)
{
    if (!connection.isConnected()) {
        *problem = "no session D-Bus (" + OneLine(connection.lastError().message()) + ")";
        return B_ENTRY_NOT_FOUND;
    }
    QDBusMessage ownerQuery = BusCall("GetNameOwner");
    ownerQuery << busName;
    const QDBusMessage owner = connection.call(ownerQuery, QDBus::Block, kBusCallTimeout);
    if (owner.type() != QDBusMessage::ReplyMessage) {
        *problem = "no running instance (" + OneLine(owner.errorMessage()) + ")";
        return B_ENTRY_NOT_FOUND;
    }
    // The owner's unique name from here on, so that the user checked is the one asked.
    const QString ownerName = owner.arguments().value(0).toString();
    QDBusMessage userQuery = BusCall("GetConnectionUnixUser");
    userQuery << ownerName;
    const QDBusMessage user = connection.call(userQuery, QDBus::Block, kBusCallTimeout);
    if (user.type() != QDBusMessage::ReplyMessage) {
        *problem = "no running instance (" + OneLine(user.errorMessage()) + ")";
        return B_ENTRY_NOT_FOUND;
    }
    if (user.arguments().value(0).toUInt() != static_cast<uint>(geteuid())) {
        *problem = busName.toStdString() + " is held by another user";
        return B_NOT_ALLOWED;
    }
    QDBusMessage call = QDBusMessage::createMethodCall(
        ownerName, QString::fromLatin1(LaunchRosterPath), QString::fromLatin1(LaunchRosterInterface), kRequest);
    call << QByteArray(request.method.data(), static_cast<qsizetype>(request.method.size()))
         << QVariant::fromValue(ByteArrays(request.arguments));
    const QDBusMessage reply = connection.call(call, QDBus::Block, timeoutMs);
    if (reply.type() == QDBusMessage::ReplyMessage) {
        *results = Strings(qdbus_cast<QList<QByteArray>>(reply.arguments().value(0)));
        return B_OK;
    }
    *problem = OneLine(reply.errorMessage());
    if (reply.errorName() == RefusedError())
        return B_ENTRY_NOT_FOUND;
    if (reply.errorName() == QDBusError::errorString(QDBusError::NoReply)
        || reply.errorName() == QDBusError::errorString(QDBusError::Timeout))
        return B_TIMED_OUT;
    return B_ERROR;
}

} // namespace

status_t LaunchRoster::Ask(const char* signature, const Request& request, std::vector<std::string>* results,
    std::string* problem, int timeoutMs)
{
    const std::string busName = BusNameFor(signature);
    if (busName.empty()) {
        *problem = "the application signature makes no D-Bus name";
        return B_BAD_VALUE;
    }
    RegisterTypes();
    const QString connectionName = QStringLiteral("wendlow-ask-%1").arg(++sConnectionSerial);
    status_t status;
    {
        QDBusConnection connection = QDBusConnection::connectToBus(QDBusConnection::SessionBus, connectionName);
        status = AskOn(connection, QString::fromStdString(busName), request, results, problem, timeoutMs);
    }
    QDBusConnection::disconnectFromBus(connectionName);
    return status;
}

void LaunchRoster::Stop()
{
    StopIf(nullptr);
}

bool LaunchRoster::StopIf(const std::function<bool()>& mayStop)
{
    std::lock_guard<std::mutex> guard(fPrivate->lock);
    const LaunchRosterPrivate::State state = fPrivate->state;
    if (state != LaunchRosterPrivate::kClaiming && state != LaunchRosterPrivate::kServing)
        return true;
    if (mayStop && !mayStop())
        return false;
    fPrivate->RefuseFromNowLocked();
    return true;
}

std::string LaunchRoster::BusNameFor(const char* signature)
{
    return LaunchNames::BusNameFor(signature);
}

std::vector<std::string> LaunchRoster::ResolveCommandLine(int argc, const char* const* argv)
{
    return LaunchNames::ResolveCommandLine(argc, argv);
}
