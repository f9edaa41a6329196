#pragma once

#include "platform/file_picker/file_picker.h"

#include <QList>

namespace corvalis::testing {

// Answers each pick with the next scripted result (cancelled when none is left) and records what was asked.
class FakeFilePicker : public FilePicker {
public:
    QList<FilePickResult> answers;
    int calls = 0;
    QString lastTitle;
    QStringList lastExtensions;

    QCoro::Task<FilePickResult> pickFile(QWidget*, QString title, QStringList extensions) override
    {
        ++calls;
        lastTitle = std::move(title);
        lastExtensions = std::move(extensions);
        co_return answers.isEmpty() ? FilePickResult::cancelled() : answers.takeFirst();
    }
};

} // namespace corvalis::testing
