// map_watch: starts a program and tells, in milliseconds from just before it was started, when the
// X server mapped the next top-level window (of any client: a later launch's window is mapped by the
// running instance) and when the program exited.
//
//   map_watch [--exit] [--hold] [--timeout SECONDS] -- PROGRAM [ARG...]
//
// Prints "map_ms=... window=0x... width=... height=... pid=..." and "exit_ms=... status=..." on
// standard output as they happen. Without --exit it waits for a map and for the program's exit;
// with --exit only for the exit (no display needed); with --hold it keeps the program running once
// its window is mapped, until map_watch gets SIGTERM or SIGINT, and then ends it. Exits 1 when the
// time runs out (the program is then ended), 2 on bad usage.
// The watcher selects SubstructureNotify on the root window: with no window manager, as under a
// private Xvfb, every top-level map reaches it.

#define _GNU_SOURCE
#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/signalfd.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>
#include <xcb/xcb.h>

static struct timespec sStart;

static double elapsed_ms(void)
{
    struct timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return (double)(now.tv_sec - sStart.tv_sec) * 1e3 + (double)(now.tv_nsec - sStart.tv_nsec) / 1e6;
}

static int usage(void)
{
    fprintf(stderr, "usage: map_watch [--exit] [--hold] [--timeout SECONDS] -- PROGRAM [ARG...]\n");
    return 2;
}

// Ends the program: SIGTERM, then SIGKILL if it has not gone within two seconds.
static void end_child(pid_t pid, int pidfd)
{
    kill(pid, SIGTERM);
    struct pollfd gone = { .fd = pidfd, .events = POLLIN };
    if (poll(&gone, 1, 2000) <= 0)
        kill(pid, SIGKILL);
    waitpid(pid, NULL, 0);
}

// Selects the root window's substructure events; NULL (with a message) when there is no display.
static xcb_connection_t* watch_display(xcb_window_t* root)
{
    int screenNumber = 0;
    xcb_connection_t* connection = xcb_connect(NULL, &screenNumber);
    if (xcb_connection_has_error(connection)) {
        fprintf(stderr, "map_watch: cannot connect to the X display\n");
        return NULL;
    }
    xcb_screen_iterator_t screens = xcb_setup_roots_iterator(xcb_get_setup(connection));
    for (int i = 0; i < screenNumber; i++)
        xcb_screen_next(&screens);
    *root = screens.data->root;
    const uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
    xcb_generic_error_t* error = xcb_request_check(
        connection, xcb_change_window_attributes_checked(connection, *root, XCB_CW_EVENT_MASK, &mask));
    if (error != NULL) {
        fprintf(stderr, "map_watch: cannot watch the root window (X error %d)\n", error->error_code);
        free(error);
        xcb_disconnect(connection);
        return NULL;
    }
    fcntl(xcb_get_file_descriptor(connection), F_SETFD, FD_CLOEXEC);
    return connection;
}

// Handles the events read so far; true once a top-level window has been mapped.
static int take_events(xcb_connection_t* connection, xcb_window_t root, pid_t pid)
{
    xcb_generic_event_t* event;
    int mapped = 0;
    while (!mapped && (event = xcb_poll_for_event(connection)) != NULL) {
        if ((event->response_type & 0x7f) == XCB_MAP_NOTIFY) {
            const xcb_map_notify_event_t* map = (const xcb_map_notify_event_t*)event;
            if (map->event == root && !map->override_redirect) {
                const double when = elapsed_ms();
                unsigned width = 0;
                unsigned height = 0;
                xcb_get_geometry_reply_t* geometry
                    = xcb_get_geometry_reply(connection, xcb_get_geometry(connection, map->window), NULL);
                if (geometry != NULL) {
                    width = geometry->width;
                    height = geometry->height;
                    free(geometry);
                }
                printf(
                    "map_ms=%.2f window=0x%x width=%u height=%u pid=%d\n", when, map->window, width, height, (int)pid);
                fflush(stdout);
                mapped = 1;
            }
        }
        free(event);
    }
    return mapped;
}

