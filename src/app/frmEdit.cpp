#include "app/frmEdit.h"

#include "about/frmAbout.h"
#include "app/FileDrop.h"
#include "app/Footer.h"
#include "app/MenuBar.h"
#include "commands/FileMessages.h"
#include "dialogs/CommonDialog.h"
#include "dialogs/FocusBack.h"
#include "document/RichTextBox.h"
#include "platform/Pictures.h"
#include "platform/ScreenFit.h"
#include "platform/Twips.h"
#include "recovery/Journal.h"
#include "recovery/RecordStore.h"
#include "toolbar/ImageList.h"
#include "toolbar/Toolbar1.h"

#include <QAction>
#include <QCloseEvent>
#include <QEvent>
#include <QMenu>
#include <QMenuBar>
#include <QScreen>
#include <QShortcut>
#include <QToolBar>

#include <memory>
#include <optional>

namespace {
// Designed sizes, in twips.
constexpr double kClientWidth = 7455, kClientHeight = 6255;
constexpr double kClientLeft = 2760, kClientTop = 1890;
constexpr double kToolbarHeight = 420;
constexpr double kTextLeft = 0, kTextTop = 420, kTextSize = 3375;
constexpr double kFooterHeight = 345;
} // namespace

frmEdit::frmEdit(QWidget* parent) : QMainWindow(parent)
{
    setObjectName(QStringLiteral("frmEdit"));
    setWindowTitle(QStringLiteral("Mossline"));
    setWindowIcon(pictures::windowIcon());

    client = new QWidget(this);
    client->setObjectName(QStringLiteral("client"));
    setCentralWidget(client);
    client->installEventFilter(this);

    Toolbar1 = new QToolBar(client);
    Toolbar1->setObjectName(QStringLiteral("Toolbar1"));
    Toolbar1->setMovable(false);
    Toolbar1->setFloatable(false);
    Toolbar1->setFixedHeight(twips::toPixels(kToolbarHeight));
    setupToolbar();

    textRich = new RichTextBox(client);
    textRich->widget()->setGeometry(twips::toPixels(kTextLeft), twips::toPixels(kTextTop),
                                    twips::toPixels(kTextSize), twips::toPixels(kTextSize));

    picFoot = new Footer(client);
    journal = new recovery::Journal(*textRich, recovery::defaultFolder());
    // Queued: a failure found while the program ends (a flush at SIGTERM) asks nothing.
    connect(journal, &recovery::Journal::writeFailed, this, &filemessages::showRecordFailure,
            Qt::QueuedConnection);

    CommonDialog1 = new CommonDialog;

    // Files dropped anywhere on the window, the text area included, are opened.
    auto* fileDrop = new FileDrop(this, [this](const QString& path) { OpenDocument(path); });
    fileDrop->watch(textRich->widget()->viewport());

    // Keyboard order: toolbar, text, footer.
    setTabOrder(Toolbar1, textRich->widget());
    setTabOrder(textRich->widget(), picFoot);

    createMenus();
    connectMenus();

    const int menuHeight = menuBar()->sizeHint().height();
    setGeometry(twips::toPixels(kClientLeft), twips::toPixels(kClientTop) - menuHeight,
                twips::toPixels(kClientWidth), twips::toPixels(kClientHeight) + menuHeight);
    keepOnScreen();
}

// The designed place and size hold where they fit the screen; on a small or strongly
// scaled screen the window is moved, and shrunk if need be, onto its available area.
// Until the window is first shown its frame is not known: it is checked again then.
void frmEdit::keepOnScreen()
{
    const QRect frame = frameGeometry();
    const QRect fitted = screenfit::fitInto(frame, screen()->availableGeometry());
    if (fitted == frame)
        return;
    move(fitted.topLeft());
    resize(fitted.size() - (frame.size() - size()));
}

void frmEdit::moveEvent(QMoveEvent* e)
{
    QMainWindow::moveEvent(e);
    if (!m_framed && isVisible() && frameGeometry().size() != size()) {
        m_framed = true;
        keepOnScreen();
    }
}

