#pragma once

#include "platform/time/clock.h"
#include "plugins/cloud_api/cloud_firestore.h"

#include <QDebug>
#include <QPointer>
#include <QTimer>

#include <QCoroTask>

#include <chrono>
#include <functional>
#include <optional>

namespace corvalis::cloud::rest {

// Whether two reads show the same state: existence, paths, order and data (map keys in any order,
// integers and reals told apart).
bool sameSnapshot(const DocumentSnapshot& a, const DocumentSnapshot& b);
bool sameSnapshot(const QuerySnapshot& a, const QuerySnapshot& b);
// An outage worth riding out (no answer, overload, server trouble), as opposed to a refusal.
bool isTransient(const CloudError& error);

// The REST API cannot stream, so a listener reads again every `interval` after the previous read
// finished, and signals only when the state differs from the last one signalled. The first read starts
// from the event loop at once; a refusal (permissions, a bad request) is signalled as an error and stops
// it; an outage is ridden out and logged once.
template <typename Listener, typename Snapshot> class PollingListener final : public Listener {
public:
    using Fetch = std::function<QCoro::Task<Snapshot>()>;

    PollingListener(
        QObject* owner, Fetch fetch, Clock& clock, std::chrono::milliseconds interval, QString what)
        : Listener(owner)
        , fetch_(std::move(fetch))
        , clock_(clock)
        , interval_(interval)
        , what_(std::move(what))
    {
        QTimer::singleShot(0, this, [this] { run(); });
    }

    void cancel() override
    {
        if (cancelled_)
            return;
        cancelled_ = true;
        this->deleteLater();
    }

private:
    bool stopped() const { return cancelled_; }

    QCoro::Task<void> run()
    {
        QPointer<PollingListener> self(this);
        const Fetch fetch = fetch_; // keeps what the reads need alive in this frame
        Clock& clock = clock_;
        const auto interval = interval_;
        const QString what = what_;
        std::optional<Snapshot> last;
        bool outage = false;
        while (true) {
            std::optional<Snapshot> current;
            std::optional<CloudError> failure;
            try {
                current = co_await fetch();
            } catch (const CloudError& error) {
                failure = error;
            } catch (const std::exception& error) {
                failure = CloudError(QString::fromLatin1(errc::kInternal), QString::fromUtf8(error.what()));
            }
            if (!self || self->stopped())
                co_return;
            if (failure) {
                if (!isTransient(*failure)) {
                    self->cancelled_ = true;
                    emit self->error(*failure);
                    if (self)
                        self->deleteLater();
                    co_return;
                }
                if (!outage)
                    qDebug().noquote() << "[firestore] listener on" << what
                                       << "cannot read, retrying:" << failure->toString();
                outage = true;
            } else {
                if (outage)
                    qDebug().noquote() << "[firestore] listener on" << what << "reads again";
                outage = false;
                if (!last || !sameSnapshot(*last, *current)) {
                    last = current;
                    emit self->snapshot(*current);
                    if (!self || self->stopped())
                        co_return;
                }
            }
            co_await sleepFor(clock, interval, self.data());
            if (!self || self->stopped())
                co_return;
        }
    }

    Fetch fetch_;
    Clock& clock_;
    std::chrono::milliseconds interval_;
    QString what_;
    bool cancelled_ = false;
};

} // namespace corvalis::cloud::rest
