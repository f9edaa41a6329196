/*
 * Reads a compiled resource file back byte by byte and compares what it holds with what the
 * program should show in Windows. The file is loaded once before the tests and split into a flat
 * list of resources, which the tests search by type and number. From there the version resource is
 * read as a tree of nodes, the manifest as XML, and the icon group as a small table that points to
 * separate picture resources. The readers return zero or null for what is absent, and the tests
 * turn that into failures.
 */
#include <QFile>
#include <QImage>
#include <QMap>
#include <QTest>
#include <QXmlStreamReader>
#include <QtEndian>

// The Windows executable's resources as Windows reads them: the script compiled by the cross toolchain's
// resource compiler, read back from the compiled file.
namespace {

constexpr int kIcon = 3;
constexpr int kVersion = 16;
constexpr int kGroupIcon = 14;
constexpr int kManifest = 24;

struct Resource {
    int type = 0; // only numbered types and names are used here
    int name = 0;
    QByteArray data;
};

// Reading past the end gives 0 instead of touching foreign memory, and the loops below treat a
// zero as the end of a text or list. With 5 bytes, at = 3 still reads two bytes and at = 4 gives
// 0.
quint16 word(const QByteArray& bytes, qsizetype at)
{
    return at + 2 <= bytes.size() ? qFromLittleEndian<quint16>(bytes.constData() + at) : 0;
}

quint32 dword(const QByteArray& bytes, qsizetype at)
{
    return at + 4 <= bytes.size() ? qFromLittleEndian<quint32>(bytes.constData() + at) : 0;
}

// Rounds up to the next multiple of four and leaves multiples alone: 5 becomes 8, 8 stays 8.
qsizetype align4(qsizetype at) { return (at + 3) & ~qsizetype(3); }

// A type or name in a resource header: a number after 0xFFFF, otherwise a text (not used by the script).
qsizetype readId(const QByteArray& bytes, qsizetype at, int& id)
{
    // The numbered form takes four bytes, the marker and then the number, so the next field starts
    // at at + 4.
    if (word(bytes, at) == 0xFFFF) {
        id = word(bytes, at + 2);
        return at + 4;
    }
    // A text gets -1, which matches none of the numbers the tests look up. The text itself is
    // skipped up to and including its closing zero.
    id = -1;
    while (at < bytes.size() && word(bytes, at) != 0)
        at += 2;
    return at + 2;
}

// The entries of a compiled resource file (.res).
QList<Resource> readResources(const QByteArray& bytes)
{
    QList<Resource> resources;
    qsizetype at = 0;
    while (at + 8 <= bytes.size()) {
        const quint32 dataSize = dword(bytes, at);
        const quint32 headerSize = dword(bytes, at + 4);
        // The header includes the two size fields just read, so less than 8 cannot be right.
        // Stopping here also keeps a run of zeros from holding the loop at the same place for
        // ever.
        if (headerSize < 8)
            break;
        Resource resource;
        // The type must be read first, because the name begins where the type ends and both vary
        // in length.
        qsizetype field = readId(bytes, at + 8, resource.type);
        readId(bytes, field, resource.name);
        resource.data = bytes.mid(at + headerSize, dataSize);
        // A 32-bit .res file starts with an entry that has no data; it is left out so that the
        // list holds real resources.
        if (dataSize > 0)
            resources.append(resource);
        // Entries start at multiples of four. A 32-byte header at 0 with 5 bytes of data ends at
        // 37, so the next entry is read from 40.
        at = align4(at + headerSize + dataSize);
    }
    return resources;
}

// The result points into the given list and is valid only while that list lives and is not
// changed. The first match wins, and null means there is none.
const Resource* find(const QList<Resource>& resources, int type, int name)
{
    for (const Resource& resource : resources)
        if (resource.type == type && resource.name == name)
            return &resource;
    return nullptr;
}

QString utf16(const QByteArray& bytes)
{
    // Two bytes make one character. The closing zeros counted in the value are taken off
    // afterwards, or a comparison with a plain text would fail.
    QString text = QString::fromUtf16(reinterpret_cast<const char16_t*>(bytes.constData()), bytes.size() / 2);
    while (text.endsWith(QChar(0)))
        text.chop(1);
    return text;
}

// One node of the version resource: a key, a value (text or binary) and its children.
struct VersionNode {
    QString key;
    QByteArray value;
    QList<VersionNode> children;
};

// Reads the node at `at` and, by calling itself, those beneath it. A node starts with three 16-bit
// numbers (its whole length, the length of its value, and 1 for text), followed by the key, the
// value and the children. Offsets count from the start of the whole resource, so the padding is
// worked out from there and not from the node.
VersionNode readVersionNode(const QByteArray& bytes, qsizetype at)
{
    VersionNode node;
    const qsizetype end = at + word(bytes, at);
    const quint16 valueLength = word(bytes, at + 2);
    const bool text = word(bytes, at + 4) == 1;
    qsizetype p = at + 6;
    while (p < end && word(bytes, p) != 0) {
        node.key += QChar(word(bytes, p));
        p += 2;
    }
    p = align4(p + 2);
    // The length of a text is given in characters and that of binary data in bytes: 9 means 18
    // bytes for a text, while the 52 of the fixed block means 52 bytes.
    const qsizetype valueBytes = text ? valueLength * 2 : valueLength;
    node.value = bytes.mid(p, valueBytes);
    p = align4(p + valueBytes);
    while (p + 6 <= end) {
        const quint16 length = word(bytes, p);
        // A child of length zero would not move p forward, so it ends the list.
        if (length == 0)
            break;
        node.children.append(readVersionNode(bytes, p));
        p = align4(p + length);
    }
    return node;
}

const VersionNode* child(const VersionNode& node, const QString& key)
{
    for (const VersionNode& each : node.children)
        if (each.key == key)
            return &each;
    return nullptr;
}

} // namespace

