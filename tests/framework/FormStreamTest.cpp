/*
 * Checks the text form format: published properties are written as "Name = value" lines that leave
 * out stored defaults, read back into equal values, and nest as "object Name: Class ... end"
 * blocks for a component and the components it owns. TSample publishes one property of each kind.
 * TSampleComponent adds an integer whose setter records IsReading() and a counter of Loaded calls,
 * so the tests can see that a read runs in the reading state and ends with one Loaded per
 * component. Malformed text must raise EReadError and still leave the reading state off. A last
 * pair of tests covers the assignment error and an owner's list of components.
 */
#include "framework/FormStream.h"

#include <gtest/gtest.h>

#include "framework/Exceptions.h"
#include "framework/Strings.h"

namespace framework {
namespace {

// A small persistent object with one property of each kind.
class TSample : public TPersistent {
 public:
  std::string ClassName() const override { return "TSample"; }
  // The list's order is the order the lines are written in.
  TPropertyList PublishedProperties() override {
    namespace pub = published;
    // Count, Enabled and Mode are left out while they equal their stored defaults. Flags passes
    // std::nullopt, so it has no default and is always written, even as "[]". Names and Data are
    // written only when non-empty, Data through its third lambda.
    return {pub::Integer<int>("Count", count, 0),
            pub::Text("Title", title),
            pub::Boolean("Enabled", enabled, true),
            pub::Enumeration(
                "Mode", {"mdOff", "mdOn"}, [this] { return mode; }, [this](int v) { mode = v; }, 0),
            pub::Set(
                "Flags", {"fA", "fB", "fC"}, [this] { return flags; },
                [this](std::uint32_t v) { flags = v; }, std::nullopt),
            pub::Strings("Names", names),
            pub::Binary(
                "Data", [this] { return data; },
                [this](const std::vector<std::uint8_t>& v) { data = v; },
                [this] { return !data.empty(); })};
  }

  int count = 0;
  std::string title;
  bool enabled = true;
  int mode = 0;
  std::uint32_t flags = 0;
  TStringList names;
  std::vector<std::uint8_t> data;
};

// A component that records whether it was in the reading state while a property was set.
class TSampleComponent : public TComponent {
 public:
  using TComponent::TComponent;
  std::string ClassName() const override { return "TSampleComponent"; }
  TPropertyList PublishedProperties() override {
    namespace pub = published;
    // With std::nullopt as the default, Size is written even when it is 0. The setter notes
    // whether the component was reading at the moment the value arrived.
    return {pub::Integer(
                "Size", [this] { return std::int64_t{size}; },
                [this](std::int64_t v) {
                  size = v;
                  sawReading = IsReading();
                },
                std::nullopt),
            pub::Object("Sample", sample)};
  }
  void Loaded() override { ++loadedCalls; }

