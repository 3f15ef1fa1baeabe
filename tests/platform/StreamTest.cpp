/*
 * Tests rtl streams. For TMemoryStream: writing past the end fills the gap with zeros, short reads
 * differ from ReadBuffer, a seek before the start is refused, and a 64-bit end overflow is
 * refused. For TFileStream: copying, truncation, seeking past the end, reopening to read, and
 * opening a missing file.
 */
#include "platform/rtl/Stream.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "support/TempPattern.h"

TEST(TMemoryStream, WritePastEndZeroFillsTheGap) {
  rtl::TMemoryStream s;
  s.WriteBuffer("ab", 2);
  s.SetPosition(5);
  s.WriteBuffer("c", 1);
  EXPECT_EQ(s.Size(), 6);
  const std::string expected("ab\0\0\0c", 6);
  EXPECT_EQ(std::string(s.Bytes().begin(), s.Bytes().end()), expected);
  char buf[4];
  s.SetPosition(4);
  // Only 2 bytes remain from position 4. Read answers the count it got, and ReadBuffer throws when
  // bytes are short.
  EXPECT_EQ(s.Read(buf, 4), 2);
  EXPECT_THROW(s.ReadBuffer(buf, 1), rtl::EReadError);
  // A target before the start answers -1 and keeps the position, as every stream does.
  EXPECT_EQ(s.Seek(-7, rtl::soEnd), -1);
  EXPECT_EQ(s.Position(), 6);

  // Ends that do not fit in 64 bits are refused, not wrapped into a negative offset.
  s.SetPosition(INT64_MAX - 1);
  // INT64_MAX - 1 plus 2 bytes overflows, so the write takes nothing.
  EXPECT_EQ(s.Write("xy", 2), 0);
  EXPECT_THROW(s.WriteBuffer("xy", 2), rtl::EWriteError);
  EXPECT_EQ(s.Size(), 6);
  EXPECT_EQ(s.Seek(INT64_MAX, rtl::soCurrent), -1);
  EXPECT_EQ(s.Position(), INT64_MAX - 1);
}

TEST(TFileStream, CreateWriteReopenRead) {
  std::string path = testsupport::TempPattern("ZDXstream");
  int fd = mkstemp(path.data());
  ASSERT_GE(fd, 0);
  close(fd);
  {
    rtl::TFileStream f(path, rtl::fmCreate);
    rtl::TMemoryStream m;
    m.WriteBuffer("hello world", 11);
    EXPECT_EQ(f.CopyFrom(m, 0), 11);
    f.SetSize(5);
    EXPECT_EQ(f.Size(), 5);
    EXPECT_EQ(f.Seek(-6, rtl::soEnd), -1);
    EXPECT_EQ(f.Position(), 5);
    // Seeking past the end is allowed: 5 + 100 = 105.
    EXPECT_EQ(f.Seek(100, rtl::soCurrent), 105);
  }
  {
    rtl::TFileStream f(path, rtl::fmOpenRead | rtl::fmShareDenyWrite);
    char buf[8] = {};
    EXPECT_EQ(f.Read(buf, 8), 5);
    EXPECT_EQ(std::string(buf), "hello");
  }
  unlink(path.c_str());
  // The file was unlinked, so opening it throws.
  EXPECT_THROW(rtl::TFileStream(path, rtl::fmOpenRead), rtl::EFOpenError);
}
