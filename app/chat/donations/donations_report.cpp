/*
 * Groups the highlight events by supporter, tallies each group and, for the full report, copies
 * the events and sorts the supporters. Both entry points share the grouping and the tally, so a
 * change in what counts belongs there to reach both. The groups hold pointers into the caller's
 * messages, which must stay alive and unmoved until the tallies and copies are done. The report's
 * totals are summed in the order of first appearance, before any sorting.
 */
#include "app/chat/donations/donations_report.h"

#include "app/chat/donations/amount_parse.h"

#include <QHash>

#include <algorithm>
#include <cmath>

namespace corvalis {

namespace {

// Decided by the kind alone, so a Super Chat without a readable amount still counts as a donation.
bool isPaid(const ChatMessage& m)
{
    return m.eventKind == ChatEventKind::superChat || m.eventKind == ChatEventKind::superSticker;
}

// The prefix keeps a plain name from matching another author's channel id. Someone with events
// both with and without an id ends up as two supporters.
QString groupKey(const ChatMessage& m)
{
    if (m.authorChannelId)
        return *m.authorChannelId;
    return QStringLiteral("name:") + m.authorName;
}

// Pounds compared to the penny: sums of reals that a person reads as the same figure (£10.00 as 3.33 +
// 3.33 + 3.34 and as one 10.00) must fall through to the next sort key.
qint64 pence(double pounds) { return std::llround(pounds * 100.0); }

// Each supporter's highlight events, oldest first, in the order of the supporters' first events.
template <typename List>
QList<QList<const ChatMessage*>> groupByDonor(const List& messages, QStringList& keys)
{
    // `groupOf` stores positions, not pointers, since the groups move when the outer list grows.
    // `keys` must come in empty: it grows in step with the groups, so that keys[i] belongs to
    // groups[i].
    QList<QList<const ChatMessage*>> groups;
    QHash<QString, qsizetype> groupOf;
    // Taken by reference because the record's address is kept; with a list of plain messages, a
    // copy per turn would leave that pointer dangling.
    for (const auto& element : messages) {
        const ChatMessage& m = recordOf(element);
        if (!m.isHighlightEvent())
            continue;
        const QString key = groupKey(m);
        const auto it = groupOf.constFind(key);
        if (it != groupOf.constEnd()) {
            groups[*it].append(&m);
        } else {
            groupOf.insert(key, groups.size());
            groups.append({ &m });
            keys.append(key);
        }
    }
    return groups;
}

// One supporter's tallies, and the report's totals with them. `perCurrency`: also the amounts as paid.
void tallyDonor(
    const QList<const ChatMessage*>& events, DonorSummary& donor, DonationsReport& report, bool perCurrency)
{
    for (const ChatMessage* m : events) {
        if (m->eventKind == ChatEventKind::membership) {
            // Counts events, not the memberships in them: a purchase of 5 gifts adds 1 here and 5
            // × 3.99 = 19.95 to the estimate below.
            if (m->membershipType != MembershipType::giftReceived)
                ++donor.membershipCount;
            if (m->membershipType == MembershipType::gift && m->giftCount && *m->giftCount > 0)
                donor.giftEstimateGbp += double(*m->giftCount) * DonationsReport::kGiftedMembershipGbp;
            continue;
        }
        // Whatever is not a membership is taken as paid, which relies on the grouping having
        // dropped text events.
        ++report.paidCount;
        if (m->paidGbpValue)
            donor.paidGbp += *m->paidGbpValue;
        else
            donor.hasUnconverted = true;
        if (perCurrency && m->paidCurrency) {
            // An amount that can't be parsed is left out of the currency sums only; the event is
            // still counted above. The linear search keeps the currencies in first-met order, and
            // 5 then 10 in one currency end as a single entry of 15.
            if (const auto amount = AmountParse::number(m->paidAmount)) {
                auto entry = std::find_if(donor.originalByCurrency.begin(), donor.originalByCurrency.end(),
                    [&](const QPair<QString, double>& e) { return e.first == *m->paidCurrency; });
                if (entry != donor.originalByCurrency.end())
                    entry->second += *amount;
                else
                    donor.originalByCurrency.append({ *m->paidCurrency, *amount });
            }
        }
    }
    // Adds the supporter's whole subtotals, so `donor` must start fresh and be tallied just once.
    report.totalPaidGbp += donor.paidGbp;
    report.giftEstimateGbp += donor.giftEstimateGbp;
    report.membershipCount += donor.membershipCount;
    report.hasUnconverted = report.hasUnconverted || donor.hasUnconverted;
}

} // namespace

int DonorSummary::paidCount() const { return int(std::count_if(messages.cbegin(), messages.cend(), isPaid)); }

// Each donor is dropped after its tally, so isEmpty() is true on this result even when the totals
// are not zero.
DonationsReport DonationsReport::totalsOf(const QList<SharedMessage>& messages)
{
    QStringList keys;
    const QList<QList<const ChatMessage*>> groups = groupByDonor(messages, keys);
    DonationsReport report;
    for (const QList<const ChatMessage*>& events : groups) {
        DonorSummary donor;
        tallyDonor(events, donor, report, false);
    }
    return report;
}

DonationsReport DonationsReport::fromMessages(const QList<ChatMessage>& messages)
{
    QStringList keys;
    const QList<QList<const ChatMessage*>> groups = groupByDonor(messages, keys);

    DonationsReport report;
    report.donors.reserve(groups.size());
    for (qsizetype g = 0; g < groups.size(); ++g) {
        const QList<const ChatMessage*>& events = groups.at(g);
        DonorSummary donor;
        donor.key = keys.at(g);
        tallyDonor(events, donor, report, true);
        donor.messages.reserve(events.size());
        for (auto it = events.crbegin(); it != events.crend(); ++it)
            donor.messages.append(**it);
        // Safe to read because a group is created with its first event and is never empty.
        donor.name = donor.messages.constFirst().authorName;
        donor.photoUrl = donor.messages.constFirst().authorPhotoUrl;
        report.donors.append(std::move(donor));
    }

    // Small keys are sorted instead of the donors with their message lists. paidCount() walks all
    // of a donor's messages, so it is called once per donor here rather than in each comparison.
    struct SortKey {
        qsizetype index;
        qint64 pence;
        int paid;
        int members;
    };
    QList<SortKey> order;
    order.reserve(report.donors.size());
    for (qsizetype i = 0; i < report.donors.size(); ++i) {
        const DonorSummary& d = report.donors.at(i);
        order.append({ i, pence(d.paidGbp), d.paidCount(), d.membershipCount });
    }
    // Whole pence give a consistent order, which a "nearly equal" test on doubles would not. At
    // 10.00 each, a supporter with three donations goes before one with a single donation.
    std::stable_sort(order.begin(), order.end(), [](const SortKey& a, const SortKey& b) {
        if (a.pence != b.pence)
            return a.pence > b.pence;
        if (a.paid != b.paid)
            return a.paid > b.paid;
        return a.members > b.members;
    });
    QList<DonorSummary> sorted;
    sorted.reserve(order.size());
    // Each index occurs once, so no donor is moved from twice; the old list holds only moved-from
    // entries until it is replaced.
    for (const SortKey& k : order)
        sorted.append(std::move(report.donors[k.index]));
    report.donors = std::move(sorted);
    return report;
}

double DonationsReport::annualProjectionGbp(int livesPerWeek) const
{
    return (totalPaidGbp + giftEstimateGbp) * double(livesPerWeek) * 52.0;
}

} // namespace corvalis
