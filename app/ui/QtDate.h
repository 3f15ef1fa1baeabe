// A date of the catalogue (the platform's date-time double) as a Qt date and back.
#pragma once

#include <QDate>
#include <cstdint>

#include "platform/rtl/DateTime.h"

inline QDate QDateOf(rtl::TDateTime Date) {
  std::int32_t year = 0, month = 0, day = 0;
  rtl::DecodeDate(Date, year, month, day);
  return QDate(year, month, day);
}

inline rtl::TDateTime DateOfQDate(const QDate& Date) {
  return rtl::EncodeDate(Date.year(), Date.month(), Date.day());
}
