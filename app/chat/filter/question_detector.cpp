#include "app/chat/filter/question_detector.h"

#include <QRegularExpression>

namespace corvalis {

bool QuestionDetector::isQuestion(QStringView text)
{
    const QStringView trimmed = text.trimmed();
    if (trimmed.isEmpty())
        return false;
    if (trimmed.contains(u'?'))
        return true;
    // \b is the ASCII word boundary here, as intended: "how's" starts with "how", "however" does not.
    static const QRegularExpression questionStart(
        QStringLiteral(
            "^\\s*(who|what|when|where|why|which|whose|whom|how|can|could|would|should|do|does|did|is|"
            "are|will|any(one|body)|anyone know)\\b"),
        QRegularExpression::CaseInsensitiveOption);
    return questionStart.match(trimmed).hasMatch();
}

} // namespace corvalis
