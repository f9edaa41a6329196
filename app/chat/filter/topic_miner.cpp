/*
 * Finds the words and two-word phrases that recur in the latest messages. mine first gathers the
 * excluded names and words, then splits each message into tokens and counts every valid word and
 * adjacent pair once per message. After that, phrases that account for their words hide them, and
 * what remains is filtered, sorted by count and cut to the maximum. Counting works on lower-case
 * keys, while the typed forms are tallied beside them to supply the label.
 */
#include "app/chat/filter/topic_miner.h"

#include "app/chat/filter/code_points.h"

#include <algorithm>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace corvalis {

namespace {

// The miner hashes every token of the window a few times; the standard library's byte hash is several
// times cheaper here than QHash's, and a transparent hash lets a QStringView look up a QString key
// without a copy.
struct ViewHash {
    using is_transparent = void;
    // Stored strings and looked-up views both come through this one overload, so equal text hashes
    // alike whichever type holds it.
    size_t operator()(QStringView v) const
    {
        return std::hash<std::u16string_view>()(std::u16string_view(v.utf16(), size_t(v.size())));
    }
};
struct ViewEqual {
    using is_transparent = void;
    bool operator()(QStringView a, QStringView b) const { return a == b; }
};
using TextSet = std::unordered_set<QString, ViewHash, ViewEqual>;
using TextIndex = std::unordered_map<QString, qsizetype, ViewHash, ViewEqual>;

bool contains(const TextSet& set, QStringView text) { return set.find(text) != set.end(); }

const TextSet& stopWords()
{
    static const TextSet words { "the", "a", "an", "and", "or", "but", "if", "then", "so", "as", "at", "by",
        "for", "in", "of", "on", "to", "up", "off", "out", "is", "are", "was", "were", "be", "been", "being",
        "am", "do", "does", "did", "has", "have", "had", "will", "would", "can", "could", "should", "shall",
        "may", "might", "must", "i", "you", "he", "she", "it", "we", "they", "me", "him", "her", "us", "them",
        "my", "your", "his", "its", "our", "their", "this", "that", "these", "those", "here", "there", "what",
        "which", "who", "whom", "whose", "when", "where", "why", "how", "all", "any", "both", "each", "few",
        "more", "most", "some", "such", "nor", "not", "only", "own", "same", "than", "too", "very", "just",
        "now", "get", "got", "go", "going", "gonna", "want", "like", "yeah", "yes", "no", "ok", "okay", "lol",
        "lmao", "gg", "hi", "hello", "hey", "thanks", "thank", "please", "oh", "wow", "good", "great", "nice",
        "love", "think", "know", "see", "say", "said", "one", "two", "also", "about", "from", "with", "into",
        "over", "again", "still", "even", "much", "many", "well", "back", "come", "make", "made", "time",
        "people", "guys", "guy", "man", "right", "sure", "true", "real", "need", "let", "lets", "watch",
        "watching", "stream", "live", "chat", "everyone", "everybody", "day", "today", "stop", "keep", "give",
        "take", "use", "thing", "things", "because", "cause" };
    return words;
}

// Tokens are a letter or number followed by letters, numbers and apostrophes ("don't" is one token).
template <typename F> void forEachToken(QStringView text, F&& onToken)
{
    // -1 means that no token is open.
    qsizetype start = -1;
    for (qsizetype i = 0; i < text.size();) {
        // The start is saved before nextCodePoint moves i, so a slice begins and ends on whole
        // code points.
        const qsizetype at = i;
        const char32_t cp = nextCodePoint(text, i);
        const bool letterOrNumber = QChar::isLetterOrNumber(cp);
        if (start < 0) {
            // An apostrophe cannot open a token but can stay at its end: "'tis" gives "tis", and
            // "guys'" is kept whole.
            if (letterOrNumber)
                start = at;
        } else if (!letterOrNumber && cp != U'\'') {
            onToken(text.sliced(start, at - start));
            start = -1;
        }
    }
    // A token that runs to the end of the text has no closing character to report it.
    if (start >= 0)
        onToken(text.sliced(start));
}

bool onlyAsciiDigits(QStringView word)
{
    return std::all_of(word.begin(), word.end(), [](QChar c) { return c >= u'0' && c <= u'9'; });
}

// Decides which tokens may be counted; it expects lower-case text. Digits alone are refused, so
// "100" is out while "4k60" stays. The longest stop word, "everybody", has nine characters, so a
// longer word skips the hash lookup.
bool isValidWord(QStringView lower)
{
    static const qsizetype longestStopWord = [] {
        qsizetype longest = 0;
        for (const QString& word : stopWords())
            longest = qMax(longest, word.size());
        return longest;
    }();
    if (lower.size() < 3 || onlyAsciiDigits(lower))
        return false;
    return lower.size() > longestStopWord || !contains(stopWords(), lower);
}

bool isAscii(QStringView text)
{
    return std::all_of(text.begin(), text.end(), [](QChar c) { return c.unicode() < 128; });
}

// Keeps the length and every position, which lets mine use a token's offset in the typed text to
// slice the lower-cased one.
QString asciiLower(QStringView text)
{
    QString lower(text.size(), Qt::Uninitialized);
    QChar* out = lower.data();
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t c = text[i].unicode();
        out[i] = QChar(c >= u'A' && c <= u'Z' ? char16_t(c + 32) : c);
    }
    return lower;
}

