// The footer: the clock's text, the rule that keeps the clock at the right end, the
// controls' places, and a player without a device.
#include "app/Clock.h"
#include "app/Footer.h"
#include "cd/MMControl.h"
#include "testsupport.h"

#include <QAbstractButton>
#include <QFontMetrics>
#include <QLabel>
#include <QLocale>
#include <QRegularExpression>
#include <QSpinBox>
#include <QTimer>
#include <QtTest>

using namespace Qt::StringLiterals;

class TstFooter : public QObject {
    Q_OBJECT
private slots:
    void clock_data();
    void clock();
    void clockTicks();
    void footerRule_data();
    void footerRule();
    void controlsAsDesigned();
    void pictureOnADarkFace();
    void playerButtons();
    void noDeviceIsSilent();
};

void TstFooter::clock_data()
{
    QTest::addColumn<QDateTime>("moment");
    QTest::addColumn<QString>("text");
    auto at = [](int y, int mo, int d, int h, int mi) {
        return QDateTime(QDate(y, mo, d), QTime(h, mi, 59));
    };
    QTest::newRow("afternoon") << at(2024, 5, 17, 14, 5) << u"2024/05/17(Fri) 14:05"_s;
    QTest::newRow("leading zeros") << at(2024, 1, 5, 9, 7) << u"2024/01/05(Fri) 09:07"_s;
    QTest::newRow("midnight") << at(2023, 12, 31, 0, 0) << u"2023/12/31(Sun) 00:00"_s;
    QTest::newRow("last minute") << at(2024, 2, 29, 23, 59) << u"2024/02/29(Thu) 23:59"_s;
    // One week, every weekday's abbreviation.
    const char* const days[] = {"Mon", "Tue", "Wed", "Thu", "Fri", "Sat", "Sun"};
    for (int i = 0; i < 7; ++i)
        QTest::addRow("weekday %s", days[i]) << at(2024, 7, 1 + i, 12, 30)
                                             << QStringLiteral("2024/07/%1(%2) 12:30")
                                                    .arg(1 + i, 2, 10, QLatin1Char('0'))
                                                    .arg(QLatin1String(days[i]));
}

void TstFooter::clock()
{
    QFETCH(QDateTime, moment);
    QFETCH(QString, text);
    QCOMPARE(clockText(moment), text);
    // The weekday stays English whatever the system speaks.
    const QLocale before;
    QLocale::setDefault(QLocale(QLocale::Japanese, QLocale::Japan));
    QCOMPARE(clockText(moment), text);
    QLocale::setDefault(before);
}

void TstFooter::clockTicks()
{
    Footer footer;
    QCOMPARE(footer.lblTimer->text(), QString());
    QCOMPARE(footer.Timer1->interval(), 500);
    QVERIFY(footer.Timer1->isActive());
    QTRY_VERIFY(!footer.lblTimer->text().isEmpty());
    static const QRegularExpression pattern(
        u"^\\d{4}/\\d\\d/\\d\\d\\((Sun|Mon|Tue|Wed|Thu|Fri|Sat)\\) \\d\\d:\\d\\d$"_s);
    QVERIFY2(pattern.match(footer.lblTimer->text()).hasMatch(),
             qPrintable(footer.lblTimer->text()));
}

void TstFooter::footerRule_data()
{
    QTest::addColumn<int>("width"); // pixels, 15 twips each
    QTest::addColumn<int>("left");
    QTest::newRow("stored size: 5340 twips") << 497 << 356;
    QTest::newRow("wider") << 1280 << 1139;
    QTest::newRow("reaching the player (5595 twips)") << 373 << 232;
    QTest::newRow("clock at the edge (2115 twips)") << 141 << 0;
    QTest::newRow("negative left") << 100 << -41;
    QTest::newRow("no width") << 0 << -141;
}

void TstFooter::footerRule()
{
    QFETCH(int, width);
    QFETCH(int, left);
    Footer footer;
    footer.resize(width, footer.height());
    footer.picFoot_Resize();
    QCOMPARE(footer.lblTimer->geometry(), QRect(left, 4, 139, 19));
    // Nothing else moves.
    QCOMPARE(footer.Image1->geometry(), QRect(0, 2, 20, 20));
    QCOMPARE(footer.MMControl1->geometry(), QRect(22, 2, 210, 22));
}

