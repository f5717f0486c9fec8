// An application for the launch tests: a BApplication with the signature in LAUNCH_SIGNATURE that
// prints each launch its hooks receive, one line each ("argv" or "refs" and then the words or paths),
// and quits after LAUNCH_QUIT_AFTER of them. An argv launch of "block" waits until a line can be read
// from the FIFO at LAUNCH_BLOCK_FIFO and then calls Quit(), as the last window that closes would.
#include <app/Application.h>
#include <app/Message.h>
#include <storage/Entry.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <unistd.h>

namespace {

class LaunchApp : public BApplication {
public:
    LaunchApp(const char* signature, int quitAfter)
        : BApplication(signature)
        , fQuitAfter(quitAfter)
    {
    }

    void ArgvReceived(int32 argc, char** argv) override
    {
        std::string line = "argv";
        for (int32 i = 1; i < argc; i++)
            line += std::string(" ") + argv[i];
        Print(line);
        if (argc == 2 && strcmp(argv[1], "block") == 0) {
            if (const char* fifo = getenv("LAUNCH_BLOCK_FIFO")) {
                int fd = open(fifo, O_RDONLY);
                char c;
                while (fd >= 0 && read(fd, &c, 1) == 1 && c != '\n') { }
                if (fd >= 0)
                    close(fd);
            }
            Quit();
        }
        Counted();
    }

    void RefsReceived(BMessage* message) override
    {
        std::string line = "refs";
        entry_ref ref;
        for (int32 i = 0; message->FindRef("refs", i, &ref) == B_OK; i++)
            line += " " + std::string(ref.Path().String());
        Print(line);
        Counted();
    }

private:
    static void Print(const std::string& line)
    {
        printf("%s\n", line.c_str());
        fflush(stdout);
    }

    void Counted()
    {
        if (++fLaunches >= fQuitAfter)
            Quit();
    }

    int fQuitAfter;
    int fLaunches = 0;
};

} // namespace

int main()
{
    const char* signature = getenv("LAUNCH_SIGNATURE");
    const char* quitAfter = getenv("LAUNCH_QUIT_AFTER");
    auto* app = new LaunchApp(signature != nullptr ? signature : "application/x-vnd.wendlow-test-app",
        quitAfter != nullptr ? atoi(quitAfter) : 1);
    app->Run();
    delete app;
    printf("quit\n");
    return 0;
}
