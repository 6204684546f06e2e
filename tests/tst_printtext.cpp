// Printing's layout: lines placed on pages within the margins, each line whole and in
// order, and a long line laid out in pieces wrapping exactly as one layout of it would.
#include "document/PrintText.h"
#include "platform/Fonts.h"

#include <QTextLayout>
#include <QtTest>

using namespace Qt::StringLiterals;

namespace {

struct Placed {
    int page;
    QPointF at;
    qsizetype line; // which line of the text
    qsizetype from; // where in it
    qsizetype length;
    double height;
};

// Lays lines out on pages of the given size, as printing does, and gives every visual line.
std::vector<Placed> layOut(const QStringList& lines, QSizeF size, double margin,
                           qsizetype pieceChars)
{
    std::vector<Placed> out;
    qsizetype next = 0;
    textprint::layOut(
        [&](QString& line) {
            if (next >= lines.size())
                return false;
            line = lines.at(next++);
            return true;
        },
        fonts::documentFont(), {size, margin},
        [&](int page, QPointF at, qsizetype from, const QTextLine& l) {
            out.push_back({page, at, next - 1, from, l.textLength(), l.height()});
            return true;
        },
        pieceChars);
    return out;
}

QString repeatedTo(const QString& unit, qsizetype length)
{
    QString s;
    while (s.size() < length)
        s += unit;
    return s.left(length);
}

} // namespace

class TstPrintText : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { fonts::installSubstitutions(); }
    void longLineWrapsAsOneLayout_data();
    void longLineWrapsAsOneLayout();
    void linesFillPagesWithinTheMargins();
};

void TstPrintText::longLineWrapsAsOneLayout_data()
{
    QTest::addColumn<QString>("line");
    QTest::addColumn<qsizetype>("pieceChars");
    const QString words = repeatedTo(u"word another 語と語、かな。\tx "_s, 6000);
    QTest::newRow("words and tabs, small pieces") << words << qsizetype(97);
    QTest::newRow("words and tabs, pieces of a few lines") << words << qsizetype(700);
    QTest::newRow("pieces shorter than a visual line") << words << qsizetype(10);
    QTest::newRow("no place to break but anywhere") << repeatedTo(u"x"_s, 5000) << qsizetype(333);
    QTest::newRow("Japanese without spaces")
        << repeatedTo(u"日本語の文章です。"_s, 5000) << qsizetype(128);
    // A character of two code units at every piece's end: a piece is one shorter there.
    QTest::newRow("characters of two code units")
        << repeatedTo(u"a\U0002000B"_s, 4001) << qsizetype(64);
}

void TstPrintText::longLineWrapsAsOneLayout()
{
    QFETCH(QString, line);
    QFETCH(qsizetype, pieceChars);
    const QSizeF page(600, 800);
    const std::vector<Placed> whole = layOut({line}, page, 50, line.size() + 1);
    const std::vector<Placed> pieces = layOut({line}, page, 50, pieceChars);
    QVERIFY(whole.size() > 10);
    QCOMPARE(pieces.size(), whole.size());
    for (size_t i = 0; i < whole.size(); ++i) {
        QCOMPARE(pieces[i].from, whole[i].from);
        QCOMPARE(pieces[i].length, whole[i].length);
        QCOMPARE(pieces[i].page, whole[i].page);
        QCOMPARE(pieces[i].at, whole[i].at);
    }
}

void TstPrintText::linesFillPagesWithinTheMargins()
{
    QStringList lines;
    for (int i = 0; i < 200; ++i)
        lines << (i % 7 == 3 ? QString() : repeatedTo(u"行の文字 "_s, 3 + (i * 37) % 150));
    const QSizeF size(400, 500);
    const double margin = 40;
    const std::vector<Placed> placed = layOut(lines, size, margin, 64);
    QVERIFY(!placed.empty());
    QCOMPARE(placed.front().page, 0);
    QCOMPARE(placed.front().at, QPointF(margin, margin));
    qsizetype line = 0, from = 0;
    for (size_t i = 0; i < placed.size(); ++i) {
        const Placed& p = placed[i];
        // Every character once, in order, each line from its start.
        if (p.line != line) {
            QCOMPARE(from, lines.at(line).size());
            QCOMPARE(p.line, line + 1);
            line = p.line;
            from = 0;
        }
        QCOMPARE(p.from, from);
        from += p.length;
        QCOMPARE(p.at.x(), margin);
        QVERIFY(p.at.y() >= margin);
        QVERIFY2(p.at.y() + p.height <= size.height() - margin,
                 qPrintable(u"line %1 reaches the bottom margin"_s.arg(i)));
        if (i > 0) {
            const Placed& before = placed[i - 1];
            if (p.page == before.page) {
                QCOMPARE(p.at.y(), before.at.y() + before.height);
            } else {
                // A new page, begun only for a line that did not fit on the one before.
                QCOMPARE(p.page, before.page + 1);
                QCOMPARE(p.at.y(), margin);
                QVERIFY(before.at.y() + before.height + p.height > size.height() - margin);
            }
        }
    }
    QCOMPARE(line, lines.size() - 1);
    QCOMPARE(from, lines.last().size());
    QVERIFY(placed.back().page >= 3);
}

QTEST_MAIN(TstPrintText)
#include "tst_printtext.moc"
