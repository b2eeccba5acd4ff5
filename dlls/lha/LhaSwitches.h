// The command lines the LHA back-end composes, as UNLHA32.DLL and UNARJ32J.DLL read them: a
// command word, then "-+" and one switch per option (a number glued to its name, the texts
// glued and quoted, "-jx" once per excluded name), the archive, the folder and the names.
#pragma once

#include <span>
#include <string_view>

#include "dlls/common/CommandLine.h"
#include "dlls/common/Report.h"

namespace dlls::lha {

// Every switch the back-end writes, each with the kind of value it takes.
std::span<const TSwitchRule> LhaSwitchTable();

// The syntax with the given command words (none for ExtractMem's line, which has no word).
TCommandSyntax LhaSyntax(std::span<const std::string_view> words);

// Reads a command line of the LHA back-end with its command word (the reading words and the
// writing ones); false with the reason in the report when it cannot be read or has no word.
bool ReadLhaCommand(const char* line, std::string_view tool, TCommandLine& command,
                    TReport& report);

// The number a switch was given, or fallback when it is absent or has no number.
int SwitchNumber(const TCommandLine& command, std::string_view name, int fallback);

}  // namespace dlls::lha
