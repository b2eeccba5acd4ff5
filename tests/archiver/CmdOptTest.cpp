/*
 * Tests TCmdOpt, which builds a command line by appending tokens, each beginning with a blank, to
 * its Text. The tokens are quoted switch-value pairs, numbers, flags, folders with a trailing
 * delimiter, file names gathered from many container kinds, and response-file references. The
 * cases pin the exact text: kUnsetText adds nothing while an empty value adds an empty quoted
 * token. The active code page decides whether a folder already ends in a delimiter. Response-file
 * tests work in a per-process temporary folder.
 */
#include "archiver/CmdOpt.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "archiver/ArchiverOptions.h"
#include "framework/Exceptions.h"
#include "platform/CodePage.h"

namespace archiver {
namespace {

// SpaceAfterSwitch picks the layout: either the switch sits inside the quotes with the value ("
// \"-o/out\"") or it stands unquoted before a quoted value (" -o \"/out\"").
struct QuotedCase {
  const char* name;
  bool spaceAfterSwitch;
  std::string switchName;
  std::string value;
  std::string text;
};

class AddQuotedTest : public testing::TestWithParam<QuotedCase> {};

TEST_P(AddQuotedTest, WritesTheSwitchAndValueAsExpected) {
  const QuotedCase& c = GetParam();
  TCmdOpt cmd;
  cmd.SpaceAfterSwitch = c.spaceAfterSwitch;
  cmd.AddQuoted(c.switchName, c.value);
  EXPECT_EQ(cmd.Text, c.text);
}

// A switch beginning with a blank gets no dash added, and the blank itself does not appear in
// either layout.
INSTANTIATE_TEST_SUITE_P(
    Cases, AddQuotedTest,
    testing::Values(QuotedCase{"NoSwitch", false, "", "/a b/x.txt", " \"/a b/x.txt\""},
                    QuotedCase{"InsideQuotes", false, "o", "/out", " \"-o/out\""},
                    QuotedCase{"ValueQuotedAlone", true, "o", "/out", " -o \"/out\""},
                    QuotedCase{"LeadingBlankTakenAsIs", false, " --x", "v", " \"--xv\""},
                    QuotedCase{"LeadingBlankSpaced", true, " --x", "v", " --x \"v\""},
                    QuotedCase{"UnsetAddsNothing", false, "o", kUnsetText, ""},
                    QuotedCase{"EmptyIsNotUnset", false, "", "", " \"\""},
                    QuotedCase{"EmptyWithSwitch", true, "w", "", " -w \"\""}),
    [](const testing::TestParamInfo<QuotedCase>& param) { return std::string(param.param.name); });

// AddNumber writes nothing for -1 and -128; other values, 0 included, become "-" + switch +
// number. AddDir drops empty and unset folders, whereas AddPath quotes an empty path as "".
TEST(CmdOptTest, NumbersFlagsAndBareItems) {
  struct Case {
    std::function<void(TCmdOpt&)> add;
    std::string text;
  };
  const std::vector<Case> cases = {
      {[](TCmdOpt& c) { c.AddNumber("", -1); }, ""},
      {[](TCmdOpt& c) { c.AddNumber("", 0); }, " -0"},
      {[](TCmdOpt& c) { c.AddNumber("", 9); }, " -9"},
      {[](TCmdOpt& c) { c.AddNumber("jm", 5); }, " -jm5"},
      {[](TCmdOpt& c) { c.AddNumber("jm", -128); }, ""},
      {[](TCmdOpt& c) { c.AddFlag("r", true); }, " -r"},
      {[](TCmdOpt& c) { c.AddFlag("r", false); }, ""},
      {[](TCmdOpt& c) { c.Add(""); }, " "},  // an empty item still adds its blank
      {[](TCmdOpt& c) { c.AddPath("", ""); }, " \"\""},
      {[](TCmdOpt& c) { c.AddDir("", ""); }, ""},
      {[](TCmdOpt& c) { c.AddDir("", kUnsetText); }, ""},
      {[](TCmdOpt& c) { c.AddDir("", "/base"); }, " \"/base/\""},
      {[](TCmdOpt& c) { c.AddDir("", "/base/"); }, " \"/base/\""},
  };
  for (std::size_t i = 0; i < cases.size(); ++i) {
    TCmdOpt cmd;
    cases[i].add(cmd);
    EXPECT_EQ(cmd.Text, cases[i].text) << "case " << i;
  }
}

// The test checks that the ending is judged by whole characters, not by the last byte. The UTF-8
// half runs the same check on the same character, which is a three-byte sequence there.
TEST(CmdOptTest, AddDirLooksAtWholeCharacters) {
  {
    // CP932 "ソ" ends in the byte 0x5C; the folder still gets its delimiter.
    platform::TCodePageScope cp(platform::TCodePage::Cp932);
    TCmdOpt cmd;
    cmd.AddDir("", "/d/\x83\x5C");
    EXPECT_EQ(cmd.Text, " \"/d/\x83\x5C/\"");
  }
  platform::TCodePageScope cp(platform::TCodePage::Utf8);
  TCmdOpt cmd;
  cmd.AddDir("", "/d/\xE3\x82\xBD");  // "ソ" in UTF-8
  EXPECT_EQ(cmd.Text, " \"/d/\xE3\x82\xBD/\"");
}

// Names come out in FileSpec order. Wide strings go through WideToAnsi, and a char array stops at
// nullptr. Empty names, a null array and an object that is not a string list add nothing. Inside a
// variant, 2 becomes "2", but a bare 42, true or 'x' adds nothing.
TEST(CmdOptTest, CollectNamesFlattensEveryKindInOrder) {
  framework::TStringList list{"a", "", "b"};
  const char* array[] = {"c1", "c2", nullptr};
  const char* const* nullArray = nullptr;
  framework::TStringList sorted{"z"};
  struct TOther : framework::TObject {
    std::string ClassName() const override { return "TOther"; }
  } other;
  const TFileList files = {
      FileSpec("s"),
      FileSpec(std::u16string(u"ワイド")),
      FileSpec(L"w32"),
      FileSpec(array),
      FileSpec(nullArray),
      FileSpec(list),
      FileSpec(&other),
      FileSpec(framework::TVariant::Array({framework::TVariant("v1"), framework::TVariant(2)}, 1)),
      FileSpec(framework::TVariant(std::u16string(u"vw"))),
      FileSpec(42),
      FileSpec(true),
      FileSpec('x'),
      FileSpec(&sorted),
  };
  const auto names = CollectNames(files);
  EXPECT_EQ(std::vector<std::string>(names->begin(), names->end()),
            (std::vector<std::string>{"s", platform::WideToAnsi(std::u16string(u"ワイド")), "w32",
                                      "c1", "c2", "a", "b", "v1", "2", "vw", "z"}));
}

// NameFilter is applied to each name before quoting, FilterName applies the same function alone,
// and AddFiles returns the number of names added.
TEST(CmdOptTest, AddFilesFiltersEachNameAndCountsThem) {
  TCmdOpt cmd;
  cmd.NameFilter = [](const std::string& name) { return "<" + name + ">"; };
  framework::TStringList list{"a b", "c"};
  EXPECT_EQ(cmd.AddFiles("", {list}), 2u);
  EXPECT_EQ(cmd.Text, " \"<a b>\" \"<c>\"");
  EXPECT_EQ(cmd.FilterName("x"), "<x>");
}

class ResponseFileTest : public testing::Test {
 protected:
  // Each process gets its own folder under the system temp path, removed again in TearDown.
  void SetUp() override {
    dir_ = std::filesystem::temp_directory_path() / ("mupak-cmdopt-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir_);
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }
  static std::string Read(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  std::filesystem::path dir_;
};

// WriteResponseFile truncates any existing file, writes each name quoted and ended by CR LF, adds
// one quoted @-reference to Text and returns the count. With no names it still empties the file
// and returns 0.
TEST_F(ResponseFileTest, WritesQuotedFilteredNamesAndAddsTheReference) {
  const std::string file = (dir_ / "list.rsp").string();
  {
    std::ofstream old(file);
    old << "stale content that must go";
  }
  TCmdOpt cmd;
  EXPECT_EQ(cmd.WriteResponseFile({"x", "y"}, file), 2u);
  EXPECT_EQ(Read(file), "\"x\"\r\n\"y\"\r\n");  // exactly 10 bytes
  EXPECT_EQ(cmd.Text, " \"@" + file + "\"");

  TCmdOpt empty;
  EXPECT_EQ(empty.WriteResponseFile({}, file), 0u);
  EXPECT_EQ(Read(file), "");
}

// When the file cannot be created, the EInOutError message contains the path.
TEST_F(ResponseFileTest, AnUnwritableFileRaisesAnInOutErrorNamingIt) {
  const std::string file = (dir_ / "missing-folder" / "list.rsp").string();
  TCmdOpt cmd;
  try {
    cmd.WriteResponseFile({"x"}, file);
    FAIL() << "no exception";
  } catch (const framework::EInOutError& e) {
    EXPECT_NE(e.Message().find(file), std::string::npos) << e.Message();
  }
  EXPECT_EQ(cmd.Text, "");  // nothing referenced when nothing was written
}

}  // namespace
}  // namespace archiver
