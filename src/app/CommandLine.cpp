#include "app/CommandLine.h"

#include "text/FileAccess.h"

#include <QCommandLineOption>
#include <QCommandLineParser>
#include <QFileInfo>
#include <QTextBoundaryFinder>
#include <QUrl>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace {

// Qt's own options, which QApplication takes off the command line: they are accepted
// here too, with their values, and --help-all lists them in the program's language.
struct QtOption {
    const char16_t* name;
    const char16_t* value; // nullptr for an option without a value
    const char16_t* description;
};
constexpr QtOption kQtOptions[] = {
    {u"platform", u"名前[:オプション]", u"使うウィンドウシステム (xcb、wayland など) を選びます。"},
    {u"platformpluginpath", u"フォルダー",
     u"ウィンドウシステムのプラグインをこのフォルダーから読みます。"},
    {u"platformtheme", u"名前", u"デスクトップのテーマを選びます。"},
    {u"plugin", u"名前", u"入力装置などのプラグインを読み込みます。"},
    {u"qwindowgeometry", u"大きさと位置",
     u"最初のウィンドウの大きさと位置 (幅x高さ+X+Y) を決めます。"},
    {u"geometry", u"大きさと位置", u"X11 で -qwindowgeometry と同じです。"},
    {u"qwindowtitle", u"タイトル", u"最初のウィンドウのタイトルを決めます。"},
    {u"title", u"タイトル", u"X11 で -qwindowtitle と同じです。"},
    {u"qwindowicon", u"ファイル", u"ウィンドウのアイコンをこのファイルにします。"},
    {u"icon", u"ファイル", u"X11 で -qwindowicon と同じです。"},
    {u"display", u"ディスプレイ", u"この X のディスプレイ (:0 など) に表示します。"},
    {u"name", u"名前", u"X11 でウィンドウのクラス名をこの名前にします。"},
    {u"session", u"セッション", u"デスクトップのセッション管理が再開に使います。"},
    {u"style", u"名前", u"ウィジェットのスタイル (Fusion など) を選びます。"},
    {u"stylesheet", u"ファイル", u"このファイルのスタイルシートを使います。"},
    {u"reverse", nullptr, u"画面の並びを右から左にします (確かめるためのものです)。"},
    {u"widgetcount", nullptr, u"終わるときに、残ったウィジェットの数を表示します。"},
    {u"nograb", nullptr, u"マウスとキーボードを独り占めしません (デバッガーの下で)。"},
    {u"dograb", nullptr, u"デバッガーの下でもマウスとキーボードを独り占めします。"},
};

QString text(const char16_t* s)
{
    return QString::fromUtf16(s);
}

QCommandLineOption qtOption(const QtOption& q)
{
    QCommandLineOption o(text(q.name), text(q.description), q.value ? text(q.value) : QString());
    o.setFlags(QCommandLineOption::HiddenFromHelp);
    return o;
}

// Columns a terminal gives the text: two for a wide (CJK) character.
qsizetype columns(const QString& s)
{
    qsizetype n = 0;
    for (const QChar c : s)
        n += c.unicode() >= 0x1100 && !(c.unicode() >= 0xFF61 && c.unicode() <= 0xFF9F) ? 2 : 1;
    return n;
}

// "-h, -?, --help", or Qt's way for its own options: "-platform <名前>".
QString label(const QCommandLineOption& o, bool qts)
{
    QStringList names;
    for (const QString& name : o.names())
        names << (name.size() == 1 || qts ? u"-"_s : u"--"_s) + name;
    QString out = names.join(u", "_s);
    if (!o.valueName().isEmpty())
        out += u" <"_s + o.valueName() + u'>';
    return out;
}

constexpr qsizetype kWidth = 79;

QString withoutTrailingSpaces(QString s)
{
    while (s.endsWith(u' '))
        s.chop(1);
    return s;
}

// One entry of a list: the label, then the description from column at, carried on to
// further lines where it would pass the width, at the places Japanese (and English)
// text may break.
void addEntry(QString& out, const QString& label, const QString& description, qsizetype at)
{
    QString line = u"  "_s + label;
    line += QString(std::max<qsizetype>(1, at - columns(line)), u' ');
    bool empty = true; // nothing of the description on this line yet
    QTextBoundaryFinder breaks(QTextBoundaryFinder::Line, description);
    for (qsizetype from = 0; from < description.size();) {
        qsizetype to = breaks.toNextBoundary();
        // Nor after a hyphen inside a name ("iso-2022-jp-2004"): a name is searched for
        // and copied whole.
        while (to > 0 && to < description.size() && description[to - 1] == u'-')
            to = breaks.toNextBoundary();
        if (to <= from)
            to = description.size();
        const QString piece = description.mid(from, to - from);
        if (!empty && columns(line) + columns(withoutTrailingSpaces(piece)) > kWidth) {
            out += withoutTrailingSpaces(line) + u'\n';
            line = QString(at, u' ');
            empty = true;
        }
        line += piece;
        empty = false;
        from = to;
    }
    out += withoutTrailingSpaces(line) + u'\n';
}

struct Options {
    QCommandLineOption help{{u"h"_s, u"?"_s, u"help"_s}, u"この使い方を表示します。"_s};
    QCommandLineOption helpAll{u"help-all"_s, u"Qt のオプションも含めて、使い方を表示します。"_s};
    QCommandLineOption version{{u"v"_s, u"version"_s}, u"バージョンを表示します。"_s};
    QCommandLineOption encoding{
        u"encoding"_s,
        u"ファイルをこの文字コードで開きます。名前は %1 のどれかです。"_s.arg(
            codec::encodingNames()),
        u"名前"_s};
    QList<QCommandLineOption> own() const { return {help, helpAll, version, encoding}; }
};

