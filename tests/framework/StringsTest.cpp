/*
 * Checks the string lists. A sorted TStringList keeps case-insensitive order and applies its
 * duplicate rule. TFileNameList orders without case but treats only identical spellings as
 * duplicates. AddMany must behave exactly like a series of Add calls, Assign into a sorted list
 * keeps that list's rules, and Text and SetText convert between entries and lines. The
 * EntriesExamined flag, set by a directory walk, survives only edits that shorten an entry to a
 * path suffix or remove it. Format takes its placeholders in order or by index.
 */
#include "framework/Strings.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>

#include "framework/Exceptions.h"

namespace framework {
namespace {

// Copies the entries so that gtest can compare and print whole lists.
std::vector<std::string> Entries(const TStrings& list) {
  return {list.begin(), list.end()};
}

TEST(StringListTest, SortedListKeepsOrderAndAppliesTheDuplicateRule) {
  TStringList list;
  list.SetSorted(true);
  list.Add("b");
  list.Add("A");
  list.Add("c");
  // Under the default rule an equal entry is not added, and Add returns the index of the entry it
  // matched.
  EXPECT_EQ(list.Add("a"), 0u);  // case-insensitive by default: "a" is "A"
  EXPECT_EQ(Entries(list), (std::vector<std::string>{"A", "b", "c"}));
  list.SetDuplicates(TDuplicates::dupError);
  EXPECT_THROW(list.Add("B"), EListError);
  list.SetDuplicates(TDuplicates::dupAccept);
  list.Add("B");
  EXPECT_EQ(list.Count(), 4u);
  // A position given by the caller could break the sorted order, so a sorted list refuses Insert.
  EXPECT_THROW(list.Insert(0, "x"), EListError);
}

TEST(StringListTest, FileNameListKeepsNamesThatDifferOnlyInCase) {
  TFileNameList list;
  // The second "a.mp3" is an exact duplicate and is dropped, while "A.mp3" and "B.MP3" stay.
  // Spellings that fold to the same name are ordered uppercase first.
  for (const char* name : {"b.mp3", "a.mp3", "A.mp3", "a.mp3", "B.MP3"}) list.Add(name);
  // Case-insensitive order, and the exact spelling decides what is a duplicate.
  EXPECT_EQ(Entries(list), (std::vector<std::string>{"A.mp3", "a.mp3", "B.MP3", "b.mp3"}));
  EXPECT_EQ(list.IndexOf("a.mp3"), 1);
  // IndexOf matches the exact spelling, so a name that differs only in case is not found.
  EXPECT_EQ(list.IndexOf("A.MP3"), -1);
}

// A list as the test builds it: the same settings and starting entries for both ways of adding.
std::unique_ptr<TStringList> MakeList(bool fileNames, bool caseSensitive, bool sorted,
                                      TDuplicates duplicates) {
  auto list = fileNames ? std::make_unique<TFileNameList>() : std::make_unique<TStringList>();
  // A file name list keeps its own case rule, so caseSensitive is applied only to a plain list.
  if (!fileNames) list->SetCaseSensitive(caseSensitive);
  list->SetSorted(sorted);
  list->SetDuplicates(duplicates);
  for (const char* name : {"m.mp3", "B.mp3", "x/"}) list->Add(name);
  return list;
}

// Runs every combination of list kind, sortedness, duplicate rule and batch: 3 × 2 × 3 × 5 = 90
// runs. The two lists must agree both on throwing and on the entries they hold afterwards, so a
// failing AddMany must leave exactly the entries that the single Adds leave before they throw.
TEST(StringListTest, AddManyGivesWhatOneAddEachGives) {
  // Equal values in every spelling, ahead of, among and after the list's entries.
  const std::vector<std::vector<std::string>> batches = {
      {},
      {"c", "a", "b"},
      {"b.mp3", "a", "B.mp3", "b.MP3", "a", "A", "z", "m.mp3", "M.MP3", "x/", ""},
      {"q", "Q", "q", "r", "R"},
      // Folding touches ASCII letters only; bytes above it sort after them, unsigned.
      {"_b", "Zb", "\xE3\x81\x82.mp3", "b_", "B_", "[", "\xC3\xA9", "\xC3\x89", "ab", "Ab"},
  };
  for (const auto& [fileNames, caseSensitive] :
       {std::pair{false, false}, std::pair{false, true}, std::pair{true, false}}) {
    for (const bool sorted : {false, true}) {
      for (const TDuplicates rule :
           {TDuplicates::dupIgnore, TDuplicates::dupAccept, TDuplicates::dupError}) {
        for (const auto& batch : batches) {
          SCOPED_TRACE(testing::Message()
                       << "file names " << fileNames << ", case " << caseSensitive << ", sorted "
                       << sorted << ", rule " << static_cast<int>(rule) << ", " << batch.size()
                       << " values");
          auto one = MakeList(fileNames, caseSensitive, sorted, rule);
          bool oneThrew = false;
          try {
            for (const std::string& value : batch) one->Add(value);
          } catch (const EListError&) {
            oneThrew = true;
          }
          auto many = MakeList(fileNames, caseSensitive, sorted, rule);
          bool manyThrew = false;
          try {
            many->AddMany(batch);
          } catch (const EListError&) {
            manyThrew = true;
          }
          EXPECT_EQ(manyThrew, oneThrew);
          EXPECT_EQ(Entries(*many), Entries(*one));
        }
      }
    }
  }
}

TEST(StringListTest, AssignToASortedListKeepsItsRules) {
  // The source is unsorted and keeps duplicates. Assigning it into the sorted list drops "a" as
  // equal to "A" and "B" as equal to "b", as the sorted list's own rules require.
  TStringList source{"b", "A", "a", "c", "B"};
  TStringList sorted;
  sorted.SetSorted(true);
  sorted.Assign(source);
  EXPECT_EQ(Entries(sorted), (std::vector<std::string>{"A", "b", "c"}));
}

TEST(StringListTest, TextJoinsWithCrLfAndSplitsAnyLineEnd) {
  TStringList list;
  list.SetText("a\r\nb\nc\rd");
  EXPECT_EQ(Entries(list), (std::vector<std::string>{"a", "b", "c", "d"}));
  // Every line, the last included, ends in CRLF.
  EXPECT_EQ(list.Text(), "a\r\nb\r\nc\r\nd\r\n");
  TStringList copy;
  copy.Assign(list);
  EXPECT_EQ(Entries(copy), Entries(list));
  // Index 7 is past the four entries, and reading it must raise the list error rather than return
  // garbage.
  EXPECT_THROW(list[7], EListError);
}

// What a list filled by a walk says about its entries survives only their being made relative.
struct ExaminedCase {
  const char* title;
  std::function<void(TStringList&)> change;
  bool stillExamined;
};

// Each case starts from a folder and a file under it with the flag set, applies one change, and
// checks whether the flag survives.
TEST(StringListTest, ExaminedEntriesSurviveOnlyBeingMadeRelative) {
  const ExaminedCase cases[] = {
      {"nothing changed", [](TStringList&) {}, true},
      {"made relative", [](TStringList& l) { l.Put(1, "sub/b.mp3"); }, true},
      {"cut to the name", [](TStringList& l) { l.Put(1, "b.mp3"); }, true},
      {"a folder made relative", [](TStringList& l) { l.Put(0, "sub/"); }, true},
      {"deleted", [](TStringList& l) { l.Delete(0); }, true},
      {"cut inside a name", [](TStringList& l) { l.Put(1, "mp3"); }, false},
      {"emptied", [](TStringList& l) { l.Put(1, ""); }, false},
      {"replaced", [](TStringList& l) { l.Put(1, "/m/other.mp3"); }, false},
      {"added", [](TStringList& l) { l.Add("/m/new.mp3"); }, false},
      {"inserted", [](TStringList& l) { l.Insert(0, "/m/new.mp3"); }, false},
      {"added many", [](TStringList& l) { l.AddMany({"/m/new.mp3"}); }, false},
      {"cleared", [](TStringList& l) { l.Clear(); }, false},
      {"assigned", [](TStringList& l) { l.Assign(TStringList{"/m/sub/b.mp3"}); }, false},
  };
  for (const ExaminedCase& c : cases) {
    SCOPED_TRACE(c.title);
    TStringList list{"/m/sub/", "/m/sub/b.mp3"};
    EXPECT_FALSE(list.EntriesExamined());  // only the walk says so
    list.SetEntriesExamined(true);
    c.change(list);
    EXPECT_EQ(list.EntriesExamined(), c.stillExamined);
  }
}

TEST(FormatTest, PlaceholdersTakeArgumentsInOrderOrByIndex) {
  EXPECT_EQ(Format("%0:s を扱うには %1:s が 必要です。", {"CAB 形式書庫", "CAB32.DLL"}),
            "CAB 形式書庫 を扱うには CAB32.DLL が 必要です。");
  // After %0:s the plain %s takes the next index, 1, so the output is "b-a-b".
  EXPECT_EQ(Format("%1:s-%0:s-%s", {"a", "b"}), "b-a-b");
  EXPECT_EQ(Format("%s に書き込めません", {"/x.ini"}), "/x.ini に書き込めません");
  // %% gives a single percent sign, and a %s with no argument left is copied through unchanged.
  EXPECT_EQ(Format("100%% %s %s", {"only"}), "100% only %s");
}

}  // namespace
}  // namespace framework
