// The syntax pass's rules for function calls, CASE, COALESCE and CAST. Most of
// them commit once their word is read: a missing part is then an error at the
// token where it should stand.
#include "engine/sql/expr/ZDXExprSyntax.h"

#include "engine/sql/expr/ZDXExprRoutines.h"
#include "engine/sql/lexer/ZDXSQLErrors.h"

// --- set functions and CAST -----------------------------------------------------------

std::int32_t TZDXExprSyntax::ParseCountAll() {
  // The position is saved because the three Accept calls can consume COUNT and ( before failing on
  // the star. For COUNT(x), FPos goes back to COUNT so that ParseSetFunction reads it again.
  const std::int32_t start = FPos;
  if (Accept(rwCOUNT) && AcceptKind(tktLeftParenthesis) && AcceptSymbol("*")) {
    // Once COUNT(* has been read, the rule is committed: anything other than ) is an error rather
    // than a fallback.
    Expect(tktRightParenthesis, ZDXErrParseCountAllClose, ")");
    return Make(TSyntaxKind::CountAll);
  }
  FPos = start;
  return ParseSetFunction();
}

std::int32_t TZDXExprSyntax::ParseSetFunction() {
  return Memo(ruSetFunction, [&]() -> std::int32_t {
    static constexpr struct {
      TReservedWord Word;
      TZDXDataOperator Op;
      std::string_view Name;
    } functions[] = {{rwCOUNT, doCOUNT, "COUNT"},
                     {rwAVG, doAVG, "AVG"},
                     {rwMAX, doMAX, "MAX"},
                     {rwMIN, doMIN, "MIN"},
                     {rwSUM, doSUM, "SUM"}};
    for (const auto& function : functions) {
      // Words are tried in table order, and the first one accepted commits the rule. When none of
      // the five stands here, the loop ends and -1 is returned.
      if (!Accept(function.Word)) continue;
      // DISTINCT may stand before the parenthesis or, as usual, inside it.
      bool distinct = Accept(rwDISTINCT);
      Expect(tktLeftParenthesis, ZDXErrParseSetFunctionOpen, "(");
      // Accept is tried again inside the parenthesis and ORed with the earlier result, so DISTINCT
      // counts if it stands in either place or in both.
      distinct = Accept(rwDISTINCT) || distinct;
      const std::int32_t argument = ParseValueExpression();
      // After the word and the parenthesis, a missing argument is an error at the current token,
      // not a -1 return.
      if (argument < 0) RaiseArgument(FPos, ZDXErrParseSetFunctionArgument, function.Name);
      Expect(tktRightParenthesis, ZDXErrParseSetFunctionClose, ")");
      const std::int32_t item = Make(TSyntaxKind::SetFunction, {argument});
      // Last() is the item Make just appended. Op records which of the five functions it is, and
      // Negated carries the DISTINCT flag.
      Last().Op = function.Op;
      Last().Negated = distinct;
      return item;
    }
    return -1;
  });
}

std::int32_t TZDXExprSyntax::ParseCast() {
  return Memo(ruCast, [&]() -> std::int32_t {
    // Unlike most rules here, CAST commits only after its parenthesis, and an operand that fails
    // to parse also returns -1 rather than raising.
    if (!Accept(rwCAST) || !AcceptKind(tktLeftParenthesis)) return -1;
    // ParseCastOperand: the NULL literal or a value expression.
    std::int32_t operand = ParseNullLiteral();
    if (operand < 0) operand = ParseValueExpression();
    if (operand < 0) return -1;
    // Either a comma or AS may separate the operand from the type name.
    if (!AcceptKind(tktComma) && !Accept(rwAS)) RaiseExpected(FPos, ZDXErrParseCastSeparator, "AS");
    // The type is looked up from the current token's text, whatever the token's kind. A name whose
    // type fails IsComparableAdvancedFieldType raises with that type's name, and only a token that
    // passes is skipped by the increment below.
    const TZDXAdvancedFieldType type = AdvancedFieldTypeByName(Cur().Text);
    if (!IsComparableAdvancedFieldType(type))
      throw EZDXException(ZDXErrParseCastType, {AdvancedFieldTypeName(type)});
    ++FPos;
    std::int32_t children[2] = {operand, -1};
    std::int32_t count = 1;
    // An optional size in parentheses becomes the second child, so count is 1 without a size and 2
    // with one.
    if (AcceptKind(tktLeftParenthesis)) {
      children[1] = ParseNumericValueExpression();
      if (children[1] < 0) RaiseArgument(FPos, ZDXErrParseCastSize, "CAST");
      ++count;
      Expect(tktRightParenthesis, ZDXErrParseCastSizeParenthesis, ")");
      // After the size's ), the next token must also be ), but it is not consumed here. For CAST(x
      // AS CHAR(10) y) the check fails at y, while in CAST(x AS CHAR(10)) the final Expect
      // consumes the last ).
      if (!IsKind(tktRightParenthesis) || AtEnd())
        RaiseExpected(FPos, ZDXErrParseCastSizeClose, ")");
    }
    Expect(tktRightParenthesis, ZDXErrParseCastClose, ")");
    const std::int32_t item = Make(TSyntaxKind::Cast, children, count);
    // Extra2 stores the type; the size, if given, is child 1.
    Last().Extra2 = type;
    return item;
  });
}

