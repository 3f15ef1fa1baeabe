// The date functions SYSDATE, CURRENT_DATE, CURRENT_TIME, TODATE, TOSTRING, EXTRACT.
#include <chrono>
#include <cmath>
#include <ctime>

#include "engine/sql/expr/ZDXExprNodes.h"
#include "engine/sql/expr/ZDXExprValues.h"
#include "engine/sql/lexer/ZDXSQLErrors.h"
#include "platform/rtl/ByteOrder.h"
#include "platform/rtl/DateTime.h"

namespace {

// The current local date and time as the platform's date-time value.
rtl::TDateTime LocalNow() {
  // The current instant is read once, so the whole seconds and the milliseconds below come from
  // the same moment.
  const auto now = std::chrono::system_clock::now();
  const std::time_t seconds = std::chrono::system_clock::to_time_t(now);
  // Milliseconds past the whole second are the epoch count modulo 1000; for example, 1700000000123
  // ms gives 123.
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()) % 1000;
  std::tm local{};
  localtime_r(&seconds, &local);
  // Seconds are capped at 59, so a leap second's 60 is stored as 59.
  return rtl::ComposeDateTime(
      rtl::EncodeDate(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday),
      rtl::EncodeTime(local.tm_hour, local.tm_min, std::min(local.tm_sec, 59),
                      static_cast<std::int32_t>(ms.count())));
}

}  // namespace

TZDXExprNodeDateFunction::TZDXExprNodeDateFunction(TZDXDataOperator Op, TZDXExprNodePtr Node,
                                                   const std::string& FormatStr)
    : TZDXExprNode(Op, std::move(Node), false, false),
      DateFormater(std::make_unique<TDateFormater>(FormatStr)), FFormatStr(FormatStr) {}

// EXTRACT builds no formatter, so DateFormater stays empty, and GetDataSize checks for that.
TZDXExprNodeDateFunction::TZDXExprNodeDateFunction(TZDXDataOperator Op,
                                                   TZDXDateTimeExtractField ExtractField,
                                                   TZDXExprNodePtr ExtractSource)
    : TZDXExprNode(Op, std::move(ExtractSource), false, false),
      ExtractDateTimeField(ExtractField) {}

// Each call overwrites and returns the node's own Value, so the returned pointer stays the same
// but its content changes on the next call.
TZDXVariant* TZDXExprNodeDateFunction::GetDataValue() {
  switch (Operator) {
    case doSYSDATE:
      PrepareResult(Value, bftDateTime);
      Value.SetAsTDateTime(LocalNow());
      break;
    case doCURRENT_DATE:
      PrepareResult(Value, bftDate);
      // The whole part of a date-time is its day, so flooring it drops the time of day.
      Value.SetAsTDate(std::floor(LocalNow()));
      break;
    case doCURRENT_TIME: {
      const rtl::TDateTime now = LocalNow();
      PrepareResult(Value, bftTime);
      // The fraction left after removing the day is the time of day; for example, 3.75 gives 0.75.
      Value.SetAsTTime(now - std::floor(now));
      break;
    }
    case doTODATE: {
      const TZDXVariant* s = Children[0]->GetDataValue();
      if (s->IsNull()) {
        Value.Clear(bftDateTime);
        break;
      }
      const rtl::TDateTime dt = DateFormater->ToDate(s->AsAnsiString());
      Value.Clear(bftDateTime);
      Value.SetAsTDateTime(dt);
      // A parse with no day part becomes a time, and one with no fraction becomes a date; a value
      // of exactly 0 meets both tests and ends as a date.
      if (std::trunc(dt) == 0) Value.Cast(bftTime);
      if (dt - std::trunc(dt) == 0) Value.Cast(bftDate);
      break;
    }
    case doTOSTRING: {
      const TZDXVariant* dt = Children[0]->GetDataValue();
      Value.Clear(bftVarchar);
      if (!dt->IsNull()) Value.SetAsAnsiString(DateFormater->ToString(dt->AsTDateTime()));
      break;
    }
    case doEXTRACT: {
      const TZDXVariant* x = Children[0]->GetDataValue();
      if (x->IsNull()) {
        Value.Clear(bftUnsignedInt16);
        break;
      }
      std::int32_t part = 0;
      // Year, month and day come before the time fields in the enumeration, and this comparison
      // relies on that order.
      if (ExtractDateTimeField <= dtefDay) {
        std::int32_t y = 0, m = 0, d = 0;
        // A stored date is its day number: decoded in place, without a date-time
        // value. Days outside the calendar take the general way, which raises.
        const bool stored = x->DataType() == bftDate && x->DataSize() == 4 &&
                            rtl::TryDecodeDayNumber(rtl::ReadLE<std::int32_t>(x->pData()), y, m, d);
        if (!stored) rtl::DecodeDate(x->AsTDate(), y, m, d);
        part = ExtractDateTimeField == dtefYear ? y : (ExtractDateTimeField == dtefMonth ? m : d);
      } else {
        std::int32_t h = 0, n = 0, s = 0, ms = 0;
        rtl::DecodeTime(x->AsTTime(), h, n, s, ms);
        // Any time field other than hour or minute yields seconds, and milliseconds are dropped.
        part = ExtractDateTimeField == dtefHour ? h : (ExtractDateTimeField == dtefMinute ? n : s);
      }
      PrepareResult(Value, bftUnsignedInt16);
      Value.SetAsWord(static_cast<std::uint16_t>(part));
      break;
    }
    default:
      throw EZDXException(ZDXErrExprDateOperator, {GetOperatorText(Operator)});
  }
  return &Value;
}

TZDXAdvancedFieldType TZDXExprNodeDateFunction::GetDataType() {
  switch (Operator) {
    case doSYSDATE: return aftDateTime;
    case doCURRENT_DATE: return aftDate;
    case doCURRENT_TIME: return aftTime;
    // The format decides whether TODATE yields a date, a time or both, so the formatter gives the
    // type.
    case doTODATE: return DateFormater->GetDataType();
    case doTOSTRING: return aftString;
    case doEXTRACT: return aftWord;
    default:
      throw EZDXException(ZDXErrExprDateTypeOperator, {GetOperatorText(Operator)});
  }
}

std::int32_t TZDXExprNodeDateFunction::GetDataSize() {
  // Only TOSTRING with a formatter reports a maximum string length; every other case reports 0.
  return Operator == doTOSTRING && DateFormater ? DateFormater->GetStringMaxSize() : 0;
}
