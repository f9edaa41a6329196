#pragma once

#include <QStringView>

namespace corvalis {

// A message that asks something: it holds a "?" or starts with a question word ("how do I …",
// "anyone know …", "Is this live").
class QuestionDetector {
public:
    static bool isQuestion(QStringView text);
};

} // namespace corvalis
