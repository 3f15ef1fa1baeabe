/*
 * Reads the parenthesised element list of the table statements into column definitions and index
 * entries, and later turns these into a table component's field and index definitions. Parsing
 * moves through the shared lexer via the inherited Token. Each Parse helper starts on its keyword
 * and leaves the next unread token current, and the option loop in ParseTableElements depends on
 * that. PrepareTable and ApplyIndexes run at execution, after parsing has filled SQLFieldDefs and
 * Indexes.
 */
#include "engine/sql/statements/ZDXDDLTableManipulation.h"

#include <charconv>
#include <cstdint>
#include <exception>
#include <memory>

#include "engine/access/base/ZDXAccessErrors.h"
#include "engine/access/components/ZDXTable.h"
#include "engine/access/session/ZDXDatabase.h"
#include "engine/foundation/ZDXCompression.h"
#include "engine/foundation/ZDXDecUtil.h"
#include "engine/sql/expr/ZDXExpr.h"
#include "engine/sql/expr/ZDXExprRoutines.h"
#include "engine/sql/statements/ZDXDDLErrors.h"
#include "engine/sql/statements/ZDXSQLQueryContext.h"
#include "platform/text/Utf.h"

namespace {

// Reserved words are included, so a keyword may serve as a column, index or index-field name. The
// set is also tested as a bit mask indexed by token type.
constexpr TTokenTypes kNameTokens =
    TokenTypeSet({tktString, tktQuotedString, tktBracketedString, tktReservedWord});
// Type names may not be quoted strings.
constexpr TTokenTypes kTypeTokens = TokenTypeSet({tktString, tktBracketedString, tktReservedWord});
// These tokens may follow an option word that no helper took; the loop steps onto them and tries
// again.
constexpr TTokenTypes kOptionEndTokens =
    TokenTypeSet({tktString, tktQuotedString, tktBracketedString, tktReservedWord,
                  tktRightParenthesis, tktComma});

// A type in this set must be followed by "(size)" in ParseFieldType.
bool IsSizedType(TZDXAdvancedFieldType Type) {
  return Type == aftChar || Type == aftString || Type == aftWideChar || Type == aftWideString ||
         Type == aftBytes || Type == aftVarBytes;
}

// The autoincrement type an integer type name gives inside AUTOINC(...).
TZDXAdvancedFieldType AutoincTypeOf(TZDXAdvancedFieldType Type) {
  // A type that is already an autoincrement type is kept as it is. Any other type gives
  // aftUnknown, which the caller raises.
  switch (Type) {
    case aftShortint:
      return aftAutoIncShortint;
    case aftSmallint:
      return aftAutoIncSmallint;
    case aftInteger:
      return aftAutoInc;
    case aftLargeint:
      return aftAutoIncLargeint;
    case aftByte:
      return aftAutoIncByte;
    case aftWord:
      return aftAutoIncWord;
    case aftCardinal:
      return aftAutoIncCardinal;
    default:
      return IsAutoincAdvancedFieldType(Type) ? Type : aftUnknown;
  }
}

// Defaults read as the moment a record is made; kept as their word.
bool IsMomentWord(const std::string& Upper) {
  // Upper must already be upper case; ParseDefault passes AsciiUpperCase of the token.
  return Upper == "NOW" || Upper == "CURRENT_TIMESTAMP" || Upper == "CURRENT_TIME" ||
         Upper == "CURRENT_DATE" || Upper == "SYSDATE";
}

// A written name wins. Otherwise the name is a prefix plus "$" and each column, so PRIMARY KEY on
// id and name gives "C_PK$id$name", and a plain INDEX on a gives "i$a". Two unnamed entries of the
// same kind on the same columns get the same name.
std::string IndexNameOf(const TZDXDDLIndex& Index) {
  if (!Index.IndexName.empty()) return Index.IndexName;
  std::string name = Index.Primary ? "C_PK" : (Index.Unique ? "C_Unique" : "i");
  for (const TZDXIndexField& f : Index.IndexFields) name += "$" + f.FieldName;
  return name;
}

}  // namespace

// For example, say "hi" becomes "say ""hi""" with outer quotes added. An empty text gives just the
// two quote characters.
std::string QuoteDefaultText(const std::string& Text) {
  std::string quoted = "\"";
  for (char c : Text) {
    if (c == '"') quoted += '"';
    quoted += c;
  }
  return quoted + '"';
}

