#pragma once
#include <QString>

class QAction;
class QLineEdit;

namespace corvalis {

// A search field's furniture: the search icon before the text and a clear action after it, shown only while
// the field holds text, with `clearTip` as its tooltip. Returns the clear action; the caller connects its
// triggered to its own clearing.
QAction* addSearchFieldActions(QLineEdit* field, const QString& clearTip = QStringLiteral("Clear"));

} // namespace corvalis
