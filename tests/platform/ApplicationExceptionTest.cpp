// Errors that may not escape reach the application's exception handler.
#include "platform/rtl/ApplicationException.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "VectorDataSet.h"
#include "platform/data/BlobStream.h"

namespace {

// Installs a handler that keeps what it is told, for one test.
class ApplicationExceptionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    previous_ = rtl::SetApplicationExceptionHandler(
        [this](std::exception_ptr e, const rtl::TComponent* sender) {
          try {
            std::rethrow_exception(e);
          } catch (const rtl::Exception& x) {
            messages_.push_back(x.Message());
          }
          senders_.push_back(sender);
        });
  }
  void TearDown() override { rtl::SetApplicationExceptionHandler(std::move(previous_)); }

  rtl::TApplicationExceptionHandler previous_;
  std::vector<std::string> messages_;
  std::vector<const rtl::TComponent*> senders_;
};

// The base dataset's report, with the dataset as sender.
class ReportingDataSet : public datatest::TVectorDataSet {
 public:
  void InternalHandleException(std::exception_ptr e) override {
    data::TDataSet::InternalHandleException(e);
  }
};

TEST_F(ApplicationExceptionTest, DataSetReportsAFilterHandlersError) {
  ReportingDataSet ds;
  ds.FieldDefs().Add("ID", ftInteger);
  ds.Open();
  ds.AppendRecord({datatest::I(1)});
  ds.SetOnFilterRecord([](data::TDataSet&, bool&) { throw data::EDatabaseError("bad record"); });
  ds.SetFiltered(true);
  ds.First();
  ASSERT_FALSE(messages_.empty());
  EXPECT_EQ(messages_.front(), "bad record");
  EXPECT_EQ(senders_.front(), &ds);
}

// A value whose commit fails when the stream is destroyed is reported, not lost
// silently; Close lets the caller see the error itself.
TEST_F(ApplicationExceptionTest, BlobStreamDestructorReportsAFailedCommit) {
  const auto failing = [](const std::string&) { throw data::EDatabaseError("disk full"); };
  {
    data::TBlobMemoryStream s(data::bmWrite, "", failing);
    s.Write("abc", 3);
  }
  EXPECT_EQ(messages_, (std::vector<std::string>{"disk full"}));
  EXPECT_EQ(senders_.front(), nullptr);

  messages_.clear();
  {
    data::TBlobMemoryStream s(data::bmWrite, "", failing);
    EXPECT_THROW(s.Close(), data::EDatabaseError);
  }
  EXPECT_TRUE(messages_.empty());
}

TEST(ApplicationException, WithoutHandlerOrWithAFailingOneNothingEscapes) {
  auto previous = rtl::SetApplicationExceptionHandler(nullptr);
  EXPECT_NO_FATAL_FAILURE(rtl::ApplicationHandleException(std::make_exception_ptr(rtl::Exception("x"))));
  rtl::SetApplicationExceptionHandler([](std::exception_ptr e, const rtl::TComponent*) {
    std::rethrow_exception(e);
  });
  rtl::ApplicationHandleException(std::make_exception_ptr(rtl::Exception("y")));
  rtl::SetApplicationExceptionHandler(std::move(previous));
}

}  // namespace
