#pragma once

#include "app/chat/filter/chat_lens.h"
#include "app/chat/filter/copy_arg.h"

#include <QString>
#include <QStringList>

#include <optional>

namespace corvalis {

// The whole filter of one view. Default-constructed it is the neutral filter, which passes everything.
struct FilterSettings {
    ChatLens lens = ChatLens::all;
    bool hideSpam = false;
    std::optional<QString> topic; // a TopicBucketer bucket name
    std::optional<QString> author;
    bool authorExact = false; // false: also messages that @mention the author
    QStringList watchListMembers; // lower-case names, read by the watchList lens only
    std::optional<QString> keyword;

    // The same filter with another author; `author` left out keeps it, std::nullopt clears it.
    FilterSettings copyWith(CopyArg<QString> author = {}) const;
};

} // namespace corvalis
