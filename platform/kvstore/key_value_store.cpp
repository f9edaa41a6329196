#include "platform/kvstore/key_value_store.h"

#include "platform/files/private_files.h"
#include "platform/json/json.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStandardPaths>

#include <cmath>
#include <limits>

namespace corvalis {

namespace {

using nlohmann::ordered_json;

std::string utf8(const QString& text) { return text.toStdString(); }
// A stored text that begins with U+FEFF keeps it.
QString fromUtf8(const std::string& text) { return json::utf8Text(text); }

bool isStringList(const ordered_json& value)
{
    if (!value.is_array())
        return false;
    for (const auto& item : value)
        if (!item.is_string())
            return false;
    return true;
}

// The file keeps only the five kinds of value the store offers.
bool isStorable(const ordered_json& value)
{
    if (value.is_number_unsigned())
        return value.get<std::uint64_t>() <= std::uint64_t(std::numeric_limits<qint64>::max());
    return value.is_string() || value.is_boolean() || value.is_number_integer() || value.is_number_float()
        || isStringList(value);
}

KeyValueStore::Value fromJson(const ordered_json& value)
{
    if (value.is_string())
        return fromUtf8(value.get<std::string>());
    if (value.is_boolean())
        return value.get<bool>();
    if (value.is_number_float())
        return value.get<double>();
    if (value.is_number_integer()) // signed or unsigned; unsigned ones beyond qint64 are dropped at load
        return qint64(value.get<std::int64_t>());
    QStringList list;
    list.reserve(qsizetype(value.size()));
    for (const auto& item : value)
        list.append(fromUtf8(item.get<std::string>()));
    return list;
}

ordered_json toJson(const KeyValueStore::Value& value)
{
    return std::visit(
        [](const auto& v) -> ordered_json {
            using T = std::decay_t<decltype(v)>;
            if constexpr (std::is_same_v<T, QString>) {
                return utf8(v);
            } else if constexpr (std::is_same_v<T, QStringList>) {
                ordered_json list = ordered_json::array();
                for (const QString& item : v)
                    list.push_back(utf8(item));
                return list;
            } else if constexpr (std::is_same_v<T, qint64>) {
                return std::int64_t(v);
            } else {
                return v; // bool, double
            }
        },
        value);
}

template <typename T> std::optional<T> typed(const std::optional<KeyValueStore::Value>& value)
{
    if (!value || !std::holds_alternative<T>(*value))
        return std::nullopt;
    return std::get<T>(*value);
}

} // namespace

KeyValueStore::KeyValueStore(const QString& folder, WriteFile writeFile)
    : path_(QDir(folder).filePath(QString::fromLatin1(fileName)))
    , writeFile_(writeFile ? std::move(writeFile) : WriteFile(&KeyValueStore::writeFileAtomically))
{
    // Files written by earlier versions were readable by every local user; they are closed off at start.
    if (QFileInfo(folder).isDir())
        files::ensurePrivateFolder(folder);
    if (!files::makePrivate(path_))
        qWarning().noquote() << "[kvstore] could not make" << path_ << "private";
    load();
}

QString KeyValueStore::defaultFolder()
{
    return QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
}

void KeyValueStore::load()
{
    QFileInfo info(path_);
    if (!info.exists())
        return;
    QFile file(path_);
    if (!info.isFile() || !file.open(QIODevice::ReadOnly)) {
        setAside(QStringLiteral("could not be read (%1)")
                     .arg(info.isFile() ? file.errorString() : QStringLiteral("not a file")));
        return;
    }
    const QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError) {
        setAside(QStringLiteral("could not be read (%1)").arg(file.errorString()));
        return;
    }
    file.close();

