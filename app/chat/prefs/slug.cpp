/*
 * Turns free text into a short ASCII id and makes it differ from the ids already taken. The text
 * is first reduced to lower-case letters, digits and dashes, then numbered if that result is in
 * use.
 */
#include "app/chat/prefs/slug.h"

namespace corvalis::slug {

QString base(QStringView source, QStringView fallback)
{
    const QString lowered = source.trimmed().toString().toLower();
    QString out;
    out.reserve(lowered.size());
    bool inRun = false;
    for (const QChar c : lowered) {
        // Only ASCII letters and digits survive; accented letters and other scripts count as separators.
        const char16_t u = c.unicode();
        if ((u >= u'a' && u <= u'z') || (u >= u'0' && u <= u'9')) {
            out.append(c);
            inRun = false;
        } else if (!inRun) {
            // One dash stands for a whole run of other characters: "Hello, World" becomes
            // `hello-world`.
            out.append(u'-');
            inRun = true;
        }
    }
    // Only a blank source gets the fallback, as any other character leaves at least a dash.
    return out.isEmpty() ? fallback.toString() : out;
}

QString unique(const QString& base, const std::function<bool(const QString&)>& isUsed)
{
    if (!isUsed(base))
        return base;
    // Numbering starts at 2: with `news` and `news-2` taken, the result is `news-3`.
    for (qint64 n = 2;; ++n) {
        const QString candidate = base + u'-' + QString::number(n);
        if (!isUsed(candidate))
            return candidate;
    }
}

QString unique(const QString& base, const QSet<QString>& used)
{
    return unique(base, [&used](const QString& id) { return used.contains(id); });
}

QString make(QStringView source, QStringView fallback, const QSet<QString>& used)
{
    return unique(base(source, fallback), used);
}

} // namespace corvalis::slug
