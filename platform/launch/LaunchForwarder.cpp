/*
 * Hands a launch, as its arguments and working directory, to the running instance that owns the
 * application's name on the session D-Bus, and sorts what comes of it into an outcome. The shorter
 * HandOver works out the name and the arguments; the longer one finds the owner, watches it,
 * checks its user, sends one call and runs the bus until an answer comes or the owner leaves. The
 * callbacks run inside that loop, on the calling thread, and report through one Pending, so no
 * locking is needed. The steps must keep their order: the watch before the check, and both before
 * the call.
 */
#include "LaunchForwarder.h"

#include "LaunchNames.h"

#include <systemd/sd-bus.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <unistd.h>

namespace {

const char* const kBus = "org.freedesktop.DBus";
const char* const kBusPath = "/org/freedesktop/DBus";
// The bus's own questions come back at once; a bus that does not answer them is broken.
constexpr uint64_t kBusCallTimeout = 2 * 1000 * 1000;

using Result = LaunchForwarder::Result;

Result Make(LaunchForwarder::Outcome outcome, std::string problem = {})
{
    Result result;
    result.outcome = outcome;
    result.problem = std::move(problem);
    return result;
}

// Keeps a problem text on one line; null becomes empty, and "\r\n" becomes two spaces.
std::string OneLine(const char* text)
{
    std::string line = text != nullptr ? text : "";
    for (char& c : line) {
        if (c == '\n' || c == '\r')
            c = ' ';
    }
    return line;
}

// Prefers the message, then the error's name, then the system's text for the status, which may
// come with either sign.
std::string Why(const sd_bus_error& error, int status)
{
    if (error.message != nullptr)
        return OneLine(error.message);
    if (error.name != nullptr)
        return OneLine(error.name);
    return strerror(status < 0 ? -status : status);
}

// Scoped sd-bus objects.
struct Bus {
    sd_bus* bus = nullptr;
    ~Bus()
    {
        // Sends what is still queued before it closes the connection.
        if (bus != nullptr)
            sd_bus_flush_close_unref(bus);
    }
};

struct Error {
    // Starts empty, so the destructor has nothing to free when no call failed.
    sd_bus_error error = SD_BUS_ERROR_NULL;
    ~Error() { sd_bus_error_free(&error); }
};

struct Reply {
    sd_bus_message* message = nullptr;
    ~Reply() { sd_bus_message_unref(message); }
};

struct Slot {
    sd_bus_slot* slot = nullptr;
    ~Slot() { sd_bus_slot_unref(slot); }
};

// The hand-over in flight: its answer, and whether its owner has left the bus.
struct Pending {
    bool answered = false;
    bool ownerGone = false;
    std::string errorName;
    std::string errorMessage;
};

// Called for a normal reply and for an error alike; an errorName left empty is what marks success.
// The texts are copied because the message belongs to sd-bus and may be gone after the callback.
int Answered(sd_bus_message* message, void* userdata, sd_bus_error*)
{
    auto* pending = static_cast<Pending*>(userdata);
    pending->answered = true;
    if (const sd_bus_error* error = sd_bus_message_get_error(message)) {
        pending->errorName = error->name != nullptr ? error->name : "";
        pending->errorMessage = OneLine(error->message);
    }
    return 0;
}

// The signal carries a name, its old owner and its new one. An empty new owner means that the name
// was given up, which for a unique name means its connection has ended.
int OwnerChanged(sd_bus_message* message, void* userdata, sd_bus_error*)
{
    const char* name = nullptr;
    const char* before = nullptr;
    const char* after = nullptr;
    if (sd_bus_message_read(message, "sss", &name, &before, &after) >= 0 && after != nullptr && after[0] == '\0')
        static_cast<Pending*>(userdata)->ownerGone = true;
    return 0;
}

// Writes an array of byte arrays rather than of strings, because a D-Bus string must be valid
// UTF-8 and an argument or file name need not be. The first failure skips the remaining steps and
// is returned; an empty list makes an empty array.
int AppendStrings(sd_bus_message* message, const std::vector<std::string>& strings)
{
    int status = sd_bus_message_open_container(message, 'a', "ay");
    for (size_t i = 0; status >= 0 && i < strings.size(); i++)
        status = sd_bus_message_append_array(message, 'y', strings[i].data(), strings[i].size());
    if (status >= 0)
        status = sd_bus_message_close_container(message);
    return status;
}

} // namespace

Result LaunchForwarder::HandOver(const char* signature, int argc, const char* const* argv)
{
    const std::string busName = LaunchNames::BusNameFor(signature);
    if (busName.empty())
        return Make(kFailed, "the application signature makes no D-Bus name");
    return HandOver(busName, LaunchNames::ResolveCommandLine(argc, argv), LaunchNames::WorkingDirectory());
}