// The entry is appended before its options are read, and each option word sets the flag again, so
// "a ASC DESC" ends as desc. The first token that is not an option, usually "," or ")", stays
// current. Running out of tokens raises ZDXErrSQLCommandEnd.
void ParseIndexColumn(TZDXSQLCommand& Command, std::vector<TZDXIndexField>& Fields) {
  TZDXIndexField& field = Fields.emplace_back();
  field.FieldName = Command.Token.Text;
  for (;;) {
    Command.GetNextTokenOfTypes(0, ZDXErrSQLCommandEnd);
    const TToken& t = Command.Token;
    if (TokenIsReservedWord(t, rwASC))
      field.desc = false;
    else if (TokenIsReservedWord(t, rwDESC))
      field.desc = true;
    else if (TokenIsReservedWord(t, rwCASE))
      field.nocase = false;
    else if (TokenIsReservedWord(t, rwNOCASE))
      field.nocase = true;
    else
      return;
  }
}

TZDXDDLTableManipulation::~TZDXDDLTableManipulation() {
  WipeBytes(Password.data(), Password.size());
}

// Subclasses call this last, so any token still current at that point is text after the statement.
void TZDXDDLTableManipulation::Parse() {
  if (GetCurrentToken()) RaiseAtToken(ZDXErrDDLTrailingToken);
}

// Only running out of tokens raises here; any token type is accepted.
void TZDXDDLTableManipulation::Advance() {
  GetNextTokenOfTypes(0, ZDXErrSQLCommandEnd);
}

// Each round starts on "(" or "," and reads the next element. PRIMARY and UNIQUE or INDEX start
// constraints. Anything else is a column: an optional IF NOT EXISTS, then the name, the type, and
// options up to "," or ")".
void TZDXDDLTableManipulation::ParseTableElements() {
  if (Token.TokenType != tktLeftParenthesis)
    ZDXRaiseTokenExpected(ZDXErrDDLElementsOpen, "(", Token);
  for (;;) {
    // Running out of tokens ends the list just as ")" would.
    if (!GetCurrentToken() || Token.TokenType == tktRightParenthesis) return;
    GetNextTokenOfTypes(kNameTokens, ZDXErrDDLFieldName);
    if (TokenIsReservedWord(Token, rwPRIMARY)) {
      ParsePrimaryKeyConstraint();
      continue;
    }
    if (TokenIsReservedWord(Token, rwUNIQUE) || TokenIsReservedWord(Token, rwINDEX)) {
      ParseIndexConstraint();
      continue;
    }
    TSQLFieldDef& def = *SQLFieldDefs.AddCreated();
    // IF NOT EXISTS before a column name is only recorded on the definition as CreateIfNotExists.
    if (TokenIsReservedWord(Token, rwIF)) {
      Advance();
      if (!TokenIsReservedWord(Token, rwNOT))
        ZDXRaiseTokenExpected(ZDXErrDDLColumnIfNot, "NOT", Token);
      Advance();
      if (!TokenIsReservedWord(Token, rwEXISTS))
        ZDXRaiseTokenExpected(ZDXErrDDLColumnIfExists, "EXISTS", Token);
      GetNextTokenOfTypes(kNameTokens, ZDXErrDDLFieldName);
      def.CreateIfNotExists = true;
    }
    def.FieldName = Token.Text;
    GetNextTokenOfTypes(kTypeTokens, ZDXErrDDLFieldType);
    ParseFieldType(def);
    // When a helper has already stepped past its option, taken is true. Otherwise the loop
    // advances one token itself. That covers NULL, left current by ParseNullOption, and the name
    // after BLOBCOMPRESSIONALGORITHM.
    while (Token.TokenType != tktRightParenthesis && Token.TokenType != tktComma) {
      bool taken = false;
      if (TokenIsReservedWord(Token, rwNOT) || TokenIsReservedWord(Token, rwNULL)) {
        ParseNullOption(def);
      } else if (TokenIsReservedWord(Token, rwBLOBBLOCKSIZE)) {
        // The range is 1 to INT32_MAX, so the narrowing cast keeps the value exactly.
        def.BlobBlockSize = static_cast<std::int32_t>(ParseInteger(1, INT32_MAX));
        def.newBlobBlockSize = true;
      } else if (TokenIsReservedWord(Token, rwBLOBCOMPRESSIONMODE)) {
        // The range 0 to 255 matches the byte that stores the mode.
        def.BlobCompressionMode = static_cast<std::uint8_t>(ParseInteger(0, UINT8_MAX));
        def.newBlobCompressionMode = true;
      } else if (TokenIsReservedWord(Token, rwBLOBCOMPRESSIONALGORITHM)) {
        Advance();
        def.BlobCompressionAlgorithm =
            static_cast<TCompressionAlgorithm>(CompressionAlgorithmFromName(Token.Text));
        def.newBlobCompressionAlgorithm = true;
      } else {
        // The order matters. ParseDefault returns false after storing a moment word or quoted
        // text, and leaves that value current. The bound, PRIMARY and UNIQUE checks then do not
        // match it, and the step below moves past it.
        taken = ParseDefault(def) || ParseMinValue(def) || ParseMaxValue(def) ||
                ParseColumnPrimaryKey(def) || ParseColumnUnique(def);
      }
      if (!taken) GetNextTokenOfTypes(kOptionEndTokens, ZDXErrDDLOptionEnd);
    }
  }
}

