#pragma once

#include <QObject>
#include <QString>

#include <chrono>
#include <functional>
#include <memory>

namespace corvalis {

class Clock;
class ClockTimer;

// Sits between a search box and the code that filters: a query is passed on once typing has paused, a
// query shorter than `minChars` counts as empty, and a query equal to the last one passed on is not passed
// on again. Emptying the box passes the empty query on at once.
class SearchDebouncer : public QObject {
    Q_OBJECT
public:
    static constexpr int kMinChars = 3;
    static constexpr std::chrono::milliseconds kDelay { 250 };

    explicit SearchDebouncer(std::function<void(const QString&)> onSearch, Clock* clock = nullptr,
        int minChars = kMinChars, std::chrono::milliseconds delay = kDelay, QObject* parent = nullptr);
    ~SearchDebouncer() override;

    // The search box's text, on every change.
    void onChanged(const QString& text);
    // Drops a pending query; the last query passed on is still remembered.
    void cancel();
    // Drops a pending query and forgets the last one passed on, so that the next query is passed on even
    // when it equals the last. Screens call this (not cancel()) when they clear or close their search:
    // that empties their query without the debouncer passing the empty query on, and typing the same
    // text again must filter again.
    void reset();
    // At the end of the owner's life: drops a pending query.
    void dispose();

    QString lastQuery() const { return last_; }
    bool isPending() const;

private:
    void fire();

    std::function<void(const QString&)> onSearch_;
    int minChars_;
    std::chrono::milliseconds delay_;
    std::unique_ptr<ClockTimer> timer_;
    QString pending_;
    QString last_;
};

} // namespace corvalis
