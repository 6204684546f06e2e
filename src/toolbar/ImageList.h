#pragma once

#include <QColor>
#include <QIcon>
#include <QList>
#include <QObject>
#include <QSize>

// ImageList1: the toolbar's pictures, all of one size, referred to by their 1-based place.
// Pixels of the mask colour are drawn transparent, so the toolbar's face shows through.
class ImageList : public QObject {
    Q_OBJECT
public:
    ImageList(QSize imageSize, QColor maskColor, QObject* parent = nullptr);

    // Adds the SVG picture at path, drawn at the list's size (and at twice it for
    // high-density screens), and returns its place. A path that is not a readable picture
    // is reported on the log and takes its place as an empty picture, so that the places
    // of the pictures after it still hold.
    int Add(const QString& path);

    int Count() const { return static_cast<int>(m_images.size()); }
    QSize ImageSize() const { return m_size; }
    QColor MaskColor() const { return m_mask; }

    // The picture at place (1 … Count()); a null icon for any other place.
    QIcon ListImage(int place) const;
    // The same picture on its own ground of the mask colour, unmasked: for a dark face, on
    // which the masked picture could not be seen.
    QIcon FacedImage(int place) const;

private:
    QSize m_size;
    QColor m_mask;
    QList<QIcon> m_images;
    QList<QIcon> m_faced;
};

// The nine pictures of Toolbar1, in the order of its buttons, 16 × 16 pixels on the
// light grey (192, 192, 192) that is drawn transparent.
ImageList* createImageList1(QObject* parent);
