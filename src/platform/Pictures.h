#pragma once

#include <QColor>
#include <QIcon>
#include <QImage>
#include <QPalette>
#include <QSize>
#include <QString>
#include <QStringList>

// The program's pictures are small pixel drawings kept as SVG files in the resources
// (":/icons/…"). They are drawn here with Qt's SVG renderer at whole multiples of their
// own size, so that every pixel stays sharp.
namespace pictures {

// The picture at path drawn into an image of size × scale device pixels, on a transparent
// ground. A null image when path is not a readable SVG picture.
QImage render(const QString& path, QSize size, int scale = 1);

// The pictures are drawn for the light-grey face of a light desktop: their black outlines
// and dark colours nearly vanish on a dark one.
bool isDark(const QPalette& palette);
// The light-grey face the pictures were designed for, RGB (192, 192, 192).
inline const QColor kPictureFace{192, 192, 192};
// image drawn over a ground of colour face, opaque where the image is transparent.
QImage onFace(const QImage& image, QColor face = kPictureFace);

// An icon from pictures drawn for different sizes (a 16 × 16 drawing, a 32 × 32 one …):
// each is drawn at its own size and at twice it, and the icon picks the nearest.
QIcon icon(const QStringList& paths);

// The main window's icon: the writing hand, at 32 × 32 and 16 × 16.
QIcon windowIcon();

// The program's icon and the About dialog's logo: the globe on a golden stand.
QIcon globeIcon();

} // namespace pictures