// --- numeric functions ------------------------------------------------------------------

std::int32_t TZDXExprSyntax::ParseNumericFunction() {
  return Memo(ruNumericFunction, [&]() -> std::int32_t {
    // Every function here starts with a reserved word, so any other token returns -1 before the
    // sub-rules are tried.
    if (AtEnd() || !IsKind(tktReservedWord)) return -1;
    std::int32_t found;
    if ((found = ParsePositionFunction()) >= 0) return found;
    if ((found = ParseExtractFunction()) >= 0) return found;
    if ((found = ParseLengthFunction()) >= 0) return found;
    if ((found = ParseLastAutoincFunction()) >= 0) return found;
    if (Accept(rwROWNUM)) return Make(TSyntaxKind::RowNum);
    return ParseMathFunction();
  });
}

std::int32_t TZDXExprSyntax::ParsePositionFunction() {
  if (!Accept(rwPOSITION) && !Accept(rwPOS)) return -1;
  Expect(tktLeftParenthesis, ZDXErrParsePositionOpen, "(");
  const std::int32_t searched = ParseStringValueExpression();
  if (searched < 0) RaiseArgument(FPos, ZDXErrParsePositionFirst, "POS");
  // Either a comma or IN may separate the two strings.
  if (!AcceptKind(tktComma) && !Accept(rwIN))
    RaiseExpected(FPos, ZDXErrParsePositionIn, ",' or 'IN");
  const std::int32_t text = ParseStringValueExpression();
  if (text < 0) RaiseArgument(FPos, ZDXErrParsePositionSecond, "POS");
  Expect(tktRightParenthesis, ZDXErrParsePositionClose, ")");
  // Children keep source order: first the searched string, then the text it is searched in.
  const std::int32_t item = Make(TSyntaxKind::Function, {searched, text});
  Last().Op = doPOS;
  return item;
}

std::int32_t TZDXExprSyntax::ParseExtractFunction() {
  if (!Accept(rwEXTRACT)) return -1;
  static constexpr std::string_view parts = "YEAR or MONTH or DAY or HOUR or MINUTE or SECOND";
  Expect(tktLeftParenthesis, ZDXErrParseExtractOpen, "(");
  if (AtEnd() || !IsKind(tktReservedWord)) RaiseExpected(FPos, ZDXErrParseExtractPartWord, parts);
  static constexpr TReservedWord words[] = {rwYEAR, rwMONTH, rwDAY, rwHOUR, rwMINUTE, rwSECOND};
  // field ends as the index of the matching word, e.g. 1 for MONTH, and 6 means none matched.
  // IsWord does not consume, so the word is skipped only after a match.
  std::uint8_t field = 0;
  while (field < 6 && !IsWord(words[field])) ++field;
  if (field == 6) RaiseExpected(FPos, ZDXErrParseExtractPart, parts);
  ++FPos;
  Expect(rwFROM, ZDXErrParseExtractFrom, "FROM");
  // Only a primary is parsed as the source, not a full value expression.
  const std::int32_t source = ParseValueExpressionPrimary();
  if (source < 0) RaiseArgument(FPos, ZDXErrParseExtractSource, "EXTRACT (... FROM ...)");
  Expect(tktRightParenthesis, ZDXErrParseExtractClose, ")");
  const std::int32_t item = Make(TSyntaxKind::Extract, {source});
  Last().Op = doEXTRACT;
  // Extra stores the field index from the table above, 0 for YEAR through 5 for SECOND.
  Last().Extra = field;
  return item;
}

