/*
 * Implements TStringList, a vector of texts with optional sorted order, duplicate rules,
 * name=value access and line, delimited and stream forms. Every edit is bracketed by Changing(),
 * which drops the remembered SetText input, and Changed(), which fires OnChange at once or defers
 * it to the outermost EndUpdate. Bulk loaders (Assign, SetText, SetDelimited) open an update,
 * clear the vector directly and refill it through Add, so a sorted list re-sorts and applies its
 * duplicate rule while only one OnChange fires. Find, Add and IndexOf rely on items_ staying in
 * CompareStrings order whenever sorted_ is set.
 */
#include "platform/data/StringList.h"

#include <algorithm>
#include <numeric>

#include "platform/rtl/Format.h"
#include "platform/text/Collation.h"

namespace data {

TStringList::TStringList(std::initializer_list<std::string> Items) : items_(Items) {}

TStringList::TStringList(const TStringList& Other)
    : items_(Other.items_),
      sorted_(Other.sorted_),
      case_sensitive_(Other.case_sensitive_),
      duplicates_(Other.duplicates_),
      name_value_separator_(Other.name_value_separator_),
      delimiter_(Other.delimiter_),
      quote_char_(Other.quote_char_),
      strict_delimiter_(Other.strict_delimiter_),
      line_break_(Other.line_break_) {}

// Settings are copied along with the texts, but the event handlers stay this list's own, so its
// listeners see the replacement.
TStringList& TStringList::operator=(const TStringList& Other) {
  if (this != &Other) {
    Changing();
    items_ = Other.items_;
    sorted_ = Other.sorted_;
    case_sensitive_ = Other.case_sensitive_;
    duplicates_ = Other.duplicates_;
    name_value_separator_ = Other.name_value_separator_;
    delimiter_ = Other.delimiter_;
    quote_char_ = Other.quote_char_;
    strict_delimiter_ = Other.strict_delimiter_;
    line_break_ = Other.line_break_;
    Changed();
  }
  return *this;
}

// AllowEnd admits Count itself as an insertion point: with 3 items Insert accepts 0..3 while
// Strings accepts 0..2.
void TStringList::CheckIndex(int Index, bool AllowEnd) const {
  const int limit = AllowEnd ? Count() : Count() - 1;
  if (Index < 0 || Index > limit) {
    throw EStringListError(rtl::Format("List index out of bounds (%d)", {Index}));
  }
}

const std::string& TStringList::Strings(int Index) const {
  CheckIndex(Index);
  return items_[static_cast<std::size_t>(Index)];
}

void TStringList::Put(int Index, std::string Value) {
  if (sorted_) throw EStringListError("Operation not allowed on sorted list");
  CheckIndex(Index);
  Changing();
  items_[static_cast<std::size_t>(Index)] = std::move(Value);
  Changed();
}

// The collation result is folded to -1, 0 or 1, so callers may compare it with those exact values.
int TStringList::CompareStrings(std::string_view A, std::string_view B) const {
  const int c = text::Compare(A, B, !case_sensitive_);
  return c < 0 ? -1 : (c > 0 ? 1 : 0);
}

// Binary search that leaves Index at the insertion point when the text is absent. On a match
// without dupAccept, lo = mid and hi = mid - 1 end the loop at that match; with dupAccept the
// search keeps going left and ends on the first equal text, so Add puts a new duplicate before the
// existing ones.
bool TStringList::Find(std::string_view Value, int& Index) const {
  int lo = 0, hi = Count() - 1;
  bool found = false;
  while (lo <= hi) {
    const int mid = lo + (hi - lo) / 2;
    const int c = CompareStrings(items_[static_cast<std::size_t>(mid)], Value);
    if (c < 0) {
      lo = mid + 1;
    } else {
      hi = mid - 1;
      if (c == 0) {
        found = true;
        if (duplicates_ != dupAccept) lo = mid;
      }
    }
  }
  Index = lo;
  return found;
}

int TStringList::IndexOf(std::string_view Value) const {
  if (sorted_) {
    int index = 0;
    return Find(Value, index) ? index : -1;
  }
  for (int i = 0; i < Count(); ++i) {
    if (CompareStrings(items_[static_cast<std::size_t>(i)], Value) == 0) return i;
  }
  return -1;
}

// An unsorted list always appends at Count; a sorted one takes the position from Find, and
// dupAccept falls through to insert next to its equals.
int TStringList::Add(std::string Value) {
  int index = Count();
  if (sorted_) {
    if (Find(Value, index)) {
      if (duplicates_ == dupIgnore) return index;
      if (duplicates_ == dupError) throw EStringListError("String list does not allow duplicates");
    }
  }
  InsertItem(index, std::move(Value));
  return index;
}

void TStringList::Insert(int Index, std::string Value) {
  if (sorted_) throw EStringListError("Operation not allowed on sorted list");
  CheckIndex(Index, true);
  InsertItem(Index, std::move(Value));
}

void TStringList::InsertItem(int Index, std::string Value) {
  Changing();
  items_.insert(items_.begin() + Index, std::move(Value));
  Changed();
}

void TStringList::Delete(int Index) {
  CheckIndex(Index);
  Changing();
  items_.erase(items_.begin() + Index);
  Changed();
}

// An empty list returns early, so clearing it fires no events.
void TStringList::Clear() {
  if (items_.empty()) return;
  Changing();
  items_.clear();
  Changed();
}

void TStringList::Exchange(int Index1, int Index2) {
  CheckIndex(Index1);
  CheckIndex(Index2);
  Changing();
  std::swap(items_[static_cast<std::size_t>(Index1)], items_[static_cast<std::size_t>(Index2)]);
  Changed();
}

// The item is erased before it is reinserted, so NewIndex is its final position: [a,b,c] with
// Move(0,2) becomes [b,c,a].
void TStringList::Move(int CurIndex, int NewIndex) {
  if (CurIndex == NewIndex) return;
  CheckIndex(CurIndex);
  CheckIndex(NewIndex);
  Changing();
  std::string item = std::move(items_[static_cast<std::size_t>(CurIndex)]);
  items_.erase(items_.begin() + CurIndex);
  items_.insert(items_.begin() + NewIndex, std::move(item));
  Changed();
}

// Each text goes through Add, so this list's sorting and duplicate rules apply; the catch keeps
// the update count balanced when dupError throws.
void TStringList::AddStrings(const TStringList& Other) {
  BeginUpdate();
  try {
    for (const std::string& s : Other.items_) Add(s);
  } catch (...) {
    EndUpdate();
    throw;
  }
  EndUpdate();
}

// Only the texts are taken from Other; this list keeps its own Sorted, Duplicates and case
// settings. The flag is set by hand because the clear bypasses Changing and Changed.
void TStringList::Assign(const TStringList& Other) {
  if (this == &Other) return;
  BeginUpdate();
  items_.clear();
  as_set_.reset();
  changed_during_update_ = true;
  try {
    for (const std::string& s : Other.items_) Add(s);
  } catch (...) {
    EndUpdate();
    throw;
  }
  EndUpdate();
}

// Texts are compared byte for byte, not by the list's collation or case setting.
bool TStringList::Equals(const TStringList& Other) const { return items_ == Other.items_; }

// Both halves split at the first separator, so "a=b=c" has name "a" and value "b=c"; a text
// without a separator has an empty name and value.
std::string TStringList::Names(int Index) const {
  const std::string& s = Strings(Index);
  const std::size_t p = s.find(name_value_separator_);
  return p == std::string::npos ? std::string() : s.substr(0, p);
}

std::string TStringList::ValueFromIndex(int Index) const {
  const std::string& s = Strings(Index);
  const std::size_t p = s.find(name_value_separator_);
  return p == std::string::npos ? std::string() : s.substr(p + 1);
}

int TStringList::IndexOfName(std::string_view Name) const {
  for (int i = 0; i < Count(); ++i) {
    const std::string& s = items_[static_cast<std::size_t>(i)];
    const std::size_t p = s.find(name_value_separator_);
    if (p != std::string::npos && CompareStrings(std::string_view(s).substr(0, p), Name) == 0) return i;
  }
  return -1;
}

std::string TStringList::Values(std::string_view Name) const {
  const int i = IndexOfName(Name);
  return i < 0 ? std::string() : ValueFromIndex(i);
}

// An existing pair is replaced where it stands; a new pair goes through Add, which places it in
// order on a sorted list.
void TStringList::SetValues(std::string_view Name, std::string_view Value) {
  const int i = IndexOfName(Name);
  if (Value.empty()) {
    if (i >= 0) Delete(i);
    return;
  }
  std::string pair = std::string(Name) + name_value_separator_ + std::string(Value);
  if (i < 0) {
    Add(std::move(pair));
  } else {
    Changing();
    items_[static_cast<std::size_t>(i)] = std::move(pair);
    Changed();
  }
}

// Sorting happens before the flag is set; turning Sorted off leaves the current order as it is.
void TStringList::SetSorted(bool Value) {
  if (sorted_ == Value) return;
  if (Value) Sort();
  sorted_ = Value;
}

// A sorted list is re-sorted because the order depends on the case rule.
void TStringList::SetCaseSensitive(bool Value) {
  if (case_sensitive_ == Value) return;
  case_sensitive_ = Value;
  if (sorted_) Sort();
}

void TStringList::Sort() {
  CustomSort([](const TStringList& L, int A, int B) { return L.CompareStrings(L.items_[A], L.items_[B]); });
}

// The stable sort runs over indices rather than strings, because Compare reads items_ by index and
// the vector must stay unchanged until the sort is done. The strings are then moved once into
// their new order.
void TStringList::CustomSort(const std::function<int(const TStringList&, int, int)>& Compare) {
  if (items_.size() < 2) return;
  Changing();
  std::vector<int> order(items_.size());
  std::iota(order.begin(), order.end(), 0);
  std::stable_sort(order.begin(), order.end(), [&](int a, int b) { return Compare(*this, a, b) < 0; });
  std::vector<std::string> sorted;
  sorted.reserve(items_.size());
  for (int i : order) sorted.push_back(std::move(items_[static_cast<std::size_t>(i)]));
  items_ = std::move(sorted);
  Changed();
}

// Every item, the last one included, is followed by the line break, so ["a","b"] gives "a\nb\n".
std::string TStringList::Text() const {
  std::string out;
  for (const std::string& s : items_) {
    out += s;
    out += line_break_;
  }
  return out;
}

// "a\r\nb" gives "a","b"; "a\n" gives only "a", because no text follows the last break; "a\n\n"
// gives "a","". The input is remembered for TextAsSet only when unsorted, since sorting changes
// the order of its lines.
void TStringList::SetText(std::string_view Value) {
  BeginUpdate();
  items_.clear();
  as_set_.reset();
  changed_during_update_ = true;
  std::size_t start = 0;
  for (std::size_t i = 0; i < Value.size(); ++i) {
    const char c = Value[i];
    if (c == '\r' || c == '\n') {
      items_.emplace_back(Value.substr(start, i - start));
      if (c == '\r' && i + 1 < Value.size() && Value[i + 1] == '\n') ++i;
      start = i + 1;
    }
  }
  if (start < Value.size()) items_.emplace_back(Value.substr(start));
  if (sorted_) {
    std::vector<std::string> lines = std::move(items_);
    items_.clear();
    for (std::string& s : lines) {
      try {
        Add(std::move(s));
      } catch (...) {
        EndUpdate();
        throw;
      }
    }
  } else {
    as_set_ = std::string(Value);
  }
  EndUpdate();
}

// Non-strict mode also quotes empty items and items holding any byte at or below a blank, control
// characters included: a b becomes "a b" and x"y becomes "x""y".
std::string TStringList::QuoteItem(const std::string& Item, char Delim, bool Strict) const {
  bool quote = Item.empty() && !Strict;
  for (unsigned char c : Item) {
    if (c == static_cast<unsigned char>(Delim) || c == static_cast<unsigned char>(quote_char_) ||
        (!Strict && c <= ' ')) {
      quote = true;
      break;
    }
  }
  if (!quote) return Item;
  std::string out(1, quote_char_);
  for (char c : Item) {
    out += c;
    if (c == quote_char_) out += c;
  }
  out += quote_char_;
  return out;
}

std::string TStringList::DelimitedText() const {
  // A single empty item stays visible as a quoted empty text.
  if (items_.size() == 1 && items_[0].empty()) return std::string(2, quote_char_);
  std::string out;
  for (std::size_t i = 0; i < items_.size(); ++i) {
    if (i > 0) out += delimiter_;
    out += QuoteItem(items_[i], delimiter_, strict_delimiter_);
  }
  return out;
}

// Without Strict, blanks act as separators and the blanks around delimiters are skipped. So a, "b
// ""c"" d" , parses as a, then b "c" d, then an empty item for the trailing comma. The parsed
// items are added only after the whole text is read, so a duplicate error leaves a list holding
// only the items added before it.
void TStringList::SetDelimited(std::string_view Value, char Delim, bool Strict) {
  BeginUpdate();
  items_.clear();
  as_set_.reset();
  changed_during_update_ = true;
  std::vector<std::string> parsed;
  std::size_t i = 0;
  const auto isSeparator = [&](char c) {
    return c == Delim || (!Strict && static_cast<unsigned char>(c) <= ' ');
  };
  if (!Strict) {
    while (i < Value.size() && static_cast<unsigned char>(Value[i]) <= ' ') ++i;
  }
  while (i < Value.size()) {
    std::string item;
    if (Value[i] == quote_char_) {
      ++i;
      while (i < Value.size()) {
        if (Value[i] == quote_char_) {
          if (i + 1 < Value.size() && Value[i + 1] == quote_char_) {
            item += quote_char_;
            i += 2;
            continue;
          }
          ++i;
          break;
        }
        item += Value[i++];
      }
      // Text after the closing quote up to the separator belongs to the item.
      while (i < Value.size() && !isSeparator(Value[i])) item += Value[i++];
    } else {
      while (i < Value.size() && !isSeparator(Value[i])) item += Value[i++];
    }
    parsed.push_back(std::move(item));
    if (!Strict) {
      while (i < Value.size() && static_cast<unsigned char>(Value[i]) <= ' ') ++i;
    }
    if (i < Value.size() && Value[i] == Delim) {
      ++i;
      if (!Strict) {
        while (i < Value.size() && static_cast<unsigned char>(Value[i]) <= ' ') ++i;
      }
      if (i == Value.size()) parsed.emplace_back();  // a trailing delimiter ends an empty item
    }
  }
  try {
    for (std::string& s : parsed) Add(std::move(s));
  } catch (...) {
    EndUpdate();
    throw;
  }
  EndUpdate();
}

void TStringList::SetDelimitedText(std::string_view Value) { SetDelimited(Value, delimiter_, strict_delimiter_); }

std::string TStringList::CommaText() const {
  if (items_.size() == 1 && items_[0].empty()) return std::string(2, quote_char_);
  std::string out;
  for (std::size_t i = 0; i < items_.size(); ++i) {
    if (i > 0) out += ',';
    out += QuoteItem(items_[i], ',', false);
  }
  return out;
}

void TStringList::SetCommaText(std::string_view Value) { SetDelimited(Value, ',', false); }

// Reads from the current position to the end; an exhausted or empty stream clears the list through
// SetText("").
void TStringList::LoadFromStream(rtl::TStream& Stream) {
  const std::int64_t size = Stream.Size() - Stream.Position();
  std::string buffer(size > 0 ? static_cast<std::size_t>(size) : 0, '\0');
  if (!buffer.empty()) Stream.ReadBuffer(buffer.data(), static_cast<std::int64_t>(buffer.size()));
  std::string_view text = buffer;
  if (text.size() >= 3 && text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);
  SetText(text);
}

void TStringList::SaveToStream(rtl::TStream& Stream) const {
  const std::string text = Text();
  Stream.WriteBuffer(text.data(), static_cast<std::int64_t>(text.size()));
}

void TStringList::LoadFromFile(const std::string& FileName) {
  rtl::TFileStream stream(FileName, rtl::fmOpenRead | rtl::fmShareDenyWrite);
  LoadFromStream(stream);
}

void TStringList::SaveToFile(const std::string& FileName) const {
  // fmCreate makes a new file or replaces an existing one.
  rtl::TFileStream stream(FileName, rtl::fmCreate);
  SaveToStream(stream);
}

// Nested updates only count up; the changed flag is reset only by the outermost BeginUpdate.
void TStringList::BeginUpdate() {
  if (update_count_ == 0) changed_during_update_ = false;
  ++update_count_;
}

// An EndUpdate without a matching BeginUpdate is ignored rather than driving the count negative.
void TStringList::EndUpdate() {
  if (update_count_ > 0 && --update_count_ == 0 && changed_during_update_) {
    changed_during_update_ = false;
    if (OnChange) OnChange();
  }
}

// Any change invalidates the text remembered by SetText, so TextAsSet falls back to Text();
// OnChanging fires only outside an update.
void TStringList::Changing() {
  as_set_.reset();
  if (update_count_ == 0 && OnChanging) OnChanging();
}

void TStringList::Changed() {
  if (update_count_ > 0) {
    changed_during_update_ = true;
    return;
  }
  if (OnChange) OnChange();
}

}  // namespace data
