/*
 * Builds the engine exception's message from a catalogue or raw text, optional format arguments
 * and the native error code, and keeps the code in NativeError. The catalogue-entry constructors
 * only delegate to the code-and-text ones.
 */
#include "engine/foundation/ZDXExcept.h"

namespace {

// Any exception from rtl::Format is swallowed here, so a bad argument list still yields an
// exception with a readable message.
std::string FormatOrMark(const std::string& text, const rtl::FormatArgs& args) {
  try {
    return rtl::Format(text, args);
  } catch (...) {
    return text + " Arguments are invalid!";
  }
}

}  // namespace

EZDXException::EZDXException(std::int32_t NativeErrorCode, const std::string& ErrorMsg)
    : rtl::Exception(ErrorMsg + " - Native error: " + rtl::Format("%.5d", {NativeErrorCode})),
      NativeError(NativeErrorCode) {}

EZDXException::EZDXException(std::int32_t NativeErrorCode, const std::string& ErrorMsg,
                             const rtl::FormatArgs& Args)
    : rtl::Exception(FormatOrMark(ErrorMsg, Args) + " - Native error: " +
                     rtl::Format("%5d", {NativeErrorCode})),
      NativeError(NativeErrorCode) {}

EZDXException::EZDXException(const TZDXError& Error) : EZDXException(Error.Code, Error.Text) {}

EZDXException::EZDXException(const TZDXError& Error, const rtl::FormatArgs& Args)
    : EZDXException(Error.Code, Error.Text, Args) {}