Result LaunchForwarder::HandOver(
    const std::string& busName, const std::vector<std::string>& argv, const std::string& workingDirectory)
{
    // Declared first and so destroyed last, after the slots and messages that belong to it.
    Bus bus;
    int status = sd_bus_open_user(&bus.bus);
    if (status < 0)
        return Make(kNoBus, std::string("no session D-Bus (") + strerror(-status) + ")");
    // Two seconds, for the two questions to the bus below; the hand-over itself passes its own
    // limit.
    sd_bus_set_method_call_timeout(bus.bus, kBusCallTimeout);

    // Who owns the name now, by its unique name, so that the user checked is the one called.
    std::string owner;
    {
        Error error;
        Reply reply;
        status = sd_bus_call_method(
            bus.bus, kBus, kBusPath, kBus, "GetNameOwner", &error.error, &reply.message, "s", busName.c_str());
        if (status < 0) {
            // A name without an owner is the ordinary case of a first launch, so it is told apart
            // from a bus that fails.
            if (sd_bus_error_has_name(&error.error, SD_BUS_ERROR_NAME_HAS_NO_OWNER))
                return Make(kNoInstance, "no running instance");
            if (error.error.name == nullptr)
                return Make(kNoBus, "no session D-Bus (" + Why(error.error, status) + ")");
            return Make(kFailed, Why(error.error, status));
        }
        const char* unique = nullptr;
        if (sd_bus_message_read(reply.message, "s", &unique) < 0 || unique == nullptr)
            return Make(kFailed, "the session D-Bus named no owner of " + busName);
        // Copied, because unique points into the reply, which goes at the end of this block.
        owner = unique;
    }

    // Told when that owner leaves the bus; asked before the owner is checked, so that no leaving is
    // missed in between. Not waited for: the bus takes a connection's messages in order.
    Pending pending;
    // Declared after pending and so released before it, since the callback holds a pointer to
    // pending.
    Slot watch;
    const std::string match = "type='signal',sender='org.freedesktop.DBus',path='/org/freedesktop/DBus',"
                              "interface='org.freedesktop.DBus',member='NameOwnerChanged',arg0='"
        + owner + "'";
    // With no install callback, sd-bus ends the connection if the bus turns the match down, so the
    // wait below cannot go on unwatched.
    status = sd_bus_add_match_async(bus.bus, &watch.slot, match.c_str(), OwnerChanged, nullptr, &pending);
    if (status < 0)
        return Make(kFailed, std::string("could not watch the running instance (") + strerror(-status) + ")");

    {
        Error error;
        Reply reply;
        status = sd_bus_call_method(
            bus.bus, kBus, kBusPath, kBus, "GetConnectionUnixUser", &error.error, &reply.message, "s", owner.c_str());
        if (status < 0) {
            // It went between the two questions.
            if (sd_bus_error_has_name(&error.error, SD_BUS_ERROR_NAME_HAS_NO_OWNER))
                return Make(kNoInstance, "the running instance left the bus");
            return Make(kFailed, Why(error.error, status));
        }
        uint32_t uid = 0;
        if (sd_bus_message_read(reply.message, "u", &uid) < 0)
            return Make(kFailed, "the session D-Bus named no user for " + owner);
        // Compared before anything of the launch is sent, so the arguments and folder do not go to
        // another user's process.
        if (uid != static_cast<uint32_t>(geteuid()))
            return Make(kNotAllowed, busName + " is held by another user");
    }

    Reply call;
    // Addressed to the unique name, not to busName: if the name passes to another process now, the
    // call fails instead of reaching one whose user was not checked.
    status = sd_bus_message_new_method_call(
        bus.bus, &call.message, owner.c_str(), LaunchRosterPath, LaunchRosterInterface, "HandOver");
    // The body is the arguments first, then the folder as bytes; the receiver has to read them in
    // that order. Each step runs only if the one before succeeded, so status holds the first
    // failure.
    if (status >= 0)
        status = AppendStrings(call.message, argv);
    if (status >= 0)
        status = sd_bus_message_append_array(call.message, 'y', workingDirectory.data(), workingDirectory.size());
    if (status < 0)
        return Make(kFailed, std::string("could not make the hand-over (") + strerror(-status) + ")");
    // Sent once, with no time limit of our own: while its owner lives the launch may yet be taken, and
    // sending it again could open it twice.
    Slot answer;
    // UINT64_MAX means no limit here; 0 would bring back the two seconds set above. The call is
    // only queued, and the loop below sees it sent and answered.
    status = sd_bus_call_async(bus.bus, &answer.slot, call.message, Answered, &pending, UINT64_MAX);
    if (status < 0)
        return Make(kFailed, std::string("could not hand the launch over (") + strerror(-status) + ")");

    while (!pending.answered && !pending.ownerGone) {
        // Does one step at a time and gives 0 when nothing is left to do. The flags are therefore
        // looked at after each step, and waiting starts only once the connection is idle.
        status = sd_bus_process(bus.bus, nullptr);
        if (status < 0)
            return Make(kFailed, std::string("the session D-Bus failed (") + strerror(-status) + ")");
        if (status > 0)
            continue;
        status = sd_bus_wait(bus.bus, UINT64_MAX);
        // A signal may interrupt the wait; that is no failure, and the loop goes round again.
        if (status < 0 && status != -EINTR)
            return Make(kFailed, std::string("the session D-Bus failed (") + strerror(-status) + ")");
    }
    // An answer read first ends the loop before the leaving is seen, so an instance that takes the
    // launch and then quits still counts as having taken it.
    if (!pending.answered)
        return Make(kNoInstance, "the running instance left the bus without answering");
    if (pending.errorName.empty())
        return Make(kHandedOver);
    // A refusal under this name counts as no instance, unlike the denied access below, which is
    // reported as not allowed.
    if (pending.errorName == LaunchRosterRefused)
        return Make(kNoInstance, pending.errorMessage);
    if (pending.errorName == SD_BUS_ERROR_ACCESS_DENIED)
        return Make(kNotAllowed, "the running instance refused the launch (" + pending.errorMessage + ")");
    // The bus answers for an owner that left before it answered (no reply), or that never served.
    if (pending.errorName == SD_BUS_ERROR_NO_REPLY || pending.errorName == SD_BUS_ERROR_SERVICE_UNKNOWN
        || pending.errorName == SD_BUS_ERROR_NAME_HAS_NO_OWNER)
        return Make(kNoInstance, pending.errorMessage);
    // Other errors do not show that the instance is gone, so they are not reported as kNoInstance.
    return Make(kFailed, pending.errorMessage);
}
