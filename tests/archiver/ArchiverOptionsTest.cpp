/*
 * Tests TArchiverOptions as a streamable property set. A fresh object writes an exact, ordered
 * property text. Every property survives a write-read cycle through that text. SetDefaults resets
 * everything except the two stream settings, and Assign makes an independent copy. Assignment
 * between unrelated classes throws framework::EAssignError. The form-text writer serves both as
 * the observed output and as the equality check between two option sets.
 */
#include "archiver/ArchiverOptions.h"

#include <gtest/gtest.h>

#include "framework/Exceptions.h"
#include "framework/FormStream.h"

namespace archiver {
namespace {

// The whole text is compared, so both the set of written properties and their order are fixed.
// Unassigned text properties are written as #0. jyc is written as -1 and ResFileUsage as a
// three-member set although nothing was assigned. UserOptions and PackFilter do not appear at all.
TEST(ArchiverOptionsTest, FreshSetStoresExactlyTheTextsJycUsageAndSeparator) {
  TArchiverOptions options;
  EXPECT_EQ(framework::WritePropertiesText(options),
            "w = #0\n"
            "jo = #0\n"
            "job = #0\n"
            "jyc = -1\n"
            "jz = #0\n"
            "gr = #0\n"
            "gyd = #0\n"
            "gye = #0\n"
            "gyt = #0\n"
            "gyw = #0\n"
            "ResFileUsage = [ruOnPack, ruOnUnpack, ruOnRemoveItem]\n"
            "StreamSeparator = ';#'\n");
}

// Gives properties of every kind a value: integers including 0, texts, a string list, an enum, an
// emptied set and a boolean. The emptied ResFileUsage must come back empty rather than as the
// three-member default seen in a fresh object.
TEST(ArchiverOptionsTest, EveryPropertyRoundTripsThroughTheFormText) {
  TArchiverOptions options;
  options.a = 1;
  options.jm = 9;
  options.gyx = 0;
  options.jyc = 2;
  options.w = "/out";
  options.jx.Add("*.bak");
  options.jx.Add("tmp/*");
  options.UserOptions = "-j";
  options.PackFilter = TPackFilter::pfArchiver;
  options.ResFileName = "/tmp/list.rsp";
  options.ResFileUsage = {};
  options.IncludeExtraStreams = false;
  options.StreamSeparator = "__";
  const std::string text = framework::WritePropertiesText(options);

  TArchiverOptions back;
  framework::ReadPropertiesText(text, back);
  // Writing the re-read object again is a byte-for-byte check, covering the properties not
  // asserted one by one below.
  EXPECT_EQ(framework::WritePropertiesText(back), text);
  EXPECT_EQ(back.a, 1);
  EXPECT_EQ(back.jm, 9);
  EXPECT_EQ(back.gyx, 0);
  EXPECT_EQ(back.w, "/out");
  EXPECT_EQ(back.jx.Count(), 2u);
  EXPECT_EQ(back.PackFilter, TPackFilter::pfArchiver);
  EXPECT_TRUE(back.ResFileUsage.Empty());
  EXPECT_FALSE(back.IncludeExtraStreams);
  EXPECT_EQ(back.StreamSeparator, "__");
}

// An empty string and kUnsetText are distinct values. An empty jo is left out of the text
// entirely, whereas job, still unset, is written as #0.
TEST(ArchiverOptionsTest, AnEmptyTextIsNotStoredAndStaysApartFromUnset) {
  TArchiverOptions options;
  options.jo = "";
  EXPECT_FALSE(IsUnsetText(options.jo));
  const std::string text = framework::WritePropertiesText(options);
  EXPECT_EQ(text.find("jo = "), std::string::npos);
  EXPECT_NE(text.find("job = #0"), std::string::npos);
}

// SetDefaults restores a to -1, texts to kUnsetText, lists and UserOptions to empty, PackFilter to
// pfComponent and ResFileUsage to kDefaultResFileUsage. StreamSeparator and IncludeExtraStreams
// keep the values set before the call.
TEST(ArchiverOptionsTest, SetDefaultsResetsAllButTheStreamSettings) {
  TArchiverOptions options;
  options.a = 2;
  options.jo = "040101";
  options.jx.Add("x");
  options.UserOptions = "-j";
  options.PackFilter = TPackFilter::pfArchiver;
  options.ResFileUsage = {TResFileUse::ruOnUpdate};
  options.StreamSeparator = "__";
  options.IncludeExtraStreams = false;
  options.SetDefaults();
  EXPECT_EQ(options.a, -1);
  EXPECT_EQ(options.jo, kUnsetText);
  EXPECT_EQ(options.jx.Count(), 0u);
  EXPECT_EQ(options.UserOptions, "");
  EXPECT_EQ(options.PackFilter, TPackFilter::pfComponent);
  EXPECT_EQ(options.ResFileUsage, kDefaultResFileUsage);
  EXPECT_EQ(options.StreamSeparator, "__");
  EXPECT_FALSE(options.IncludeExtraStreams);
}

TEST(ArchiverOptionsTest, AssignCopiesEverythingIncludingAnEmptyUsage) {
  TArchiverOptions source;
  source.r = 2;
  source.gyw = "pw";
  source.jx.Add("*.tmp");
  source.ResFileUsage = {};
  source.StreamSeparator = "!!";
  TArchiverOptions copy;
  copy.jx.Add("old");
  copy.Assign(source);
  EXPECT_EQ(framework::WritePropertiesText(copy), framework::WritePropertiesText(source));
  EXPECT_TRUE(copy.ResFileUsage.Empty());
  ASSERT_EQ(copy.jx.Count(), 1u);
  EXPECT_EQ(copy.jx[0], "*.tmp");
  source.jx.Add("more");  // the copy has a list of its own
  EXPECT_EQ(copy.jx.Count(), 1u);
}

// The error is raised in both directions between TArchiverOptions and an unrelated TStringList, so
// neither side accepts the other's type.
TEST(ArchiverOptionsTest, AssigningToOrFromAnotherClassRaisesTheAssignmentError) {
  TArchiverOptions options;
  framework::TStringList list;
  EXPECT_THROW(list.Assign(options), framework::EAssignError);
  EXPECT_THROW(options.Assign(list), framework::EAssignError);
}

}  // namespace
}  // namespace archiver
