/*
 * Turns a compressed HTTP body into plain bytes chunk by chunk, using one zlib stream per body.
 * feed() opens the stream when it has enough data to choose the wrapping, then inflateSome()
 * drains each chunk through a fixed block while counting the total output. finish() belongs after
 * the last chunk and tells a complete body from a cut one. The first damage found is kept in
 * problem_, and later calls keep answering Damaged.
 */
#include "platform/http/body_inflater.h"

#include <zlib.h>

namespace corvalis::http::detail {

namespace {

constexpr qsizetype kBlockBytes = 64 * 1024;

// A zlib header: deflate with a window zlib can hold, and a check that makes the two bytes a multiple of 31.
bool isZlibHeader(unsigned char first, unsigned char second)
{
    // For 0x78 0x9C the low four bits are 8, the high four are 7, and 0x789C is 30876, which is 31
    // * 996, so it passes.
    return (first & 0x0F) == 8 && (first >> 4) <= 7 && ((first << 8) | second) % 31 == 0;
}

} // namespace

struct BodyInflater::Stream {
    z_stream z {};
    bool open = false;
    ~Stream()
    {
        // inflateEnd may only follow a successful inflateInit2, which is what open records.
        if (open)
            inflateEnd(&z);
    }
};

std::optional<std::optional<BodyInflater::Format>> BodyInflater::formatOf(const QByteArray& contentEncoding)
{
    const QByteArray name = contentEncoding.trimmed().toLower();
    if (name.isEmpty() || name == "identity")
        return std::optional<Format>();
    if (name == "gzip" || name == "x-gzip")
        return std::optional<Format>(Format::Gzip);
    if (name == "deflate")
        return std::optional<Format>(Format::Deflate);
    // A list such as "gzip, br" ends here too, since the whole value is compared.
    return std::nullopt;
}

BodyInflater::BodyInflater(Format format)
    : format_(format)
    , stream_(std::make_unique<Stream>())
{
}

BodyInflater::~BodyInflater() = default;

BodyInflater::Outcome BodyInflater::feed(QByteArrayView chunk, QByteArray& out, std::optional<qint64> limit)
{
    if (!problem_.isEmpty())
        return Outcome::Damaged;
    if (ended_ || chunk.isEmpty())
        return Outcome::Ok;
    if (!started_) {
        // Adding 16 to the window bits makes zlib expect a gzip wrapping; below, 15 means a zlib
        // wrapping and -15 a bare deflate stream.
        int windowBits = 15 + 16;
        if (format_ == Format::Deflate) {
            head_.append(chunk.data(), chunk.size());
            // A first chunk of one byte cannot show the wrapping, so it waits in head_ and is
            // inflated together with the next.
            if (head_.size() < 2)
                return Outcome::Ok;
            windowBits = isZlibHeader(uchar(head_[0]), uchar(head_[1])) ? 15 : -15;
        }
        if (inflateInit2(&stream_->z, windowBits) != Z_OK) {
            problem_ = QStringLiteral("out of memory");
            return Outcome::Damaged;
        }
        stream_->open = true;
        started_ = true;
        if (format_ == Format::Deflate) {
            const QByteArray head = std::exchange(head_, {});
            return inflateSome(head, out, limit);
        }
    }
    return inflateSome(chunk, out, limit);
}

BodyInflater::Outcome BodyInflater::inflateSome(
    QByteArrayView input, QByteArray& out, std::optional<qint64> limit)
{
    z_stream& z = stream_->z;
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(input.data()));
    z.avail_in = uInt(input.size());
    char block[kBlockBytes];
    while (z.avail_in > 0) {
        z.next_out = reinterpret_cast<Bytef*>(block);
        z.avail_out = uInt(sizeof block);
        const int result = inflate(&z, Z_NO_FLUSH);
        const qsizetype made = qsizetype(sizeof block) - qsizetype(z.avail_out);
        produced_ += made;
        // Checked before appending, so the block that crosses the limit never reaches out. With a
        // limit of 100000, a full first block (65536) is appended; a full second makes 131072 and
        // is dropped.
        if (limit && produced_ > *limit)
            return Outcome::TooLarge;
        out.append(block, made);
        if (result == Z_STREAM_END) {
            // What follows the end of the data is not part of the answer.
            ended_ = true;
            return Outcome::Ok;
        }
        // zlib can make no progress without more input; this is no damage, and the next chunk
        // carries on.
        if (result == Z_BUF_ERROR && made == 0)
            break;
        if (result != Z_OK && result != Z_BUF_ERROR) {
            problem_ = z.msg ? QString::fromLatin1(z.msg)
                             : (result == Z_NEED_DICT ? QStringLiteral("the data needs a dictionary")
                                                      : QStringLiteral("error %1").arg(result));
            return Outcome::Damaged;
        }
    }
    return Outcome::Ok;
}

BodyInflater::Outcome BodyInflater::finish()
{
    if (!problem_.isEmpty())
        return Outcome::Damaged;
    // A body with no bytes at all is fine, but a lone byte still waiting in head_ counts as cut
    // short.
    if (!ended_ && (started_ || !head_.isEmpty())) {
        problem_ = QStringLiteral("the compressed data ends early");
        return Outcome::Damaged;
    }
    return Outcome::Ok;
}

} // namespace corvalis::http::detail
