/*
 * Sends HTTP requests for callers that block until the answers are in, while the Qt networking
 * itself runs on the net thread. SendAll checks the requests, posts the good ones as jobs and
 * waits on a batch counter. On the net thread Start issues a job, Watch connects its reply, and
 * Finished turns the outcome into a status or into a redirect, which goes through Start again.
 * Complete ends a job and counts the batch down. Jobs and batch belong to the waiting SendAll
 * call, so nothing may touch them once the count is zero.
 */
#include "HttpClient.h"

#include "NetThread_p.h"
#include "Url.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSslError>
#include <QTimer>
#include <QUrl>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>

namespace {

std::string Lower(std::string_view text)
{
    std::string lower(text);
    // The lambda takes unsigned char because tolower is undefined for negative values, which bytes
    // above 0x7f would be where char is signed.
    std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
    return lower;
}

// A header that could end its line, and so let its value write headers of its own.
bool HasControl(std::string_view text)
{
    return std::any_of(text.begin(), text.end(), [](char c) {
        const auto byte = static_cast<unsigned char>(c);
        // A tab is let through, as header values may hold one; CR and LF are among the bytes
        // refused.
        return (byte < 0x20 && byte != '\t') || byte == 0x7f;
    });
}

bool IsRedirect(int status)
{
    return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

// What SendAll waits for: the jobs of one batch count down.
struct Batch {
    std::mutex lock;
    std::condition_variable done;
    size_t remaining = 0; // guarded by lock
};

// One request on its way; made by the sender, then used on the net thread alone until it is done.
struct Job {
    // Points into the result vectors of SendAll, which are not resized while jobs are out.
    HttpClient::Response* response = nullptr;
    status_t* status = nullptr;
    Batch* batch = nullptr;
    std::string method;
    std::string url;
    std::vector<HttpClient::Header> headers;
    std::string body;
    int redirects = 0;
    // This flag and the next two are set just before abort(), so that Finished can tell why the
    // reply ended.
    bool overflow = false;
    bool canceled = false;
    bool overdue = false;
    // When the deadline falls (steady clock), once the first try starts; none without a deadline.
    std::chrono::steady_clock::time_point deadline {};
    bool haveDeadline = false;
    QTimer* deadlineTimer = nullptr; // a child of the reply under way
    std::vector<std::string> sslErrors;
};

} // namespace

struct HttpClient::Private {
    const Options& options;
    std::string authorization;
    QNetworkAccessManager* manager = nullptr; // made, used and deleted on the net thread
    std::map<QNetworkReply*, Job*> active; // net thread only: the replies under way
    std::atomic<bool> stopped { false }; // set by Stop, from any thread

    explicit Private(const Options& theOptions)
        : options(theOptions)
    {
    }

