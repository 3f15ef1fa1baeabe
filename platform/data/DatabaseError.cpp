/*
 * Raises EDatabaseError with a named component's name and ": " in front of the message. A null or
 * unnamed component gives the bare message, and the Fmt variant formats the message first.
 */
#include "platform/data/DatabaseError.h"

namespace data {

void DatabaseError(const std::string& Message, const rtl::TComponent* Component) {
  if (Component != nullptr && !Component->Name().empty()) {
    throw EDatabaseError(Component->Name() + ": " + Message);
  }
  throw EDatabaseError(Message);
}

void DatabaseErrorFmt(std::string_view Message, const rtl::FormatArgs& Args, const rtl::TComponent* Component) {
  DatabaseError(rtl::Format(Message, Args), Component);
}

}  // namespace data