std::int32_t TZDXExprSyntax::ParseLengthFunction() {
  if (!Accept(rwLENGTH)) return -1;
  Expect(tktLeftParenthesis, ZDXErrParseLengthOpen, "(");
  const std::int32_t text = ParseStringValueExpression();
  if (text < 0) RaiseArgument(FPos, ZDXErrParseLengthArgument, "LENGTH");
  Expect(tktRightParenthesis, ZDXErrParseLengthClose, ")");
  const std::int32_t item = Make(TSyntaxKind::Function, {text});
  Last().Op = doLENGTH;
  return item;
}

std::int32_t TZDXExprSyntax::ParseLastAutoincFunction() {
  if (!Accept(rwLAST_AUTOINC)) return -1;
  Expect(tktLeftParenthesis, ZDXErrParseLastAutoincOpen, "(");
  // The token after ( is taken as the table by its index, whatever its kind. An optional MEMORY
  // word right after it is recorded in Negated.
  const std::int32_t table = FPos++;
  const bool memory = Accept(rwMEMORY);
  Expect(tktComma, ZDXErrParseLastAutoincComma, ",");
  // The token after the comma is likewise kept by index as the column.
  const std::int32_t column = FPos++;
  Expect(tktRightParenthesis, ZDXErrParseLastAutoincClose, ")");
  const std::int32_t item = Make(TSyntaxKind::LastAutoinc);
  Last().Op = doLASTAUTOINC;
  Last().Token = table;
  Last().Token2 = column;
  Last().Negated = memory;
  return item;
}

std::int32_t TZDXExprSyntax::ParseMathFunction() {
  static constexpr struct {
    TReservedWord Word;
    TZDXDataOperator Op;
    std::string_view Name;
  } functions[] = {
      {rwABS, doABS, "ABS"},       {rwACOS, doACOS, "ACOS"},    {rwASIN, doASIN, "ASIN"},
      {rwATAN, doATAN, "ATAN"},    {rwCEIL, doCEIL, "CEIL"},    {rwCOS, doCOS, "COS"},
      {rwEXP, doEXP, "EXP"},       {rwFLOOR, doFLOOR, "FLOOR"}, {rwLOG, doLOG, "LOG"},
      {rwPOWER, doPOWER, "POWER"}, {rwRAND, doRAND, "RAND"},    {rwROUND, doROUND, "ROUND"},
      {rwSIGN, doSIGN, "SIGN"},    {rwSIN, doSIN, "SIN"},       {rwSQR, doSQR, "SQR"},
      {rwSQRT, doSQRT, "SQRT"}};
  for (const auto& function : functions) {
    // IsWord only looks at the token, so each helper below skips the function word itself with
    // ++FPos.
    if (!IsWord(function.Word)) continue;
    // POWER and ROUND take more than one argument and have their own parsers. Every other word in
    // the table takes exactly one numeric argument.
    if (function.Op == doPOWER) return ParsePowerFunction();
    if (function.Op == doROUND) return ParseRoundFunction();
    return ParseOneArgumentMathFunction(function.Op, function.Name);
  }
  return -1;
}

std::int32_t TZDXExprSyntax::ParseOneArgumentMathFunction(TZDXDataOperator Op,
                                                          std::string_view Name) {
  ++FPos;
  Expect(tktLeftParenthesis, ZDXErrParseMathOpen, "(");
  const std::int32_t argument = ParseNumericValueExpression();
  if (argument < 0) RaiseArgument(FPos, ZDXErrParseMathArgument, Name);
  Expect(tktRightParenthesis, ZDXErrParseMathClose, ")");
  const std::int32_t item = Make(TSyntaxKind::Function, {argument});
  Last().Op = Op;
  return item;
}

std::int32_t TZDXExprSyntax::ParsePowerFunction() {
  ++FPos;
  Expect(tktLeftParenthesis, ZDXErrParsePowerOpen, "(");
  const std::int32_t base = ParseNumericValueExpression();
  if (base < 0) RaiseArgument(FPos, ZDXErrParsePowerBase, "POWER");
  // Only a comma may separate base and exponent.
  if (!AcceptKind(tktComma)) RaiseAt(FPos, ZDXErrParsePowerComma);
  const std::int32_t exponent = ParseNumericValueExpression();
  if (exponent < 0) RaiseArgument(FPos, ZDXErrParsePowerExponent, "POWER");
  Expect(tktRightParenthesis, ZDXErrParsePowerClose, ")");
  const std::int32_t item = Make(TSyntaxKind::Function, {base, exponent});
  Last().Op = doPOWER;
  return item;
}

