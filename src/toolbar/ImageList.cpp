/*
 * Keeps each picture as two icons in parallel lists, one masked and one on the mask colour's
 * ground, both read by the same 1-based place.
 */
#include "toolbar/ImageList.h"

#include "platform/Pictures.h"

#include <QBitmap>
#include <QPixmap>

ImageList::ImageList(QSize imageSize, QColor maskColor, QObject* parent)
    : QObject(parent), m_size(imageSize), m_mask(maskColor)
{
}

int ImageList::Add(const QString& path)
{
    QIcon icon, faced;
    // Scale 1 comes first: if it cannot be rendered both icons stay empty, and if only scale 2
    // fails they keep the first pixmap.
    for (int scale : {1, 2}) {
        const QImage image = pictures::render(path, m_size, scale);
        if (image.isNull())
            break;
        // Every pixel of the mask colour is transparent.
        QPixmap picture = QPixmap::fromImage(image);
        picture.setMask(picture.createMaskFromColor(m_mask, Qt::MaskInColor));
        icon.addPixmap(picture);
        faced.addPixmap(QPixmap::fromImage(pictures::onFace(image, m_mask)));
    }
    // Runs for empty icons too, and on both lists, so that a place finds the same picture in each.
    m_images << icon;
    m_faced << faced;
    return Count();
}

QIcon ImageList::ListImage(int place) const
{
    if (place < 1 || place > Count())
        return {};
    return m_images.at(place - 1);
}

QIcon ImageList::FacedImage(int place) const
{
    if (place < 1 || place > Count())
        return {};
    return m_faced.at(place - 1);
}

ImageList* createImageList1(QObject* parent)
{
    auto* list = new ImageList(QSize(16, 16), QColor(192, 192, 192), parent);
    list->setObjectName(QStringLiteral("ImageList1"));
    // The order sets the places kButtons in Toolbar1.cpp refers to: "new" is 1, "search" 9.
    for (const char* name :
         {"new", "open", "save", "print", "undo", "cut", "copy", "paste", "search"})
        list->Add(QStringLiteral(":/icons/%1.svg").arg(QLatin1String(name)));
    return list;
}
