/*
 * Checks TIniFile reading and writing against ini files written into a scratch folder. Reads
 * return the caller's default for a missing file, section or key, or for a value that does not
 * parse. Integers accept decimal and hexadecimal forms, and texts are capped at 2047 characters.
 * Each write updates the file on disk at once, keeping the existing order of sections and keys,
 * and a failed write throws EIniFileException.
 */
#include "platform/IniFile.h"

#include <gtest/gtest.h>

#include "AppTestSupport.h"

namespace {

using apptest::Lines;
using apptest::TScratch;
using apptest::WriteFile;
using platform::TIniFile;

TEST(IniFile, MissingFileSectionOrKeyGivesTheDefaults) {
  TScratch scratch;
  // The file is never created, so every read falls back to its default.
  const TIniFile missing(scratch / "none.ini");
  EXPECT_EQ(missing.ReadString("MUPAK", "CustomExt", ".zip.ogg"), ".zip.ogg");
  EXPECT_EQ(missing.ReadInteger("MUPAK", "Ext", 3), 3);
  EXPECT_TRUE(missing.ReadBool("MUPAK", "x", true));

  WriteFile(scratch / "a.ini", "[Other]\nExt=5\n");
  const TIniFile other(scratch / "a.ini");
  EXPECT_EQ(other.ReadInteger("MUPAK", "Ext", 3), 3);
  EXPECT_EQ(other.ReadInteger("Other", "Defrost", 1), 1);
}

struct IntegerCase {
  const char* text;
  int expected;  // the default is -7
};

class IniInteger : public ::testing::TestWithParam<IntegerCase> {};

TEST_P(IniInteger, ReadsTheWindowsForms) {
  TScratch scratch;
  // Each case writes a one-key file, so the value text is the only thing that varies.
  WriteFile(scratch / "s.ini", std::string("[MUPAK]\nTop=") + GetParam().text + "\n");
  EXPECT_EQ(TIniFile(scratch / "s.ini").ReadInteger("MUPAK", "Top", -7), GetParam().expected)
      << GetParam().text;
}

// 0xFFFFFFFF fits in 32 bits and reads back as the signed -1, while 99999999999 and 0x123456789
// need more than 32 bits and give the default -7. Blanks around a value and surrounding quotes are
// dropped.
INSTANTIATE_TEST_SUITE_P(Forms, IniInteger,
                         ::testing::Values(IntegerCase{"224", 224}, IntegerCase{"-12", -12},
                                           IntegerCase{"+5", 5}, IntegerCase{"0x40", 64},
                                           IntegerCase{"0X1f", 31}, IntegerCase{"0xFFFFFFFF", -1},
                                           IntegerCase{"0x", -7}, IntegerCase{"0x1G", -7},
                                           IntegerCase{"12abc", -7}, IntegerCase{"", -7},
                                           IntegerCase{"abc", -7}, IntegerCase{"99999999999", -7},
                                           IntegerCase{"0x123456789", -7},
                                           IntegerCase{"  42  ", 42}, IntegerCase{"\"17\"", 17}));

TEST(IniFile, BooleansAreAnyNonZeroInteger) {
  TScratch scratch;
  WriteFile(scratch / "b.ini", "[S]\na=0\nb=1\nc=-3\nd=0x10\ne=yes\n");
  const TIniFile ini(scratch / "b.ini");
  EXPECT_FALSE(ini.ReadBool("S", "a", true));
  EXPECT_TRUE(ini.ReadBool("S", "b", false));
  // A value is true when it parses as a nonzero integer, so -3 and 0x10 both count.
  EXPECT_TRUE(ini.ReadBool("S", "c", false));
  EXPECT_TRUE(ini.ReadBool("S", "d", false));
  EXPECT_FALSE(ini.ReadBool("S", "e", false));  // not a number: the default
}

TEST(IniFile, TextsAreCutTo2047CharactersWithoutSplittingOne) {
  TScratch scratch;
  const std::string longAscii(3000, 'a');
  // 2046 ASCII bytes and then a three-byte character: it does not fit whole.
  const std::string japanese = std::string(2046, 'b') + "あいう";
  WriteFile(scratch / "t.ini", "[S]\nx=" + longAscii + "\ny=" + japanese + "\n");
  const TIniFile ini(scratch / "t.ini");
  EXPECT_EQ(ini.ReadString("S", "x", ""), std::string(2047, 'a'));
  // 2046 + 3 = 2049 bytes would pass the 2047 limit, so the whole three-byte character is dropped,
  // leaving 2046.
  EXPECT_EQ(ini.ReadString("S", "y", ""), std::string(2046, 'b'));
}

TEST(IniFile, NamesIgnoreLetterCaseAndBlanks) {
  TScratch scratch;
  WriteFile(scratch / "c.ini", "; a comment line\r\n [mupak] \r\n  customext = .ogg \r\n");
  // The blanks around the value are trimmed too, giving .ogg.
  EXPECT_EQ(TIniFile(scratch / "c.ini").ReadString("MUPAK", "CustomExt", ""), ".ogg");
}

TEST(IniFile, WritesGoToTheFileAtOnceInTheOrderWritten) {
  TScratch scratch;
  TIniFile ini(scratch / "w.ini");
  ini.WriteInteger("MUPAK", "Ext", 3);
  EXPECT_EQ(Lines(scratch / "w.ini"), (std::vector<std::string>{"[MUPAK]", "Ext=3"}));
  ini.WriteString("MUPAK", "CustomExt", ".zip.ogg");
  // true is written as 1.
  ini.WriteBool("MUPAK", "SaveDropFolder", true);
  ini.WriteInteger("Other", "A", 1);
  ini.WriteInteger("MUPAK", "Ext", 5);  // replaced where it stands
  // A key added to an existing section goes at that section's end, before the later [Other]
  // section, not at the end of the file.
  ini.WriteInteger("MUPAK", "Top", -20);
  EXPECT_EQ(Lines(scratch / "w.ini"),
            (std::vector<std::string>{"[MUPAK]", "Ext=5", "CustomExt=.zip.ogg", "SaveDropFolder=1",
                                      "Top=-20", "[Other]", "A=1"}));
}

TEST(IniFile, AValueCannotStartANewLine) {
  TScratch scratch;
  TIniFile ini(scratch / "n.ini");
  ini.WriteString("S", "a", "one\r\nEvil=1");
  // The value is cut at the line break, so the text after it never becomes a key of its own.
  EXPECT_EQ(ini.ReadString("S", "a", ""), "one");
  EXPECT_FALSE(ini.ValueExists("S", "Evil"));
}

TEST(IniFile, AFailedWriteRaisesNamingTheFile) {
  TScratch scratch;
  const std::string path = scratch / "no/such/folder/mupak.ini";
  TIniFile ini(path);
  try {
    ini.WriteInteger("MUPAK", "Ext", 3);
    FAIL() << "no error";
  } catch (const platform::EIniFileException& e) {
    EXPECT_EQ(std::string(e.what()), path + " に書き込めません");
  }
}

TEST(IniFile, UntrustedContentReadsAsSomeValueOrTheDefault) {
  TScratch scratch;
  std::string garbage;
  for (int i = 0; i < 5000; ++i) garbage += static_cast<char>((i * 7919) % 256);
  WriteFile(scratch / "g.ini", "[MUPAK\n=\n[\n]\n===\n" + garbage + "\n[MUPAK]\nExt=4\n");
  const TIniFile ini(scratch / "g.ini");
  // Malformed headers and noise before [MUPAK] do not stop the later section from being found.
  EXPECT_EQ(ini.ReadInteger("MUPAK", "Ext", 3), 4);
  // An empty key name gives the default, even though the file has lines with nothing before the =
  // sign.
  EXPECT_EQ(ini.ReadString("MUPAK", "", "d"), "d");

  // Only the first megabyte is looked at.
  WriteFile(scratch / "big.ini", "[S]\n" + std::string(platform::kMaxIniFileSize, 'x') + "\na=1\n");
  // a=1 lies just past the size cap, so it is not read and the default 9 comes back.
  EXPECT_EQ(TIniFile(scratch / "big.ini").ReadInteger("S", "a", 9), 9);
}

}  // namespace