frmEdit::~frmEdit()
{
    delete journal;
    delete CommonDialog1;
    delete textRich;
}

QAction* frmEdit::mnu(const QString& name) const
{
    return m_menu.value(name, nullptr);
}

void frmEdit::createMenus()
{
    m_menu = buildMenuBar(menuBar());
}

void frmEdit::connectMenus()
{
    const QHash<QString, void (frmEdit::*)()> handlers{
        {QStringLiteral("mnuNew"), &frmEdit::mnuNew_Click},
        {QStringLiteral("mnuOpen"), &frmEdit::mnuOpen_Click},
        {QStringLiteral("mnuSave"), &frmEdit::mnuSave_Click},
        {QStringLiteral("mnuSaveAs"), &frmEdit::mnuSaveAs_Click},
        {QStringLiteral("mnuPrint"), &frmEdit::mnuPrint_Click},
        {QStringLiteral("mnuExit"), &frmEdit::mnuExit_Click},
        {QStringLiteral("mnuUndo"), &frmEdit::mnuUndo_Click},
        {QStringLiteral("mnuCut"), &frmEdit::mnuCut_Click},
        {QStringLiteral("mnuCopy"), &frmEdit::mnuCopy_Click},
        {QStringLiteral("mnuPaste"), &frmEdit::mnuPaste_Click},
        {QStringLiteral("mnuSelAll"), &frmEdit::mnuSelAll_Click},
        {QStringLiteral("mnuInsDate"), &frmEdit::mnuInsDate_Click},
        {QStringLiteral("mnuSearchSet"), &frmEdit::mnuSearchSet_Click},
        {QStringLiteral("mnuSearchNext"), &frmEdit::mnuSearchNext_Click},
        {QStringLiteral("mnuAbout"), &frmEdit::mnuAbout_Click},
    };
    for (auto it = handlers.cbegin(); it != handlers.cend(); ++it)
        connect(mnu(it.key()), &QAction::triggered, this, it.value());
    connect(mnu(QStringLiteral("mnuEdit"))->menu(), &QMenu::aboutToShow, this,
            &frmEdit::mnuEdit_Click);

    // Undo runs whenever its key is pressed, even while its entry is disabled, and a
    // disabled entry's shortcut does not fire: the window keeps Ctrl+Z for itself, and the
    // entry only shows it (its own shortcut then matches nowhere, so the key is never
    // ambiguous).
    QAction* undo = mnu(QStringLiteral("mnuUndo"));
    undo->setShortcutContext(Qt::WidgetShortcut);
    auto* undoKey = new QShortcut(undo->shortcut(), this);
    undoKey->setObjectName(QStringLiteral("undoKey"));
    connect(undoKey, &QShortcut::activated, this, &frmEdit::mnuUndo_Click);
}

void frmEdit::RefreshCaption()
{
    setWindowTitle(strFileName.isEmpty() ? QStringLiteral("Mossline - Untitled")
                                         : QStringLiteral("Mossline - ") + strFileName);
    show();
}

void frmEdit::Form_Load()
{
    RefreshCaption();
    picFoot->playerStartup();
}

void frmEdit::layoutDocked()
{
    // Toolbar and footer are docked: they follow the client area's width.
    Toolbar1->setGeometry(0, 0, client->width(), Toolbar1->height());
    picFoot->setGeometry(0, client->height() - picFoot->height(), client->width(),
                         picFoot->height());
}

void frmEdit::Form_Resize()
{
    if (isMinimized())
        return;
    const double clientWidth = twips::fromPixels(client->width());
    const double clientHeight = twips::fromPixels(client->height());
    textRich->SetWidth(static_cast<float>(clientWidth));
    textRich->SetHeight(
        static_cast<float>(clientHeight - (twips::fromPixels(Toolbar1->height()) + kFooterHeight)));
}

bool frmEdit::eventFilter(QObject* watched, QEvent* e)
{
    if (watched == client && e->type() == QEvent::Resize) {
        layoutDocked();
        Form_Resize();
    }
    return QMainWindow::eventFilter(watched, e);
}

