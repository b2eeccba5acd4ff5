#include "platform/CodePage.h"

#include <gtest/gtest.h>

namespace platform {
namespace {

// "ソ" in CP932 is 0x83 0x5C: its second byte is the backslash code.
const std::string kSoCp932 = "\x83\x5C";
const std::string kSoUtf8 = "\xE3\x82\xBD";

TEST(CodePageTest, LeadBytesFollowTheActiveCodePage) {
  {
    TCodePageScope cp(TCodePage::Cp932);
    EXPECT_TRUE(IsLeadByte(0x83));
    EXPECT_TRUE(IsLeadByte(0xE0));
    EXPECT_FALSE(IsLeadByte(0xA0));  // half-width katakana is one byte
    EXPECT_FALSE(IsLeadByte('a'));
  }
  TCodePageScope cp(TCodePage::Utf8);
  EXPECT_TRUE(IsLeadByte(0xE3));
  EXPECT_FALSE(IsLeadByte(0x82));  // a continuation byte never starts a character
  EXPECT_FALSE(IsLeadByte(0xC0));  // never valid in UTF-8
}

struct LastCharCase {
  TCodePage codePage;
  std::string text;
  char ch;
  bool endsWith;
};

class EndsWithCharTest : public testing::TestWithParam<LastCharCase> {};

TEST_P(EndsWithCharTest, LooksAtTheWholeLastCharacter) {
  const LastCharCase& c = GetParam();
  TCodePageScope cp(c.codePage);
  EXPECT_EQ(EndsWithChar(c.text, c.ch), c.endsWith);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, EndsWithCharTest,
    testing::Values(LastCharCase{TCodePage::Cp932, "dir" + kSoCp932, '\\', false},
                    LastCharCase{TCodePage::Cp932, "dir" + kSoCp932 + "\\", '\\', true},
                    LastCharCase{TCodePage::Cp932, "dir\\", '\\', true},
                    LastCharCase{TCodePage::Utf8, "dir" + kSoUtf8, '\xBD', false},
                    LastCharCase{TCodePage::Utf8, "dir/", '/', true},
                    LastCharCase{TCodePage::Utf8, "", '/', false},
                    // A broken sequence counts byte by byte, so a stray byte is its own character.
                    LastCharCase{TCodePage::Utf8, "a\xE3\x82", '\x82', true}));

TEST(CodePageTest, CharactersAreWalkedWhole) {
  TCodePageScope cp(TCodePage::Cp932);
  const std::string text = "a" + kSoCp932 + "b";
  EXPECT_EQ(CharLength(text, 1), 2u);
  EXPECT_EQ(NextCharPos(text, 1), 3u);
  EXPECT_EQ(LastCharStart(text), 3u);
  EXPECT_EQ(CharCount(text), 3u);
  EXPECT_EQ(WholeCharPrefix(text, 2), 1u);  // never half a character
  EXPECT_EQ(WholeCharPrefix(text, 3), 3u);
  EXPECT_EQ(WholeCharPrefix(text, 9), 4u);
  EXPECT_EQ(FindChar(text, '\\'), std::string::npos);  // the trail byte 0x5C is not found
  EXPECT_EQ(FindChar("x\\y", '\\'), 1u);
  // A lead byte at the very end has no trail byte and stands alone.
  EXPECT_EQ(CharLength("\x83", 0), 1u);
}

TEST(CodePageTest, SearchesFindWholeCharactersOnly) {
  // Names with multibyte characters (in CP932 with a trail byte 0x5C) beside the searched ones.
  const struct {
    TCodePage CodePage;
    std::string Text;
    char Ch;
    std::size_t From;
    std::size_t First;
    std::size_t Last;
  } cases[] = {
      {TCodePage::Cp932, "a/" + kSoCp932 + "/b", '/', 0, 1, 4},
      {TCodePage::Cp932, "a/" + kSoCp932 + "/b", '/', 2, 4, 4},
      {TCodePage::Cp932, kSoCp932 + "\\", '\\', 0, 2, 2},
      {TCodePage::Cp932, kSoCp932, '\\', 0, std::string::npos, std::string::npos},
      {TCodePage::Utf8, kSoUtf8 + "/x/" + kSoUtf8, '/', 0, 3, 5},
      {TCodePage::Utf8, kSoUtf8 + "/x/" + kSoUtf8, '/', 4, 5, 5},
      {TCodePage::Utf8, kSoUtf8, '.', 0, std::string::npos, std::string::npos},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Text);
    TCodePageScope cp(c.CodePage);
    EXPECT_EQ(FindChar(c.Text, c.Ch, c.From), c.First);
    EXPECT_EQ(FindLastChar(c.Text, c.Ch), c.Last);
  }
}

TEST(CodePageTest, WideConversionsRoundTripInBothCodePages) {
  const std::u16string wide = u"アルバム 01.mp3";
  for (const TCodePage codePage : {TCodePage::Utf8, TCodePage::Cp932}) {
    TCodePageScope cp(codePage);
    const std::string ansi = WideToAnsi(wide);
    EXPECT_EQ(AnsiToWide(ansi), wide);
  }
  TCodePageScope cp(TCodePage::Cp932);
  EXPECT_EQ(WideToAnsi(std::u16string(u"ソ")), kSoCp932);
  EXPECT_EQ(WideToAnsi(std::wstring(L"ソ")), kSoCp932);
  EXPECT_EQ(AnsiToUtf8(kSoCp932), kSoUtf8);
  EXPECT_EQ(Utf8ToAnsi(kSoUtf8), kSoCp932);
  // A character CP932 cannot hold becomes "?" instead of failing.
  EXPECT_EQ(WideToAnsi(std::u16string(u"a\u00E9b")), "a?b");
}

TEST(CodePageTest, ValidUtf8IsRecognised) {
  EXPECT_TRUE(IsValidUtf8(kSoUtf8 + "abc"));
  EXPECT_FALSE(IsValidUtf8(kSoCp932));
  EXPECT_FALSE(IsValidUtf8("\xED\xA0\x80"));  // an encoded surrogate
}

}  // namespace
}  // namespace platform
