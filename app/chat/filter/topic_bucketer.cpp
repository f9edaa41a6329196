#include "app/chat/filter/topic_bucketer.h"

#include <array>

namespace corvalis {

namespace {

struct Bucket {
    QString name;
    QStringList keywords;
};

const QList<Bucket>& buckets()
{
    static const QList<Bucket> table {
        { QStringLiteral("Audio"),
            { "mic", "microphone", "audio", "sound", "headphone", "speaker", "shure", "sm7b" } },
        { QStringLiteral("Video"),
            { "camera", "webcam", "lens", "resolution", "fps", "lighting", "obs", "stream" } },
        { QStringLiteral("PC & specs"),
            { "cpu", "gpu", "ram", "ryzen", "intel", "nvidia", "pc", "rig", "spec", "motherboard" } },
        { QStringLiteral("Setup & how-to"),
            { "how", "setup", "install", "config", "settings", "tutorial", "guide" } },
        { QStringLiteral("Pricing"),
            { "price", "cost", "cheap", "expensive", "worth", "budget", "$", QStringLiteral("£") } },
    };
    return table;
}

} // namespace

const QStringList& TopicBucketer::bucketNames()
{
    static const QStringList names = [] {
        QStringList all;
        for (const Bucket& bucket : buckets())
            all.append(bucket.name);
        return all;
    }();
    return names;
}

int TopicBucketer::bucketIndexForLowerCase(QStringView lowerCaseText)
{
    // One walk over the text instead of one search per keyword: at each position only the keywords that
    // start with that character are tried. The earliest bucket that has any keyword anywhere wins, so the
    // walk can stop as soon as the first bucket is found.
    struct Keyword {
        QString text;
        int bucket;
    };
    // Slot 0 holds the keywords that start outside ASCII ("£"); the others are indexed by ASCII code.
    static const std::array<QList<Keyword>, 128> byFirstChar = [] {
        std::array<QList<Keyword>, 128> table;
        const QList<Bucket>& all = buckets();
        for (qsizetype b = 0; b < all.size(); ++b) {
            for (const QString& keyword : all[b].keywords) {
                const char16_t first = keyword.front().unicode();
                table[first < 128 ? first : 0].append({ keyword, int(b) });
            }
        }
        return table;
    }();

    int best = -1;
    for (qsizetype i = 0; i < lowerCaseText.size(); ++i) {
        const char16_t c = lowerCaseText[i].unicode();
        const QList<Keyword>& candidates = byFirstChar[c < 128 ? c : 0];
        if (candidates.isEmpty())
            continue;
        const QStringView rest = lowerCaseText.sliced(i);
        for (const Keyword& keyword : candidates) {
            if ((best < 0 || keyword.bucket < best) && rest.startsWith(keyword.text)) {
                best = keyword.bucket;
                if (best == 0)
                    return 0;
            }
        }
    }
    return best;
}

std::optional<QString> TopicBucketer::bucketFor(QStringView text)
{
    const int index = bucketIndexForLowerCase(text.toString().toLower());
    if (index < 0)
        return std::nullopt;
    return bucketNames()[index];
}

} // namespace corvalis
