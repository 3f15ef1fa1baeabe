// Checks of the engine's errors shared by the engine's tests: the native code,
// the message, or the whole EZDXException an action raises. A code of 0 and an
// empty message stand for "raised nothing" (no native error has code 0), so one
// comparison checks both that the action fails and how.
//
// Thread safety: the functions keep no state.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <utility>

#include "engine/foundation/ZDXExcept.h"
#include "support/TestSupport.h"

namespace testsupport {

// The native code of the EZDXException Action raises; 0 when it raises none.
template <typename F>
std::int32_t RaisedCode(F&& Action) {
  const std::optional<EZDXException> e = Caught<EZDXException>(std::forward<F>(Action));
  return e ? e->NativeError : 0;
}

// The message of the EZDXException Action raises, code included; "" when none.
template <typename F>
std::string RaisedText(F&& Action) {
  return RaisedMessage<EZDXException>(std::forward<F>(Action));
}

// The native code and the message of the EZDXException Action raises; {0, ""}
// when it raises none.
template <typename F>
std::pair<std::int32_t, std::string> RaisedCodeAndText(F&& Action) {
  const std::optional<EZDXException> e = Caught<EZDXException>(std::forward<F>(Action));
  return e ? std::pair<std::int32_t, std::string>(e->NativeError, e->Message())
           : std::pair<std::int32_t, std::string>(0, "");
}

// The EZDXException Action raises, for checks of both its code and its message.
// When it raises none the test fails and a blank error with code 0 stands in.
template <typename F>
EZDXException Raised(F&& Action) {
  std::optional<EZDXException> e = Caught<EZDXException>(std::forward<F>(Action));
  if (!e) {
    ADD_FAILURE() << "no EZDXException raised";
    return EZDXException(0, "");
  }
  return std::move(*e);
}

}  // namespace testsupport