std::int32_t TZDXExprSyntax::ParseRoundFunction() {
  ++FPos;
  Expect(tktLeftParenthesis, ZDXErrParseRoundOpen, "(");
  std::int32_t children[3];
  std::int32_t count = 0;
  // children fills in order: value, optional digits, optional mode. count is how many were read,
  // so ROUND(x, 2) gives count 2.
  if ((children[count++] = ParseNumericValueExpression()) < 0)
    RaiseArgument(FPos, ZDXErrParseRoundValue, "ROUND");
  if (AcceptKind(tktComma)) {
    if ((children[count++] = ParseNumericValueExpression()) < 0)
      RaiseArgument(FPos, ZDXErrParseRoundDigits, "ROUND");
    if (AcceptKind(tktComma)) {
      // Any reserved word; only the nine rounding-mode words mean something.
      if (AtEnd() || !IsKind(tktReservedWord)) RaiseArgument(FPos, ZDXErrParseRoundMode, "ROUND");
      // The RoundMode node is made before the word is consumed, so its Token is the index of the
      // mode word itself.
      children[count++] = Make(TSyntaxKind::RoundMode);
      Last().Token = FPos++;
    }
  }
  Expect(tktRightParenthesis, ZDXErrParseRoundClose, ")");
  const std::int32_t item = Make(TSyntaxKind::Function, children, count);
  Last().Op = doROUND;
  return item;
}

// --- string and date functions -----------------------------------------------------------

std::int32_t TZDXExprSyntax::ParseStringFunction() {
  return Memo(ruStringFunction, [&]() -> std::int32_t {
    static constexpr struct {
      TReservedWord Word;
      TZDXDataOperator Op;
      std::string_view Name;
    } simple[] = {{rwUPPER, doUPPER, "UPPER"},
                  {rwLOWER, doLOWER, "LOWER"},
                  {rwTRIM, doTRIM, "TRIM"},
                  {rwLTRIM, doLTRIM, "LTRIM"},
                  {rwRTRIM, doRTRIM, "RTRIM"}};
    for (const auto& function : simple) {
      if (!Accept(function.Word)) continue;
      Expect(tktLeftParenthesis, ZDXErrParseStringFunctionOpen, "(");
      const std::int32_t text = ParseStringValueExpression();
      // The ) is expected before the argument is checked. With UPPER(), the ) is consumed first
      // and the error reports the token after it. With UPPER(, x), the error is the missing ).
      Expect(tktRightParenthesis, ZDXErrParseStringFunctionClose, ")");
      if (text < 0) {
        const TToken& after = TokenAt(FPos);
        throw EZDXException(ZDXErrParseStringFunctionArgument,
                            {function.Name, after.Text, after.LineNum, after.ColumnNum});
      }
      const std::int32_t item = Make(TSyntaxKind::Function, {text});
      Last().Op = function.Op;
      return item;
    }
    if (Accept(rwTOSTRING)) {
      Expect(tktLeftParenthesis, ZDXErrParseToStringOpen, "(");
      const std::int32_t value = ParseValueExpression();
      if (value < 0) RaiseArgument(FPos, ZDXErrParseToStringValue, "TOSTRING");
      // FROM is accepted in place of the comma too, though the error text names only the comma.
      if (!AcceptKind(tktComma) && !Accept(rwFROM))
        RaiseExpected(FPos, ZDXErrParseToStringComma, ",");
      // The format must be a quoted string token. Token2 keeps its index, and the value is the
      // node's only child.
      if (AtEnd() || !IsKind(tktQuotedString)) RaiseAt(FPos, ZDXErrParseToStringFormat);
      const std::int32_t format = FPos++;
      Expect(tktRightParenthesis, ZDXErrParseToStringClose, ")");
      const std::int32_t item = Make(TSyntaxKind::DateFormat, {value});
      Last().Op = doTOSTRING;
      Last().Token2 = format;
      return item;
    }
    if (Accept(rwSUBSTRING)) {
      Expect(tktLeftParenthesis, ZDXErrParseSubstringOpen, "(");
      std::int32_t children[3];
      std::int32_t count = 0;
      if ((children[count++] = ParseStringValueExpression()) < 0)
        RaiseArgument(FPos, ZDXErrParseSubstringText, "SUBSTRING");
      // Text and start may be separated by a comma or by FROM.
      if (!AcceptKind(tktComma) && !Accept(rwFROM))
        RaiseExpected(FPos, ZDXErrParseSubstringFrom, ",' or 'from");
      if ((children[count++] = ParseNumericValueExpression()) < 0)
        RaiseArgument(FPos, ZDXErrParseSubstringStart, "SUBSTRING");
      // Anything other than ) after the start needs a comma or FOR followed by a length. For
      // example, SUBSTRING(s FROM 2 FOR 3) gives three children and SUBSTRING(s, 2) gives two.
      if (!IsKind(tktRightParenthesis) || AtEnd()) {
        if (!AcceptKind(tktComma) && !Accept(rwFOR))
          RaiseExpected(FPos, ZDXErrParseSubstringFor, ")' or ',' or 'FOR");
        if ((children[count++] = ParseNumericValueExpression()) < 0)
          RaiseArgument(FPos, ZDXErrParseSubstringLength, "SUBSTRING");
      }
      Expect(tktRightParenthesis, ZDXErrParseSubstringClose, ")");
      const std::int32_t item = Make(TSyntaxKind::Function, children, count);
      Last().Op = doSUBSTRING;
      return item;
    }
    return -1;
  });
}

