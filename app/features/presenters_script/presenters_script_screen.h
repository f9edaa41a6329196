#pragma once

#include "app/features/presenters_script/presenters_script_import_flow.h"

#include <QFrame>
#include <QList>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <QCoroTask>

#include <memory>
#include <optional>

class QLabel;
class QLineEdit;
class QPushButton;
class QStackedWidget;
class QToolButton;
class QVBoxLayout;

namespace corvalis {

class Clock;
class FilePicker;
class SavedPrefsStore;
class ScriptCueDelegate;
class ScriptCueModel;
class ScriptCueView;
class SearchDebouncer;
class TitleBar;
struct RecentScript;

// One entry of the recent scripts: its name, line count and date, and the button that forgets it.
class RecentScriptCard : public QFrame {
    Q_OBJECT
public:
    RecentScriptCard(const RecentScript& script, QWidget* parent = nullptr);

    QString name() const { return name_; }
    QLabel* nameLabel() const { return nameLabel_; }
    QLabel* detailLabel() const { return detailLabel_; }
    QToolButton* forgetButton() const { return forget_; }

    // "<count> lines · dd/MM/yyyy" in local time, or the count alone when the time does not read.
    static QString detailText(const RecentScript& script);

signals:
    void clicked();
    void forgetClicked();

protected:
    void mouseReleaseEvent(QMouseEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    QString name_;
    QLabel* nameLabel_ = nullptr;
    QLabel* detailLabel_ = nullptr;
    QToolButton* forget_ = nullptr;
    bool hovered_ = false;
};

// The "/script" branch: load a video's captions as a script, read it with a timestamp on every line, search
// it and copy single lines or all of it. The loaded script lives only as long as the screen; the store keeps
// only the list of recent scripts, which this screen reads when it changes.
class PresentersScriptScreen : public QWidget {
    Q_OBJECT
public:
    enum class State { idle, loaded };

    struct Options {
        // The desktop's file dialog when null.
        FilePicker* picker = nullptr;
        // The system clock when null; it times the search and stamps the recent scripts.
        Clock* clock = nullptr;
    };

    explicit PresentersScriptScreen(SavedPrefsStore& store, QWidget* parent = nullptr);
    PresentersScriptScreen(SavedPrefsStore& store, Options options, QWidget* parent = nullptr);
    ~PresentersScriptScreen() override;

    State state() const { return state_; }
    QString fileName() const { return fileName_.value_or(QString()); }
    std::optional<ScriptFormat> format() const { return format_; }
    QString query() const { return query_; }
    bool isSearchOpen() const { return searchOpen_; }

    TitleBar* titleBar() const { return titleBar_; }
    // The title as set, before it is cut to the bar's width.
    QString title() const;
    QToolButton* searchButton() const { return searchButton_; }
    QToolButton* copyButton() const { return copyButton_; }
    QToolButton* importAnotherButton() const { return importAnotherButton_; }
    QToolButton* closeButton() const { return closeButton_; }
    QPushButton* importButton() const { return importButton_; }
    QLabel* recentHeading() const { return recentHeading_; }
    QList<RecentScriptCard*> recentCards() const { return recentCards_; }
    QLineEdit* searchBox() const { return searchBox_; }
    QAction* searchClearAction() const { return clearAction_; }
    QLabel* summaryLabel() const { return summary_; }
    QLabel* noMatchLabel() const { return noMatch_; }
    ScriptCueView* cueList() const { return list_; }
    ScriptCueModel* cueModel() const { return model_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void build();
    QWidget* buildIdleView();
    QWidget* buildLoadedView();
    void rebuildRecent();
    void refresh();
    void updateTitle();

    QCoro::Task<void> importScript();
    void apply(ScriptImport imported);
    void clear();
    void toggleSearch();
    void closeSearch();
    void clearSearchBox();
    void onSearch(const QString& query);
    void copyAll();
    void copyLine(int row);

    SavedPrefsStore& store_;
    FilePicker* picker_;
    Clock* clock_;
    std::unique_ptr<SearchDebouncer> searchDebounce_;

    State state_ = State::idle;
    std::optional<QString> fileName_;
    std::optional<ScriptFormat> format_;
    bool searchOpen_ = false;
    QString query_;

    TitleBar* titleBar_ = nullptr;
    QToolButton* searchButton_ = nullptr;
    QToolButton* copyButton_ = nullptr;
    QToolButton* importAnotherButton_ = nullptr;
    QToolButton* closeButton_ = nullptr;
    QStackedWidget* views_ = nullptr;
    QWidget* idleView_ = nullptr;
    QWidget* loadedView_ = nullptr;
    QPushButton* importButton_ = nullptr;
    QWidget* recentBox_ = nullptr;
    QVBoxLayout* recentColumn_ = nullptr;
    QLabel* recentHeading_ = nullptr;
    QList<RecentScriptCard*> recentCards_;
    QWidget* searchRow_ = nullptr;
    QLineEdit* searchBox_ = nullptr;
    QAction* clearAction_ = nullptr;
    QLabel* summary_ = nullptr;
    QStackedWidget* lines_ = nullptr;
    QLabel* noMatch_ = nullptr;
    ScriptCueView* list_ = nullptr;
    ScriptCueModel* model_ = nullptr;
    ScriptCueDelegate* delegate_ = nullptr;
};

} // namespace corvalis
