#pragma once

#include "platform/secure_store/secure_store.h"

#include <QCoroTask>
#include <QTest>

// Runs store calls to their end and hands failures back as values: a coroutine that throws would leave
// QCoro::waitFor waiting forever.
namespace secure_store_checks {

struct ReadOutcome {
    std::optional<QString> value;
    QString error; // empty when the call succeeded
};

inline QCoro::Task<ReadOutcome> readOutcome(corvalis::SecureStore& store, QString key)
{
    try {
        // Not folded into the braces below: g++ 12 destroys a co_await result inside a braced
        // initialiser twice.
        std::optional<QString> value = co_await store.read(key);
        co_return ReadOutcome { std::move(value), {} };
    } catch (const corvalis::SecureStoreError& e) {
        co_return ReadOutcome { std::nullopt, QString::fromUtf8(e.what()) };
    } catch (...) {
        co_return ReadOutcome { std::nullopt, QStringLiteral("unexpected exception type") };
    }
}

inline QCoro::Task<QString> errorOf(QCoro::Task<void> call)
{
    try {
        co_await std::move(call);
        co_return QString();
    } catch (const corvalis::SecureStoreError& e) {
        co_return QString::fromUtf8(e.what());
    } catch (...) {
        co_return QStringLiteral("unexpected exception type");
    }
}

inline ReadOutcome read(corvalis::SecureStore& store, const QString& key)
{
    return QCoro::waitFor(readOutcome(store, key));
}
inline QString write(corvalis::SecureStore& store, const QString& key, const QString& value)
{
    return QCoro::waitFor(errorOf(store.write(key, value)));
}
inline QString remove(corvalis::SecureStore& store, const QString& key)
{
    return QCoro::waitFor(errorOf(store.remove(key)));
}

// The life of one entry, as the preferences store uses it for the user's own API key.
inline void entryLifecycle(corvalis::SecureStore& store)
{
    const QString key = QStringLiteral("crv_own_youtube_api_key__uid-1");
    const QString other = QStringLiteral("crv_own_youtube_api_key__uid-2");

    auto r = read(store, key);
    QCOMPARE(r.error, QString());
    QCOMPARE(r.value, std::nullopt);

    QCOMPARE(write(store, key, QStringLiteral("AIza-first")), QString());
    QCOMPARE(write(store, other, QStringLiteral("someone else’s")), QString());
    r = read(store, key);
    QCOMPARE(r.error, QString());
    QCOMPARE(r.value, QStringLiteral("AIza-first"));

    QCOMPARE(write(store, key, QStringLiteral("AIza-second ü")), QString());
    QCOMPARE(read(store, key).value, QStringLiteral("AIza-second ü"));
    QCOMPARE(read(store, other).value, QStringLiteral("someone else’s"));

    QCOMPARE(remove(store, key), QString());
    r = read(store, key);
    QCOMPARE(r.error, QString());
    QCOMPARE(r.value, std::nullopt);
    QCOMPARE(remove(store, key), QString()); // already gone is fine
    QCOMPARE(read(store, other).value, QStringLiteral("someone else’s"));
    QCOMPARE(remove(store, other), QString());
}

} // namespace secure_store_checks
