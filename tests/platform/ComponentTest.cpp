#include <gtest/gtest.h>

#include <vector>

#include "platform/rtl/Component.h"

namespace {

class Probe : public rtl::TComponent {
 public:
  Probe(rtl::TComponent* owner, std::vector<std::string>* log, std::string tag)
      : TComponent(owner), log_(log), tag_(std::move(tag)) {}
  ~Probe() override { log_->push_back("~" + tag_); }
  rtl::TComponent* watched = nullptr;

 protected:
  void Notification(rtl::TComponent* c, rtl::TOperation op) override {
    TComponent::Notification(c, op);
    if (op == rtl::opRemove && c == watched) {
      watched = nullptr;
      log_->push_back(tag_ + " forgets");
    }
  }

 private:
  std::vector<std::string>* log_;
  std::string tag_;
};

TEST(ComponentTest, OwnerDestroysLastFirstAndWatchersForgetTheDestroyed) {
  std::vector<std::string> log;
  auto outsider = std::make_unique<Probe>(nullptr, &log, "outsider");
  {
    rtl::TComponent owner;
    auto* a = new Probe(&owner, &log, "a");
    auto* b = new Probe(&owner, &log, "b");
    a->SetName("First");
    EXPECT_THROW(b->SetName("FIRST"), rtl::EComponentError);
    EXPECT_EQ(owner.FindComponent("first"), a);
    outsider->watched = b;
    outsider->FreeNotification(b);
    delete a;  // an owned component may go early; the owner forgets it
    EXPECT_EQ(owner.ComponentCount(), 1);
  }
  EXPECT_EQ(log, (std::vector<std::string>{"~a", "~b", "outsider forgets"}));
  EXPECT_EQ(outsider->watched, nullptr);
}

}  // namespace
