// Helpers shared by the tests of every folder: catching a raised exception of one
// type, hex dumps and hex texts for expected bytes, and a memory stream that fills
// up like a full disk. They need only the platform's run-time layer; the engine's
// error checks build on them in ZDXTestSupport.h.
//
// Thread safety: the functions keep no state; a TLimitedStream is used by one
// thread at a time, as any stream.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/rtl/Exception.h"

namespace testsupport {

// The exception of type E that Action raises, or none when Action returns. An
// exception of another type passes through and fails the test with its message.
template <typename E, typename F>
std::optional<E> Caught(F&& Action) {
  try {
    std::forward<F>(Action)();
  } catch (const E& e) {
    return e;
  }
  return std::nullopt;
}

// The message of the exception of type E that Action raises; "" when it raises
// none, so comparing with the expected message checks both.
template <typename E = rtl::Exception, typename F>
std::string RaisedMessage(F&& Action) {
  const std::optional<E> e = Caught<E>(std::forward<F>(Action));
  return e ? std::string(e->Message()) : std::string();
}

enum class THexCase { Upper, Lower };

// Two hex digits a byte, no separators: the form published test vectors use.
inline std::string ToHex(const void* Data, std::size_t Size, THexCase Case = THexCase::Upper) {
  const char* digits = Case == THexCase::Upper ? "0123456789ABCDEF" : "0123456789abcdef";
  const auto* bytes = static_cast<const std::uint8_t*>(Data);
  std::string out;
  out.reserve(2 * Size);
  for (std::size_t i = 0; i < Size; ++i) {
    out += digits[bytes[i] >> 4];
    out += digits[bytes[i] & 15];
  }
  return out;
}
inline std::string ToHex(const std::vector<std::uint8_t>& Data, THexCase Case = THexCase::Upper) {
  return ToHex(Data.data(), Data.size(), Case);
}
inline std::string ToHex(const std::string& Data, THexCase Case = THexCase::Upper) {
  return ToHex(Data.data(), Data.size(), Case);
}

// The bytes a hex text names, two digits of either case a byte; blanks between
// bytes are skipped so long expected values can be grouped. A stray character or
// an odd digit fails the test: a mistyped expected value must not pass unseen.
inline std::vector<std::uint8_t> FromHex(const std::string& Text) {
  auto digit = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  };
  std::vector<std::uint8_t> out;
  for (std::size_t i = 0; i < Text.size();) {
    if (Text[i] == ' ' || Text[i] == '\n') {
      ++i;
      continue;
    }
    const int high = digit(Text[i]);
    const int low = i + 1 < Text.size() ? digit(Text[i + 1]) : -1;
    if (high < 0 || low < 0) {
      ADD_FAILURE() << "not a hex byte at " << i << " of \"" << Text << "\"";
      return out;
    }
    out.push_back(static_cast<std::uint8_t>(high * 16 + low));
    i += 2;
  }
  return out;
}

// A stream of type Base (a memory stream) that takes only Room more bytes of
// writes, as a device that fills up: a write that does not fit is short. It keeps
// the part that fits, or with WholeWritesOnly nothing of that write. Reads, seeks
// and sizes are Base's own.
template <typename Base>
class TLimitedStream : public Base {
 public:
  explicit TLimitedStream(std::int64_t ARoom = INT64_MAX, bool AWholeWritesOnly = false)
      : Room(ARoom), WholeWritesOnly(AWholeWritesOnly) {}

  std::int64_t Write(const void* Buffer, std::int64_t Count) override {
    std::int64_t n = std::clamp<std::int64_t>(Count, 0, std::max<std::int64_t>(Room, 0));
    if (WholeWritesOnly && n < Count) n = 0;
    Room -= n;
    return Base::Write(Buffer, n);
  }

  std::int64_t Room;
  bool WholeWritesOnly;
};

}  // namespace testsupport
