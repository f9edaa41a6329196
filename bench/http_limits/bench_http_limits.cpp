// An answer far beyond its limit must be refused about as fast as the limit's worth of bytes arrives, and
// without ever holding more than the limit; the largest answer let through must still decode within a
// moment on the UI thread. Served from this machine, so the figures are the client's own cost.

#include "platform/http/http_client.h"
#include "platform/json/json.h"

#include <QCoreApplication>
#include <QTcpServer>
#include <QTcpSocket>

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

// The largest answer the API client accepts, received and then decoded as the client does it.
void BM_Accept16MiB_ReceiveAndDecode(benchmark::State& state)
{
    Server server(16 * kMiB, true);
    HttpClient client;
    HttpRequest request;
    request.absoluteUrl = server.url();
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
}

} // namespace

BENCHMARK(BM_Refuse64MiB_NoLength)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Refuse64MiB_Announced)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Accept16MiB_ReceiveAndDecode)->Unit(benchmark::kMillisecond)->UseRealTime();

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