void frmEdit::changeEvent(QEvent* e)
{
    QMainWindow::changeEvent(e);
    if (e->type() == QEvent::WindowStateChange)
        Form_Resize();
    // After the event: a question asked from here would come while the window is still
    // being activated.
    if (e->type() == QEvent::ActivationChange && isActiveWindow())
        QMetaObject::invokeMethod(this, &frmEdit::CheckFileOnDisk, Qt::QueuedConnection);
}

// Closing by the close button, the system menu or Exit: unsaved text is never dropped
// without a question.
void frmEdit::closeEvent(QCloseEvent* e)
{
    // A load under way stops first; the window then asks as usual, the text being the
    // one it had before the load. A save under way ends first, the file written.
    if (textRich->loading() || textRich->saving()) {
        m_closeAfterLoad = true;
        textRich->stopLoading();
        e->ignore();
        return;
    }
    // After a large save, the window closes once it has ended.
    const auto answer = std::make_shared<std::optional<bool>>();
    AskToSaveChanges([this, answer](bool goOn) {
        if (answer->has_value() && goOn)
            close();
        *answer = goOn;
    });
    if (!answer->has_value())
        *answer = false;
    if (**answer)
        e->accept();
    else
        e->ignore();
}

// While a file loads, no command runs: the document is about to be replaced.
void frmEdit::setLoading(bool loading)
{
    if (loading == !m_enabledBeforeLoad.isEmpty())
        return;
    for (QAction* a : std::as_const(m_menu)) {
        if (loading) {
            m_enabledBeforeLoad.insert(a, a->isEnabled());
            a->setEnabled(false);
        } else {
            a->setEnabled(m_enabledBeforeLoad.value(a, true));
        }
    }
    if (!loading)
        m_enabledBeforeLoad.clear();
    Toolbar1->setEnabled(!loading);
}

// Menu handlers pass a 16-bit code on and do nothing else.
void frmEdit::mnuNew_Click()
{
    const qint16 code = 0;
    FileCommand(code);
}

void frmEdit::mnuOpen_Click()
{
    const qint16 code = 1;
    FileCommand(code);
}

void frmEdit::mnuSave_Click()
{
    const qint16 code = 2;
    FileCommand(code);
}

void frmEdit::mnuSaveAs_Click()
{
    const qint16 code = 3;
    FileCommand(code);
}

void frmEdit::mnuPrint_Click()
{
    const qint16 code = 4;
    FileCommand(code);
}

void frmEdit::mnuExit_Click()
{
    close();
}

void frmEdit::mnuUndo_Click()
{
    const qint16 code = 0;
    EditCommand(code);
}

void frmEdit::mnuCut_Click()
{
    const qint16 code = 1;
    EditCommand(code);
}

void frmEdit::mnuCopy_Click()
{
    const qint16 code = 2;
    EditCommand(code);
}

void frmEdit::mnuPaste_Click()
{
    const qint16 code = 3;
    EditCommand(code);
}

void frmEdit::mnuSelAll_Click()
{
    const qint16 code = 4;
    EditCommand(code);
}

void frmEdit::mnuInsDate_Click()
{
    const qint16 code = 5;
    EditCommand(code);
}

void frmEdit::mnuSearchSet_Click()
{
    SetSearchText();
}

void frmEdit::mnuSearchNext_Click()
{
    FindNext();
}

// Fills Toolbar1, with its ImageList1, and binds the buttons to the window's commands.
void frmEdit::setupToolbar()
{
    ImageList* images = createImageList1(this);
    ToolbarCommands commands;
    commands.FileCommand = [this](const qint16& code) { FileCommand(code); };
    commands.EditCommand = [this](const qint16& code) { EditCommand(code); };
    commands.SetSearchText = [this] { SetSearchText(); };
    fillToolbar1(Toolbar1, *images, std::move(commands));
}

void frmEdit::mnuAbout_Click()
{
    // Modal to the whole program, and transient for this window, so that the window
    // manager keeps it in front of the window and never apart from it.
    frmAbout dialog(this);
    dialog.exec();
    giveFocusBack(dialog);
}
