/*
 * Tests data::TStringList. Sorted lists find items without regard to case and follow a duplicate
 * rule. The text given to SetText is kept until the list changes. The tests also cover name=value
 * pairs, comma and delimited text, and change events held back between BeginUpdate and EndUpdate.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "platform/data/StringList.h"

namespace {

using data::TStringList;

TEST(StringListTest, SortedListFindsAndRefusesDuplicatesWithoutRegardToCase) {
  TStringList list;
  list.SetSorted(true);
  list.SetDuplicates(data::dupIgnore);
  // ALPHA is a duplicate of alpha when case is ignored, so dupIgnore drops it and 4 items remain.
  for (const char* s : {"Zeta", "alpha", "Beta", "ALPHA", "Äpfel"}) list.Add(s);
  ASSERT_EQ(list.Count(), 4);
  EXPECT_EQ(list[0], "alpha");
  EXPECT_EQ(list[1], "Äpfel");  // dictionary order: Ä beside A
  EXPECT_EQ(list[2], "Beta");
  EXPECT_EQ(list.IndexOf("ZETA"), 3);
  EXPECT_EQ(list.IndexOf("gamma"), -1);
  list.SetDuplicates(data::dupError);
  EXPECT_THROW(list.Add("beta"), data::EStringListError);
  // Inserting at an index into a sorted list is refused.
  EXPECT_THROW(list.Insert(0, "x"), data::EStringListError);
  list.SetCaseSensitive(true);
  list.SetDuplicates(data::dupAccept);
  list.Add("beta");
  EXPECT_EQ(list.Count(), 5);
  // Index 5 is past the last of 5 items.
  EXPECT_THROW(list[5], data::EStringListError);
}

TEST(StringListTest, TheTextAsSetIsKeptUntilTheListChanges) {
  const std::string text = "a\r\nb\nc\rd";
  // Each change that drops the kept text; the list's lines are then joined.
  const struct {
    const char* What;
    std::function<void(TStringList&)> Change;
  } cases[] = {
      {"nothing", [](TStringList&) {}},
      {"Add", [](TStringList& l) { l.Add("e"); }},
      {"Put", [](TStringList& l) { l.Put(0, "a"); }},
      {"Delete", [](TStringList& l) { l.Delete(3); }},
      {"Exchange", [](TStringList& l) { l.Exchange(0, 1); }},
      {"Clear", [](TStringList& l) { l.Clear(); }},
      {"Assign", [](TStringList& l) { l.Assign(TStringList(l)); }},
      {"SetCommaText", [](TStringList& l) { l.SetCommaText("a"); }},
      {"Sort", [](TStringList& l) { l.Sort(); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.What);
    TStringList list;
    list.SetText(text);
    c.Change(list);
    // Only the case with no change keeps the text exactly as set. After any change TextAsSet
    // equals Text, the lines joined with \n.
    EXPECT_EQ(list.TextAsSet(), std::string(c.What) == "nothing" ? text : list.Text());
  }
  // A sorted list holds its lines in another order than the text.
  TStringList sorted;
  sorted.SetSorted(true);
  sorted.SetText("b\r\na");
  EXPECT_EQ(sorted.TextAsSet(), "a\nb\n");
}

TEST(StringListTest, NameValuePairsTextAndDelimitedForms) {
  TStringList list;
  list.SetValues("Server", "local");
  list.SetValues("Port", "5000");
  // The name matches Server, so its value is replaced. Setting an empty value at 782 removes the
  // pair.
  list.SetValues("server", "remote");
  EXPECT_EQ(list.Count(), 2);
  EXPECT_EQ(list.Values("SERVER"), "remote");
  EXPECT_EQ(list.Names(1), "Port");
  EXPECT_EQ(list.ValueFromIndex(1), "5000");
  list.SetValues("Port", "");
  EXPECT_EQ(list.Count(), 1);

  list.SetText("a\r\nb\nc\rd");
  EXPECT_EQ(list.Count(), 4);
  EXPECT_EQ(list.Text(), "a\nb\nc\nd\n");

  list.Clear();
  list.Add("plain");
  list.Add("with blank");
  list.Add("quo\"te");
  list.Add("");
  // Items with blanks or quotes, and empty items, are quoted, with inner quotes doubled.
  EXPECT_EQ(list.CommaText(), "plain,\"with blank\",\"quo\"\"te\",\"\"");
  TStringList back;
  back.SetCommaText(list.CommaText());
  EXPECT_TRUE(back.Equals(list));
  // Without a strict delimiter, blanks split items too, giving 3.
  back.SetCommaText("a b, c");
  EXPECT_EQ(back.Count(), 3);
  back.SetDelimiter(';');
  back.SetStrictDelimiter(true);
  // With a strict delimiter only ';' splits. Blanks are kept, and the trailing ';' gives an empty
  // item.
  back.SetDelimitedText("ID; Name ;");
  ASSERT_EQ(back.Count(), 3);
  EXPECT_EQ(back[1], " Name ");
  EXPECT_EQ(back[2], "");
}

TEST(StringListTest, ChangeEventsFireOncePerUpdate) {
  TStringList list;
  int changes = 0;
  list.OnChange = [&] { ++changes; };
  list.Add("a");
  EXPECT_EQ(changes, 1);
  list.BeginUpdate();
  list.Add("b");
  list.Add("c");
  // The batched Adds fire one change at EndUpdate.
  list.EndUpdate();
  EXPECT_EQ(changes, 2);
  list.SetText("x\ny");
  EXPECT_EQ(changes, 3);
  // The copy gets the items but not the handler.
  TStringList copy = list;
  EXPECT_FALSE(copy.OnChange);
  EXPECT_TRUE(copy.Equals(list));
}

}  // namespace
