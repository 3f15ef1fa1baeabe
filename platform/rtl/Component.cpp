#include "platform/rtl/Component.h"

#include <algorithm>
#include <cstdint>

#include "platform/rtl/AsciiWords.h"

namespace rtl {

bool SameText(std::string_view A, std::string_view B) {
  const std::size_t n = A.size();
  if (n != B.size()) return false;
  const char* a = A.data();
  const char* b = B.data();
  const auto same = [](std::uint64_t x, std::uint64_t y) { return x == y || AsciiUpperWord(x) == AsciiUpperWord(y); };
  if (n >= 8) {
    // Whole words, then the last eight bytes (which may overlap the last word).
    for (std::size_t i = 0; i + 8 <= n; i += 8)
      if (!same(LoadAsciiWord(a + i), LoadAsciiWord(b + i))) return false;
    return n % 8 == 0 || same(LoadAsciiWord(a + n - 8), LoadAsciiWord(b + n - 8));
  }
  if (n >= 4)
    return same(LoadAsciiHalfWord(a), LoadAsciiHalfWord(b)) &&
           same(LoadAsciiHalfWord(a + n - 4), LoadAsciiHalfWord(b + n - 4));
  for (std::size_t i = 0; i < n; ++i)
    if (AsciiUpperWord(static_cast<unsigned char>(a[i])) != AsciiUpperWord(static_cast<unsigned char>(b[i])))
      return false;
  return true;
}

TComponent::TComponent(TComponent* AOwner) {
  if (AOwner != nullptr) AOwner->InsertComponent(this);
}

TComponent::~TComponent() {
  Destroying();
  // Components that asked to be told of our end are told; the mutual entries go too.
  while (!free_notifies_.empty()) {
    TComponent* other = free_notifies_.back();
    free_notifies_.pop_back();
    other->RemoveNotification(this);
    other->Notification(this, opRemove);
  }
  // Owned components go last first; each removes itself from components_.
  while (!components_.empty()) {
    TComponent* child = components_.back();
    delete child;
  }
  if (owner_ != nullptr) owner_->RemoveComponent(this);
}

void TComponent::SetName(const std::string& NewName) {
  if (NewName == name_) return;
  if (owner_ != nullptr && !NewName.empty()) {
    TComponent* other = owner_->FindComponent(NewName);
    if (other != nullptr && other != this) {
      throw EComponentError("A component named " + NewName + " already exists");
    }
  }
  name_ = NewName;
}

TComponent* TComponent::FindComponent(const std::string& AName) const {
  if (AName.empty()) return nullptr;
  for (TComponent* c : components_) {
    if (SameText(c->name_, AName)) return c;
  }
  return nullptr;
}

void TComponent::FreeNotification(TComponent* AComponent) {
  if (AComponent == nullptr || AComponent == this) return;
  if (owner_ == nullptr || owner_ != AComponent->owner_) {
    if (std::find(free_notifies_.begin(), free_notifies_.end(), AComponent) == free_notifies_.end()) {
      free_notifies_.push_back(AComponent);
    }
    if (std::find(AComponent->free_notifies_.begin(), AComponent->free_notifies_.end(), this) ==
        AComponent->free_notifies_.end()) {
      AComponent->free_notifies_.push_back(this);
    }
  }
  SetState(csFreeNotification, true);
}

void TComponent::RemoveFreeNotification(TComponent* AComponent) {
  if (AComponent == nullptr) return;
  RemoveNotification(AComponent);
  AComponent->RemoveNotification(this);
}

void TComponent::RemoveNotification(TComponent* AComponent) {
  free_notifies_.erase(std::remove(free_notifies_.begin(), free_notifies_.end(), AComponent),
                       free_notifies_.end());
}

void TComponent::Destroying() {
  if (HasState(csDestroying)) return;
  SetState(csDestroying, true);
  for (TComponent* c : components_) c->Destroying();
}

void TComponent::Loaded() { SetState(csLoading, false); }

void TComponent::Notification(TComponent* AComponent, TOperation Operation) {
  // Siblings of one owner hear of each other's removal through the owner. The
  // free-notification entries are mutual: a component without any is in no
  // other's list either.
  if (Operation == opRemove && AComponent != nullptr && !free_notifies_.empty()) RemoveFreeNotification(AComponent);
  // A dataset's fields, told of each other's making and end, own nothing.
  if (components_.empty()) return;
  // Only the children a notice can change are told (IgnoresNotices); when there are
  // none, nothing is copied either.
  if (std::all_of(components_.begin(), components_.end(),
                  [AComponent](const TComponent* c) { return c == AComponent || c->IgnoresNotices(); }))
    return;
  // The children as they stand now: an answer may add or remove components. A
  // dataset hears of each of its fields as it makes them, so the usual few are copied
  // on the stack rather than into a new vector each time.
  constexpr std::size_t kOnStack = 32;
  if (components_.size() <= kOnStack) {
    TComponent* children[kOnStack];
    const std::size_t n = components_.size();
    std::copy(components_.begin(), components_.end(), children);
    for (std::size_t i = 0; i < n; ++i) {
      TComponent* c = children[i];
      if (c != AComponent && !c->IgnoresNotices()) c->Notification(AComponent, Operation);
    }
    return;
  }
  const std::vector<TComponent*> children = components_;
  for (TComponent* c : children) {
    if (c != AComponent && !c->IgnoresNotices()) c->Notification(AComponent, Operation);
  }
}

void TComponent::InsertComponent(TComponent* AComponent) {
  components_.push_back(AComponent);
  AComponent->owner_ = this;
  Notification(AComponent, opInsert);
}

void TComponent::RemoveComponent(TComponent* AComponent) {
  components_.erase(std::remove(components_.begin(), components_.end(), AComponent), components_.end());
  AComponent->owner_ = nullptr;
  if (!HasState(csDestroying)) Notification(AComponent, opRemove);
}

}  // namespace rtl
