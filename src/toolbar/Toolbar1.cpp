/*
 * Builds the toolbar from a fixed table and turns its clicks into commands. fillToolbar1() makes
 * an action for each key in the table and hands it to a ButtonPictures object, which picks its
 * icon now and again whenever the bar's palette changes. A click travels from the bar's
 * actionTriggered signal to Toolbar1_ButtonClick(), which goes by the key alone.
 */
#include "toolbar/Toolbar1.h"

#include "platform/Pictures.h"
#include "platform/Twips.h"
#include "toolbar/ImageList.h"

#include <QEvent>
#include <QList>
#include <QToolBar>
#include <QToolButton>

namespace {

// The buttons as designed: key and 1-based picture in ImageList1; no key, a separator.
struct ButtonDesign {
    const char* key;
    int image;
};
constexpr ButtonDesign kButtons[] = {
    {"New", 1}, {"Open", 2}, {"Save", 3},  {"Print", 4}, {nullptr, 0},  {"Undo", 5},
    {"Cut", 6}, {"Copy", 7}, {"Paste", 8}, {nullptr, 0}, {"Search", 9},
};
// In twips, 1/1440 inch: at 96 dots per inch 15 make a pixel, so a button would be 23 by 22
// pixels.
constexpr double kButtonWidth = 345, kButtonHeight = 330;

// Gives the buttons their masked pictures on a light face; on a dark one, where the black
// outlines would vanish, the pictures on the light-grey ground they were drawn for.
class ButtonPictures : public QObject {
public:
    // The bar is the parent, so this object lives exactly as long as the palette it watches;
    // images is held by reference, not copied.
    ButtonPictures(QToolBar* bar, const ImageList& images)
        : QObject(bar), m_bar(bar), m_images(images)
    {
        bar->installEventFilter(this);
    }
    void add(QAction* button, int image)
    {
        m_buttons.append({button, image});
        // Shown at once, since no palette change need ever come to trigger it.
        show(m_buttons.constLast());
    }

protected:
    bool eventFilter(QObject* watched, QEvent* e) override
    {
        // The event arrives after the bar has its new palette, so show() already reads the new
        // colours.
        if (watched == m_bar && e->type() == QEvent::PaletteChange) {
            for (const auto& b : std::as_const(m_buttons))
                show(b);
        }
        // The base class answers false, which lets the bar handle the event as well.
        return QObject::eventFilter(watched, e);
    }

private:
    struct Button {
        QAction* action;
        int image;
    };
    void show(const Button& b) const
    {
        b.action->setIcon(pictures::isDark(m_bar->palette()) ? m_images.FacedImage(b.image)
                                                             : m_images.ListImage(b.image));
    }
    QToolBar* m_bar;
    const ImageList& m_images;
    QList<Button> m_buttons;
};

} // namespace

ToolbarButton::ToolbarButton(const QString& key, QObject* parent) : QAction(parent), m_key(key)
{
    setObjectName(key);
}

// File and edit codes overlap (0 is both "new" and "undo"), so the dispatcher matters as much as
// the code. Calling an empty std::function throws, so the member a key leads to must be set.
void Toolbar1_ButtonClick(const ToolbarButton& Button, const ToolbarCommands& commands)
{
    const QString key = Button.Key().toLower();
    if (key == u"new") {
        const qint16 code = 0;
        commands.FileCommand(code);
    } else if (key == u"open") {
        const qint16 code = 1;
        commands.FileCommand(code);
    } else if (key == u"save") {
        const qint16 code = 2;
        commands.FileCommand(code);
    } else if (key == u"print") {
        const qint16 code = 4;
        commands.FileCommand(code);
    } else if (key == u"undo") {
        const qint16 code = 0;
        commands.EditCommand(code);
    } else if (key == u"cut") {
        const qint16 code = 1;
        commands.EditCommand(code);
    } else if (key == u"copy") {
        const qint16 code = 2;
        commands.EditCommand(code);
    } else if (key == u"paste") {
        const qint16 code = 3;
        commands.EditCommand(code);
    } else if (key == u"search") {
        commands.SetSearchText();
    }
}

// Meant for one call a bar: a second would add the buttons again and connect again, so one click
// would run its command twice.
void fillToolbar1(QToolBar* bar, const ImageList& images, ToolbarCommands commands)
{
    bar->setIconSize(images.ImageSize());
    bar->setToolButtonStyle(Qt::ToolButtonIconOnly);
    const QSize buttonSize(twips::toPixels(kButtonWidth), twips::toPixels(kButtonHeight));
    auto* pictures = new ButtonPictures(bar, images);
    for (const ButtonDesign& design : kButtons) {
        if (!design.key) {
            bar->addSeparator();
            continue;
        }
        auto* button = new ToolbarButton(QString::fromLatin1(design.key), bar);
        bar->addAction(button);
        pictures->add(button, design.image);
        // The tool button exists only once addAction() has made it, hence this order.
        bar->widgetForAction(button)->setFixedSize(buttonSize);
    }
    QObject::connect(bar, &QToolBar::actionTriggered, bar,
                     [commands = std::move(commands)](QAction* action) {
                         // Any other action on the bar casts to null and is ignored.
                         if (auto* button = qobject_cast<ToolbarButton*>(action))
                             Toolbar1_ButtonClick(*button, commands);
                     });
}