    ordered_json parsed;
    try {
        parsed = ordered_json::parse(bytes.begin(), bytes.end());
    } catch (const ordered_json::exception& e) {
        setAside(QStringLiteral("is not valid JSON (%1)").arg(QString::fromUtf8(e.what())));
        return;
    }
    if (!parsed.is_object()) {
        setAside(QStringLiteral("does not hold a JSON object"));
        return;
    }
    for (auto it = parsed.begin(); it != parsed.end();) {
        if (isStorable(it.value())) {
            ++it;
            continue;
        }
        qWarning().noquote() << "[kvstore] dropped" << fromUtf8(it.key()) << "of unsupported type"
                             << it.value().type_name() << "from" << path_;
        it = parsed.erase(it);
    }
    data_ = std::move(parsed);
}

void KeyValueStore::setAside(const QString& reason)
{
    QString target = path_ + QStringLiteral(".corrupt");
    for (int n = 1; QFileInfo::exists(target); ++n)
        target = path_ + QStringLiteral(".corrupt.%1").arg(n);
    if (QFile::rename(path_, target)) {
        files::makePrivate(target);
        openProblem_
            = QStringLiteral("The settings file %1 %2; it was kept as %3 and the settings start empty.")
                  .arg(path_, reason, target);
    } else {
        writable_ = false;
        openProblem_
            = QStringLiteral("The settings file %1 %2 and could not be set aside; settings cannot be "
                             "saved until it is removed.")
                  .arg(path_, reason);
    }
    qWarning().noquote() << "[kvstore]" << *openProblem_;
}

void KeyValueStore::commit(ordered_json next)
{
    if (!writable_)
        throw KeyValueStoreError(
            QStringLiteral("Could not save settings: %1 could not be read and is left as it is.")
                .arg(path_)
                .toStdString());
    writeFile_(path_, QByteArray::fromStdString(next.dump(1, '\t')));
    data_ = std::move(next);
}

std::optional<KeyValueStore::Value> KeyValueStore::get(const QString& key) const
{
    const auto it = data_.find(utf8(key));
    if (it == data_.end())
        return std::nullopt;
    return fromJson(*it);
}

std::optional<QString> KeyValueStore::getString(const QString& key) const { return typed<QString>(get(key)); }
std::optional<bool> KeyValueStore::getBool(const QString& key) const { return typed<bool>(get(key)); }
std::optional<qint64> KeyValueStore::getInt(const QString& key) const { return typed<qint64>(get(key)); }
std::optional<double> KeyValueStore::getDouble(const QString& key) const { return typed<double>(get(key)); }
std::optional<QStringList> KeyValueStore::getStringList(const QString& key) const
{
    return typed<QStringList>(get(key));
}

bool KeyValueStore::contains(const QString& key) const { return data_.contains(utf8(key)); }

QStringList KeyValueStore::keys() const
{
    QStringList result;
    result.reserve(qsizetype(data_.size()));
    for (const auto& [key, value] : data_.items())
        result.append(fromUtf8(key));
    return result;
}

void KeyValueStore::set(const QString& key, const Value& value)
{
    if (const double* real = std::get_if<double>(&value); real && !std::isfinite(*real))
        throw KeyValueStoreError(QStringLiteral("Could not save setting %1: %2 is not a finite number.")
                                     .arg(key)
                                     .arg(*real)
                                     .toStdString());
    ordered_json next = data_;
    next[utf8(key)] = toJson(value);
    commit(std::move(next));
}

void KeyValueStore::remove(const QString& key)
{
    if (!contains(key))
        return;
    ordered_json next = data_;
    next.erase(utf8(key));
    commit(std::move(next));
}

void KeyValueStore::writeFileAtomically(const QString& path, const QByteArray& bytes)
{
    const QString folder = QFileInfo(path).absolutePath();
    if (!files::ensurePrivateFolder(folder))
        throw KeyValueStoreError(
            QStringLiteral("Could not save settings: the folder %1 could not be created.")
                .arg(folder)
                .toStdString());
    QSaveFile file(path);
    // The mode is set on the new file before anything is written to it; the rename keeps it.
    if (!file.open(QIODevice::WriteOnly) || !file.setPermissions(files::kPrivateFile)
        || file.write(bytes) != bytes.size() || !file.commit())
        throw KeyValueStoreError(
            QStringLiteral("Could not save settings to %1: %2").arg(path, file.errorString()).toStdString());
}

} // namespace corvalis
