// Draws the product icon once, at build time, into every file that carries it: the scalable picture for the
// desktop's icon theme, one picture per size for the theme and the window, and the multi-size icon file that
// the Windows executable embeds. One drawing, so the launcher, the window and Explorer show the same thing.
//
// usage: corvalis_product_icon OUTPUT_FOLDER SIZE...
#include "hollin_design/theme_colours.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QSaveFile>
#include <QtEndian>

#include <cstdio>
#include <vector>

namespace {

// On a 256-unit square: a rounded tile in the theme's seed colour holding three columns of a chat read side
// by side, a few messages in each, and a live dot on the last column's corner.
struct Shape {
    bool circle;
    QRectF box;
    qreal radius;
    QRgb colour;
};

const std::vector<Shape>& shapes()
{
    const QRgb seed = hollin::kThemeSeedColour;
    const QRgb live = hollin::kGeneratedLightScheme.error;
    const QRgb ring = hollin::kGeneratedLightScheme.onPrimary;
    static const std::vector<Shape> all {
        { false, { 16, 16, 224, 224 }, 48, seed },
        { false, { 36, 72, 52, 140 }, 12, hollin::kGeneratedLightScheme.primaryContainer },
        { false, { 102, 72, 52, 140 }, 12, hollin::kGeneratedDarkScheme.primary },
        { false, { 168, 72, 52, 140 }, 12, hollin::kGeneratedLightScheme.tertiaryContainer },
        { false, { 46, 96, 32, 10 }, 5, seed },
        { false, { 46, 120, 24, 10 }, 5, seed },
        { false, { 46, 144, 30, 10 }, 5, seed },
        { false, { 112, 108, 26, 10 }, 5, seed },
        { false, { 112, 132, 32, 10 }, 5, seed },
        { false, { 112, 156, 20, 10 }, 5, seed },
        { false, { 178, 120, 32, 10 }, 5, seed },
        { false, { 178, 144, 22, 10 }, 5, seed },
        { false, { 178, 168, 28, 10 }, 5, seed },
        { true, { 176, 44, 56, 56 }, 28, ring },
        { true, { 184, 52, 40, 40 }, 20, live },
    };
    return all;
}

constexpr qreal kUnits = 256;

QString colourText(QRgb colour)
{
    return QStringLiteral("#%1").arg(colour & 0xFFFFFF, 6, 16, QLatin1Char('0'));
}

QByteArray svg()
{
    QString text = QStringLiteral(
        "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"256\" height=\"256\" viewBox=\"0 0 256 256\">\n");
    for (const Shape& shape : shapes()) {
        if (shape.circle) {
            text += QStringLiteral("  <circle cx=\"%1\" cy=\"%2\" r=\"%3\" fill=\"%4\"/>\n")
                        .arg(shape.box.center().x())
                        .arg(shape.box.center().y())
                        .arg(shape.radius)
                        .arg(colourText(shape.colour));
        } else {
            text += QStringLiteral(
                "  <rect x=\"%1\" y=\"%2\" width=\"%3\" height=\"%4\" rx=\"%5\" fill=\"%6\"/>\n")
                        .arg(shape.box.x())
                        .arg(shape.box.y())
                        .arg(shape.box.width())
                        .arg(shape.box.height())
                        .arg(shape.radius)
                        .arg(colourText(shape.colour));
        }
    }
    text += QStringLiteral("</svg>\n");
    return text.toUtf8();
}

QImage render(int size)
{
    QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.scale(size / kUnits, size / kUnits);
    for (const Shape& shape : shapes()) {
        painter.setBrush(QColor::fromRgba(shape.colour));
        if (shape.circle)
            painter.drawEllipse(shape.box);
        else
            painter.drawRoundedRect(shape.box, shape.radius, shape.radius);
    }
    painter.end();
    return image.convertToFormat(QImage::Format_ARGB32);
}

QByteArray png(const QImage& image)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

void append16(QByteArray& out, quint16 value)
{
    const quint16 le = qToLittleEndian(value);
    out.append(reinterpret_cast<const char*>(&le), 2);
}

void append32(QByteArray& out, quint32 value)
{
    const quint32 le = qToLittleEndian(value);
    out.append(reinterpret_cast<const char*>(&le), 4);
}

// An icon file whose entries are PNG pictures, which every Windows since Vista reads at every size.
QByteArray ico(const std::vector<std::pair<int, QByteArray>>& pictures)
{
    QByteArray out;
    append16(out, 0); // reserved
    append16(out, 1); // an icon, not a cursor
    append16(out, quint16(pictures.size()));
    quint32 offset = quint32(6 + 16 * pictures.size());
    for (const auto& [size, bytes] : pictures) {
        out.append(char(size >= 256 ? 0 : size)); // 0 stands for 256
        out.append(char(size >= 256 ? 0 : size));
        out.append(char(0)); // no palette
        out.append(char(0));
        append16(out, 1); // planes
        append16(out, 32); // bits per pixel
        append32(out, quint32(bytes.size()));
        append32(out, offset);
        offset += quint32(bytes.size());
    }
    for (const auto& picture : pictures)
        out.append(picture.second);
    return out;
}

bool write(const QString& path, const QByteArray& bytes)
{
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit()) {
        std::fprintf(stderr, "could not write %s: %s\n", qPrintable(path), qPrintable(file.errorString()));
        return false;
    }
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    std::vector<int> sizes;
    for (int i = 2; i < argc; ++i) {
        bool valid = false;
        const int size = QByteArray(argv[i]).toInt(&valid);
        if (!valid || size < 1 || size > 256) {
            std::fprintf(stderr, "not an icon size: %s\n", argv[i]);
            return 2;
        }
        sizes.push_back(size);
    }
    if (argc < 3) {
        std::fprintf(stderr, "usage: corvalis_product_icon OUTPUT_FOLDER SIZE...\n");
        return 2;
    }
    const QDir out(QString::fromLocal8Bit(argv[1]));
    if (!out.mkpath(QStringLiteral("."))) {
        std::fprintf(stderr, "could not make %s\n", argv[1]);
        return 1;
    }
    bool ok = write(out.filePath(QStringLiteral("corvalis.svg")), svg());
    std::vector<std::pair<int, QByteArray>> pictures;
    for (const int size : sizes) {
        pictures.emplace_back(size, png(render(size)));
        ok = ok && write(out.filePath(QStringLiteral("corvalis-%1.png").arg(size)), pictures.back().second);
    }
    ok = ok && write(out.filePath(QStringLiteral("corvalis.ico")), ico(pictures));
    return ok ? 0 : 1;
}
