// The program's languages. Its own texts are Japanese and are the source texts of translation;
// main() installs, for a locale that is not Japanese, the English translation compiled into the
// program, and for a Japanese one Qt's own Japanese texts for its standard dialogs. Without an
// installed translation (the tests) every text stays Japanese.
#pragma once

#include <QString>
#include <memory>
#include <string>

class QTranslator;

namespace app {

// The user's language is Japanese: the first of LC_ALL, LC_MESSAGES and LANG that is set
// starts with "ja".
bool LocaleIsJapanese();

// Loads the translation for the locale and installs it into the application, for as long as the
// returned object lives (null when there is none to load). Call before any window is made.
std::unique_ptr<QTranslator> InstallTranslations();

// A fixed text of the program (UTF-8 Japanese) in the user's language.
QString Tr(const char* japanese);

// A message as the program composed it (ANSI, lines separated by "\r\n"), in the user's
// language: each line that is one of the program's texts, or one of its message patterns with
// names and numbers filled in, is translated; other lines (paths, reports) stay as they are.
std::string TrMessage(const std::string& message);

}  // namespace app