    void Start(Job* job);
    void Watch(Job* job, QNetworkReply* reply);
    void Finished(Job* job, QNetworkReply* reply);
    static void Complete(Job* job, status_t status, std::string error = {});
};

std::string HttpClient::Response::HeaderValue(std::string_view name) const
{
    // Finished stores header names in lower case, so lowering the wanted name makes the match
    // ignore case. Of several headers with one name, the first is given.
    const std::string lower = Lower(name);
    for (const Header& header : headers) {
        if (header.name == lower)
            return header.value;
    }
    return {};
}

bool HttpClient::Response::HasHeader(std::string_view name) const
{
    const std::string lower = Lower(name);
    return std::any_of(headers.begin(), headers.end(), [&](const Header& header) { return header.name == lower; });
}

HttpClient::HttpClient(const Options& options)
    : fOptions(options)
    , fPrivate(std::make_unique<Private>(fOptions))
{
    // One of the two is enough. User "a" with password "b" gives "a:b", sent as "Basic YTpi".
    if (!fOptions.user.empty() || !fOptions.password.empty()) {
        const QByteArray pair = QByteArray::fromStdString(fOptions.user + ":" + fOptions.password);
        fPrivate->authorization = "Basic " + pair.toBase64().toStdString();
    }
    Private* data = fPrivate.get();
    // A QObject belongs to the thread that makes it, so the manager is made where it will be used.
    // It stays null if the lambda does not run, which SendAll checks.
    NetThread::Instance().Run([data] { data->manager = new QNetworkAccessManager(); });
}

HttpClient::~HttpClient()
{
    Private* data = fPrivate.get();
    // When the application object has gone, the manager goes with the process.
    NetThread::Instance().Run([data] {
        delete data->manager;
        data->manager = nullptr;
    });
}

void HttpClient::Cancel()
{
    Private* data = fPrivate.get();
    NetThread::Instance().Post([data] {
        // Aborting finishes a reply, which takes it out of the map: a copy is walked.
        const std::map<QNetworkReply*, Job*> replies = data->active;
        for (const auto& [reply, job] : replies) {
            // Set before abort(), which can run Finished and Complete before it returns; after
            // that the job may be gone and must not be touched.
            job->canceled = true;
            reply->abort();
        }
    });
}

void HttpClient::Stop()
{
    // Set before the cancel is queued: a Start queued after the cancel sees it (Start checks it).
    fPrivate->stopped.store(true);
    Cancel();
}

status_t HttpClient::Send(const Request& request, Response* response)
{
    std::vector<Response> responses;
    std::vector<status_t> statuses;
    // A batch of one, so a single request passes the same checks.
    SendAll({ request }, &responses, &statuses);
    *response = std::move(responses[0]);
    return statuses[0];
}

// Results stand in the order of the requests. A request that is refused gets its status and error
// here and does not hold back the others.
void HttpClient::SendAll(
    const std::vector<Request>& requests, std::vector<Response>* responses, std::vector<status_t>* statuses)
{
    responses->assign(requests.size(), Response());
    statuses->assign(requests.size(), B_OK);
    Batch batch;
    // Sized once: ready and the net thread hold pointers to the elements, so the vector must not
    // grow.
    std::vector<Job> jobs(requests.size());
    std::vector<Job*> ready;
    for (size_t i = 0; i < requests.size(); i++) {
        const Request& request = requests[i];
        Job& job = jobs[i];
        job.response = &(*responses)[i];
        job.status = &(*statuses)[i];
        job.batch = &batch;
        job.method = request.method;
        job.url = request.url;
        job.headers = request.headers;
        job.body = request.body;
        job.response->url = request.url;
        const bool badHeader = std::any_of(request.headers.begin(), request.headers.end(),
            [](const Header& header) { return HasControl(header.name) || HasControl(header.value); });
        if (badHeader) {
            *job.status = B_BAD_VALUE;
            job.response->error
                = "a header of the request to " + Url::Display(request.url) + " holds a control character: not sent";
        } else if (request.method.empty() || !Url::IsHttp(request.url)) {
            *job.status = B_BAD_VALUE;
            job.response->error = "not an http or https address: " + Url::Display(request.url);
        } else if (Url::HasCredentials(request.url)) {
            *job.status = B_BAD_VALUE;
            // The address was copied into the answer above; left there, it would hand the
            // credentials back to whoever prints the answer.
            job.response->url.clear();
            job.response->error = "the address holds a user name or password: give them apart, not in "
                                  "the address";
        } else if (!fOptions.allowInsecure && Lower(request.url.substr(0, 5)) == "http:"
            && !Url::IsLoopback(request.url)) {
            *job.status = B_NOT_ALLOWED;
            // An https address does not come here: its first five characters are "https", not
            // "http:".
            job.response->error = "plain http to " + Url::Display(request.url)
                + " would show the password and the data to the network: use https, or allow insecure "
                  "connections explicitly";
        } else if (fPrivate->stopped.load()) {
            *job.status = B_CANCELED;
            job.response->error = "the request to " + Url::Display(request.url) + " was canceled";
        } else {
            ready.push_back(&job);
        }
    }
    if (ready.empty())
        return;
    // Set before posting, because a job may complete before Post returns. No lock is needed yet,
    // as no other thread knows the batch.
    batch.remaining = ready.size();
    Private* data = fPrivate.get();
    const bool posted = data->manager != nullptr && NetThread::Instance().Post([data, ready] {
        for (Job* job : ready)
            data->Start(job);
    });
    if (!posted) {
        // Nothing will count the batch down now, so waiting for it would never end.
        for (Job* job : ready) {
            *job->status = B_NO_INIT;
            job->response->error = "the network is not available: the program's application object has ended";
        }
        return;
    }
    std::unique_lock<std::mutex> lock(batch.lock);
    // The predicate covers jobs that were done before the wait began, and spurious wakeups.
    batch.done.wait(lock, [&] { return batch.remaining == 0; });
}

void HttpClient::Private::Start(Job* job)
{
    // Stopped after the job was handed over, and before the cancel that Stop queued ran.
    if (stopped.load()) {
        Complete(job, B_CANCELED, "the request to " + Url::Display(job->url) + " was canceled");
        return;
    }
    // StrictMode makes a malformed address an invalid QUrl instead of mending it into a different
    // one.
    const QUrl url(QString::fromStdString(job->url), QUrl::StrictMode);
    QNetworkRequest request(url);
    // Finished follows redirects itself, so that it can hold them to the same origin and to
    // maxRedirects.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    request.setAttribute(QNetworkRequest::CacheSaveControlAttribute, false);
    // Limits a stretch in which no data moves, not the whole transfer: a server that keeps
    // trickling bytes is stopped by deadlineMs alone.
    request.setTransferTimeout(options.timeoutMs);
    // Qt takes a compressed body that does not inflate for an empty one, and reports no error: the
    // answers come uncompressed, and a body is checked against its Content-Length.
    request.setRawHeader("Accept-Encoding", "identity");
    bool haveType = false;
    for (const Header& header : job->headers) {
        const std::string name = Lower(header.name);
        // The caller's own values are dropped, even when the client has no user: credentials come
        // from the options, and another encoding would undo the identity set above.
        if (name == "authorization" || name == "accept-encoding")
            continue;
        haveType = haveType || name == "content-type";
        request.setRawHeader(QByteArray::fromStdString(header.name), QByteArray::fromStdString(header.value));
    }
    if (!authorization.empty())
        request.setRawHeader("Authorization", QByteArray::fromStdString(authorization));
    if (!job->body.empty() && !haveType)
        request.setHeader(QNetworkRequest::ContentTypeHeader, "application/octet-stream");

    const QByteArray verb = QByteArray::fromStdString(job->method);
    QNetworkReply* reply;
    if (verb == "GET" && job->body.empty())
        reply = manager->get(request);
    else
        reply = manager->sendCustomRequest(request, verb, QByteArray::fromStdString(job->body));

    // From here until Finished erases the entry, Cancel can find the job.
    active[reply] = job;
    if (options.deadlineMs > 0) {
        const auto now = std::chrono::steady_clock::now();
        // Set on the first try alone, so redirects share one deadline: with 30000 ms allowed and a
        // redirect answered after 12 s, the next request gets 18 s.
        if (!job->haveDeadline) {
            job->haveDeadline = true;
            job->deadline = now + std::chrono::milliseconds(options.deadlineMs);
        }
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(job->deadline - now).count();
        job->deadlineTimer = new QTimer(reply);
        job->deadlineTimer->setSingleShot(true);
        QObject::connect(job->deadlineTimer, &QTimer::timeout, reply, [job, reply] {
            job->overdue = true;
            reply->abort();
        });
        // When the deadline has already passed, left is negative; 0 lets the timer fire on the
        // next turn of the event loop.
        job->deadlineTimer->start(static_cast<int>(std::max<long long>(left, 0)));
    }
    Watch(job, reply);
}

void HttpClient::Private::Watch(Job* job, QNetworkReply* reply)
{
    // The connections' slot objects are freed by whichever of Qt's threads cleans up the reply's
    // connections, Qt's HTTP thread among them (see tests/tsan.supp).
    const qint64 limit = static_cast<qint64>(std::min<size_t>(options.maxBodyBytes, INT64_MAX));
    QObject::connect(
        reply, &QNetworkReply::downloadProgress, reply, [job, reply, limit](qint64 received, qint64 total) {
            // total is the announced length, or -1 when unknown, so an answer announced as too
            // large is stopped before its body has come in. The flag keeps later progress signals
            // from aborting again.
            if (!job->overflow && (received > limit || total > limit)) {
                job->overflow = true;
                reply->abort();
            }
        });
    // The errors are noted but not ignored, so Qt still fails the handshake; Finished puts the
    // texts into its message.
    QObject::connect(reply, &QNetworkReply::sslErrors, reply, [job](const QList<QSslError>& errors) {
        for (const QSslError& error : errors)
            job->sslErrors.push_back(error.errorString().toStdString());
    });
    QObject::connect(reply, &QNetworkReply::finished, reply, [this, job, reply] { Finished(job, reply); });
}

void HttpClient::Private::Finished(Job* job, QNetworkReply* reply)
{
    active.erase(reply);
    if (job->deadlineTimer != nullptr) {
        // The timer is deleted with its reply, so the pointer must not outlive it into the next
        // request of a redirect.
        job->deadlineTimer->stop();
        job->deadlineTimer = nullptr;
    }
    // This runs inside a signal of the reply, so the reply may not be deleted until control is
    // back in the event loop.
    reply->deleteLater();
    Response& response = *job->response;
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    const QNetworkReply::NetworkError error = reply->error();
    // Status, reason and headers are filled in on failures too; the status is 0 when no HTTP
    // answer came.
    response.status = status;
    response.reason = reply->attribute(QNetworkRequest::HttpReasonPhraseAttribute).toString().toStdString();
    response.headers.clear();
    for (const QNetworkReply::RawHeaderPair& pair : reply->rawHeaderPairs())
        response.headers.push_back({ Lower(pair.first.toStdString()), pair.second.toStdString() });
    response.url = job->url;
    const std::string where = Url::Display(job->url);
    // Looked at before the error code, because the abort would otherwise end below as a timeout.
    // The limit is shown in whole MiB: 8388608 >> 20 is 8.
    if (job->overflow) {
        response.body.clear();
        Complete(job, B_BUFFER_OVERFLOW,
            "the answer from " + where + " is larger than " + std::to_string(options.maxBodyBytes >> 20) + " MiB");
        return;
    }
    if (reply->isOpen())
        response.body = reply->readAll().toStdString();

    switch (error) {
    case QNetworkReply::NoError: {
        // Qt has been seen to hand over a body that the connection's end cut short as whole.
        const QVariant announced = reply->header(QNetworkRequest::ContentLengthHeader);
        // An answer to HEAD, a 204 or a 304 has no body whatever length it announces. Otherwise
        // 1000 bytes announced and 600 received count as cut short.
        if (announced.isValid() && job->method != "HEAD" && status != 204 && status != 304
            && announced.toLongLong() != static_cast<qint64>(response.body.size())) {
            Complete(job, B_INTERRUPTED, "the answer from " + where + " was cut short");
            return;
        }
        break;
    }
    case QNetworkReply::ConnectionRefusedError:
        Complete(job, B_IO_ERROR, where + " refused the connection (is the server running?)");
        return;
    case QNetworkReply::RemoteHostClosedError:
        // A status means that the headers had arrived before the connection closed.
        if (status > 0)
            Complete(job, B_INTERRUPTED, "the answer from " + where + " was cut short");
        else
            Complete(job, B_IO_ERROR, where + " closed the connection without an HTTP answer");
        return;
    case QNetworkReply::HostNotFoundError:
        Complete(job, B_NAME_NOT_FOUND, "the host of " + where + " is not known");
        return;
    case QNetworkReply::OperationCanceledError:
        // Qt gives this one code for an abort() and for the transfer timeout. A cancel is reported
        // ahead of a missed deadline, and with neither flag set it was the transfer timeout.
        if (job->canceled) {
            Complete(job, B_CANCELED, "the request to " + where + " was canceled");
            return;
        }
        if (job->overdue) {
            // Rounded up to whole seconds: 1500 ms is shown as 2 s.
            Complete(job, B_TIMED_OUT,
                "the answer from " + where + " took longer than " + std::to_string((options.deadlineMs + 999) / 1000)
                    + " s in all");
            return;
        }
        [[fallthrough]];
    case QNetworkReply::TimeoutError:
        Complete(job, B_TIMED_OUT,
            where + " did not answer within " + std::to_string((options.timeoutMs + 999) / 1000) + " s");
        return;
    case QNetworkReply::SslHandshakeFailedError:
    case QNetworkReply::InsecureRedirectError: {
        std::string reasons;
        for (const std::string& reason : job->sslErrors)
            reasons += (reasons.empty() ? "" : "; ") + reason;
        Complete(job, B_NOT_ALLOWED,
            "the certificate of " + where + " is not trusted" + (reasons.empty() ? "" : " (" + reasons + ")"));
        return;
    }
    case QNetworkReply::ProtocolFailure:
        if (status > 0)
            Complete(job, B_INTERRUPTED, "the answer from " + where + " broke off or was garbled");
        else
            Complete(job, B_BAD_DATA, where + " did not answer in HTTP");
        return;
    default:
        // Qt also reports a 404 as an error, but with its status set, so it goes on and ends as
        // B_OK; without a status there was no HTTP answer.
        if (status == 0) {
            Complete(job, B_IO_ERROR, "no answer from " + where + ": " + reply->errorString().toStdString());
            return;
        }
        // An HTTP answer with a status of failure: the caller's to read.
        break;
    }

    // Once the limit is reached, or when the target is refused below, the caller gets the redirect
    // answer itself with B_OK. A limit of 0 follows none.
    if (IsRedirect(status) && job->redirects < options.maxRedirects) {
        const QString location = reply->header(QNetworkRequest::LocationHeader).toUrl().toString();
        const std::string target
            = Url::Resolve(job->url, location.isEmpty() ? response.HeaderValue("location") : location.toStdString());
        // Start sends the authorization and the caller's headers again, so a target on another
        // origin is not followed.
        if (!target.empty() && Url::SameOrigin(job->url, target)) {
            job->redirects++;
            job->url = target;
            // A 303 asks for the result to be fetched with GET; the other codes repeat the method
            // and the body.
            if (status == 303) {
                job->method = "GET";
                job->body.clear();
            }
            // The batch is not counted down here: the same job is under way again, with a new
            // reply.
            Start(job);
            return;
        }
    }
    Complete(job, B_OK);
}

void HttpClient::Private::Complete(Job* job, status_t status, std::string error)
{
    *job->status = status;
    // Status and error are written before the lock is taken, so the sender, which reads the count
    // under that lock, finds them complete.
    job->response->error = std::move(error);
    Batch* batch = job->batch;
    std::lock_guard<std::mutex> lock(batch->lock);
    // Notified with the lock held: once the sender sees zero, SendAll returns and the batch is
    // destroyed, so a later notify could touch a condition variable that is gone.
    if (--batch->remaining == 0)
        batch->done.notify_all();
}