// The written forms of one word or phrase, in first-seen order.
struct Forms {
    QList<std::pair<QString, qint64>> tally;

    template <typename Same, typename Make> void add(Same&& same, Make&& make)
    {
        // A linear search, which suits the few spellings a word usually has.
        for (auto& [form, n] : tally) {
            if (same(form)) {
                ++n;
                return;
            }
        }
        tally.append(std::pair<QString, qint64>(make(), 1));
    }

    QString best(const QString& key) const
    {
        const std::pair<QString, qint64>* best = nullptr;
        for (const auto& entry : tally) {
            // Strictly greater, so on a tie the form seen first wins: with "GPU" and "gpu" three
            // times each, the earlier one becomes the label.
            if (!best || entry.second > best->second)
                best = &entry;
        }
        return best ? best->first : key;
    }
};

struct WordStat {
    QString key;
    qint64 count = 0;
    Forms forms;
    // Set once counting is over, when a frequent phrase stands for this word.
    bool dominated = false;
};

struct PhraseStat {
    QString key;
    QString first;
    QString second;
    qint64 count = 0;
    Forms forms;
};

// Both views borrow from strings that belong to the message being processed, so a token must not
// outlive that message's turn in the loop.
struct Token {
    QStringView typed;
    QStringView lower;
    bool valid;
};

} // namespace

