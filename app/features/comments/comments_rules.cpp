/*
 * Holds the comments screen's decisions apart from its widgets: the video window's mode, the
 * header's buttons, the banner's wording and where a reply goes. Only the video memory keeps
 * state; the rest is worked out from the arguments. The remembered size is never hidden, so
 * bringing the window back always gives it a size other than hidden.
 */
#include "app/features/comments/comments_rules.h"

#include <QHash>

namespace corvalis {

bool CommentsVideoMemory::onResolved(const QString& videoId)
{
    // From the start state, id "a" turns hidden into quarter and gives true. If the user then
    // hides the window, "a" again gives false and it stays hidden, while "b" opens it again. An
    // empty id does not replace the last one, so "a", none, "a" counts as the same video.
    if (videoId.isEmpty() || videoId == lastVideoId_)
        return false;
    lastVideoId_ = videoId;
    const bool changed = mode_ != remembered_;
    mode_ = remembered_;
    return changed;
}

void CommentsVideoMemory::toggle()
{
    if (mode_ == VideoMode::hidden) {
        mode_ = remembered_;
        return;
    }
    remembered_ = mode_;
    mode_ = VideoMode::hidden;
}

void CommentsVideoMemory::onModeChanged(VideoMode mode)
{
    mode_ = mode;
    // Hidden must not be remembered, or toggle would bring a hidden window back as hidden.
    if (mode != VideoMode::hidden)
        remembered_ = mode;
}

CommentsHeaderState CommentsHeaderState::of(ChatStatus status, const QString& videoId)
{
    CommentsHeaderState state;
    const bool feed = status == ChatStatus::vodComments;
    state.videoSwitch = !videoId.isEmpty();
    state.repliesSwitch = feed;
    state.participants = feed;
    state.flagged = feed;
    state.clear = feed || status == ChatStatus::error || status == ChatStatus::quotaExceeded;
    return state;
}

QString CommentsTexts::banner(bool loading, bool moreToLoad, qsizetype count)
{
    const QString n = QString::number(count);
    if (loading)
        return QStringLiteral("Loading comments… %1 so far").arg(n);
    if (moreToLoad)
        return QStringLiteral("Showing %1 comments — more still to load").arg(n);
    return QStringLiteral(
        "Showing all %1 comments (with replies). Not live chat — this is the video’s comment "
        "section, filtered.")
        .arg(n);
}

QString CommentsTexts::bannerButton(bool moreToLoad)
{
    return moreToLoad ? QStringLiteral("Load the rest") : QStringLiteral("All loaded");
}

ReplyTarget ReplyTarget::of(const ChatMessage& comment)
{
    ReplyTarget target;
    const bool isReply = comment.parentAuthorName && comment.parentId;
    target.parentId = isReply ? *comment.parentId : comment.id;
    target.threadTopAuthor = comment.parentAuthorName.value_or(comment.authorName);
    return target;
}

QString ReplyTarget::prefill(const ChatMessage& comment)
{
    QString name = comment.authorName;
    qsizetype at = 0;
    // A name that already starts with the sign does not get it twice: "@ann" and "ann" both give
    // "@ann ".
    while (at < name.size() && name.at(at) == QLatin1Char('@'))
        ++at;
    return QStringLiteral("@") + name.mid(at) + QLatin1Char(' ');
}

QString ReplyTarget::localId(const QString& commentId, const QString& enteredText)
{
    // A fixed seed: the same text gives the same id however often it is asked for.
    return QStringLiteral("local-reply-") + commentId + QLatin1Char('-')
        + QString::number(qHash(enteredText, 0));
}

} // namespace corvalis
