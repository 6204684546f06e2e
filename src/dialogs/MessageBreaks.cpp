#include "dialogs/MessageBreaks.h"

#include <QTextBoundaryFinder>

namespace {

bool isJapanese(QChar c)
{
    return c.unicode() >= 0x3000;
}

bool isHiragana(QChar c)
{
    return c.unicode() >= 0x3041 && c.unicode() <= 0x309F;
}

bool opens(QChar c)
{
    return c.category() == QChar::Punctuation_Open ||
           c.category() == QChar::Punctuation_InitialQuote;
}

// Where Qt's line breaking allows a break before text[at], whether the message box may
// take it. Qt breaks Japanese between any two characters but a few (small kana, closing
// marks), also inside a word (変更され / ました). A line of Japanese ends instead after a
// space or a mark, before an opening bracket, or where hiragana that end a phrase meet
// the next word: a particle (ファイルは / 変更), or a verb's ending of more than one
// (付けて / 保存), but not the one kana inside a compound (読み込む). Other text breaks as
// Qt breaks it.
bool phraseBreak(const QString& text, qsizetype at)
{
    const QChar before = text.at(at - 1);
    const QChar after = text.at(at);
    if (!isJapanese(before) && !isJapanese(after))
        return true;
    if (before.isSpace() || (before.isPunct() && !opens(before)) || opens(after))
        return true;
    if (!isHiragana(before) || isHiragana(after))
        return false;
    const bool oneKana = at < 2 || !isHiragana(text.at(at - 2));
    return !oneKana || QStringView(u"はがをにでとのもへや").contains(before);
}

} // namespace

QString breakableMessage(const QString& text)
{
    constexpr int kLongestRun = 40;
    constexpr QChar kWordJoiner(0x2060);
    constexpr QChar kZeroWidthSpace(0x200B);
    QTextBoundaryFinder breaks(QTextBoundaryFinder::Line, text);
    QString out;
    out.reserve(text.size() * 2);
    int run = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (i > 0) {
            const QChar before = text.at(i - 1);
            breaks.setPosition(i);
            if (breaks.isAtBoundary()) {
                if (run >= kLongestRun || phraseBreak(text, i))
                    run = 0;
                else
                    out += kWordJoiner;
            } else if (run >= kLongestRun && !isJapanese(before) && !isJapanese(c)) {
                out += kZeroWidthSpace;
                run = 0;
            }
        }
        out += c;
        ++run;
    }
    return out;
}
