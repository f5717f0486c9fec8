// The floor of `wendlow-cli list tasks`: the same task files read in plain C, the way that costs least
// (the folder listed once; each file opened relative to it, its type and the five attributes a listing
// shows read through the open descriptor), on as many threads as the tool's scanner uses (one per core, at most 8), and
// one tab-separated line printed for each, with no sorting, filtering or escaping.
// Usage: list_floor FOLDER (its Tasks/ is read).
#define _GNU_SOURCE
#include <dirent.h>
#include <fcntl.h>
#include <pthread.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/xattr.h>
#include <time.h>
#include <unistd.h>

enum { kMaxThreads = 8, kLine = 1024 };

static int sFolder;
static const char* sFolderPath;
static char** sNames;
static size_t sCount;
static char* sLines; // kLine bytes per file

static int ReadNumber(int fd, const char* name, void* value, size_t width)
{
    char buffer[16];
    ssize_t size = fgetxattr(fd, name, buffer, sizeof(buffer));
    if (size < (ssize_t)(4 + width))
        return 0;
    memcpy(value, buffer + 4, width);
    return 1;
}

static void ReadText(int fd, const char* name, char* text, size_t size)
{
    ssize_t got = fgetxattr(fd, name, text, size - 1);
    if (got < 4) {
        text[0] = '\0';
        return;
    }
    memmove(text, text + 4, (size_t)got - 4);
    text[got - 4] = '\0';
}

static void ReadOne(size_t index, char* summary, char* category)
{
    char* line = sLines + index * kLine;
    line[0] = '\0';
    int fd = openat(sFolder, sNames[index], O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return;
    char type[256];
    ssize_t length = fgetxattr(fd, "user.mime_type", type, sizeof(type) - 1);
    if (length > 0) {
        type[length] = '\0';
    }
    if (length <= 0 || strcmp(type, "text/task") != 0) {
        close(fd);
        return;
    }
    int32_t priority = 0;
    int32_t deadline = 0;
    int16_t status = 0;
    ReadNumber(fd, "user.TASK:priority", &priority, 4);
    ReadNumber(fd, "user.TASK:status", &status, 2);
    int hasDeadline = ReadNumber(fd, "user.TASK:deadline", &deadline, 4);
    ReadText(fd, "user.TASK:summary", summary, 65536);
    ReadText(fd, "user.TASK:category", category, 4096);
    close(fd);
    char when[32] = "";
    if (hasDeadline) {
        time_t seconds = deadline;
        struct tm local;
        localtime_r(&seconds, &local);
        strftime(when, sizeof(when), "%Y-%m-%dT%H:%M:%S", &local);
    }
    snprintf(line, kLine, "%d\t%d\t%s\t%s\t%s\t%s/%s\n", priority, status, when, category, summary, sFolderPath,
        sNames[index]);
}

static void* Reader(void* argument)
{
    size_t first = (size_t)(uintptr_t)argument;
    size_t step = (size_t)(uintptr_t)argument >> 32;
    first &= 0xffffffffu;
    char* summary = malloc(65536);
    char* category = malloc(4096);
    for (size_t i = first; i < sCount; i += step)
        ReadOne(i, summary, category);
    free(summary);
    free(category);
    return NULL;
}

int main(int argc, char** argv)
{
    if (argc != 2) {
        fprintf(stderr, "usage: list_floor FOLDER\n");
        return 1;
    }
    static char folder[4096];
    snprintf(folder, sizeof(folder), "%s/Tasks", argv[1]);
    sFolderPath = folder;
    sFolder = open(folder, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    DIR* dir = sFolder < 0 ? NULL : fdopendir(dup(sFolder));
    if (dir == NULL) {
        perror(folder);
        return 1;
    }
    size_t capacity = 1024;
    sNames = malloc(capacity * sizeof(char*));
    struct dirent* entry;
    while ((entry = readdir(dir)) != NULL) {
        if (entry->d_name[0] == '.' || (entry->d_type != DT_REG && entry->d_type != DT_UNKNOWN))
            continue;
        if (sCount == capacity) {
            capacity *= 2;
            sNames = realloc(sNames, capacity * sizeof(char*));
        }
        sNames[sCount++] = strdup(entry->d_name);
    }
    closedir(dir);
    sLines = malloc(sCount * kLine + 1);

    long cores = sysconf(_SC_NPROCESSORS_ONLN);
    size_t threads = cores < 1 ? 1 : cores > kMaxThreads ? kMaxThreads : (size_t)cores;
    pthread_t ids[kMaxThreads];
    for (size_t t = 0; t < threads; t++)
        pthread_create(&ids[t], NULL, Reader, (void*)(uintptr_t)(t | (threads << 32)));
    for (size_t t = 0; t < threads; t++)
        pthread_join(ids[t], NULL);
    for (size_t i = 0; i < sCount; i++)
        fputs(sLines + i * kLine, stdout);
    return 0;
}
