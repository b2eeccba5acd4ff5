#include "app/Translation.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QRegularExpression>
#include <QStringList>
#include <QTranslator>
#include <cstdlib>

#include "app/Dialogs.h"

namespace app {
namespace {

constexpr const char* kContext = "MUPAK";

// The one-line patterns the program's messages are made of; %1, %2 stand for what a message
// fills in (names, codes, a reason). Exact texts need no entry here: they are looked up as they
// are.
const char* const kPatterns[] = {
    QT_TRANSLATE_NOOP("MUPAK", "\"%1\" を作成できませんでした。"),
    QT_TRANSLATE_NOOP("MUPAK", "結果コード %1: %2"),
    QT_TRANSLATE_NOOP("MUPAK", "\"%1\" の中を読めないため、\"%2\" を作成しませんでした。"),
    QT_TRANSLATE_NOOP("MUPAK", "\"%1\" は \"%2\" の中にあるため、フォルダを削除しませんでした。"),
    QT_TRANSLATE_NOOP("MUPAK",
                      "\"%1\" の検査で問題が見つかったため、\"%2\" を削除しませんでした。"),
    QT_TRANSLATE_NOOP("MUPAK", "\"%1\" を \"%2\" にコピーできません。"),
    QT_TRANSLATE_NOOP("MUPAK", "\"%1\"は存在します。"),
    QT_TRANSLATE_NOOP("MUPAK", "ファイル %1 を開けません。"),
    QT_TRANSLATE_NOOP("MUPAK", "ファイル %1 を読めません。"),
    QT_TRANSLATE_NOOP("MUPAK", "ファイル %1 はプレイリストとして大きすぎます。"),
    QT_TRANSLATE_NOOP("MUPAK", "%1 に書き込めません"),
};

// Texts composed elsewhere that reach the message boxes whole.
[[maybe_unused]] const char* const kTexts[] = {
    QT_TRANSLATE_NOOP("MUPAK", "警告"),
    QT_TRANSLATE_NOOP("MUPAK", "情報"),
    QT_TRANSLATE_NOOP("MUPAK", "はい(&Y)"),
    QT_TRANSLATE_NOOP("MUPAK", "いいえ(&N)"),
    QT_TRANSLATE_NOOP("MUPAK", "キャンセル"),
    QT_TRANSLATE_NOOP("MUPAK", "すべてはい(&A)"),
    QT_TRANSLATE_NOOP("MUPAK", "上書きしますか？"),
    QT_TRANSLATE_NOOP("MUPAK", "([いいえ]の場合、衝突しないようなファイル名にします)"),
    QT_TRANSLATE_NOOP("MUPAK", "保存先フォルダ名が有効ではありません"),
    QT_TRANSLATE_NOOP("MUPAK", "次のファイルが見つからないため、格納しませんでした。"),
    QT_TRANSLATE_NOOP(
        "MUPAK",
        "次の特殊ファイル (FIFO、ソケット、デバイス) はデータを持たないため、格納しませんでした。"),
    QT_TRANSLATE_NOOP("MUPAK", "同名ファイルがあります。修正してください。"),
    QT_TRANSLATE_NOOP("MUPAK", "作業フォルダを作れません。"),
    QT_TRANSLATE_NOOP("MUPAK", "m3u Editor がありません。"),
    // The archiver libraries' descriptions of their result codes.
    QT_TRANSLATE_NOOP("MUPAK", "正常に終了しました"),
    QT_TRANSLATE_NOOP("MUPAK", "ディスクの空き容量が足りません"),
    QT_TRANSLATE_NOOP("MUPAK", "ファイルを書き込めません"),
    QT_TRANSLATE_NOOP("MUPAK", "書庫の形式が違います"),
    QT_TRANSLATE_NOOP("MUPAK", "対応していない圧縮方法です"),
    QT_TRANSLATE_NOOP("MUPAK", "読み込めないファイルがあります"),
    QT_TRANSLATE_NOOP("MUPAK", "CRC が一致しません"),
    QT_TRANSLATE_NOOP("MUPAK", "ファイルを開けません"),
    QT_TRANSLATE_NOOP("MUPAK", "パスワードが違います"),
    QT_TRANSLATE_NOOP("MUPAK", "展開先の外に書き出すファイルがあります"),
    QT_TRANSLATE_NOOP("MUPAK", "同じ名前のファイルがあります"),
    QT_TRANSLATE_NOOP("MUPAK", "対象のファイルがありません"),
    QT_TRANSLATE_NOOP("MUPAK", "書庫が壊れています"),
    QT_TRANSLATE_NOOP("MUPAK", "コマンドラインが正しくありません"),
    QT_TRANSLATE_NOOP("MUPAK", "メモリが足りません"),
    QT_TRANSLATE_NOOP("MUPAK", "サイズが大きすぎます"),
    QT_TRANSLATE_NOOP("MUPAK", "バッファが小さすぎます"),
    QT_TRANSLATE_NOOP("MUPAK", "内部エラーです"),
    QT_TRANSLATE_NOOP("MUPAK", "この形式ではその操作はできません"),
    QT_TRANSLATE_NOOP("MUPAK", "中断しました"),
    QT_TRANSLATE_NOOP("MUPAK", "不明なエラーです"),
};

std::string Environment(const char* name) {
  const char* value = std::getenv(name);
  return value ? value : "";
}

// A pattern as an expression that takes each %n as any text.
QRegularExpression PatternExpression(const QString& pattern) {
  QStringList pieces = pattern.split(QRegularExpression("%\\d"));
  for (QString& piece : pieces) piece = QRegularExpression::escape(piece);
  return QRegularExpression("^" + pieces.join("(.*)") + "$");
}

QString TrLine(const QString& line) {
  if (line.isEmpty()) return line;
  const QByteArray utf8 = line.toUtf8();
  const QString exact = QCoreApplication::translate(kContext, utf8.constData());
  if (exact != line) return exact;
  for (const char* pattern : kPatterns) {
    const QRegularExpressionMatch match = PatternExpression(QString::fromUtf8(pattern)).match(line);
    if (!match.hasMatch()) continue;
    // One pass of arg() for all: a filled-in text is never read as a place to fill.
    const QString translated = QCoreApplication::translate(kContext, pattern);
    // What a pattern holds may be one of the program's texts itself (a result's description).
    return match.lastCapturedIndex() == 1
               ? translated.arg(TrLine(match.captured(1)))
               : translated.arg(TrLine(match.captured(1)), TrLine(match.captured(2)));
  }
  return line;
}

}  // namespace

bool LocaleIsJapanese() {
  for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
    const std::string value = Environment(name);
    if (!value.empty()) return value.rfind("ja", 0) == 0;
  }
  return false;
}

std::unique_ptr<QTranslator> InstallTranslations() {
  auto translator = std::make_unique<QTranslator>();
  const bool loaded =
      LocaleIsJapanese()
          ? translator->load("qtbase_ja", QLibraryInfo::path(QLibraryInfo::TranslationsPath))
          : translator->load(":/i18n/mupak_en.qm");
  if (!loaded || !QCoreApplication::installTranslator(translator.get())) return nullptr;
  return translator;
}

QString Tr(const char* japanese) {
  return QCoreApplication::translate(kContext, japanese);
}

std::string TrMessage(const std::string& message) {
  QStringList lines = ToQString(message).split("\r\n");
  for (QString& line : lines) line = TrLine(line);
  return FromQString(lines.join("\r\n"));
}

}  // namespace app
