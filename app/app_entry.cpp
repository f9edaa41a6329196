#include "app/app_entry.h"

#include <QStringList>
#include <QVBoxLayout>
#include <QWidget>

// Until the start-up sequence exists the app shows an empty root view.
extern "C" Q_DECL_EXPORT bool corvalisAppEntry(
    corvalis::plugins::PluginRegistry* /*registry*/, QWidget* contentArea, const QStringList* /*arguments*/)
{
    if (!contentArea)
        return false;
    auto* layout = new QVBoxLayout(contentArea);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* root = new QWidget(contentArea);
    root->setObjectName(QStringLiteral("appRoot"));
    layout->addWidget(root);
    return true;
}
