#pragma once

#include <QString>
#include <QStringView>

namespace corvalis {

// The kind of view a cell shows. The order is each value's index; the stored form is the value's name.
enum class ChatLens { all, questions, owner, moderators, ownerAndMods, watchList, paidAndMembers };

struct ChatLensX {
    // Exact, case-sensitive names; "staff" is the older name of ownerAndMods; anything else reads as all.
    static ChatLens fromName(QStringView name);
    static QString name(ChatLens lens);
};

} // namespace corvalis
