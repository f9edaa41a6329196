// The window's icon: every size the build drew, each read only when something asks for it.
#include "host/product_icon.h"

#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QTest>

using corvalis::host::ProductIconEngine;

namespace {

// An icon as the window gets it, with its engine kept in view (the icon owns it).
struct Watched {
    ProductIconEngine* engine = new ProductIconEngine(corvalis::host::productIconPictures());
    QIcon icon { engine };
};

} // namespace

class TestProductIcon : public QObject {
    Q_OBJECT

private slots:
    void everySizeWithoutReadingOne()
    {
        QVERIFY(!corvalis::host::productIcon().isNull());
        Watched watched;
        QIcon& icon = watched.icon;
        QList<int> edges;
        for (const QSize& size : icon.availableSizes())
            edges.append(size.width());
        QCOMPARE(edges, (QList<int> { 16, 20, 24, 32, 40, 48, 64, 128, 256 }));
        QCOMPARE(icon.actualSize(QSize(48, 48)), QSize(48, 48));
        QCOMPARE(watched.engine->decodedCount(), 0);
    }

    void readsOnlyTheSizeAsked_data()
    {
        QTest::addColumn<int>("asked");
        QTest::addColumn<int>("shown");
        QTest::newRow("a drawn size") << 32 << 32;
        QTest::newRow("between two: the larger, scaled down") << 30 << 30;
        QTest::newRow("above the largest: the largest") << 512 << 256;
        QTest::newRow("below the smallest") << 8 << 8;
    }
    void readsOnlyTheSizeAsked()
    {
        QFETCH(int, asked);
        QFETCH(int, shown);
        Watched watched;
        QIcon& icon = watched.icon;
        const QPixmap first = icon.pixmap(QSize(asked, asked));
        QCOMPARE(first.size(), QSize(shown, shown));
        QCOMPARE(watched.engine->decodedCount(), 1);
        // Not blank: the product's mark is drawn.
        const QImage image = first.toImage();
        QVERIFY(image.pixelColor(shown / 2, shown / 2).alpha() > 0);
        icon.pixmap(QSize(asked, asked));
        QCOMPARE(watched.engine->decodedCount(), 1);
    }

    void paintsCentredInItsRect()
    {
        QIcon icon = corvalis::host::productIcon();
        QImage canvas(64, 40, QImage::Format_ARGB32_Premultiplied);
        canvas.fill(Qt::transparent);
        QPainter painter(&canvas);
        icon.paint(&painter, canvas.rect());
        painter.end();
        QCOMPARE(canvas.pixelColor(2, 20).alpha(), 0); // left of the 40 px square
        QVERIFY(canvas.pixelColor(32, 20).alpha() > 0);
    }
};

QTEST_MAIN(TestProductIcon)
#include "tst_product_icon.moc"
