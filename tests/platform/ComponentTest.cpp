#include <gtest/gtest.h>

#include <random>
#include <string>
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

// Hears notices as every component does, as a field: an owner may pass it by while
// it is idle, but never while it owns components that listen.
class Plain : public rtl::TComponent {
 public:
  explicit Plain(rtl::TComponent* owner) : TComponent(owner) { SetPlainNotification(); }
};

TEST(ComponentTest, PlainComponentsPassRemovalsOnToWhatTheyOwn) {
  std::vector<std::string> log;
  rtl::TComponent owner;
  new Plain(&owner);
  auto* watcher = new Probe(&owner, &log, "watcher");
  auto* holder = new Plain(&owner);
  auto* nested = new Probe(holder, &log, "nested");
  auto* doomed = new Plain(&owner);
  new Plain(&owner);
  watcher->watched = doomed;
  nested->watched = doomed;
  delete doomed;
  EXPECT_EQ(log, (std::vector<std::string>{"watcher forgets", "nested forgets"}));
  delete nested;
  auto* second = new Plain(&owner);
  watcher->watched = second;
  delete second;
  EXPECT_EQ(log, (std::vector<std::string>{"watcher forgets", "nested forgets", "~nested", "watcher forgets"}));
  EXPECT_EQ(owner.ComponentCount(), 4);
}

}  // namespace

// Texts are the same when they differ only in the case of ASCII letters; every
// other byte (also those of 0x80 and above) must match exactly. Compared here with
// that rule byte by byte, over texts long enough to be read in words, with their
// differences at every position.
TEST(SameTextTest, AgreesWithComparingByteByByte) {
  const auto model = [](const std::string& A, const std::string& B) {
    if (A.size() != B.size()) return false;
    for (std::size_t i = 0; i < A.size(); ++i) {
      const auto fold = [](char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c; };
      if (fold(A[i]) != fold(B[i])) return false;
    }
    return true;
  };
  // Around each letter's edges, the case bit alone, and bytes that only look
  // like letters once their high bit is dropped.
  const std::string bytes = std::string("aAzZ`@[{_09 ") + "\xC1\xE1\xDA\xFA\x80\xFF\x7F";
  std::mt19937 random(55);
  for (int round = 0; round < 50000; ++round) {
    std::string a;
    for (int n = static_cast<int>(random() % 30); n > 0; --n) a += bytes[random() % bytes.size()];
    std::string b = a;
    for (char& c : b) {
      const unsigned r = random() % 8;
      if (r == 0) c = bytes[random() % bytes.size()];
      else if (r == 1) c = static_cast<char>(c ^ 0x20);
    }
    if (random() % 5 == 0) b.resize(random() % (b.size() + 2), 'a');
    EXPECT_EQ(rtl::SameText(a, b), model(a, b)) << a << " / " << b;
    EXPECT_EQ(rtl::SameText(b, a), model(a, b)) << a << " / " << b;
  }
  EXPECT_TRUE(rtl::SameText("Dokumentname_Kategorie", "DOKUMENTNAME_kategorie"));
  EXPECT_FALSE(rtl::SameText("Dokumentname_Kategorie", "DOKUMENTNAME_kategorid"));
  EXPECT_FALSE(rtl::SameText("\xE1" "bcdefghi", "\xC1" "BCDEFGHI"));
}