QList<MinedTopic> TopicMiner::mine(
    const QList<ChatMessage>& messages, const QSet<QString>& knownAuthors, const QSet<QString>& ignoredWords)
{
    // Only the last window messages are read; a shorter list is read from its start.
    const qsizetype from = qMax<qsizetype>(0, messages.size() - window);

    TextSet excluded;
    for (const QString& word : ignoredWords) {
        // Trimmed and lower-cased to compare equal to the keys. An ignored entry of two words
        // excludes just that phrase, not its words.
        const QString w = word.trimmed().toLower();
        if (!w.isEmpty())
            excluded.insert(w);
    }
    for (const QString& author : knownAuthors) {
        const QString lower = author.toLower();
        const QString name = lower.trimmed();
        if (name.isEmpty())
            continue;
        excluded.insert(name);
        if (name.startsWith(u'@'))
            excluded.insert(name.mid(1));
        // The parts of a name are excluded as well: "@Blue Fox" puts in "@blue fox", "blue fox",
        // "blue" and "fox". Parts under three characters can be left out because isValidWord
        // refuses them anyway.
        forEachToken(lower, [&](QStringView token) {
            if (token.size() >= 3)
                excluded.insert(token.toString());
        });
    }

    // The statistics sit in vectors and the maps hold positions in them, since a position stays
    // good when a vector grows and a pointer would not.
    std::vector<WordStat> words;
    TextIndex wordIndex;
    std::vector<PhraseStat> phrases;
    TextIndex phraseIndex;

    std::vector<Token> tokens;
    std::vector<QString> lowerTokens; // owns the lower-cased tokens of a text that is not plain ASCII;
    // the views point into the strings' own storage, which moving them within the vector keeps
    std::vector<qsizetype> seenWords;
    // These buffers are declared outside the loop and cleared per message, so their capacity is
    // reused.
    std::vector<qsizetype> seenPhrases;
    std::u16string phraseKey;
    for (qsizetype m = from; m < messages.size(); ++m) {
        const QString& text = messages[m].text;
        tokens.clear();
        lowerTokens.clear();
        seenWords.clear();
        seenPhrases.clear();
        // Plain ASCII text, the usual case, is lower-cased once as a whole and its tokens are views into it;
        // otherwise each token is lower-cased on its own, since full case mapping may change lengths.
        const bool ascii = isAscii(text);
        const QString lowerText = ascii ? asciiLower(text) : QString();
        forEachToken(text, [&](QStringView typed) {
            QStringView lower;
            if (ascii) {
                lower = QStringView(lowerText).sliced(typed.data() - text.constData(), typed.size());
            } else {
                lowerTokens.push_back(typed.toString().toLower());
                lower = lowerTokens.back();
            }
            // Invalid tokens are kept in the list so that they separate their neighbours: "mic and
            // camera" forms no phrase "mic camera".
            tokens.push_back({ typed, lower, isValidWord(lower) });
        });

        for (size_t i = 0; i < tokens.size(); ++i) {
            const Token& token = tokens[i];
            if (!token.valid)
                continue;
            auto found = wordIndex.find(token.lower);
            qsizetype index;
            if (found == wordIndex.end()) {
                index = qsizetype(words.size());
                QString key = token.lower.toString();
                // The map takes its copy of the key before the vector's record moves the string
                // away.
                wordIndex.emplace(key, index);
                words.push_back({ std::move(key), 0, {}, false });
            } else {
                index = found->second;
            }
            // One message adds at most one to a word, so "gpu gpu gpu" counts once and a single
            // repetitive message cannot make a topic. Only the first spelling in the message is
            // tallied.
            if (std::find(seenWords.begin(), seenWords.end(), index) == seenWords.end()) {
                seenWords.push_back(index);
                WordStat& stat = words[size_t(index)];
                ++stat.count;
                stat.forms.add([&](const QString& form) { return form == token.typed; },
                    [&] { return token.typed.toString(); });
            }

            // A phrase needs two valid tokens in a row. Punctuation leaves no token, so "mic,
            // camera" does form "mic camera".
            if (i + 1 >= tokens.size() || !tokens[i + 1].valid)
                continue;
            const Token& next = tokens[i + 1];
            // The key is built in a reused buffer and looked up through a view, so a string is
            // allocated only for a new phrase. The view holds until the next assign.
            phraseKey.assign(
                reinterpret_cast<const char16_t*>(token.lower.data()), size_t(token.lower.size()));
            phraseKey.push_back(u' ');
            phraseKey.append(reinterpret_cast<const char16_t*>(next.lower.data()), size_t(next.lower.size()));
            const QStringView phraseView(phraseKey.data(), qsizetype(phraseKey.size()));
            auto foundPhrase = phraseIndex.find(phraseView);
            qsizetype p;
            if (foundPhrase == phraseIndex.end()) {
                p = qsizetype(phrases.size());
                QString key = phraseView.toString();
                phraseIndex.emplace(key, p);
                phrases.push_back({ std::move(key), token.lower.toString(), next.lower.toString(), 0, {} });
            } else {
                p = foundPhrase->second;
            }
            // As with words, a phrase repeated within one message counts once.
            if (std::find(seenPhrases.begin(), seenPhrases.end(), p) == seenPhrases.end()) {
                seenPhrases.push_back(p);
                PhraseStat& stat = phrases[size_t(p)];
                ++stat.count;
                stat.forms.add(
                    [&](const QString& form) {
                        // Compares piece by piece to avoid building the phrase for each test. The
                        // length check comes first and keeps the slices in range: "Ryzen build"
                        // needs 5 + 1 + 5 = 11 characters.
                        const qsizetype a = token.typed.size();
                        return form.size() == a + 1 + next.typed.size()
                            && QStringView(form).first(a) == token.typed && form[a] == u' '
                            && QStringView(form).sliced(a + 1) == next.typed;
                    },
                    [&] { return token.typed.toString() + u' ' + next.typed.toString(); });
            }
        }
    }

    const auto countOf = [&](const QString& word) -> qint64 {
        const auto it = wordIndex.find(word);
        return it == wordIndex.end() ? 0 : words[size_t(it->second)].count;
    };
    // Dominance is decided on the counts alone, before any exclusion: a phrase that stands for its words
    // hides them even when the phrase itself is then excluded.
    for (const PhraseStat& phrase : phrases) {
        // A phrase too rare to be a topic must not hide its words, or neither would be shown.
        if (phrase.count < minimumCount)
            continue;
        const qint64 firstCount = countOf(phrase.first);
        const qint64 secondCount = countOf(phrase.second);
        // The phrase must cover enough of both words. If dominance were 0.5, a phrase in 6
        // messages would hide words found in 10 and 12, but with one of them in 20 it would hide
        // neither.
        if (double(phrase.count) >= dominance * double(firstCount)
            && double(phrase.count) >= dominance * double(secondCount)) {
            // Both words are valid wherever the phrase was formed, so both have a count.
            words[size_t(wordIndex.at(phrase.first))].dominated = true;
            words[size_t(wordIndex.at(phrase.second))].dominated = true;
        }
    }

    // Points into words and phrases, which must not grow from here on.
    struct Candidate {
        const QString* key;
        qint64 count;
        const Forms* forms;
    };
    std::vector<Candidate> candidates;
    for (const WordStat& word : words) {
        if (!word.dominated && word.count >= minimumCount && !contains(excluded, word.key))
            candidates.push_back({ &word.key, word.count, &word.forms });
    }
    for (const PhraseStat& phrase : phrases) {
        // One excluded word is enough to drop the phrase, so a chatter's name does not come back
        // as half of a topic.
        if (phrase.count >= minimumCount && !contains(excluded, phrase.key)
            && !contains(excluded, phrase.first) && !contains(excluded, phrase.second))
            candidates.push_back({ &phrase.key, phrase.count, &phrase.forms });
    }
    std::stable_sort(candidates.begin(), candidates.end(), [](const Candidate& a, const Candidate& b) {
        if (a.count != b.count)
            return a.count > b.count;
        // Keys are unique, and a phrase differs from any word by its space, so this tie-break
        // fixes the order fully and it does not depend on which message came first.
        return *a.key < *b.key;
    });

    QList<MinedTopic> topics;
    for (const Candidate& c : candidates) {
        // The cut comes after the sort, so the least frequent candidates are the ones lost.
        if (topics.size() == maximumTopics)
            break;
        topics.append({ c.forms->best(*c.key), c.count });
    }
    return topics;
}

bool TopicMiner::matchesAny(QStringView text, const QSet<QString>& topics)
{
    // No chosen topics means no restriction, so every text passes.
    if (topics.isEmpty())
        return true;
    const QString lower = text.toString().toLower();
    for (const QString& topic : topics) {
        // Topics are compared as given against lower-case text, so one with capitals is not found,
        // and mine's labels keep their typed case. The match is a plain substring: "ram" is also
        // found in "program".
        if (lower.contains(topic))
            return true;
    }
    return false;
}

} // namespace corvalis
