// An answer far beyond its limit must be refused about as fast as the limit's worth of bytes arrives, and
// without ever holding more than the limit; the largest answer let through must still decode within a
// moment on the UI thread. Served from this machine, so the figures are the client's own cost.

#include "app/core/api/api_client.h"
#include "platform/http/http_client.h"
#include "platform/json/json.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

#include <QCoroTask>

#include <benchmark/benchmark.h>

#include <sys/resource.h>

using namespace corvalis;
using namespace corvalis::http;

namespace {

constexpr qint64 kMiB = 1024 * 1024;

// Serves `bodyBytes` of a JSON text list to every request, as fast as the client reads it.
class Server : public QObject {
public:
    Server(qint64 bodyBytes, bool announceLength)
        : bodyBytes_(bodyBytes)
        , announce_(announceLength)
    {
        connect(&server_, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket* socket = server_.nextPendingConnection())
                serve(socket);
        });
        server_.listen(QHostAddress::LocalHost, 0);
    }
    QUrl url() const { return QUrl(QStringLiteral("http://127.0.0.1:%1/x").arg(server_.serverPort())); }

private:
    void serve(QTcpSocket* socket)
    {
        connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        auto sent = std::make_shared<qint64>(-1);
        connect(socket, &QTcpSocket::readyRead, socket, [this, socket, sent] {
            socket->readAll();
            if (*sent >= 0)
                return;
            QByteArray head = "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nConnection: close\r\n";
            if (announce_)
                head += "Content-Length: " + QByteArray::number(bodyBytes_) + "\r\n";
            socket->write(head + "\r\n");
            *sent = 0;
            pump(socket, sent);
        });
        connect(socket, &QTcpSocket::bytesWritten, socket, [this, socket, sent] { pump(socket, sent); });
    }

    void pump(QTcpSocket* socket, const std::shared_ptr<qint64>& sent)
    {
        static const QByteArray piece = [] {
            // ["xxxx…","xxxx…",…] in pieces of 64 KiB.
            QByteArray p;
            while (p.size() < 64 * 1024)
                p += "\"xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx\",";
            return p;
        }();
        while (socket->state() == QAbstractSocket::ConnectedState && *sent < bodyBytes_
            && socket->bytesToWrite() < 256 * 1024) {
            const qint64 remaining = bodyBytes_ - *sent;
            QByteArray chunk;
            if (*sent == 0) {
                chunk = "[";
            } else if (remaining <= piece.size() + 3) {
                chunk = "\"\"]" + QByteArray(remaining - 3, ' ');
            } else {
                chunk = piece;
            }
            socket->write(chunk);
            *sent += chunk.size();
        }
        if (*sent >= bodyBytes_ && socket->bytesToWrite() == 0)
            socket->disconnectFromHost();
    }

    QTcpServer server_;
    qint64 bodyBytes_;
    bool announce_;
};

// The longest the event loop went without running a 1 ms timer while it lived: what a screen would feel.
class StallMeter {
public:
    StallMeter()
    {
        QObject::connect(
            &timer_, &QTimer::timeout, [this] { longest_ = std::max(longest_, clock_.restart()); });
        clock_.start();
        timer_.start(1);
    }
    double longestMs() const { return double(longest_); }

private:
    QTimer timer_;
    QElapsedTimer clock_;
    qint64 longest_ = 0;
};

long peakRssKiB()
{
    rusage usage {};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

void refuse(benchmark::State& state, bool announce)
{
    Server server(64 * kMiB, announce);
    HttpClient client;
    HttpRequest request;
    request.absoluteUrl = server.url();
    const long before = peakRssKiB();
    for (auto _ : state) {
        const HttpResult result = QCoro::waitFor(client.send(request));
        if (!result.error || !result.error->answerTooLarge) {
            state.SkipWithError("the answer was not refused");
            return;
        }
    }
    state.counters["peak_rss_growth_MiB"] = double(peakRssKiB() - before) / 1024.0;
}

void BM_Refuse64MiB_NoLength(benchmark::State& state) { refuse(state, false); }
void BM_Refuse64MiB_Announced(benchmark::State& state) { refuse(state, true); }

// The largest answer the API client accepts, received and then decoded on the event loop's thread.
void BM_Accept16MiB_DecodeOnTheLoop(benchmark::State& state)
{
    Server server(16 * kMiB, true);
    HttpClient client;
    HttpRequest request;
    request.absoluteUrl = server.url();
    StallMeter stalls;
    for (auto _ : state) {
        const HttpResult result = QCoro::waitFor(client.send(request));
        if (!result.ok()) {
            state.SkipWithError(qPrintable(result.error->description));
            return;
        }
        const auto decoded = json::tryParse(result.response.body);
        if (!decoded) {
            state.SkipWithError("the answer did not decode");
            return;
        }
        benchmark::DoNotOptimize(decoded->size());
    }
    state.counters["longest_stall_ms"] = stalls.longestMs();
}

// The same answer through the API client, which decodes large answers on a worker thread.
void BM_Accept16MiB_ApiClient(benchmark::State& state)
{
    Server server(16 * kMiB, true);
    ApiClientOptions options;
    options.baseUrl = server.url();
    ApiClient api(options);
    StallMeter stalls;
    for (auto _ : state) {
        const auto size = QCoro::waitFor([&api]() -> QCoro::Task<qsizetype> {
            // Built before the co_await: g++ 12 rejects a QStringLiteral inside a co_await expression.
            const QStringList path { QStringLiteral("x") };
            try {
                const Json answer = co_await api.getJson(path);
                co_return qsizetype(answer.size());
            } catch (const std::exception&) {
                co_return -1;
            }
        }());
        if (size <= 0) {
            state.SkipWithError("the answer was not decoded");
            return;
        }
    }
    state.counters["longest_stall_ms"] = stalls.longestMs();
}

} // namespace

BENCHMARK(BM_Refuse64MiB_NoLength)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Refuse64MiB_Announced)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Accept16MiB_DecodeOnTheLoop)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Accept16MiB_ApiClient)->Unit(benchmark::kMillisecond)->UseRealTime();

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
