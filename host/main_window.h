#pragma once

#include "plugins/registry/plugin_registry.h"

#include <QLibrary>
#include <QMainWindow>
#include <QStringList>

#include <future>

namespace corvalis::host {

// What the host hands the app: where its files are and the arguments it was started with.
struct EngineProject {
    QString dataFolder; // resolved against the executable's folder
    QString appLibrary; // inside dataFolder
    QStringList entryArguments;
};

EngineProject projectFromFolder(const QString& executableFolder, const QStringList& arguments);

class MainWindow : public QMainWindow {
    Q_OBJECT
public:
    explicit MainWindow(EngineProject project);
    ~MainWindow() override;

    // The longest the window stays hidden when the app never says its first screen is in place.
    static constexpr int kRevealFallbackMs = 10000;

    // Creates the window hidden, registers the plug-ins and starts the app inside it. The window is
    // shown once the app's first real screen is in place and has been drawn. False when the app library
    // or its entry could not be loaded or the entry failed.
    bool openWindow(const QString& title, QPoint origin, QSize size);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    bool nativeEvent(const QByteArray& eventType, void* message, qintptr* result) override;

private:
    void revealAfterFirstFrame();

    EngineProject project_;
    corvalis::plugins::PluginRegistry registry_;
    QLibrary app_;
    QWidget* content_ = nullptr;
    bool revealed_ = false;
    std::future<void> fontsFilled_;
};

} // namespace corvalis::host