// Called with the type name current. Sized types read "(n)"; autoincrement types may take
// "(options)". Every path leaves the token after the type current.
void TZDXDDLTableManipulation::ParseFieldType(TSQLFieldDef& Def) {
  Def.FieldType = AdvancedFieldTypeByName(Token.Text);
  Def.newFieldType = true;
  if (Def.FieldType == aftUnknown) RaiseAtToken(ZDXErrDDLUnknownFieldType);
  if (IsSizedType(Def.FieldType)) {
    GetNextTokenOfTypes(TokenTypeSet({tktLeftParenthesis}), ZDXErrDDLSizeOpen);
    GetNextTokenOfTypes(TokenTypeSet({tktInt}), ZDXErrDDLSize);
    // Every record buffer holds the whole declared size: a size beyond what one
    // record may hold is refused here, before any number is taken for a size.
    std::int64_t size = 0;
    const char* end = Token.Text.data() + Token.Text.size();
    const auto [at, error] = std::from_chars(Token.Text.data(), end, size);
    // from_chars fails on a number too long for int64, and then the same size error is raised. A
    // size of 0 passes this check.
    if (error != std::errc() || at != end || size > ZDXMaxRecordSize)
      throw EZDXException(ZDXErrDDLSizeLimit,
                          {Token.Text, static_cast<std::int64_t>(ZDXMaxRecordSize), Token.LineNum,
                           Token.ColumnNum});
    Def.Length = static_cast<std::int32_t>(size);
    Def.newLength = true;
    GetNextTokenOfTypes(TokenTypeSet({tktRightParenthesis}), ZDXErrDDLSizeClose);
    GetNextToken();
    return;
  }
  // Length is cleared but newLength stays false, so CopyFieldDef does not copy it.
  Def.Length = 0;
  if (IsAutoincAdvancedFieldType(Def.FieldType)) {
    // The Advance raises if the command ends right after an autoincrement type.
    Advance();
    if (Token.TokenType == tktLeftParenthesis) {
      ParseAutoincOptions(Def);
      GetNextToken();
    }
    return;
  }
  GetNextToken();
}

// Starts on "(". Commas are optional separators, ")" ends the options and stays current, and
// running out of tokens raises. An unknown word is taken as an integer type name, which is allowed
// only on a column of type aftAutoInc. For example, SMALLINT turns it into aftAutoIncSmallint,
// after which a second type name raises.
void TZDXDDLTableManipulation::ParseAutoincOptions(TSQLFieldDef& Def) {
  for (;;) {
    if (!GetNextToken()) RaiseAtToken(ZDXErrDDLAutoincEnd);
    if (Token.TokenType == tktRightParenthesis) return;
    if (Token.TokenType == tktComma) continue;
    if (TokenIsReservedWord(Token, rwINCREMENT)) {
      Def.AutoincIncrement = ParseInteger();
      Def.newAutoincIncrement = true;
    } else if (TokenIsReservedWord(Token, rwINITIALVALUE) ||
               TokenIsReservedWord(Token, rwSTARTVALUE)) {
      Def.AutoincLastValue = ParseInteger();
      Def.newAutoincLastValue = true;
    } else if (TokenIsReservedWord(Token, rwMINVALUE)) {
      Def.AutoincMinValue = ParseInteger();
      Def.newAutoincMinValue = true;
    } else if (TokenIsReservedWord(Token, rwNOMINVALUE)) {
      // NOMINVALUE stores 0 as the lower limit.
      Def.AutoincMinValue = 0;
      Def.newAutoincMinValue = true;
    } else if (TokenIsReservedWord(Token, rwMAXVALUE)) {
      Def.AutoincMaxValue = ParseInteger();
      Def.newAutoincMaxValue = true;
    } else if (TokenIsReservedWord(Token, rwNOMAXVALUE)) {
      // NOMAXVALUE stores the largest int64 value.
      Def.AutoincMaxValue = 9223372036854775807LL;
      Def.newAutoincMaxValue = true;
    } else if (TokenIsReservedWord(Token, rwCYCLED) || TokenIsReservedWord(Token, rwNOCYCLED)) {
      Def.AutoincCycled = TokenIsReservedWord(Token, rwCYCLED);
      Def.newAutoincCycled = true;
    } else {
      const TZDXAdvancedFieldType named = AdvancedFieldTypeByName(Token.Text);
      if (named == aftUnknown || Def.FieldType != aftAutoInc) RaiseAtToken(ZDXErrDDLAutoincToken);
      const TZDXAdvancedFieldType autoinc = AutoincTypeOf(named);
      if (autoinc == aftUnknown) RaiseAtToken(ZDXErrDDLAutoincType);
      Def.FieldType = autoinc;
    }
  }
}