QString helpText(const Options& options, const QString& program, bool all)
{
    const QString file = u"ファイル"_s;
    QList<std::pair<QString, QString>> entries;
    for (const QCommandLineOption& o : options.own())
        entries.append({label(o, false), o.description()});
    QList<std::pair<QString, QString>> qts;
    for (const QtOption& q : kQtOptions)
        qts.append({label(qtOption(q), true), text(q.description)});
    qsizetype at = columns(file);
    for (const auto& e : entries + (all ? qts : decltype(qts){}))
        at = std::max(at, columns(e.first));
    at = std::min<qsizetype>(at + 4, 32);

    QString out = u"使い方: %1 [オプション] [%2]\n"_s.arg(program, file);
    out += u"こけむしノート — テキストエディター\n\nオプション:\n"_s;
    for (const auto& [name, description] : entries)
        addEntry(out, name, description, at);
    if (all) {
        out += u"\nQt のオプション:\n"_s;
        for (const auto& [name, description] : qts)
            addEntry(out, name, description, at);
    }
    out += u"\n引数:\n"_s;
    addEntry(out, file,
             u"開くテキストファイル。まだないファイルは、空の文書として開き、保存のときに作ります。"
             u"「-」で始まる名前は「--」のあとに書きます。"_s,
             at);
    return out;
}

// An option as it was written on the command line ("-x.txt", "--bogus").
QString asWritten(const QString& name, const QStringList& arguments)
{
    for (qsizetype i = 1; i < arguments.size() && arguments.at(i) != u"--"_s; ++i) {
        QString written = arguments.at(i).section(u'=', 0, 0);
        QString bare = written;
        while (bare.startsWith(u'-'))
            bare.remove(0, 1);
        if (bare == name)
            return written;
    }
    return u"--"_s + name;
}

// What the parser refused, in the program's language: an option it does not know, or
// one whose value is missing or not wanted.
QString mistake(const QCommandLineParser& parser, const QList<QCommandLineOption>& known,
                const QStringList& arguments)
{
    if (const QStringList unknown = parser.unknownOptionNames(); !unknown.isEmpty()) {
        QStringList named;
        for (const QString& name : unknown)
            named << u"「"_s + asWritten(name, arguments) + u"」"_s;
        return named.join(u"、"_s) + u"というオプションはありません。"_s;
    }
    for (qsizetype i = 1; i < arguments.size() && arguments.at(i) != u"--"_s; ++i) {
        const QString& argument = arguments.at(i);
        if (!argument.startsWith(u'-') || argument == u"-"_s)
            continue;
        const QString written = argument.section(u'=', 0, 0);
        QString bare = written;
        while (bare.startsWith(u'-'))
            bare.remove(0, 1);
        const auto option = std::find_if(known.cbegin(), known.cend(),
                                         [&](const auto& o) { return o.names().contains(bare); });
        if (option == known.cend())
            continue;
        const bool given = argument.contains(u'=');
        if (option->valueName().isEmpty() && given)
            return u"「%1」には値を付けません。"_s.arg(written);
        if (!option->valueName().isEmpty() && !given && ++i >= arguments.size())
            return u"「%1」のあとに%2がありません。"_s.arg(written, option->valueName());
    }
    return u"コマンドラインを読めません。"_s;
}

} // namespace

QStringList argumentsOf(int argc, const char* const* argv)
{
    QStringList out;
    for (int i = 0; i < argc; ++i)
        out << QString::fromLocal8Bit(argv[i]);
    return out;
}

CommandLine parseCommandLine(const QStringList& arguments)
{
    const Options options;
    QCommandLineParser parser;
    // As Qt writes its own options: "-platform xcb" is one option and its value.
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    QList<QCommandLineOption> known = options.own();
    for (const QtOption& q : kQtOptions)
        known << qtOption(q);
    parser.addOptions(known);

    CommandLine out;
    const QString program = QFileInfo(arguments.value(0)).fileName();
    if (!parser.parse(arguments)) {
        out.error = u"%1: %2\n「%1 --help」で使い方を表示します。"_s.arg(
            program, mistake(parser, known, arguments));
        return out;
    }
    if (parser.isSet(options.help) || parser.isSet(options.helpAll)) {
        out.output = helpText(options, program, parser.isSet(options.helpAll));
        return out;
    }
    if (parser.isSet(options.version)) {
        out.output = u"Mossline %1（こけむしノート）\n"_s.arg(QStringLiteral(MOSSLINE_VERSION));
        return out;
    }
    if (parser.isSet(options.encoding)) {
        const QString name = parser.value(options.encoding);
        out.encoding = codec::encodingFromName(name);
        if (!out.encoding) {
            out.error = u"%1: 文字コード「%2」は使えません。使える名前: %3"_s.arg(
                program, name, codec::encodingNames());
            return out;
        }
    }
    const QStringList files = parser.positionalArguments();
    if (files.isEmpty() || files.constFirst().isEmpty())
        return out;
    QString path = files.constFirst();
    // Some launchers pass a file: URL even for a program that asked for a path.
    if (path.startsWith(QLatin1String("file:"))) {
        const QUrl url(path);
        if (url.isLocalFile())
            path = url.toLocalFile();
    }
    // As the system resolves it: "link/.." is the folder above the link's target.
    out.document = fileaccess::resolvedPath(path);
    return out;
}

QString documentFromCommandLine(const QStringList& arguments)
{
    return parseCommandLine(arguments).document;
}
