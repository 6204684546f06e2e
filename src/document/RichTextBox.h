#pragma once

#include "document/EditMessages.h"
#include "document/TextView.h"
#include "text/DocumentCodec.h"
#include "text/FileAccess.h"
#include "text/FileResult.h"

#include <QPointer>
#include <QString>

#include <functional>
#include <memory>
#include <vector>

class QPrinter;
class SnapshotSave;

// Told of every change of a document's text: at offset, removed characters were replaced
// by inserted. Offsets and lengths count the characters of the text as it is saved, with
// each line's own end ("\r\n" is two). ownSeparators are the offsets in inserted of each
// U+2029 that is a character of the text, not a line end.
using EditObserver =
    std::function<void(qsizetype offset, qsizetype removed, const QString& inserted,
                       const std::vector<qsizetype>& ownSeparators)>;

// The document surface: the text area and the operations the window's commands perform
// on it. Sizes are in twips; offsets are the text's (Text()), as int for the window's
// commands, 64 bits inside.
//
// LoadFile gives the text area a new buffer: connect to the area's signals, not to the
// buffer's listeners. The window loads through the form that reports back by a callback:
// a large file loads on a worker thread meanwhile, with its progress shown.
class RichTextBox {
public:
    // File type of LoadFile and SaveFile; only plain text is supported.
    static constexpr short rtfText = 1;

    explicit RichTextBox(QWidget* parent);
    ~RichTextBox();
    RichTextBox(const RichTextBox&) = delete;
    RichTextBox& operator=(const RichTextBox&) = delete;

    QString Text() const;
    // Text().size(), without making the text.
    qint64 textLength() const;
    void SetText(const QString& text);
    QString SelText() const;
    void SetSelText(const QString& text);
    void SetSelStart(int pos);
    // At most the largest int, for a longer selection.
    int SelLength() const;
    void SetSelLength(int count);
    // The selection's two ends as SelStart counts: where it started and where the caret
    // is (the same offset when nothing is selected).
    struct Selection {
        qsizetype anchor = 0;
        qsizetype caret = 0;
    };
    Selection selection() const;
    // Selects from anchor to caret (each kept within the text) and shows the caret.
    void setSelection(const Selection& selection);
    float Width() const;
    float Height() const;
    void SetWidth(float tw);
    void SetHeight(float tw);
    void SetFocus();
    // Searches forward from the end of the selection, wrapping once; ASCII letters match
    // without regard to case. A match becomes the selection. Returns its position or -1.
    int Find(const QString& what);
    // Loads path here and now, however long it takes.
    // encoding, when given, is taken instead of the one the bytes suggest.
    FileResult LoadFile(const QString& path, short fileType = rtfText,
                        std::optional<codec::Encoding> encoding = {});
    // Loads path, on a worker thread when the file is large (by its bytes, or by its lines
    // for a smaller one): the text area then takes no input, shows the progress with a
    // 中止 button (Esc too), and the document stays as it is until the new one is shown.
    // Meanwhile the area shows the file's first part once it is decoded, to be read and
    // scrolled; the whole file then takes its place where the area stands. That part is
    // no document: this reports the document as before (its text, Modified, selection)
    // until the load ends, and a load that fails or is stopped shows the document again
    // where it stood.
    // done is called once the new document is shown, or the load failed or was stopped
    // (FileResult::Kind::Cancelled); for a small file before LoadFile returns.
    using LoadDone = std::function<void(const FileResult&)>;
    void LoadFile(const QString& path, short fileType, LoadDone done,
                  std::optional<codec::Encoding> encoding = {});
    bool loading() const { return m_loading != nullptr; }
    // Whether a SaveFile with a done callback is under way.
    bool saving() const { return m_saving != nullptr; }
    // Stops a load under way; its done is still called, with Cancelled.
    void stopLoading();
    // Saves here and now, however long it takes.
    FileResult SaveFile(const QString& path, short fileType = rtfText);
    // Saves, in the background when the document is large: the text area then takes no
    // input and shows the progress with a 中止 button (Esc too). done is called once the
    // file is written, or the save failed or was stopped (FileResult::Kind::Cancelled,
    // the file as it was); for a small document before SaveFile returns.
    using SaveDone = std::function<void(const FileResult&)>;
    void SaveFile(const QString& path, short fileType, SaveDone done);
    // Stops a save under way; its done is still called.
    void stopSaving();
    // Prints the selection, or the whole text when nothing is selected.
    FileResult SelPrint(QPrinter* hDC);
    HWND hWnd() const { return m_handle; }

    // Whether the text changed since it was last loaded, saved or made new.
    bool Modified() const;
    const codec::Format& format() const { return m_format; }
    // The encoding the next SaveFile writes (for saving as UTF-8 instead).
    void setEncoding(codec::Encoding enc, bool bom);

    // The file as it was when it was last loaded or saved.
    const fileaccess::DiskState& diskState() const { return m_disk; }

    // For the window's layout and for tests.
    TextView* widget() const { return m_view; }

    // Shows text (with its lines' own ends) as a changed document of the given format,
    // as if it had been loaded from file ("" for none, else as the file is now) and then
    // edited into this. Reports nothing to the observer.
    // ownSeparators are the offsets of each U+2029 in the text that is a character of its
    // own, not a line end.
    FileResult restoreText(const QString& textWithLineEnds, const codec::Format& format,
                           const QString& file, const std::vector<qsizetype>& ownSeparators = {});

    // The text with every line's own end, as SaveFile writes it.
    QString textWithLineEnds() const;
    // The same, and where it holds U+2029 as a character (not a line end).
    QString textWithLineEnds(std::vector<qsizetype>& ownSeparators) const;
    // Tells observer of every later change of textWithLineEnds(): typing, pasting,
    // cutting, undo, redo, SetText, SetSelText. LoadFile starts a new text and reports
    // nothing. One observer at a time; an empty one stops the reports.
    void setEditObserver(EditObserver observer);

    // Used by SendMessageA.
    qintptr handleMessage(unsigned msg);
    static RichTextBox* fromHandle(HWND h);

private:
    // The document: the one shown, or the one a load keeps aside while it shows a part of
    // the file.
    textbuf::TextBuffer& buffer() const;
    // Shows buffer in the text area, and follows its changes for the observer.
    void show(std::unique_ptr<textbuf::TextBuffer> buffer);
    void changed(const textbuf::Change* change);
    void showFirstPart(std::unique_ptr<textbuf::TextBuffer> part);
    void finishLoading();
    struct Loading;
    std::unique_ptr<Loading> m_loading;
    FileResult saved(FileResult r, const fileaccess::DiskState& disk);
    std::unique_ptr<SnapshotSave> m_saving;
    QPointer<TextView> m_view;
    int m_listener = -1;
    HWND m_handle;
    codec::Format m_format;
    fileaccess::DiskState m_disk;
    EditObserver m_observer;
};

namespace richtextbox::testhooks {
// Called on the loading thread of a background load each time its first part is on its
// way to the window, before the rest is decoded. Set while no load is under way.
void setFirstPartSent(std::function<void()> step);
// Bytes a piece of a background load aims at (0: the loader's own).
void setLoadPieceBytes(qsizetype bytes);
} // namespace richtextbox::testhooks
