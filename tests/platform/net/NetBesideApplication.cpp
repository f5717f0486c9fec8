// A program with an application object of its own on its main thread, as the desktop program has:
// it sends a request, lets its application object go, tries once more, and exits. argv[1] is the
// URL to ask. Prints the status of the first answer and what became of the second Send.
#include <net/HttpClient.h>

#include <QCoreApplication>

#include <cstdio>
#include <memory>

int main(int argc, char** argv)
{
    if (argc < 2)
        return 2;
    auto application = std::make_unique<QCoreApplication>(argc, argv);
    int status;
    {
        HttpClient client({});
        HttpClient::Response response;
        status = client.Send({ "GET", argv[1], {}, "" }, &response) == B_OK ? response.status : -1;
    }
    application.reset();
    // Once more after the application object has gone: refused at once, not left waiting.
    HttpClient client({});
    HttpClient::Response response;
    const status_t second = client.Send({ "GET", argv[1], {}, "" }, &response);
    printf("%d %s\n", status, second == B_NO_INIT ? "refused" : "not refused");
    return 0;
}
