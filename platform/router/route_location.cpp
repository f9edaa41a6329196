/*
 * Converts between location text and a path with its list of decoded query pairs. parse() cuts the
 * text into pieces before decoding them, so an encoded separator inside a value cannot split it.
 * The path is copied as written in both directions; only keys and values are decoded or encoded.
 */
#include "platform/router/route_location.h"

#include <QUrl>

namespace corvalis {

namespace {

QString decodeComponent(QStringView text)
{
    QByteArray bytes = text.toUtf8();
    // Must come before percent-decoding, so that an encoded plus survives: "a+b%2Bc" becomes "a
    // b+c".
    bytes.replace('+', ' ');
    return QUrl::fromPercentEncoding(bytes);
}

QString encodeComponent(const QString& text) { return QString::fromLatin1(QUrl::toPercentEncoding(text)); }

} // namespace

RouteLocation RouteLocation::parse(QStringView text)
{
    RouteLocation location;
    // Cut first, so a "?" inside the fragment starts no query.
    const qsizetype hash = text.indexOf(u'#');
    if (hash >= 0)
        text = text.left(hash);
    const qsizetype question = text.indexOf(u'?');
    location.path = (question >= 0 ? text.left(question) : text).toString();
    if (question < 0)
        return location;
    for (QStringView item : text.mid(question + 1).split(u'&')) {
        if (item.isEmpty())
            continue;
        // Only the first "=" splits: "a=b=c" gives key "a" and value "b=c".
        const qsizetype equals = item.indexOf(u'=');
        if (equals < 0)
            location.query.append({ decodeComponent(item), QString() });
        else
            location.query.append(
                { decodeComponent(item.left(equals)), decodeComponent(item.mid(equals + 1)) });
    }
    return location;
}

QString RouteLocation::toString() const
{
    QString text = path;
    for (qsizetype i = 0; i < query.size(); ++i) {
        text += i == 0 ? u'?' : u'&';
        text += encodeComponent(query[i].first) + u'=' + encodeComponent(query[i].second);
    }
    return text;
}

std::optional<QString> RouteLocation::queryValue(QStringView key) const
{
    for (const auto& [name, value] : query) {
        if (name == key)
            return value;
    }
    return std::nullopt;
}

} // namespace corvalis