  std::int64_t size = 0;
  TSample sample;
  bool sawReading = false;
  int loadedCalls = 0;
};

// Title shows the escaping: a quote is doubled, NUL and 0x7F leave the quotes as #0 and #127, and
// the multibyte UTF-8 bytes stay inside quotes. Data is written in hex, two digits a byte.
TEST(FormStreamTest, StoredDefaultsAreLeftOutAndEveryKindIsWritten) {
  TSample s;
  EXPECT_EQ(WritePropertiesText(s), "Flags = []\n");  // the set has no stored default
  s.count = -3;
  s.title = std::string("a'b\0\x7F\xE3\x82\xBD", 8);
  s.enabled = false;
  s.mode = 1;
  s.flags = 5;
  s.names.Add("x y");
  s.names.Add("");
  s.data = {0x00, 0xAB};
  EXPECT_EQ(WritePropertiesText(s),
            "Count = -3\n"
            "Title = 'a''b'#0#127'\xE3\x82\xBD'\n"
            "Enabled = False\n"
            "Mode = mdOn\n"
            "Flags = [fA, fC]\n"
            "Names.Strings = (\n  'x y'\n  '')\n"
            "Data = {\n  00AB}\n");
}

TEST(FormStreamTest, WhatIsWrittenReadsBackEqual) {
  TSample s;
  s.count = 42;
  s.title = std::string(1, '\0');
  s.enabled = false;
  s.mode = 1;
  s.flags = 6;
  s.names.Add("*.bak");
  s.names.Add("it's");
  s.data = {1, 2, 3};
  TSample back;
  // The title holds only a NUL and Names holds a quote, the two cases that need escapes to survive
  // the round trip.
  ReadPropertiesText(WritePropertiesText(s), back);
  EXPECT_EQ(back.count, 42);
  EXPECT_EQ(back.title, std::string(1, '\0'));
  EXPECT_FALSE(back.enabled);
  EXPECT_EQ(back.mode, 1);
  EXPECT_EQ(back.flags, 6u);
  EXPECT_EQ(std::vector<std::string>(back.names.begin(), back.names.end()),
            (std::vector<std::string>{"*.bak", "it's"}));
  EXPECT_EQ(back.data, (std::vector<std::uint8_t>{1, 2, 3}));

  // A person may continue a long text on the next line.
  ReadPropertiesText("Title = 'ab' +\n  'cd'#13", back);
  EXPECT_EQ(back.title, "abcd\r");
}

// Reading fills existing components. root2 gets a child with the same name, so "object AF" finds
// it; a name with no component is an error, as the broken-form test shows.
TEST(FormStreamTest, ComponentsAreReadInTheReadingStateThenLoaded) {
  TSampleComponent root;
  root.SetName("Form1");
  TSampleComponent child(&root);
  child.SetName("AF");
  child.size = 7;
  child.sample.title = "t";
  const std::string text = WriteComponentText(root);
  EXPECT_EQ(text,
            "object Form1: TSampleComponent\n"
            "  Size = 0\n"
            "  Sample.Flags = []\n"
            "  object AF: TSampleComponent\n"
            "    Size = 7\n"
            "    Sample.Title = 't'\n"
            "    Sample.Flags = []\n"
            "  end\n"
            "end\n");

  TSampleComponent root2;
  root2.SetName("Form1");
  TSampleComponent child2(&root2);
  child2.SetName("AF");
  ReadComponentText(text, root2);
  EXPECT_EQ(child2.size, 7);
  EXPECT_EQ(child2.sample.title, "t");
  // sawReading proves that Size was set in the reading state, and the next check proves that state
  // is off again afterwards.
  EXPECT_TRUE(child2.sawReading);
  EXPECT_FALSE(child2.IsReading());
  EXPECT_EQ(child2.loadedCalls, 1);
  // Loaded runs once for each component of the tree, the root included.
  EXPECT_EQ(root2.loadedCalls, 1);
}

// Each text fails at a different stage, from a value of the wrong kind up to an unterminated
// string, and each must end with EReadError rather than a partial read. Checking IsReading
// afterwards shows the state is reset on the error path too.
TEST(FormStreamTest, BrokenFormsRaiseReadErrorsAndLeaveNoReadingState) {
  const std::vector<std::string> broken = {
      "object Form1: TSampleComponent\n  Size = 'text'\nend\n",          // wrong kind
      "object Form1: TSampleComponent\n  Colour = 3\nend\n",             // unknown property
      "object Form1: TSampleComponent\n  Size = 3\n",                    // no end
      "object Form1: TOther\nend\n",                                     // wrong class
      "object Form1: TSampleComponent\n  object X: T\n  end\nend\n",     // unknown component
      "object Form1: TSampleComponent\n  Sample.Title = 'abc\nend\n",    // open string
      "object Form1: TSampleComponent\n  Sample.Mode = mdMaybe\nend\n",  // unknown enum value
  };
  for (const std::string& text : broken) {
    TSampleComponent root;
    root.SetName("Form1");
    EXPECT_THROW(ReadComponentText(text, root), EReadError) << text;
    EXPECT_FALSE(root.IsReading()) << text;
  }
}

TEST(ClassesTest, AssignBetweenUnrelatedClassesRaisesTheAssignmentError) {
  TSample sample;
  TStringList list;
  try {
    list.Assign(sample);
    FAIL() << "no exception";
  } catch (const EAssignError& e) {
    // The message names the source's class first, then the target's.
    EXPECT_EQ(e.Message(), "Cannot assign a TSample to a TStringList");
  }
}

TEST(ClassesTest, OwnerListsItsComponentsAndForgetsThemWhenTheyGo) {
  TSampleComponent owner;
  auto child = std::make_unique<TSampleComponent>(&owner);
  child->SetName("AF");
  EXPECT_EQ(owner.FindComponent("AF"), child.get());
  // Destroying the child must remove it from its owner, or the owner would keep a pointer to a
  // freed component.
  child.reset();
  EXPECT_EQ(owner.ComponentCount(), 0u);
  owner.SetDesigning(true);
  EXPECT_TRUE(owner.IsDesigning());
}

}  // namespace
}  // namespace framework
