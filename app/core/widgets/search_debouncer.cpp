/*
 * Holds back a search until typing pauses and skips a query equal to the last one. onChanged()
 * stores the trimmed text and restarts the timer, and fire() reports it; an emptied field is
 * reported at once.
 */
#include "app/core/widgets/search_debouncer.h"

#include "platform/time/clock.h"

namespace corvalis {

SearchDebouncer::SearchDebouncer(std::function<void(const QString&)> onSearch, Clock* clock, int minChars,
    std::chrono::milliseconds delay, QObject* parent)
    : QObject(parent)
    , onSearch_(std::move(onSearch))
    , minChars_(minChars)
    , delay_(delay)
    , timer_((clock ? *clock : Clock::system()).createTimer())
{
    connect(timer_.get(), &ClockTimer::timeout, this, &SearchDebouncer::fire);
}

SearchDebouncer::~SearchDebouncer() = default;

void SearchDebouncer::onChanged(const QString& text)
{
    timer_->stop();
    const QString trimmed = text.trimmed();
    if (!trimmed.isEmpty()) {
        pending_ = trimmed;
        timer_->start(delay_);
        return;
    }
    if (!last_.isEmpty()) {
        last_.clear();
        if (onSearch_)
            onSearch_(QString());
    }
}

void SearchDebouncer::fire()
{
    // With a minimum of 3, "ab" typed after a search for "abc" reports an empty query, but typed
    // first it equals the empty last_ and reports nothing.
    const QString query = pending_.size() < minChars_ ? QString() : pending_;
    if (query == last_)
        return;
    last_ = query;
    if (onSearch_)
        onSearch_(query);
}

void SearchDebouncer::reset()
{
    timer_->stop();
    // Forgets the last query without a callback, so the same text can be searched again.
    last_.clear();
}

void SearchDebouncer::cancel() { timer_->stop(); }

void SearchDebouncer::dispose() { cancel(); }

bool SearchDebouncer::isPending() const { return timer_->isActive(); }

} // namespace corvalis

#include "moc_search_debouncer.cpp"