// Only a bare "-" or "+" string token is joined with the number after it. "-" followed by "5"
// gives "-5", and "+" followed by "5" gives "5". The number token stays current, and a float
// passes here for the caller to judge.
std::string TZDXDDLTableManipulation::SignedNumberText() {
  if (Token.TokenType != tktString || (Token.Text != "-" && Token.Text != "+")) return Token.Text;
  const std::string sign = Token.Text == "-" ? "-" : "";
  GetNextTokenOfTypes(TokenTypeSet({tktInt, tktFloat}), ZDXErrDDLInteger);
  return sign + Token.Text;
}

// For example, BLOBCOMPRESSIONMODE 300 parses but exceeds the maximum of 255 and raises the range
// error. "-" followed by 2.5 reaches the tktInt check and raises ZDXErrDDLInteger.
std::int64_t TZDXDDLTableManipulation::ParseInteger(std::int64_t Min, std::int64_t Max) {
  GetNextTokenOfTypes(TokenTypeSet({tktInt, tktString}), ZDXErrDDLInteger);
  if (Token.TokenType == tktString && Token.Text != "-" && Token.Text != "+")
    RaiseAtToken(ZDXErrDDLInteger);
  const std::string text = SignedNumberText();
  if (Token.TokenType != tktInt) RaiseAtToken(ZDXErrDDLInteger);
  std::int64_t value = 0;
  const char* end = text.data() + text.size();
  const auto [at, error] = std::from_chars(text.data(), end, value);
  // A value the option cannot hold is refused, never cut to another one.
  if (error != std::errc() || at != end || value < Min || value > Max)
    RaiseAtToken(ZDXErrDDLIntegerRange);
  return value;
}

// Called on NOT or NULL. NOT must be followed by NULL. The last word stays current, and the
// caller's loop steps past it.
void TZDXDDLTableManipulation::ParseNullOption(TSQLFieldDef& Def) {
  if (TokenIsReservedWord(Token, rwNOT)) {
    GetNextTokenOfTypes(TokenTypeSet({tktReservedWord}), ZDXErrDDLNotWord);
    if (!TokenIsReservedWord(Token, rwNULL)) RaiseAtToken(ZDXErrDDLNotNull);
    Def.Required = true;
  } else {
    Def.Required = false;
  }
  Def.newRequired = true;
}

