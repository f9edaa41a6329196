#pragma once

#include <QString>
#include <QWidget>

class QLabel;
class QPushButton;
class QToolButton;

namespace corvalis {

// One command of the help sheet, selectable, with a button that copies it.
class CommandBlock : public QWidget {
    Q_OBJECT
public:
    explicit CommandBlock(QString command, QWidget* parent = nullptr);

    QString command() const { return command_; }
    QLabel* commandLabel() const { return label_; }
    QToolButton* copyButton() const { return copy_; }

private:
    QString command_;
    QLabel* label_ = nullptr;
    QToolButton* copy_ = nullptr;
};

// How to download a video's captions with yt-dlp, and the button that goes on to the file choice. The sheet
// closes with the answer true only through that button.
class ScriptHelpSheet : public QWidget {
    Q_OBJECT
public:
    explicit ScriptHelpSheet(QWidget* parent = nullptr);

    // The two commands, for automatic captions and for captions written by people.
    static QString autoCaptionsCommand();
    static QString humanCaptionsCommand();

    QList<CommandBlock*> commandBlocks() const { return blocks_; }
    QPushButton* chooseFileButton() const { return choose_; }

private:
    QList<CommandBlock*> blocks_;
    QPushButton* choose_ = nullptr;
};

} // namespace corvalis
