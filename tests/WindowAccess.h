/*
 * Stateless forwarders that let the tests read and drive a window from outside it. Each call goes
 * straight to a member of the frmEdit passed in, so commands take the same path as in the window
 * itself. The references and pointers handed out belong to that window's current state and must
 * not be kept longer than the window.
 */
#pragma once

#include "app/frmEdit.h"

class CommonDialog;
class Footer;
class QToolBar;
class QWidget;
class RichTextBox;
namespace recovery {
class Journal;
}

// The window's state, controls and commands, which frmEdit keeps to itself.
class WindowAccess {
public:
    // A const window still yields a box that can be changed, because constness stops at the
    // pointer.
    static RichTextBox& text(const frmEdit& w) { return *w.textRich; }
    static QString fileName(const frmEdit& w) { return w.strFileName; }
    static QString searchText(const frmEdit& w) { return w.strSearch; }
    static void setSearchText(frmEdit& w, const QString& text) { w.strSearch = text; }
    static QWidget* client(const frmEdit& w) { return w.client; }
    static QToolBar* toolbar(const frmEdit& w) { return w.Toolbar1; }
    static Footer* footer(const frmEdit& w) { return w.picFoot; }
    static CommonDialog& dialog(const frmEdit& w) { return *w.CommonDialog1; }
    static recovery::Journal& journal(const frmEdit& w) { return *w.journal; }

    static void fileCommand(frmEdit& w, qint16 code) { w.FileCommand(code); }
    static void editCommand(frmEdit& w, qint16 code) { w.EditCommand(code); }
    static void refreshCaption(frmEdit& w) { w.RefreshCaption(); }
    static void checkFileOnDisk(frmEdit& w) { w.CheckFileOnDisk(); }
    static void formResize(frmEdit& w) { w.Form_Resize(); }
    // Makes path the document's file, as a successful Open or Save As does.
    static void setDocumentFile(frmEdit& w, const QString& path) { w.setDocumentFile(path); }
};