void TstFooter::controlsAsDesigned()
{
    Footer footer;
    QCOMPARE(footer.objectName(), u"picFoot"_s);
    QCOMPARE(footer.height(), 23);
    QVERIFY(footer.Image1->hasScaledContents());
    QVERIFY(!footer.Image1->pixmap().isNull()); // the CD picture
    QCOMPARE(footer.UpDown1->geometry(), QRect(214, 4, 16, 17));
    QVERIFY(footer.UpDown1->isHidden());
    QCOMPARE(footer.lblTimer->alignment() & Qt::AlignHorizontal_Mask, Qt::AlignRight);
    QCOMPARE(footer.lblTimer->frameShape(), QFrame::Box);
    QCOMPARE(footer.lblTimer->lineWidth(), 1);
    const QFont font = footer.lblTimer->font();
    QCOMPARE(font.family(), u"Arial"_s);
    QCOMPARE(font.pointSizeF(), 9.75);
    QVERIFY(font.bold());
    // In Arial (or Liberation Sans, made to its metrics) every weekday's text fits.
    const QFontMetrics metrics(font);
    for (int day = 1; day <= 7; ++day) {
        const QString text = clockText(QDateTime(QDate(2024, 7, day), QTime(20, 48)));
        QVERIFY2(metrics.horizontalAdvance(text) <= footer.lblTimer->contentsRect().width(),
                 qPrintable(text + u" is wider than the clock in "_s + QFontInfo(font).family()));
    }
    QCOMPARE(footer.MMControl1->DeviceType(), u"CDAudio"_s);
    QCOMPARE(footer.MMControl1->FileName(), QString());
}

// The CD picture's black notes would vanish on a dark face: there it is drawn on the
// light-grey ground it was made for, and on a light face as it is.
void TstFooter::pictureOnADarkFace()
{
    Footer footer;
    const auto picture = [&] {
        return footer.Image1->pixmap().toImage().convertToFormat(QImage::Format_ARGB32);
    };
    const QImage light = picture();
    QCOMPARE(light.pixelColor(0, light.height() - 1).alpha(), 0); // a corner off the disc
    footer.setPalette(testsupport::darkPalette());
    const QImage dark = picture();
    QCOMPARE(dark.size(), light.size());
    QCOMPARE(dark.pixelColor(0, dark.height() - 1), QColor(192, 192, 192));
    footer.setPalette(QPalette(QColor(240, 240, 240)));
    QCOMPARE(picture(), light);
}

// Eight buttons in one row, in the Multimedia control's order; Record has no place.
void TstFooter::playerButtons()
{
    Footer footer;
    footer.resize(497, 23);
    footer.show();
    QVERIFY(QTest::qWaitForWindowExposed(&footer));
    MMControl& mm = *footer.MMControl1;
    QVERIFY(!mm.button(MMControl::Record)->isVisible());
    const MMControl::Button shown[] = {MMControl::Prev,  MMControl::Next, MMControl::Play,
                                       MMControl::Pause, MMControl::Back, MMControl::Step,
                                       MMControl::Stop,  MMControl::Eject};
    int x = 0;
    for (MMControl::Button b : shown) {
        const QRect r = mm.button(b)->geometry();
        QVERIFY2(mm.button(b)->isVisible(), qPrintable(mm.button(b)->objectName()));
        QCOMPARE(r.left(), x);
        QVERIFY(r.width() == 26 || r.width() == 27);
        QCOMPARE(r.height(), 22);
        x = r.right() + 1;
    }
    QCOMPARE(x, 210);
}

// The test run names a drive that does not exist: start-up says nothing, and the player
// shows itself without a device.
void TstFooter::noDeviceIsSilent()
{
    QCOMPARE(qEnvironmentVariable("MOSSLINE_CD_DEVICE"), u"/nonexistent-cd"_s);
    Footer footer;
    footer.show();
    footer.playerStartup();
    MMControl& mm = *footer.MMControl1;
    QCOMPARE(mm.Mode(), cd::Mode::NotOpen);
    for (int i = 0; i < MMControl::kButtonCount; ++i)
        QVERIFY(!mm.button(static_cast<MMControl::Button>(i))->isEnabled());
    QVERIFY(QApplication::topLevelWidgets().size() == 1); // no message box
    QTRY_VERIFY(!footer.lblTimer->text().isEmpty());      // and the clock goes on
}

QTEST_MAIN(TstFooter)
#include "tst_footer.moc"
