// EConvertError: a text or number that cannot be converted (a date that does not
// exist, a text that is not a number), as the run-time library reports it.
#pragma once

#include "platform/rtl/Exception.h"

namespace rtl {

class EConvertError : public Exception {
 public:
  using Exception::Exception;
};

}  // namespace rtl
