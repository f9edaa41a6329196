/*
 * Judges whether a chat text has too little content to show. The text is reduced to its letters
 * and numbers, and that core is tested for being empty, a reaction word or one repeated character.
 * The text must be lower-case by then, because the reaction words are; isSpam sees to that itself.
 */
#include "app/chat/filter/spam_filter.h"

#include "app/chat/filter/code_points.h"

#include <QSet>
#include <QString>

namespace corvalis {

namespace {

const QSet<QString>& reactionWords()
{
    static const QSet<QString> words { "lol", "lmao", "lmfao", "rofl", "omg", "wow", "w", "l", "gg", "ggs",
        "first", "nice", "noice", "pog", "poggers", "based", "f", "rip", "oof", "yes", "no", "yeah", "nah",
        "true", "facts", "same", "this", "ratio", "hi", "hello", "hey", "yo", "sup" };
    return words;
}

int wordCountUpTo(QStringView text, int limit)
{
    int words = 0;
    bool inWord = false;
    for (QChar c : text) {
        if (c.isSpace()) {
            inWord = false;
        } else if (!inWord) {
            inWord = true;
            // Counting stops one past the limit, so a long message is read only as far as its
            // third word.
            if (++words > limit)
                break;
        }
    }
    return words;
}

} // namespace

bool SpamFilter::isSpam(QStringView text) { return isSpamLowerCase(text.toString().toLower()); }

bool SpamFilter::isSpamLowerCase(QStringView lowerCaseText)
{
    const QStringView trimmed = lowerCaseText.trimmed();
    if (trimmed.isEmpty())
        return true;

    // The core: only the letters and numbers, whole code points at a time.
    QString core;
    core.reserve(trimmed.size());
    for (qsizetype i = 0; i < trimmed.size();) {
        const char32_t cp = nextCodePoint(trimmed, i);
        if (QChar::isLetterOrNumber(cp)) {
            if (QChar::requiresSurrogates(cp)) {
                core.append(QChar(QChar::highSurrogate(cp)));
                core.append(QChar(QChar::lowSurrogate(cp)));
            } else {
                core.append(QChar(char16_t(cp)));
            }
        }
    }
    if (core.isEmpty())
        return true;

    // The core joins the words, so "g g" is read as "gg", while "this is" becomes "thisis" and
    // passes.
    if (wordCountUpTo(trimmed, 2) <= 2 && reactionWords().contains(core))
        return true;

    // Spaces are gone from the core, so "7 7 7" counts as "777"; "aa" is too short to count.
    if (core.size() >= 3) {
        const QChar first = core.front();
        bool allSame = true;
        for (QChar c : core) {
            if (c != first) {
                allSame = false;
                break;
            }
        }
        if (allSame)
            return true;
    }
    return false;
}

} // namespace corvalis
