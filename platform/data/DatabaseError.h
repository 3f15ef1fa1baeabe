// EDatabaseError: the error of the data-access framework (misuse of a dataset,
// field, parameter or definition: wrong state, missing or duplicate name, a value
// a field cannot take). DatabaseError raises it with the component's name in front
// of the message ("Table1: Field 'X' not found") when a named component is given.
//
// Thread-safe (no shared state).
#pragma once

#include <string>
#include <string_view>

#include "platform/rtl/Component.h"
#include "platform/rtl/Exception.h"
#include "platform/rtl/Format.h"

namespace data {

class EDatabaseError : public rtl::Exception {
 public:
  using Exception::Exception;
};

// Raises EDatabaseError with Message, prefixed by "<Component name>: " when
// Component is given and named.
[[noreturn]] void DatabaseError(const std::string& Message, const rtl::TComponent* Component = nullptr);
// The same with Message formatted by rtl::Format first.
[[noreturn]] void DatabaseErrorFmt(std::string_view Message, const rtl::FormatArgs& Args,
                                   const rtl::TComponent* Component = nullptr);

}  // namespace data
