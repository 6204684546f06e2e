/*
 * Holds the menus as one constant table and turns it into Qt menus and actions in a single pass.
 * The order of the rows is the structure: a row's level, with that of the row after it, decides
 * where its entry goes. Callers reach the finished actions through the returned hash, by object
 * name.
 */
#include "app/MenuBar.h"

#include <QAction>
#include <QMenu>
#include <QMenuBar>

#include <array>

namespace {

constexpr std::array kMenu{
    MenuEntry{0, "mnuFile", "ﾌｧｲﾙ(&F)", ""},
    MenuEntry{1, "mnuNew", "新規作成(&N)", "Ctrl+N"},
    MenuEntry{1, "mnuOpen", "開く(&O)...", "Ctrl+O"},
    MenuEntry{1, "mnuSave", "上書保存(&S)", "Ctrl+S"},
    MenuEntry{1, "mnuSaveAs", "名前を付けて保存(&A)...", ""},
    MenuEntry{1, "mnuFileSep1", "-", ""},
    MenuEntry{1, "mnuPrint", "印刷(&P)...", "Ctrl+P"},
    MenuEntry{1, "mnuFileSep2", "-", ""},
    MenuEntry{1, "mnuExit", "終了(&X)", ""},
    MenuEntry{0, "mnuEdit", "編集(&E)", ""},
    MenuEntry{1, "mnuUndo", "元に戻す(&U)", "Ctrl+Z"},
    MenuEntry{1, "mnuEditSep1", "-", ""},
    MenuEntry{1, "mnuCut", "切り取り(&T)", "Ctrl+X"},
    MenuEntry{1, "mnuCopy", "コピー(&C)", "Ctrl+C"},
    MenuEntry{1, "mnuPaste", "貼り付け(&P)", "Ctrl+V"},
    MenuEntry{1, "mnuEditSep2", "-", ""},
    MenuEntry{1, "mnuSelAll", "すべてを選択(&A)", "Ctrl+A"},
    MenuEntry{1, "mnuInsDate", "日付の挿入(&D)", ""},
    MenuEntry{0, "mnuSearch", "検索(&S)", ""},
    MenuEntry{1, "mnuSearchSet", "検索文字列の指定(&S)...", "Ctrl+F"},
    MenuEntry{1, "mnuSearchNext", "次を検索(&F)", "F3"},
    MenuEntry{0, "mnuAbout", "&About...", ""},
};

bool hasChildren(size_t i)
{
    // The next row alone decides: mnuFile is followed by a level 1 row, while mnuAbout is the last
    // row and so has no children.
    return i + 1 < kMenu.size() && kMenu[i + 1].level > 0;
}

} // namespace

std::span<const MenuEntry> menuTable()
{
    return kMenu;
}

QHash<QString, QAction*> buildMenuBar(QMenuBar* bar)
{
    QHash<QString, QAction*> byName;
    // Level 1 rows are added through this pointer, so their level 0 row must come before them.
    QMenu* current = nullptr;
    for (size_t i = 0; i < kMenu.size(); ++i) {
        const MenuEntry& e = kMenu[i];
        const QString name = QString::fromUtf8(e.name);
        const QString caption = QString::fromUtf8(e.caption);
        QAction* action = nullptr;
        if (e.level == 0 && hasChildren(i)) {
            current = bar->addMenu(caption);
            current->setObjectName(name);
            // A menu is entered by the action that stands for it, so callers handle it like an
            // item.
            action = current->menuAction();
        } else if (e.level == 0) {
            action = bar->addAction(caption);
            current = nullptr;
        } else if (caption == u"-") {
            action = current->addSeparator();
        } else {
            action = current->addAction(caption);
        }
        action->setObjectName(name);
        if (*e.shortcut) {
            action->setShortcut(QKeySequence(QString::fromLatin1(e.shortcut)));
            action->setShortcutContext(Qt::WindowShortcut);
        }
        // Names must be unique: a second insert under the same name would replace the first
        // action.
        byName.insert(name, action);
    }
    return byName;
}
