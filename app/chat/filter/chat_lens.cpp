/*
 * Turns a lens into the name it is stored under and back. fromName compares against the output of
 * name, so each spelling is written once, in the switch.
 */
#include "app/chat/filter/chat_lens.h"

namespace corvalis {

ChatLens ChatLensX::fromName(QStringView name)
{
    // A lens left out of this list would still be written by name but read back as all.
    static constexpr ChatLens lenses[] = { ChatLens::all, ChatLens::questions, ChatLens::owner,
        ChatLens::moderators, ChatLens::ownerAndMods, ChatLens::watchList, ChatLens::paidAndMembers };
    for (ChatLens lens : lenses) {
        if (name == ChatLensX::name(lens))
            return lens;
    }
    // name never writes "staff", so it is matched apart from the loop.
    if (name == u"staff")
        return ChatLens::ownerAndMods;
    return ChatLens::all;
}

QString ChatLensX::name(ChatLens lens)
{
    switch (lens) {
    case ChatLens::all:
        break;
    case ChatLens::questions:
        return QStringLiteral("questions");
    case ChatLens::owner:
        return QStringLiteral("owner");
    case ChatLens::moderators:
        return QStringLiteral("moderators");
    case ChatLens::ownerAndMods:
        return QStringLiteral("ownerAndMods");
    case ChatLens::watchList:
        return QStringLiteral("watchList");
    case ChatLens::paidAndMembers:
        return QStringLiteral("paidAndMembers");
    }
    return QStringLiteral("all");
}

} // namespace corvalis