int main(int argc, char** argv)
{
    int exitOnly = 0;
    int hold = 0;
    double timeout = 30;
    int first = 1;
    for (; first < argc; first++) {
        if (strcmp(argv[first], "--exit") == 0)
            exitOnly = 1;
        else if (strcmp(argv[first], "--hold") == 0)
            hold = 1;
        else if (strcmp(argv[first], "--timeout") == 0 && first + 1 < argc)
            timeout = atof(argv[++first]);
        else if (strcmp(argv[first], "--") == 0) {
            first++;
            break;
        } else
            return usage();
    }
    if (first >= argc || timeout <= 0)
        return usage();

    xcb_window_t root = 0;
    xcb_connection_t* connection = NULL;
    if (!exitOnly && (connection = watch_display(&root)) == NULL)
        return 1;

    // SIGTERM and SIGINT arrive through a descriptor; the program gets the mask it would have had.
    sigset_t signals;
    sigset_t previous;
    sigemptyset(&signals);
    sigaddset(&signals, SIGTERM);
    sigaddset(&signals, SIGINT);
    sigprocmask(SIG_BLOCK, &signals, &previous);
    int signalFd = signalfd(-1, &signals, SFD_CLOEXEC);

    clock_gettime(CLOCK_MONOTONIC, &sStart);
    pid_t pid = fork();
    if (pid < 0) {
        perror("map_watch: fork");
        return 1;
    }
    if (pid == 0) {
        sigprocmask(SIG_SETMASK, &previous, NULL);
        execvp(argv[first], argv + first);
        fprintf(stderr, "map_watch: cannot run %s: %s\n", argv[first], strerror(errno));
        _exit(127);
    }
    int pidFd = (int)syscall(SYS_pidfd_open, pid, 0);
    if (pidFd < 0) {
        perror("map_watch: pidfd_open");
        kill(pid, SIGKILL);
        waitpid(pid, NULL, 0);
        return 1;
    }

    int mapped = exitOnly;
    int exited = 0;
    for (;;) {
        if (!mapped && connection != NULL)
            mapped = take_events(connection, root, pid);
        if (mapped && exited)
            return 0;
        if (connection != NULL && xcb_connection_has_error(connection)) {
            fprintf(stderr, "map_watch: lost the X display\n");
            if (!exited)
                end_child(pid, pidFd);
            return 1;
        }
        const double left = hold && mapped ? -1 : timeout * 1e3 - elapsed_ms();
        if (!(hold && mapped) && left <= 0) {
            fprintf(stderr, "map_watch: timed out waiting for %s\n", mapped ? "the exit" : "a window to be mapped");
            if (!exited)
                end_child(pid, pidFd);
            return 1;
        }
        struct pollfd waits[3] = {
            { .fd = pidFd, .events = exited ? 0 : POLLIN },
            { .fd = signalFd, .events = POLLIN },
            { .fd = connection != NULL ? xcb_get_file_descriptor(connection) : -1, .events = POLLIN },
        };
        if (poll(waits, 3, left < 0 ? -1 : (int)left + 1) < 0 && errno != EINTR) {
            perror("map_watch: poll");
            return 1;
        }
        if (waits[0].revents & POLLIN) {
            int status = 0;
            waitpid(pid, &status, 0);
            printf("exit_ms=%.2f status=%d\n", elapsed_ms(),
                WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status));
            fflush(stdout);
            exited = 1;
            if (hold && mapped)
                return 0;
            if (hold) {
                fprintf(stderr, "map_watch: %s exited before it mapped a window\n", argv[first]);
                return 1;
            }
        }
        if (waits[1].revents & POLLIN) {
            if (!exited)
                end_child(pid, pidFd);
            return mapped ? 0 : 1;
        }
    }
}