// Returns true only on the expression path, where the parser has already moved the lexer on. On
// the moment-word and quoted paths it returns false and leaves the value current for the option
// loop.
bool TZDXDDLTableManipulation::ParseDefault(TSQLFieldDef& Def) {
  if (!TokenIsReservedWord(Token, rwDEFAULT)) return false;
  Advance();
  const std::string upper = AsciiUpperCase(Token.Text);
  const bool word = Token.TokenType == tktReservedWord || Token.TokenType == tktString;
  // A moment word is stored upper case as ANSI text, whether written bare or quoted, so 'now' is
  // stored as NOW.
  if ((word || Token.TokenType == tktQuotedString) && IsMomentWord(upper)) {
    Def.DefaultValue.SetAsAnsiString(upper);
    Def.newDefaultValue = true;
    return false;
  }
  if (Token.TokenType == tktQuotedString) {
    // For example, the text a"b is stored as the wide string "a""b", enclosed in double quotes.
    Def.DefaultValue.SetAsWideString(text::Utf8ToUtf16(QuoteDefaultText(Token.Text)));
    Def.newDefaultValue = true;
    return false;
  }
  const TToken first = Token;
  // The token number before the expression lets length count how many tokens the expression used.
  const std::int32_t start = LLex->GetCurrentTokenNo();
  // The statement's context: LASTAUTOINC opens its table and a sub-query runs
  // in the query's database, as in every other clause.
  const TZDXQueryContext context(LQuery);
  TZDXSQLExpression expression;
  // The expression consumes tokens from the shared lexer. GetCurrentToken then reloads Token with
  // the token after the expression.
  expression.ParseForValueExpression(*LLex, &context.ParseContext());
  const std::int32_t length = LLex->GetCurrentTokenNo() - start;
  GetCurrentToken();
  if (expression.IsEmpty())
    throw EZDXException(ZDXErrDDLDefault, {first.Text, first.LineNum, first.ColumnNum});
  if (Def.newDefaultValue) throw EZDXException(ZDXErrDDLDefaultTwice, {Def.FieldName});
  Def.newDefaultValue = true;
  // A lone NULL becomes a null default without being evaluated.
  if (length == 1 && TokenIsReservedWord(first, rwNULL)) {
    Def.DefaultValue.SetNull(bftUnknown);
    return true;
  }
  try {
    // The expression is evaluated now and its value is stored as wide text. A null result, or any
    // exception, is reported as ZDXErrDDLDefault at the first token.
    const TZDXVariant* value = expression.GetValue(true);
    if (value == nullptr)
      throw EZDXException(ZDXErrDDLDefault, {first.Text, first.LineNum, first.ColumnNum});
    Def.DefaultValue.SetAsWideString(value->AsWideString());
  } catch (const std::exception&) {
    throw EZDXException(ZDXErrDDLDefault, {first.Text, first.LineNum, first.ColumnNum});
  }
  // A single numeric literal is cast back to a number, so DEFAULT 5 gives int64 5 and 2.5 gives a
  // double. A signed literal such as -5 spans two tokens and stays text.
  if (length == 1 && first.TokenType == tktInt) Def.DefaultValue.Cast(bftSignedInt64);
  if (length == 1 && first.TokenType == tktFloat) Def.DefaultValue.Cast(bftDouble);
  return true;
}

// For Given, the (possibly signed) number after it is stored as text and then cast to int64. For
// None, a null is stored. Both set IsNew, so a NO... word also overrides on copy, and both leave
// the next token current.
bool TZDXDDLTableManipulation::ParseBound(TReservedWord Given, TReservedWord None,
                                          TZDXVariant& Value, bool& IsNew) {
  if (TokenIsReservedWord(Token, Given)) {
    Advance();
    Value.SetAsAnsiString(SignedNumberText());
    Value.Cast(bftSignedInt64);
  } else if (TokenIsReservedWord(Token, None)) {
    Value.SetNull(bftUnknown);
  } else {
    return false;
  }
  IsNew = true;
  Advance();
  return true;
}

bool TZDXDDLTableManipulation::ParseMinValue(TSQLFieldDef& Def) {
  return ParseBound(rwMINVALUE, rwNOMINVALUE, Def.MinValue, Def.newMinValue);
}

bool TZDXDDLTableManipulation::ParseMaxValue(TSQLFieldDef& Def) {
  return ParseBound(rwMAXVALUE, rwNOMAXVALUE, Def.MaxValue, Def.newMaxValue);
}

// A column-level PRIMARY [KEY] adds an unnamed one-column primary entry, which ApplyIndexes later
// names C_PK$column.
bool TZDXDDLTableManipulation::ParseColumnPrimaryKey(const TSQLFieldDef& Def) {
  if (!TokenIsReservedWord(Token, rwPRIMARY)) return false;
  TZDXDDLIndex& index = Indexes.emplace_back();
  index.Primary = true;
  index.IndexFields.push_back({Def.FieldName, false, false});
  Advance();
  if (TokenIsReservedWord(Token, rwKEY)) Advance();
  return true;
}

// A column-level UNIQUE adds an unnamed one-column unique entry, named C_Unique$column later.
bool TZDXDDLTableManipulation::ParseColumnUnique(const TSQLFieldDef& Def) {
  if (!TokenIsReservedWord(Token, rwUNIQUE)) return false;
  TZDXDDLIndex& index = Indexes.emplace_back();
  index.Unique = true;
  index.IndexFields.push_back({Def.FieldName, false, false});
  Advance();
  return true;
}

