/*
 * Converts between text as written and the form in which controls read "&" as a mnemonic mark.
 * mnemonicFree() doubles each "&" and shownMnemonicText() undoes that: "Q&A" becomes "Q&&A" and
 * then "Q&A" again.
 */
#include "hollin_design/hollin_label.h"

#include "platform/icons/material_icons.h"

#include <QAction>
#include <QMenu>

namespace hollin {

QString mnemonicFree(const QString& text)
{
    QString escaped = text;
    escaped.replace(QLatin1Char('&'), QLatin1String("&&"));
    return escaped;
}

// "&Save && quit" gives "Save & quit". Pairs are taken from the left, so "&&&x" is one "&" and
// then a lone mark: "&x".
QString shownMnemonicText(const QString& text)
{
    QString shown;
    shown.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text.at(i) != QLatin1Char('&')) {
            shown += text.at(i);
            continue;
        }
        // "&&" is one "&"; a lone "&" marks the next character and is not drawn.
        if (i + 1 < text.size() && text.at(i + 1) == QLatin1Char('&')) {
            shown += QLatin1Char('&');
            ++i;
        }
    }
    return shown;
}

bool hasMnemonic(const QString& text)
{
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text.at(i) != QLatin1Char('&'))
            continue;
        // A pair is stepped over whole, or its second "&" would be taken for a lone one.
        if (i + 1 < text.size() && text.at(i + 1) == QLatin1Char('&'))
            ++i;
        else
            return true;
    }
    return false;
}

QAction* addMenuItem(QMenu* menu, const QString& text, const QString& iconName)
{
    // The menu owns the action, whose text() then holds the doubled form, not `text` as given.
    QAction* action = menu->addAction(mnemonicFree(text));
    if (!iconName.isEmpty())
        action->setIcon(corvalis::MaterialIcons::icon(iconName));
    return action;
}

} // namespace hollin
