#pragma once

#include <QString>

class QAction;
class QMenu;

namespace hollin {

// Buttons, menu items, tabs and check boxes read a lone "&" in their text as a keyboard mnemonic: the "&"
// is hidden, the next character underlined, and Alt with that character presses the control. No text of
// this app means a mnemonic, and many mean their "&" ("Owner & mods", a channel called "Q&A"), so a text
// goes into such a control as mnemonicFree(text). The kit's own components do it where they take a text
// (HollinButton, HollinDropdown's menu, addMenuItem); a text set later with setText() is the caller's.
QString mnemonicFree(const QString& text);

// What the toolkit shows for a text it reads mnemonics in: "&&" as "&", a lone "&" left out.
QString shownMnemonicText(const QString& text);

// True when the toolkit would take a lone "&" of `text` as a mnemonic.
bool hasMnemonic(const QString& text);

// A menu item showing `text` as written, with a Material icon when `iconName` is not empty.
QAction* addMenuItem(QMenu* menu, const QString& text, const QString& iconName = {});

} // namespace hollin