std::int32_t TZDXExprSyntax::ParseDateTimeValueFunction() {
  return Memo(ruDateTimeValueFunction, [&]() -> std::int32_t {
    TZDXDataOperator op = doUNDEFINED;
    // SYSDATE, NOW and CURRENT_TIMESTAMP all map to the same operator.
    if (Accept(rwSYSDATE) || Accept(rwNOW) || Accept(rwCURRENT_TIMESTAMP))
      op = doSYSDATE;
    else if (Accept(rwCURRENT_TIME))
      op = doCURRENT_TIME;
    else if (Accept(rwCURRENT_DATE))
      op = doCURRENT_DATE;
    if (op != doUNDEFINED) {
      const std::int32_t item = Make(TSyntaxKind::DateValue);
      Last().Op = op;
      return item;
    }
    const std::int32_t found = ParseToDateFunction();
    if (found >= 0) return found;
    // A parameter counts as a date value only by the type of its bound value, which is why a kept
    // pass is reused only while the parameter kinds still match.
    const TZDXVariant* param = ParamAt(FPos);
    if (param != nullptr && param->IsDateTimeDataType())
      return MakeLiteral(TLiteralKind::Parameter);
    return -1;
  });
}

std::int32_t TZDXExprSyntax::ParseToDateFunction() {
  if (!Accept(rwTODATE)) return -1;
  Expect(tktLeftParenthesis, ZDXErrParseToDateOpen, "(");
  const std::int32_t text = ParseStringValueExpression();
  if (text < 0) RaiseArgument(FPos, ZDXErrParseToDateText, "ToDate");
  Expect(tktComma, ZDXErrParseToDateComma, ",");
  // As for TOSTRING, the format has to be a quoted string, kept by index in Token2 with the text
  // as the only child.
  if (AtEnd() || !IsKind(tktQuotedString)) RaiseAt(FPos, ZDXErrParseToDateFormat);
  const std::int32_t format = FPos++;
  Expect(tktRightParenthesis, ZDXErrParseToDateClose, ")");
  const std::int32_t item = Make(TSyntaxKind::DateFormat, {text});
  Last().Op = doTODATE;
  Last().Token2 = format;
  return item;
}

std::int32_t TZDXExprSyntax::ParseMimeToBinFunction() {
  if (!Accept(rwMIMETOBIN)) return -1;
  Expect(tktLeftParenthesis, ZDXErrParseMimeToBinOpen, "(");
  if (AtEnd() || !IsKind(tktQuotedString)) {
    const TToken& found = Cur();
    throw EZDXException(ZDXErrParseMimeToBinText,
                        {"MimeToBin()", found.Text, found.LineNum, found.ColumnNum});
  }
  // The node is made while FPos is still on the string, so Token records its index before the
  // string is skipped.
  const std::int32_t item = Make(TSyntaxKind::MimeToBin);
  Last().Op = doMIMETOBIN;
  Last().Token = FPos++;
  Expect(tktRightParenthesis, ZDXErrParseMimeToBinClose, ")");
  return item;
}

