#pragma once

#include <support/SupportDefs.h>

#include <ctime>
#include <string>

typedef int32 sem_id;

// Counting semaphores shared by all threads of the process. Acquiring a semaphore that is deleted,
// before or while waiting, returns B_BAD_SEM_ID instead of blocking.
sem_id create_sem(int32 count, const char* name);
status_t delete_sem(sem_id sem);
status_t acquire_sem(sem_id sem);
// Waits at most timeout microseconds; B_TIMED_OUT when it ran out.
status_t acquire_sem_etc(sem_id sem, int32 count, uint32 flags, bigtime_t timeout);
status_t release_sem(sem_id sem);
status_t release_sem_etc(sem_id sem, int32 count, uint32 flags);
status_t get_sem_count(sem_id sem, int32* count);

enum { B_RELATIVE_TIMEOUT = 0x8 };

// The wall clock, in seconds since 1970-01-01 00:00 UTC: what the product reads for "now" (ids, what is
// due, the offered years). WENDLOW_NOW, read once, sets it apart from the system's clock: a moment
// ("2028-06-01T12:00:00Z", UTC, or decimal seconds) at which this process's clock starts and runs on
// from, or "+N" / "-N" seconds from the system's clock. Timeouts use system_time instead.
time_t real_time_clock();

// Microseconds on a monotonic clock.
bigtime_t system_time();
status_t snooze(bigtime_t microseconds);
// The calling thread's id, unique among the live threads of the process.
thread_id find_thread(const char* name);

// The running program's own file, links followed; empty when it cannot be told.
std::string program_path();
// The folder of that file, ending in '/'; empty when it cannot be told.
std::string program_folder();
