#pragma once

#include <QString>
#include <QWidget>

class QLabel;
class QPushButton;

namespace hollin {
class HollinIconButton;
}

namespace corvalis {

// The download command, selectable in monospace, with a compact button that copies exactly what is shown
// and says "Command copied".
class ReplayCommandBlock : public QWidget {
    Q_OBJECT
public:
    explicit ReplayCommandBlock(QWidget* parent = nullptr);

    // "yt-dlp --write-subs --sub-langs live_chat --skip-download" and the quoted watch address of the
    // placeholder video id, on the build's watch host.
    static QString command();

    QLabel* commandLabel() const { return label_; }
    hollin::HollinIconButton* copyButton() const { return copy_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QLabel* label_ = nullptr;
    hollin::HollinIconButton* copy_ = nullptr;
};

// How to download a chat replay with an outside tool, and the button that goes on to the file choice. The
// sheet closes with the answer true only through that button.
class ReplayHelpSheet : public QWidget {
    Q_OBJECT
public:
    // Fractions of the window's height the sheet opens at and may be dragged up to.
    static constexpr double kInitialFraction = 0.75;
    static constexpr double kMaxFraction = 0.95;

    explicit ReplayHelpSheet(QWidget* parent = nullptr);

    ReplayCommandBlock* commandBlock() const { return block_; }
    QPushButton* chooseFileButton() const { return choose_; }

private:
    ReplayCommandBlock* block_ = nullptr;
    QPushButton* choose_ = nullptr;
};

} // namespace corvalis
