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

// An owner tells its children, and theirs, of a removal among them; a watch is
// forgotten on both sides whichever side goes first.
TEST(ComponentTest, RemovalsReachEveryDescendantAndWatchesAreMutual) {
  std::vector<std::string> log;
  rtl::TComponent owner;
  auto* watcher = new Probe(&owner, &log, "watcher");
  auto* parent = new Probe(&owner, &log, "parent");
  auto* grandchild = new Probe(parent, &log, "grandchild");
  auto* doomed = new Probe(&owner, &log, "doomed");
  watcher->watched = doomed;
  grandchild->watched = doomed;
  delete doomed;
  EXPECT_EQ(watcher->watched, nullptr);
  EXPECT_EQ(grandchild->watched, nullptr);

  auto far = std::make_unique<Probe>(nullptr, &log, "far");
  auto near = std::make_unique<Probe>(nullptr, &log, "near");
  far->FreeNotification(near.get());
  far->watched = near.get();
  far.reset();   // near forgets far: its end below tells nobody
  near.reset();
  EXPECT_EQ(log, (std::vector<std::string>{"~doomed", "watcher forgets", "grandchild forgets", "~far", "~near"}));
}

}  // namespace
