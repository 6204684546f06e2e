// Random edit scripts over random documents of every shape, through the text area's keys,
// paste and clipboard paths, against a plain model of the same edits (see EditScript.h).
#include "EditScript.h"
#include "platform/Fonts.h"

#include <QTemporaryDir>
#include <QtTest>

#include <random>

class TstEditScript : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { fonts::installSubstitutions(); }
    void scriptsKeepEveryLineEnd_data();
    void scriptsKeepEveryLineEnd();
};

void TstEditScript::scriptsKeepEveryLineEnd_data()
{
    QTest::addColumn<unsigned>("seed");
    for (unsigned seed = 1; seed <= 48; ++seed)
        QTest::newRow(qPrintable(QStringLiteral("seed %1").arg(seed))) << seed;
}

void TstEditScript::scriptsKeepEveryLineEnd()
{
    QFETCH(unsigned, seed);
    std::mt19937 rng(seed);
    QByteArray bytes(4096, '\0');
    for (char& b : bytes)
        b = char(rng() & 0xFF);
    editscript::Choices choices(bytes);
    QTemporaryDir dir;
    QWidget parent;
    RichTextBox box(&parent);
    const editscript::Outcome r =
        editscript::run(box, choices, dir.filePath(QStringLiteral("in.txt")),
                        dir.filePath(QStringLiteral("out.txt")), 40, editscript::kLongLineStep);
    QVERIFY2(r.ok, qPrintable(QStringLiteral("step %1: %2").arg(r.steps).arg(r.what)));
}

QTEST_MAIN(TstEditScript)
#include "tst_editscript.moc"
