#pragma once

#include "app/chat/repository/chat_repository_records.h"

#include <QList>
#include <QString>

#include <optional>

#include <QCoroTask>

namespace corvalis {

// The three backend calls a chat session makes. The app passes its ChatRepository (ChatController wraps
// it); tests pass a fake that decides when each answer arrives. Failures arrive as ApiException (with the
// HTTP status, 0 when no answer came) or, for an answer of the wrong shape, as any other exception.
class ChatSessionBackend {
public:
    virtual ~ChatSessionBackend() = default;

    virtual QCoro::Task<ChatResolution> resolve(QString input, bool forceComments) = 0;
    virtual QCoro::Task<ChatPage> fetchMessages(QString liveChatId, std::optional<QString> cursor) = 0;
    virtual QCoro::Task<QList<ConversionResult>> convertAmounts(QList<ConversionItem> items) = 0;
};

} // namespace corvalis