// --- CASE and COALESCE ------------------------------------------------------------------------

std::int32_t TZDXExprSyntax::ParseCaseExpression() {
  return Memo(ruCaseExpression, [&] {
    // COALESCE is tried first, and CASE only if the COALESCE word is absent.
    const std::int32_t found = ParseCoalesce();
    return found >= 0 ? found : ParseCase();
  });
}

// The values are separated by commas; a list the command ends in, a missing comma
// and anything that is no value are errors at the offending token.
std::int32_t TZDXExprSyntax::ParseCoalesce() {
  if (!Accept(rwCOALESCE)) return -1;
  Expect(tktLeftParenthesis, ZDXErrParseCoalesceOpen, "(");
  // A ) right after the opening parenthesis is rejected, so the list holds at least one value.
  if (IsKind(tktRightParenthesis) && !AtEnd()) RaiseAt(FPos, ZDXErrParseCoalesceEmpty);
  std::vector<std::int32_t> values;
  for (;;) {
    const std::int32_t value = ParseValueExpression();
    if (value < 0) RaiseAt(FPos, ZDXErrParseCoalesceValue);
    values.push_back(value);
    // After each value, a ) ends the list; otherwise a comma is required. COALESCE(a, b) reads a,
    // the comma, b, then ).
    if (AcceptKind(tktRightParenthesis)) break;
    Expect(tktComma, ZDXErrParseCoalesceComma, ",");
  }
  return Make(TSyntaxKind::Coalesce, values);
}

std::int32_t TZDXExprSyntax::ParseCase() {
  if (!Accept(rwCASE)) return -1;
  std::vector<std::int32_t> children;
  // The form is decided by whether WHEN follows CASE directly. IsWord does not consume it, so the
  // loop's Expect reads it. A simple CASE first parses its input as child 0.
  const bool searched = IsWord(rwWHEN);
  if (!searched) {
    const std::int32_t input = ParseValueExpression();
    if (input < 0) RaiseAt(FPos, ZDXErrParseCaseInput);
    children.push_back(input);
  }
  // The do-while requires at least one WHEN branch, and further branches follow while WHEN is
  // next.
  do {
    std::int32_t when;
    if (searched) {
      Expect(rwWHEN, ZDXErrParseSearchedCaseWhen, "WHEN");
      if ((when = ParseSearchCondition()) < 0) RaiseAt(FPos, ZDXErrParseSearchedCaseCondition);
      Expect(rwTHEN, ZDXErrParseSearchedCaseThen, "THEN");
    } else {
      Expect(rwWHEN, ZDXErrParseSimpleCaseWhen, "WHEN");
      if ((when = ParseValueExpression()) < 0) RaiseAt(FPos, ZDXErrParseSimpleCaseValue);
      Expect(rwTHEN, ZDXErrParseSimpleCaseThen, "THEN");
    }
    const std::int32_t result = ParseValueExpression();
    if (result < 0)
      RaiseAt(FPos, searched ? ZDXErrParseSearchedCaseValue : ZDXErrParseSimpleCaseValue);
    // Children are laid out as [input], then one when/result pair per branch, then [else]. CASE x
    // WHEN 1 THEN 'a' ELSE 'b' END gives x, 1, 'a', 'b'.
    children.push_back(when);
    children.push_back(result);
  } while (IsWord(rwWHEN));
  const bool hasElse = Accept(rwELSE);
  if (hasElse) {
    const std::int32_t otherwise = ParseValueExpression();
    if (otherwise < 0)
      RaiseAt(FPos, searched ? ZDXErrParseSearchedCaseElse : ZDXErrParseSimpleCaseElse);
    children.push_back(otherwise);
  }
  if (searched)
    Expect(rwEND, ZDXErrParseSearchedCaseEnd, "END");
  else
    Expect(rwEND, ZDXErrParseSimpleCaseEnd, "END");
  const std::int32_t item = Make(TSyntaxKind::Case, children);
  // Negated marks the simple form (an input at child 0) and Flag2 marks an ELSE result as the last
  // child, so a reader of the node can split its children.
  Last().Negated = !searched;
  Last().Flag2 = hasElse;
  return item;
}
