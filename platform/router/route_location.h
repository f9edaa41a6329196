#pragma once

#include <QList>
#include <QPair>
#include <QString>
#include <QStringView>

#include <optional>

namespace corvalis {

// Where the app is: a path such as "/watch" and its query parameters in the order written.
struct RouteLocation {
    QString path;
    QList<QPair<QString, QString>> query;

    // Reads "/watch?video=abc%20d". Values are percent-decoded and "+" reads as a space; a key without
    // "=" has the empty value; empty items ("a=1&&b=2") are skipped. A "#fragment" is dropped: routes
    // match on the path alone.
    static RouteLocation parse(QStringView text);

    // "/watch?video=abc%20d": keys and values percent-encoded, so that parse() gives this location back.
    QString toString() const;

    // The first value of the key, or none when the key is absent.
    std::optional<QString> queryValue(QStringView key) const;

    bool operator==(const RouteLocation&) const = default;
};

} // namespace corvalis