// Starts on PRIMARY, with an optional KEY after it. Any token other than "(" at that point is
// taken as the index name.
void TZDXDDLTableManipulation::ParsePrimaryKeyConstraint() {
  TZDXDDLIndex index;
  index.Primary = true;
  Advance();
  if (TokenIsReservedWord(Token, rwKEY)) Advance();
  if (Token.TokenType != tktLeftParenthesis) {
    index.IndexName = Token.Text;
    Advance();
  }
  ParseIndexColumns(index);
  Indexes.push_back(std::move(index));
}

// UNIQUE must be followed by INDEX. The name may be left out only if "(" follows directly.
void TZDXDDLTableManipulation::ParseIndexConstraint() {
  TZDXDDLIndex index;
  if (TokenIsReservedWord(Token, rwUNIQUE)) {
    index.Unique = true;
    GetNextTokenOfTypes(TokenTypeSet({tktReservedWord}), ZDXErrDDLIndexKeywordWord);
    if (!TokenIsReservedWord(Token, rwINDEX)) RaiseAtToken(ZDXErrDDLIndexKeyword);
  }
  Advance();
  if ((kNameTokens & (1u << Token.TokenType)) != 0) {
    index.IndexName = Token.Text;
    Advance();
  } else if (Token.TokenType != tktLeftParenthesis) {
    RaiseAtToken(ZDXErrDDLIndexName);
  }
  ParseIndexColumns(index);
  Indexes.push_back(std::move(index));
}

// Each round reads a column name and then its options. ParseIndexColumn leaves the next token
// current, and ")" ends the loop. The step past ")" leaves "," or ")" of the element list current.
void TZDXDDLTableManipulation::ParseIndexColumns(TZDXDDLIndex& Index) {
  // An index name must be followed by its columns in parentheses.
  if (Token.TokenType != tktLeftParenthesis)
    ZDXRaiseTokenExpected(ZDXErrDDLElementsOpen, "(", Token);
  for (;;) {
    GetNextTokenOfTypes(kNameTokens, ZDXErrDDLIndexFieldName);
    ParseIndexColumn(*this, Index.IndexFields);
    if (Token.TokenType == tktRightParenthesis) break;
  }
  GetNextToken();
}

TZDXTableComponent TZDXDDLTableManipulation::PrepareTable(bool WithFieldDefs) {
  TZDXTableComponent component =
      CreateTableComponent(LQuery, DatabaseName, IntoMemory, Password, TableName);
  if (!DatabaseName.empty()) {
    // The statement's own database component for the file it names.
    component.Database()->SetDatabaseName(MakeUniqueName("ExternalDb"));
    component.Table()->SetDatabaseName(component.Database()->DatabaseName());
  }
  // The field definitions are cleared first, so the table gets exactly the parsed columns in their
  // written order. DROP passes false and leaves them as they are.
  if (WithFieldDefs) {
    TZDXAdvFieldDefs& defs = component.Table()->AdvFieldDefs();
    defs.Clear();
    for (std::int32_t i = 0; i < SQLFieldDefs.GetCount(); ++i)
      CopyFieldDef(*defs.AddFieldDef(), *SQLFieldDefs.GetDef(i));
  }
  return component;
}

// Each index entry gives one definition in both AdvIndexDefs and RestructureIndexDefs, with the
// same values. For example, UNIQUE INDEX ix (a DESC, b NOCASE) gives Fields "a,b", DescFields "a",
// CaseInsFields "b" and ixUnique.
void TZDXDDLTableManipulation::ApplyIndexes(TZDXTable& T) const {
  T.IndexDefs().Clear();
  for (const TZDXDDLIndex& index : Indexes) {
    const std::string name = IndexNameOf(index);
    const std::string fields =
        JoinIndexFields(index.IndexFields, TZDXIndexFieldSelection::All, ',');
    const std::string desc = JoinIndexFields(index.IndexFields, TZDXIndexFieldSelection::Desc, ',');
    const std::string nocase =
        JoinIndexFields(index.IndexFields, TZDXIndexFieldSelection::NoCase, ',');
    data::TIndexOptions options = 0;
    if (index.Unique) options |= data::ixUnique;
    // A column-level PRIMARY KEY never sets Unique, so it carries only ixPrimary.
    if (index.Primary) options |= data::ixPrimary;
    for (TZDXAdvIndexDefs* defs : {&T.AdvIndexDefs(), &T.RestructureIndexDefs()}) {
      TZDXAdvIndexDef& def = *defs->AddIndexDef();
      def.Name = name;
      def.Fields = fields;
      def.Options = options;
      def.DescFields = desc;
      def.CaseInsFields = nocase;
    }
  }
}
