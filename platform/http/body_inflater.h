#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <memory>
#include <optional>

namespace corvalis::http::detail {

// Inflates a compressed answer as its chunks arrive, counting what comes out against the answer's limit, so
// an answer that inflates without end is stopped as too large within one block of the limit, and damaged
// data is reported with zlib's own reason. (Qt's own inflating gives neither: its guard against such
// answers fails them without a word of why, and it says nothing of what was wrong with damaged data.)
class BodyInflater {
public:
    enum class Format {
        Gzip,
        Deflate, // zlib's wrapping or the bare stream: servers send either under this name
    };
    enum class Outcome { Ok, TooLarge, Damaged };

    // The format of a Content-Encoding header, nullopt for one this client cannot read; `identity` (or
    // no header) means nothing to inflate, which is the empty optional inside.
    static std::optional<std::optional<Format>> formatOf(const QByteArray& contentEncoding);

    explicit BodyInflater(Format format);
    ~BodyInflater();
    BodyInflater(const BodyInflater&) = delete;
    BodyInflater& operator=(const BodyInflater&) = delete;

    // Appends what `chunk` inflates to to `out`. Once more than `limit` bytes have come out in all, stops
    // with TooLarge.
    Outcome feed(QByteArrayView chunk, QByteArray& out, std::optional<qint64> limit);
    // After the last chunk: Damaged when the compressed data ended early.
    Outcome finish();
    // What was wrong, for Damaged.
    QString problem() const { return problem_; }

private:
    struct Stream;
    Outcome inflateSome(QByteArrayView input, QByteArray& out, std::optional<qint64> limit);

    Format format_;
    std::unique_ptr<Stream> stream_;
    QByteArray head_; // of a deflate answer, until its first two bytes tell which kind it is
    qint64 produced_ = 0;
    bool started_ = false;
    bool ended_ = false;
    QString problem_;
};

} // namespace corvalis::http::detail
