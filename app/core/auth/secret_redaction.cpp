#include "app/core/auth/secret_redaction.h"

#include <QRegularExpression>

#include <algorithm>

namespace corvalis::auth {

namespace {

QString hex2(uint value) { return QStringLiteral("%1").arg(value, 2, 16, QLatin1Char('0')); }

// Every spelling of one code point the pattern accepts.
QString alternativesFor(char32_t codePoint)
{
    const QString literal = QString::fromUcs4(&codePoint, 1);
    QStringList forms;
    // As it is, or behind a backslash as JSON escapes "/", "\" and the double quote.
    forms.append(QStringLiteral("\\\\?") + QRegularExpression::escape(literal));
    if (codePoint == U' ')
        forms.append(QStringLiteral("\\+"));
    // Percent-encoded UTF-8, once or twice ("%2F" or "%252F").
    QString percent;
    for (const char byte : literal.toUtf8())
        percent += QStringLiteral("%(?:25)?") + hex2(uchar(byte));
    forms.append(percent);
    // JSON's \uXXXX, one escape per UTF-16 unit.
    QString unicode;
    for (const QChar unit : literal)
        unicode
            += QStringLiteral("\\\\u") + QStringLiteral("%1").arg(unit.unicode(), 4, 16, QLatin1Char('0'));
    forms.append(unicode);
    // HTML character references, decimal or hex.
    forms.append(QStringLiteral("&#0*%1;").arg(uint(codePoint)));
    forms.append(QStringLiteral("&#x0*%1;").arg(uint(codePoint), 0, 16));
    return QStringLiteral("(?:") + forms.join(QLatin1Char('|')) + QLatin1Char(')');
}

QRegularExpression patternFor(const QString& secret)
{
    QString pattern;
    for (const char32_t codePoint : secret.toUcs4())
        pattern += alternativesFor(codePoint);
    return QRegularExpression(pattern, QRegularExpression::CaseInsensitiveOption);
}

} // namespace

QString redactSecrets(QString text, const QStringList& secrets)
{
    // The longest first, so that a secret holding another is replaced whole.
    QStringList ordered = secrets;
    std::sort(ordered.begin(), ordered.end(),
        [](const QString& a, const QString& b) { return a.size() > b.size(); });
    for (const QString& secret : ordered) {
        if (secret.isEmpty())
            continue;
        text.replace(patternFor(secret), QStringLiteral("[redacted]"));
    }
    return text;
}

} // namespace corvalis::auth
