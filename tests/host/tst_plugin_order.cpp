/*
 * Checks the host's plugin table for this platform and what happens when it is registered. The
 * same five names are compared twice, first as platformPlugins() lists them and then as they
 * arrive at a registry that notes each name before the real registration runs. The registered
 * objects are then looked up by type, and the launcher found that way must refuse two addresses.
 */
#include "host/plugin_list.h"
#include "plugins/cloud_api/cloud_auth.h"
#include "plugins/cloud_api/cloud_core.h"
#include "plugins/cloud_api/cloud_firestore.h"
#include "plugins/registry/plugin_registry.h"
#include "plugins/registry/url_launcher.h"
#include "plugins/registry/web_view.h"

#include <QApplication>
#include <QTest>

namespace {

class RecordingRegistry : public corvalis::plugins::PluginRegistry {
public:
    // Holds names in order of arrival; a name registered twice would be here twice, so comparing
    // the whole list also catches duplicates.
    QStringList order;
    void registerPlugin(const QString& name, QObject* plugin) override
    {
        // Noting the name does not replace the registration: without the base call the find()
        // lookups in the tests would have nothing to return.
        order << name;
        PluginRegistry::registerPlugin(name, plugin);
    }
};

} // namespace

class TestPluginOrder : public QObject {
    Q_OBJECT
private slots:
    void platformPluginsAreListedInOrder()
    {
        QStringList names;
        for (const auto& plugin : corvalis::host::platformPlugins())
            names << plugin.name;
        QCOMPARE(names,
            QStringList({ "cloud_firestore", "firebase_auth", "firebase_core", "url_launcher", "webview" }));
    }

    void registersTheBuiltPluginsInOrder()
    {
        RecordingRegistry registry;
        corvalis::host::RegisterAllPlugins(registry, corvalis::host::platformPlugins());
        QCOMPARE(registry.order,
            QStringList({ "cloud_firestore", "firebase_auth", "firebase_core", "url_launcher", "webview" }));
        QVERIFY(registry.find<corvalis::cloud::CloudFirestore>());
        QVERIFY(registry.find<corvalis::cloud::CloudAuth>());
        QVERIFY(registry.find<corvalis::cloud::CloudCore>());
        QVERIFY(registry.find<corvalis::plugins::UrlLauncher>());
        QVERIFY(registry.find<corvalis::plugins::WebViewFactory>());
    }

    void urlLauncherRefusesOtherSchemes()
    {
        RecordingRegistry registry;
        corvalis::host::RegisterAllPlugins(registry, corvalis::host::platformPlugins());
        auto* launcher = registry.find<corvalis::plugins::UrlLauncher>();
        QVERIFY(!launcher->openUrl(QUrl(QStringLiteral("file:///bin/sh"))));
        QVERIFY(!launcher->openUrl(QUrl(QStringLiteral("javascript:alert(1)"))));
    }
};

QTEST_MAIN(TestPluginOrder)
#include "tst_plugin_order.moc"
