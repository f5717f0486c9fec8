/*
 * Keeps counting semaphores in one table for the process, and wraps the clock, sleeping, the
 * thread id and the program's path. The semaphore calls look an id up under the table's mutex. An
 * acquirer waits on its semaphore's condition variable, which gives up that mutex meanwhile, and
 * release_sem_etc and delete_sem wake it. Ids count upwards, so that of a deleted semaphore is
 * refused instead of reaching a newer one.
 */
#include "OS.h"

#include <chrono>
#include <climits>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <sys/syscall.h>
#include <thread>
#include <unistd.h>

namespace {

struct Semaphore {
    int32 count = 0;
    int32 waiters = 0;
    bool deleted = false;
    std::condition_variable changed;
};

// All semaphores, guarded by one mutex; a semaphore outlives its table entry while threads wait on it.
struct SemTable {
    std::mutex lock;
    std::map<sem_id, std::shared_ptr<Semaphore>> sems;
    sem_id next = 1;
};

SemTable& Table()
{
    // Never freed, so threads still running while the process exits find a live table.
    static SemTable* table = new SemTable;
    return *table;
}

} // namespace

sem_id create_sem(int32 count, const char*)
{
    if (count < 0)
        return B_BAD_VALUE;
    SemTable& table = Table();
    std::lock_guard<std::mutex> guard(table.lock);
    if (table.next <= 0)
        return B_NO_MORE_SEMS;
    auto sem = std::make_shared<Semaphore>();
    sem->count = count;
    sem_id id = table.next++;
    table.sems[id] = sem;
    return id;
}

status_t delete_sem(sem_id id)
{
    SemTable& table = Table();
    std::lock_guard<std::mutex> guard(table.lock);
    auto found = table.sems.find(id);
    if (found == table.sems.end())
        return B_BAD_SEM_ID;
    // Set before the entry goes, because a waiter holds the semaphore itself and learns of the
    // deletion from this flag alone.
    found->second->deleted = true;
    found->second->changed.notify_all();
    table.sems.erase(found);
    return B_OK;
}

status_t acquire_sem_etc(sem_id id, int32 count, uint32 flags, bigtime_t timeout)
{
    if (count < 1)
        return B_BAD_VALUE;
    SemTable& table = Table();
    std::unique_lock<std::mutex> guard(table.lock);
    auto found = table.sems.find(id);
    if (found == table.sems.end())
        return B_BAD_SEM_ID;
    // This share keeps the semaphore and its condition variable alive if delete_sem erases the
    // entry during the wait.
    std::shared_ptr<Semaphore> sem = found->second;
    // The count is taken whole or not at all: with 2 free, a caller wanting 3 goes on waiting and
    // a caller wanting 1 may pass it.
    auto ready = [&] { return sem->deleted || sem->count >= count; };
    sem->waiters++;
    bool got = true;
    // The condition is tested before any waiting, so a timeout of 0 or less is a plain try.
    // Without the flag the timeout is ignored.
    if ((flags & B_RELATIVE_TIMEOUT) != 0)
        got = sem->changed.wait_for(guard, std::chrono::microseconds(timeout < 0 ? 0 : timeout), ready);
    else
        sem->changed.wait(guard, ready);
    sem->waiters--;
    // Tested first, so deletion wins over both a timeout and a sufficient count.
    if (sem->deleted)
        return B_BAD_SEM_ID;
    if (!got)
        return B_TIMED_OUT;
    sem->count -= count;
    return B_OK;
}

status_t acquire_sem(sem_id id)
{
    return acquire_sem_etc(id, 1, 0, 0);
}

status_t release_sem_etc(sem_id id, int32 count, uint32)
{
    if (count < 1)
        return B_BAD_VALUE;
    SemTable& table = Table();
    std::lock_guard<std::mutex> guard(table.lock);
    auto found = table.sems.find(id);
    if (found == table.sems.end())
        return B_BAD_SEM_ID;
    found->second->count += count;
    // Wakes all waiters because they may want different counts; the one woken alone might need
    // more than is free.
    found->second->changed.notify_all();
    return B_OK;
}

status_t release_sem(sem_id id)
{
    return release_sem_etc(id, 1, 0);
}

status_t get_sem_count(sem_id id, int32* count)
{
    if (count == nullptr)
        return B_BAD_VALUE;
    SemTable& table = Table();
    std::lock_guard<std::mutex> guard(table.lock);
    auto found = table.sems.find(id);
    if (found == table.sems.end())
        return B_BAD_SEM_ID;
    *count = found->second->count;
    return B_OK;
}

bigtime_t system_time()
{
    using namespace std::chrono;
    return duration_cast<microseconds>(steady_clock::now().time_since_epoch()).count();
}

status_t snooze(bigtime_t microseconds)
{
    if (microseconds > 0)
        std::this_thread::sleep_for(std::chrono::microseconds(microseconds));
    return B_OK;
}

// The name is not looked at; the answer is the calling thread's kernel id.
thread_id find_thread(const char*)
{
    return static_cast<thread_id>(syscall(SYS_gettid));
}

std::string program_path()
{
    char self[PATH_MAX];
    const ssize_t length = readlink("/proc/self/exe", self, sizeof(self) - 1);
    // readlink adds no terminating zero, so the length sets the end; a failure gives -1 and so an
    // empty path.
    return length > 0 ? std::string(self, static_cast<size_t>(length)) : std::string();
}

std::string program_folder()
{
    const std::string path = program_path();
    const size_t slash = path.rfind('/');
    // The slash is kept: "/opt/app/run" gives "/opt/app/".
    return slash != std::string::npos ? path.substr(0, slash + 1) : std::string();
}
