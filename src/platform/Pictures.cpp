/*
 * Draws SVG pictures into images and builds icons from them. The icon function calls render for
 * each drawing, and windowIcon and globeIcon only hand it their resource paths. isDark and onFace
 * stand apart: one judges a palette, the other paints a finished image onto a solid ground.
 */
#include "platform/Pictures.h"

#include <QList>
#include <QPainter>
#include <QSvgRenderer>
#include <QtDebug>

namespace pictures {

QImage render(const QString& path, QSize size, int scale)
{
    QSvgRenderer svg(path);
    if (!svg.isValid()) {
        qWarning("Mossline: %s is not a readable SVG picture", qPrintable(path));
        return {};
    }
    QImage image(size * scale, QImage::Format_ARGB32_Premultiplied);
    // A new QImage starts with undefined pixels, so it must be cleared before the drawing is
    // blended in.
    image.fill(Qt::transparent);
    QPainter painter(&image);
    svg.render(&painter);
    return image;
}

bool isDark(const QPalette& palette)
{
    return palette.color(QPalette::Window).lightness() < 128;
}

QImage onFace(const QImage& image, QColor face)
{
    QImage out(image.size(), QImage::Format_ARGB32_Premultiplied);
    // The same ratio as the source makes the drawing at (0, 0) cover the output pixel for pixel.
    out.setDevicePixelRatio(image.devicePixelRatio());
    out.fill(face);
    QPainter painter(&out);
    painter.drawImage(0, 0, image);
    return out;
}

QIcon icon(const QStringList& paths)
{
    QList<QSize> sizes;
    for (const QString& path : paths)
        sizes << QSvgRenderer(path).defaultSize();
    QIcon result;
    for (qsizetype i = 0; i < paths.size(); ++i) {
        // From drawings of 16 and 32 pixels the icon gets 16, 32 and 64: the doubled 16 is
        // skipped.
        for (int scale : {1, 2}) {
            // A drawing made for the larger size beats an enlarged small one.
            if (scale > 1 && sizes.contains(sizes[i] * scale))
                continue;
            const QImage image = render(paths[i], sizes[i], scale);
            if (!image.isNull())
                result.addPixmap(QPixmap::fromImage(image));
        }
    }
    return result;
}

QIcon windowIcon()
{
    return icon({QStringLiteral(":/icons/hand16.svg"), QStringLiteral(":/icons/hand.svg")});
}

QIcon globeIcon()
{
    return icon({QStringLiteral(":/icons/globe.svg")});
}

} // namespace pictures
