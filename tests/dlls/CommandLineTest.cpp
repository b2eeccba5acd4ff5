// The command-line reading our libraries share: tokens, response files, command words and
// switch tables, the ZIP name escapes and wildcard matching.
#include <gtest/gtest.h>

#include <cstring>

#include "dlls/common/CommandLine.h"
#include "dlls/common/NameMatch.h"
#include "dlls/common/Report.h"
#include "platform/CodePage.h"
#include "tests/dlls/DllTestSupport.h"

namespace dlls {
namespace {

using dllstest::TTempDir;
using Tokens = std::vector<std::string>;

struct TTokenCase {
  const char* Line;
  Tokens Expected;
};

// Spaces, tabs, CR and LF all separate tokens. A quoted "" gives one empty token. A quote inside a
// quoted token is kept unless whitespace or the end follows it, so "\"a\"b \"c\"" stays one token.
// An unterminated quote runs to the end of the line.
TEST(TokenizeTest, SplitsAsTheBackEndQuotes) {
  const TTokenCase cases[] = {
      {" -S -D -0  \"/a b/x.zip\" \"/a b/\" \"c d.mp3\"",
       {"-S", "-D", "-0", "/a b/x.zip", "/a b/", "c d.mp3"}},
      {"\"\"", {""}},
      {"\t-x\r\n\"a\"", {"-x", "a"}},
      {"\"with \"quote\"inside\"", {"with \"quote\"inside"}},
      {"\"unterminated name", {"unterminated name"}},
      {"\"a\"b \"c\"", {"a\"b \"c"}},
      {"", {}},
      {"   ", {}},
  };
  for (const TTokenCase& test : cases) {
    EXPECT_EQ(Tokenize(test.Line), test.Expected) << test.Line;
  }
}

TEST(ParseCommandLineTest, FindsSwitchesArchiveBaseAndNames) {
  TCommandLine command;
  std::string error;
  // The switches come first and the archive next. In this line, the "/t/base/" token after the
  // archive becomes the base folder under Detect, and the rest become names.
  ASSERT_TRUE(ParseCommandLine(" -S -D -r  \"/t/a.zip\" \"/t/base/\" \"x\" \"sub/\"",
                               TBaseFolder::Detect, command, error));
  EXPECT_EQ(command.Switches, (Tokens{"-S", "-D", "-r"}));
  EXPECT_EQ(command.Archive, "/t/a.zip");
  EXPECT_EQ(command.BaseFolder, "/t/base/");
  EXPECT_EQ(command.Names, (Tokens{"x", "sub/"}));

  // With None, the token after the archive stays a name even though it ends in '/'.
  ASSERT_TRUE(ParseCommandLine(" \"/t/a.zip\" \"sub/\"", TBaseFolder::None, command, error));
  EXPECT_EQ(command.BaseFolder, "");
  EXPECT_EQ(command.Names, (Tokens{"sub/"}));

  // A line with switches only, or an empty one, has no archive and is refused.
  EXPECT_FALSE(ParseCommandLine(" -S -D ", TBaseFolder::Detect, command, error));
  EXPECT_FALSE(ParseCommandLine("", TBaseFolder::Detect, command, error));
}

TEST(ParseCommandLineTest, ExpandsResponseFiles) {
  TTempDir dir;
  const std::string list = dir / "names.txt";
  // The response file has CRLF line ends and a blank line, which gives no name. A quote inside a
  // quoted name is kept, and "[-]" is left escaped as written.
  dllstest::WriteFile(list, "\"a b.mp3\"\r\n\"[-]c.mp3\"\r\n\r\n\"d\"e.mp3\"\r\n");
  TCommandLine command;
  std::string error;
  ASSERT_TRUE(ParseCommandLine(" \"x.zip\" \"/b/\" \"@" + list + "\" \"tail\"", TBaseFolder::Detect,
                               command, error));
  EXPECT_EQ(command.Names, (Tokens{"a b.mp3", "[-]c.mp3", "d\"e.mp3", "tail"}));
  // "@name" that is no file stays a name.
  ASSERT_TRUE(ParseCommandLine(" \"x.zip\" \"@missing\"", TBaseFolder::Detect, command, error));
  EXPECT_EQ(command.Names, (Tokens{"@missing"}));
  // An empty response file gives no names.
  EXPECT_EQ(ParseResponseFile(""), Tokens{});
}

TEST(ParseSwitchesTest, AcceptsKnownSwitchesOnly) {
  TSwitchSet set;
  std::string error;
  // The letter table lets "-rj" set r and j separately, and "-9" sets the level. "-FF" passes only
  // because it is listed as a whole switch. "-Z" is not in the table, and "--x" is refused as
  // well.
  ASSERT_TRUE(ParseSwitches({"-S", "-rj", "-9", "-FF"}, "rjSD0123456789", {"-FF"}, set, error));
  EXPECT_TRUE(set.Has('r'));
  EXPECT_TRUE(set.Has('j'));
  EXPECT_FALSE(set.Has('D'));
  EXPECT_TRUE(set.HasOther("-FF"));
  EXPECT_EQ(set.Level(), 9);
  EXPECT_FALSE(ParseSwitches({"-Z"}, "rj", {}, set, error));
  EXPECT_FALSE(ParseSwitches({"--x"}, "rj", {}, set, error));
}

// A table as a tar-like and a 7z-like library declare theirs.
constexpr std::string_view kWords[] = {"x", "c", "e", "-x", "-a"};
// Both "r" and "r-" are listed, so the parser must tell them apart. In the cases below, z is
// accepted both bare and with a glued number, "ao" needs a glued value, "w" needs a separate one,
// and "x!" may repeat.
constexpr TSwitchRule kTable[] = {
    {"AH"},
    {"r"},
    {"r-"},
    {"hide"},
    {"f", TSwitchValue::Text, TSwitchPlace::Either},
    {"o", TSwitchValue::Text, TSwitchPlace::Either},
    {"w", TSwitchValue::Text, TSwitchPlace::Separate},
    {"ao", TSwitchValue::Text},
    {"z", TSwitchValue::Number, TSwitchPlace::Glued, true},
    {"display-dialog=", TSwitchValue::Number},
    {"x!", TSwitchValue::List},
};

struct TSyntaxCase {
  const char* Line;
  std::string_view ArchiveSwitch;
  bool Parses;
  const char* Word;
  std::vector<TSwitch> Values;
  const char* Archive;
  const char* BaseFolder;
  Tokens Names;
};

// An ArchiveSwitch of "f" takes the archive from -f's value, glued ("-fa.tar") or separate. "-aoa"
// splits into ao and "a". A switch without a value must match its whole token, so "-rx" is refused
// rather than read as r plus x.
TEST(ParseCommandTest, ReadsCommandWordsAndSwitchTables) {
  const TSyntaxCase cases[] = {
      {"x -AH -f \"/t/a.tar\" -o \"/t/out/\" \"n1\"",
       "f",
       true,
       "x",
       {{"AH", ""}, {"f", "/t/a.tar"}, {"o", "/t/out/"}},
       "/t/a.tar",
       "",
       {"n1"}},
      {"e -aoa -r- \"-o/t/out/\" \"-x!*.txt\" -x!b \"/t/a.7z\" \"/t/base/\" n",
       "",
       true,
       "e",
       {{"ao", "a"}, {"r-", ""}, {"o", "/t/out/"}, {"x!", "*.txt"}, {"x!", "b"}},
       "/t/a.7z",
       "/t/base/",
       {"n"}},
      {"-x -r \"/t/a.rar\" \"m\"", "", true, "-x", {{"r", ""}}, "/t/a.rar", "", {"m"}},
      {" -z -z9 -display-dialog=0 -fa.tar m",
       "f",
       true,
       "",
       {{"z", ""}, {"z", "9"}, {"display-dialog=", "0"}, {"f", "a.tar"}},
       "a.tar",
       "",
       {"m"}},
      {"c -w dir \"/t/a\"", "", true, "c", {{"w", "dir"}}, "/t/a", "", {}},
      // A quoted first token is a name, never a command word.
      {"\"x\" \"m\"", "", true, "", {}, "x", "", {"m"}},
      // A name that looks like a switch after the archive stays a name.
      {"x a.tar -r", "", true, "x", {}, "a.tar", "", {"-r"}},
      {"x -q a.tar", "", false, "", {}, "", "", {}},   // unknown switch
      {"x -rx a.tar", "", false, "", {}, "", "", {}},  // a switch without a value is matched whole
      {"x -display-dialog=a a.tar", "", false, "", {}, "", "", {}},  // not a number
      {"x -ao a.tar", "", false, "", {}, "", "", {}},                // a glued value missing
      {"x -w", "", false, "", {}, "", "", {}},                       // a separate value missing
      {"x -f", "f", false, "", {}, "", "", {}},
      {"x -AH", "", false, "", {}, "", "", {}},  // no archive
  };
  for (const TSyntaxCase& test : cases) {
    // Each case gets a fresh syntax, command and error string, so nothing left by one case can
    // pass another.
    TCommandSyntax syntax;
    syntax.Words = kWords;
    syntax.Switches = std::span<const TSwitchRule>(kTable);
    syntax.ArchiveSwitch = test.ArchiveSwitch;
    TCommandLine command;
    std::string error;
    ASSERT_EQ(ParseCommand(test.Line, syntax, command, error), test.Parses) << test.Line;
    // A refused line must explain itself; its other fields are not checked.
    if (!test.Parses) {
      EXPECT_FALSE(error.empty()) << test.Line;
      continue;
    }
    EXPECT_EQ(command.Word, test.Word) << test.Line;
    ASSERT_EQ(command.Values.size(), test.Values.size()) << test.Line;
    for (std::size_t i = 0; i < test.Values.size(); ++i) {
      EXPECT_EQ(command.Values[i].Name, test.Values[i].Name) << test.Line;
      EXPECT_EQ(command.Values[i].Value, test.Values[i].Value) << test.Line;
    }
    EXPECT_EQ(command.Archive, test.Archive) << test.Line;
    EXPECT_EQ(command.BaseFolder, test.BaseFolder) << test.Line;
    EXPECT_EQ(command.Names, test.Names) << test.Line;
  }
}

TEST(ParseCommandTest, GivesSwitchValuesByName) {
  TCommandSyntax syntax;
  syntax.Switches = std::span<const TSwitchRule>(kTable);
  TCommandLine command;
  std::string error;
  // "-z1 -z7" gives Value "7", the later one. "-x!a -x!b" both reach List, in order. A switch
  // never given yields nullopt.
  ASSERT_TRUE(ParseCommand("-z1 -z7 -x!a -x!b -r a.7z", syntax, command, error)) << error;
  EXPECT_TRUE(command.Has("r"));
  EXPECT_FALSE(command.Has("AH"));
  EXPECT_EQ(command.Value("z"), "7");
  EXPECT_EQ(command.Value("o"), std::nullopt);
  EXPECT_EQ(command.List("x!"), (Tokens{"a", "b"}));
  // Without a table (the ZIP libraries) switches stay as written and no word is taken.
  ASSERT_TRUE(ParseCommandLine("x -Q a.zip", TBaseFolder::Detect, command, error));
  EXPECT_EQ(command.Word, "");
  EXPECT_EQ(command.Archive, "x");
  ASSERT_TRUE(ParseCommandLine("-Q -rj a.zip", TBaseFolder::Detect, command, error));
  EXPECT_EQ(command.Switches, (Tokens{"-Q", "-rj"}));
  EXPECT_TRUE(command.Values.empty());
}

TEST(UnescapeZipNameTest, UndoesTheBackEndsEscapes) {
  // A leading "[-]" becomes "-" and "[[]" becomes "[" anywhere. "[[]-]x" gives "[-]x": the "["
  // produced is not read again as the start of an escape.
  const std::pair<const char*, const char*> cases[] = {
      {"[-]a[[]1]/b.txt", "-a[1]/b.txt"},
      {"[-]x.txt", "-x.txt"},
      {"dir/[[]a].txt", "dir/[a].txt"},
      {"a[-]b", "a[-]b"},  // only a leading "[-]" stands for "-"
      {"[[]-]x", "[-]x"},
      {"plain", "plain"},
  };
  for (const auto& [escaped, name] : cases) EXPECT_EQ(UnescapeZipName(escaped), name) << escaped;
}

TEST(UnescapeZipNameTest, LeavesSecondBytesOfShiftJisAlone) {
  // The scope sets the code page to CP932 for this test, so the unescaping sees the two-byte
  // character.
  const platform::TCodePageScope scope(platform::TCodePage::Cp932);
  // 0x83 0x5B is one character whose second byte is "["; "[[]" after it is still an escape.
  const std::string name = "\x83[[[]x";
  EXPECT_EQ(UnescapeZipName(name), "\x83[[x");
}

struct TMatchCase {
  const char* Pattern;
  const char* Text;
  bool Matches;
};

// '*' crosses '/'. "*.*" also matches names with no dot. '?' and a bracket set each consume one
// whole multibyte character. "[!" and "[^" negate a set, and an unclosed '[' matches itself. The
// 200-character case must come out false with no 'b' in the text.
TEST(WildcardMatchTest, MatchesWholeCharacters) {
  const std::string longText(200, 'a');
  const TMatchCase cases[] = {
      {"*", "a/b.txt", true},
      {"*.*", "noext", true},
      {"*.mp3", "sub/a.mp3", true},
      {"*.mp3", "a.mp3x", false},
      {"a?c", "abc", true},
      {"a?c", "ac", false},
      {"[-]x", "-x", true},
      {"[[]1]", "[1]", true},
      {"[a-c]x", "bx", true},
      {"[!a-c]x", "bx", false},
      {"[^a]x", "zx", true},
      {"曲?.mp3", "曲1.mp3", true},
      {"?.mp3", "曲.mp3", true},
      {"[曲]", "曲", true},
      {"a[b", "a[b", true},
      {"", "", true},
      {"", "a", false},
      {"**a", "a", true},
      {"*a*a*a*a*a*a*b", longText.c_str(), false},
  };
  for (const TMatchCase& test : cases) {
    EXPECT_EQ(WildcardMatch(test.Pattern, test.Text), test.Matches)
        << test.Pattern << " " << test.Text;
  }
}

TEST(ReportTest, CutsAtWholeCharactersAndTerminates) {
  TReport report;
  // Cutting to 6 bytes leaves room for "日" (3 bytes) and the NUL, but not for "日本" (6 bytes) plus
  // the NUL. A size of 1 holds only the NUL.
  report.Error("日本");  // 6 bytes and a line feed
  char buffer[6];
  std::memset(buffer, 'x', sizeof(buffer));
  report.CopyTo(buffer, sizeof(buffer));
  EXPECT_STREQ(buffer, "日");
  report.CopyTo(buffer, 1);
  EXPECT_STREQ(buffer, "");
  report.CopyTo(nullptr, 0);  // no buffer: nothing happens
  // A report built with true drops Info text, so nothing is recorded.
  TReport quiet(true);
  quiet.Info("adding");
  EXPECT_EQ(quiet.Text(), "");
}

}  // namespace
}  // namespace dlls
