// TComponent: the base of the platform's named, owned objects (datasets, fields,
// data sources, sessions, database components). A component has a name, may have an
// owner that destroys it, and may ask other components to tell it when they are
// destroyed (free notification), so that no component keeps a pointer to one that
// is gone.
//
// Ownership: a component created with an owner is destroyed by that owner's
// destructor (last created first) unless it was destroyed before, in which case it
// has removed itself from its owner. A component without owner belongs to whoever
// created it (typically a std::unique_ptr). Names are compared without regard to
// ASCII case; two components of one owner may not share a non-empty name.
//
// Not thread-safe: a component and its owner are used by one thread at a time.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/rtl/Exception.h"

namespace rtl {

class EComponentError : public Exception {
 public:
  using Exception::Exception;
};

// Component states (a set of flags).
enum TComponentStateFlag : std::uint16_t {
  csLoading = 0x0001,
  csReading = 0x0002,
  csWriting = 0x0004,
  csDestroying = 0x0008,
  csDesigning = 0x0010,
  csUpdating = 0x0020,
  csFreeNotification = 0x0040,
};
using TComponentState = std::uint16_t;

enum TOperation : std::uint8_t { opInsert, opRemove };

class TComponent {
 public:
  explicit TComponent(TComponent* AOwner = nullptr);
  virtual ~TComponent();
  TComponent(const TComponent&) = delete;
  TComponent& operator=(const TComponent&) = delete;

  const std::string& Name() const { return name_; }
  // Raises EComponentError "A component named %s already exists" when another
  // component of the owner has the name.
  virtual void SetName(const std::string& NewName);

  TComponent* Owner() const { return owner_; }
  int ComponentCount() const { return static_cast<int>(components_.size()); }
  TComponent* Components(int Index) const { return components_.at(static_cast<std::size_t>(Index)); }
  // The owned component of that name (ASCII case ignored), nullptr when none.
  TComponent* FindComponent(const std::string& AName) const;

  TComponentState ComponentState() const { return state_; }
  bool HasState(TComponentStateFlag Flag) const { return (state_ & Flag) != 0; }

  // Asks AComponent to call this one's Notification(AComponent, opRemove) when it
  // is destroyed; the request is mutual, so destroying either side forgets it.
  void FreeNotification(TComponent* AComponent);
  void RemoveFreeNotification(TComponent* AComponent);

  // Marks the component and its owned components as being destroyed.
  void Destroying();
  // Ends loading: the component applies properties kept while it was read.
  virtual void Loaded();

 protected:
  // Told when a component is inserted into or removed from this owner, and when a
  // component this one asked for free notification is destroyed. A component being
  // destroyed is reported from its base destructor: only its identity may be used.
  virtual void Notification(TComponent* AComponent, TOperation Operation);
  void SetState(TComponentStateFlag Flag, bool On) {
    state_ = On ? static_cast<TComponentState>(state_ | Flag) : static_cast<TComponentState>(state_ & ~Flag);
  }
  // Called by the constructor of a class whose Notification is TComponent's own and
  // is declared final there: an owner passes such a component by while it owns
  // nothing and is in no free-notification pair, as the notice would change nothing.
  // (A dataset's many fields would otherwise each hear of every other one made or
  // destroyed.)
  void SetPlainNotification() { plain_notification_ = true; }

 private:
  void InsertComponent(TComponent* AComponent);
  void RemoveComponent(TComponent* AComponent);
  void RemoveNotification(TComponent* AComponent);
  // True when a notice to this component would change nothing (SetPlainNotification).
  bool IgnoresNotices() const {
    return plain_notification_ && components_.empty() && free_notifies_.empty();
  }

  std::string name_;
  TComponent* owner_ = nullptr;
  std::vector<TComponent*> components_;
  std::vector<TComponent*> free_notifies_;
  TComponentState state_ = 0;
  bool plain_notification_ = false;
};

// A plain event of a component: Sender is the component that fires it.
using TNotifyEvent = std::function<void(TComponent& Sender)>;

// ASCII case-insensitive equality, as the platform compares component and field names.
bool SameText(std::string_view A, std::string_view B);

}  // namespace rtl
