#pragma once

#include <QStringView>

namespace corvalis {

// Low-content chat: blank text, only punctuation or emoji, a lone reaction word ("lol", "gg!") or one
// character repeated ("aaaa", "7777").
class SpamFilter {
public:
    static bool isSpam(QStringView text);
    // The same test for a text that is already lower-cased, so a caller that keeps the lower-cased text
    // does not pay for it again.
    static bool isSpamLowerCase(QStringView lowerCaseText);
};

} // namespace corvalis
