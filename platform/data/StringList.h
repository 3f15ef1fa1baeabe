// TStringList: an ordered list of texts as the platform's components use it (SQL
// text lines, name lists of index fields, lists of table or session names, and
// name=value pairs). It can keep itself sorted, refuse or ignore duplicates, and
// compares texts with the system's one collation (platform/text/Collation.h),
// without regard to case unless CaseSensitive is set.
//
// A plain value type apart from its change events, which copies do not take.
// Not thread-safe.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/rtl/Exception.h"
#include "platform/rtl/Stream.h"

namespace data {

class EStringListError : public rtl::Exception {
 public:
  using Exception::Exception;
};

enum TDuplicates : std::uint8_t { dupIgnore, dupAccept, dupError };

class TStringList {
 public:
  TStringList() = default;
  TStringList(std::initializer_list<std::string> Items);
  // Copies texts and settings; events stay with the original.
  TStringList(const TStringList& Other);
  TStringList& operator=(const TStringList& Other);
  ~TStringList() = default;

  int Count() const { return static_cast<int>(items_.size()); }
  // The text at Index; an index outside 0..Count-1 raises EStringListError
  // "List index out of bounds (%d)".
  const std::string& Strings(int Index) const;
  const std::string& operator[](int Index) const { return Strings(Index); }
  // Replaces the text at Index (refused on a sorted list: "Operation not allowed on sorted list").
  void Put(int Index, std::string Value);

  // Appends (or, when sorted, inserts in order) and answers the position; on a sorted
  // list a duplicate is ignored (answering the existing position) or refused with
  // "String list does not allow duplicates" as Duplicates says.
  int Add(std::string Value);
  void Insert(int Index, std::string Value);
  void Delete(int Index);
  void Clear();
  void Exchange(int Index1, int Index2);
  void Move(int CurIndex, int NewIndex);
  void AddStrings(const TStringList& Other);
  void Assign(const TStringList& Other);
  bool Equals(const TStringList& Other) const;

  // Position of the first equal text (binary search when sorted), -1 when none.
  int IndexOf(std::string_view Value) const;
  // On a sorted list: True when found; Index is the position found or where it would go.
  bool Find(std::string_view Value, int& Index) const;

  // Name=value pairs: the name is the text before the first NameValueSeparator.
  char NameValueSeparator() const { return name_value_separator_; }
  void SetNameValueSeparator(char C) { name_value_separator_ = C; }
  std::string Names(int Index) const;
  std::string ValueFromIndex(int Index) const;
  int IndexOfName(std::string_view Name) const;
  // The value of the first pair with that name, "" when none.
  std::string Values(std::string_view Name) const;
  // Sets the value of the pair, appending it when missing; an empty value deletes it.
  void SetValues(std::string_view Name, std::string_view Value);

  bool Sorted() const { return sorted_; }
  void SetSorted(bool Value);
  TDuplicates Duplicates() const { return duplicates_; }
  void SetDuplicates(TDuplicates Value) { duplicates_ = Value; }
  bool CaseSensitive() const { return case_sensitive_; }
  void SetCaseSensitive(bool Value);
  void Sort();
  // Sorts with Compare(List, Index1, Index2) < 0 meaning Index1 goes first (stable).
  void CustomSort(const std::function<int(const TStringList&, int, int)>& Compare);
  // -1, 0 or 1 by the list's rule (collation, case as CaseSensitive says).
  int CompareStrings(std::string_view A, std::string_view B) const;

  // All texts, each followed by LineBreak ("\n" unless set). Setting splits at
  // CR LF, LF or CR; a last line without break counts.
  std::string Text() const;
  void SetText(std::string_view Value);
  // The text exactly as SetText last received it, its line breaks included,
  // while nothing has changed the list since; otherwise Text().
  std::string TextAsSet() const { return as_set_ ? *as_set_ : Text(); }
  const std::string& LineBreak() const { return line_break_; }
  void SetLineBreak(std::string Value) { line_break_ = std::move(Value); }

  // Texts joined by Delimiter; a text holding the delimiter, the quote character,
  // a blank or a control character (with StrictDelimiter: only the first two) is
  // quoted with QuoteChar, inner quote characters doubled. Setting reverses it;
  // without StrictDelimiter blanks also separate unquoted items.
  std::string DelimitedText() const;
  void SetDelimitedText(std::string_view Value);
  // DelimitedText with ',' and '"' and blanks separating.
  std::string CommaText() const;
  void SetCommaText(std::string_view Value);
  char Delimiter() const { return delimiter_; }
  void SetDelimiter(char C) { delimiter_ = C; }
  char QuoteChar() const { return quote_char_; }
  void SetQuoteChar(char C) { quote_char_ = C; }
  bool StrictDelimiter() const { return strict_delimiter_; }
  void SetStrictDelimiter(bool Value) { strict_delimiter_ = Value; }

  // UTF-8 text; a UTF-8 byte order mark at the start is skipped.
  void LoadFromStream(rtl::TStream& Stream);
  void SaveToStream(rtl::TStream& Stream) const;
  void LoadFromFile(const std::string& FileName);
  void SaveToFile(const std::string& FileName) const;

  // Change events fire once per change, or once at the outermost EndUpdate.
  void BeginUpdate();
  void EndUpdate();
  std::function<void()> OnChanging;
  std::function<void()> OnChange;

 private:
  void Changing();
  void Changed();
  void CheckIndex(int Index, bool AllowEnd = false) const;
  void InsertItem(int Index, std::string Value);
  std::string QuoteItem(const std::string& Item, char Delimiter, bool Strict) const;
  void SetDelimited(std::string_view Value, char Delimiter, bool Strict);

  std::vector<std::string> items_;
  std::optional<std::string> as_set_;
  bool sorted_ = false;
  bool case_sensitive_ = false;
  TDuplicates duplicates_ = dupIgnore;
  char name_value_separator_ = '=';
  char delimiter_ = ',';
  char quote_char_ = '"';
  bool strict_delimiter_ = false;
  std::string line_break_ = "\n";
  int update_count_ = 0;
  bool changed_during_update_ = false;
};

}  // namespace data
