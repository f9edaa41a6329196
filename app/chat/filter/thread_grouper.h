#pragma once

#include <QSet>
#include <QString>
#include <QStringView>

namespace corvalis {

// Who a message talks to: its @handles.
class ThreadGrouper {
public:
    // Lower-case handles. A handle is an ASCII letter, digit or underscore followed by up to 40 more of
    // those, full stops or hyphens, so a trailing full stop stays part of it ("@alice." is "alice.").
    static QSet<QString> mentionsIn(QStringView text);
};

} // namespace corvalis
