// The command-line reading both libraries share: tokens, response files, the ZIP name escapes
// and wildcard matching.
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
  ASSERT_TRUE(ParseCommandLine(" -S -D -r  \"/t/a.zip\" \"/t/base/\" \"x\" \"sub/\"",
                               TBaseFolder::Detect, command, error));
  EXPECT_EQ(command.Switches, (Tokens{"-S", "-D", "-r"}));
  EXPECT_EQ(command.Archive, "/t/a.zip");
  EXPECT_EQ(command.BaseFolder, "/t/base/");
  EXPECT_EQ(command.Names, (Tokens{"x", "sub/"}));

  ASSERT_TRUE(ParseCommandLine(" \"/t/a.zip\" \"sub/\"", TBaseFolder::None, command, error));
  EXPECT_EQ(command.BaseFolder, "");
  EXPECT_EQ(command.Names, (Tokens{"sub/"}));

  EXPECT_FALSE(ParseCommandLine(" -S -D ", TBaseFolder::Detect, command, error));
  EXPECT_FALSE(ParseCommandLine("", TBaseFolder::Detect, command, error));
}

TEST(ParseCommandLineTest, ExpandsResponseFiles) {
  TTempDir dir;
  const std::string list = dir / "names.txt";
  dllstest::WriteFile(list, "\"a b.mp3\"\r\n\"[-]c.mp3\"\r\n\r\n\"d\"e.mp3\"\r\n");
  TCommandLine command;
  std::string error;
  ASSERT_TRUE(ParseCommandLine(" \"x.zip\" \"/b/\" \"@" + list + "\" \"tail\"", TBaseFolder::Detect,
                               command, error));
  EXPECT_EQ(command.Names, (Tokens{"a b.mp3", "[-]c.mp3", "d\"e.mp3", "tail"}));
  // "@name" that is no file stays a name.
  ASSERT_TRUE(ParseCommandLine(" \"x.zip\" \"@missing\"", TBaseFolder::Detect, command, error));
  EXPECT_EQ(command.Names, (Tokens{"@missing"}));
  EXPECT_EQ(ParseResponseFile(""), Tokens{});
}

TEST(ParseSwitchesTest, AcceptsKnownSwitchesOnly) {
  TSwitchSet set;
  std::string error;
  ASSERT_TRUE(ParseSwitches({"-S", "-rj", "-9", "-FF"}, "rjSD0123456789", {"-FF"}, set, error));
  EXPECT_TRUE(set.Has('r'));
  EXPECT_TRUE(set.Has('j'));
  EXPECT_FALSE(set.Has('D'));
  EXPECT_TRUE(set.HasOther("-FF"));
  EXPECT_EQ(set.Level(), 9);
  EXPECT_FALSE(ParseSwitches({"-Z"}, "rj", {}, set, error));
  EXPECT_FALSE(ParseSwitches({"--x"}, "rj", {}, set, error));
}

TEST(UnescapeZipNameTest, UndoesTheBackEndsEscapes) {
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
  report.Error("日本");  // 6 bytes and a line feed
  char buffer[6];
  std::memset(buffer, 'x', sizeof(buffer));
  report.CopyTo(buffer, sizeof(buffer));
  EXPECT_STREQ(buffer, "日");
  report.CopyTo(buffer, 1);
  EXPECT_STREQ(buffer, "");
  report.CopyTo(nullptr, 0);  // no buffer: nothing happens
  TReport quiet(true);
  quiet.Info("adding");
  EXPECT_EQ(quiet.Text(), "");
}

}  // namespace
}  // namespace dlls
