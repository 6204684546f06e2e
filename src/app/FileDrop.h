#pragma once

#include <QObject>
#include <QString>

#include <functional>

class QDropEvent;
class QMimeData;
class QWidget;

// Files dropped from a file manager onto the window. A drag that carries local files is
// taken wherever it lands, the text area included, and its first file is handed to the
// opener once the drop is over; any other drag (text into the text area) goes on as usual.
class FileDrop : public QObject {
    Q_OBJECT
public:
    using Opener = std::function<void(const QString& path)>;

    // Makes window take drops; open is called for the first dropped file.
    FileDrop(QWidget* window, Opener open);

    // Also takes file drags on w, a part of the window that takes drops of its own.
    void watch(QWidget* w);

    // The first local file among the URLs of data, "" when there is none.
    static QString firstLocalFile(const QMimeData* data);

protected:
    bool eventFilter(QObject* watched, QEvent* e) override;

private:
    static bool chooseAction(QDropEvent* e);
    Opener m_open;
};