class TestWin32Resources : public QObject {
    Q_OBJECT

    QList<Resource> resources_;

    QMap<QString, QString> versionStrings() const
    {
        QMap<QString, QString> strings;
        const Resource* version = find(resources_, kVersion, 1);
        if (!version)
            return strings;
        const VersionNode root = readVersionNode(version->data, 0);
        const VersionNode* fileInfo = child(root, QStringLiteral("StringFileInfo"));
        // Texts are grouped in one table per language; the first one is read. The pointers lead
        // into `root`, which lives until the function returns.
        const VersionNode* table
            = fileInfo && !fileInfo->children.isEmpty() ? &fileInfo->children.first() : nullptr;
        if (table) {
            for (const VersionNode& value : table->children)
                strings.insert(value.key, utf16(value.value));
        }
        return strings;
    }

private slots:
    void initTestCase()
    {
        QFile compiled(QStringLiteral(CORVALIS_RESOURCES));
        QVERIFY2(compiled.open(QIODevice::ReadOnly), qPrintable(compiled.errorString()));
        resources_ = readResources(compiled.readAll());
        // When this fails, Qt Test skips the test functions, so they can count on a filled list.
        QVERIFY(!resources_.isEmpty());
    }

    void versionTexts_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("expected");
        const QString version = QStringLiteral(CORVALIS_VERSION "+" CORVALIS_BUILD_NUMBER);
        QTest::newRow("ProductName") << "ProductName"
                                     << "Corvalis";
        QTest::newRow("FileDescription") << "FileDescription"
                                         << "Corvalis";
        QTest::newRow("InternalName") << "InternalName"
                                      << "Corvalis";
        QTest::newRow("OriginalFilename") << "OriginalFilename"
                                          << "corvalis.exe";
        QTest::newRow("CompanyName") << "CompanyName"
                                     << "Hollin App Development";
        QTest::newRow("FileVersion") << "FileVersion" << version;
        QTest::newRow("ProductVersion") << "ProductVersion" << version;
    }

    void versionTexts()
    {
        QFETCH(QString, key);
        QFETCH(QString, expected);
        const QMap<QString, QString> strings = versionStrings();
        QVERIFY2(strings.contains(key), qPrintable(QStringList(strings.keys()).join(QLatin1Char(' '))));
        QCOMPARE(strings.value(key), expected);
    }

    void releaseVersion()
    {
        // The number is written out here, unlike in versionTexts(), which follows the build's
        // macros. It must be changed by hand with each release.
        QCOMPARE(versionStrings().value(QStringLiteral("ProductVersion")), QStringLiteral("1.0.8+11"));
    }

    // Explorer's "File version" column reads the numbers, not the texts.
    void fixedVersionNumbers()
    {
        const Resource* version = find(resources_, kVersion, 1);
        QVERIFY(version);
        const VersionNode root = readVersionNode(version->data, 0);
        QCOMPARE(root.key, QStringLiteral("VS_VERSION_INFO"));
        QCOMPARE(root.value.size(), 52);
        QCOMPARE(dword(root.value, 0), 0xFEEF04BDu);
        const QStringList parts = QStringLiteral(CORVALIS_VERSION).split(QLatin1Char('.'));
        QCOMPARE(parts.size(), 3);
        // Two 16-bit parts share one number. Version 1.0.8 with build 11 gives 0x00010000 for the
        // high half and 0x0008000B for the low one.
        const quint32 high = (parts[0].toUInt() << 16) | parts[1].toUInt();
        const quint32 low = (parts[2].toUInt() << 16) | QStringLiteral(CORVALIS_BUILD_NUMBER).toUInt();
        QCOMPARE(dword(root.value, 8), high); // file version
        QCOMPARE(dword(root.value, 12), low);
        QCOMPARE(dword(root.value, 16), high); // product version
        QCOMPARE(dword(root.value, 20), low);
        QCOMPARE(dword(root.value, 36), 1u); // an application
    }

    void manifest()
    {
        const Resource* manifest = find(resources_, kManifest, 1);
        QVERIFY(manifest);
        QString level, uiAccess, dpiAwareness;
        QStringList supportedOs;
        QXmlStreamReader xml(manifest->data);
        while (!xml.atEnd()) {
            if (xml.readNext() != QXmlStreamReader::StartElement)
                continue;
            const auto ns = xml.namespaceUri();
            const auto name = xml.name();
            // An element in the wrong namespace is ignored by Windows without a word, so the namespace
            // counts.
            if (name == u"requestedExecutionLevel" && ns == u"urn:schemas-microsoft-com:asm.v3") {
                level = xml.attributes().value(QLatin1String("level")).toString();
                uiAccess = xml.attributes().value(QLatin1String("uiAccess")).toString();
            } else if (name == u"dpiAwareness"
                && ns == u"http://schemas.microsoft.com/SMI/2016/WindowsSettings") {
                dpiAwareness = xml.readElementText();
            } else if (name == u"supportedOS" && ns == u"urn:schemas-microsoft-com:compatibility.v1") {
                supportedOs << xml.attributes().value(QLatin1String("Id")).toString();
            }
        }
        // The loop also ends at a parse error, so without this check a broken manifest could pass
        // for a short one.
        QVERIFY2(!xml.hasError(), qPrintable(xml.errorString()));
        QCOMPARE(level, QStringLiteral("asInvoker"));
        QCOMPARE(uiAccess, QStringLiteral("false"));
        QCOMPARE(dpiAwareness, QStringLiteral("PerMonitorV2"));
        QCOMPARE(supportedOs, QStringList { QStringLiteral("{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}") });
    }

    // Group 101 is what the window class and Explorer load; each of its pictures must be there and decode.
    void iconGroup101()
    {
        const Resource* group = find(resources_, kGroupIcon, 101);
        QVERIFY(group);
        QCOMPARE(word(group->data, 2), quint16(1));
        const int count = word(group->data, 4);
        QList<int> sizes;
        for (int i = 0; i < count; ++i) {
            // The group has a 6-byte head and 14 bytes per picture, so the second entry starts at
            // 20.
            const qsizetype entry = 6 + 14 * i;
            // One byte holds the edge and cannot express 256, which is therefore stored as 0.
            const int width = quint8(group->data.at(entry)) == 0 ? 256 : quint8(group->data.at(entry));
            const int height
                = quint8(group->data.at(entry + 1)) == 0 ? 256 : quint8(group->data.at(entry + 1));
            // The entry's last two bytes are the number of the icon resource that holds the
            // picture itself.
            const Resource* picture = find(resources_, kIcon, word(group->data, entry + 12));
            QVERIFY(picture);
            QCOMPARE(qsizetype(dword(group->data, entry + 8)), picture->data.size());
            const QImage image = QImage::fromData(picture->data);
            QVERIFY(!image.isNull());
            QCOMPARE(image.size(), QSize(width, height));
            sizes << width;
        }
        // The title bar's, the taskbar's, Explorer's medium and its largest view.
        for (const int size : { 16, 32, 48, 256 })
            QVERIFY2(sizes.contains(size), qPrintable(QString::number(size)));
    }
};

QTEST_GUILESS_MAIN(TestWin32Resources)
#include "tst_win32_resources.moc"
