// The base layer of the cipher, digest and text-coding library: TProtection, the
// reference-counted, chainable base of every digest and cipher, and the small helpers
// that the cipher and digest code shares (rotations, byte swapping, byte-wise XOR and
// compare, liveness of object references). The string formats live in
// ZDXDecUtilFormats.h, which this header includes.
//
// Thread safety: a protection object, and every object of its chain, is used by one
// thread at a time. The globals (SwapInt, ProgressCallback, the format registry) are
// set at start-up and only read afterwards; the library takes no locks.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <type_traits>

#include "engine/foundation/ZDXDecUtilFormats.h"
#include "platform/rtl/Exception.h"
#include "platform/rtl/Stream.h"

// Errors of a protection chain.
class EProtection : public rtl::Exception {
 public:
  using rtl::Exception::Exception;
};

// What a protection does to the bytes it is given.
enum TPAction : std::uint8_t { paEncode = 0, paDecode = 1, paScramble = 2, paCalc = 3, paWipe = 4 };

// A set of actions: bit n stands for the action of value n.
using TPActions = std::uint8_t;
inline constexpr TPActions PActionBit(TPAction Action) {
  return static_cast<TPActions>(1u << Action);
}
inline constexpr bool PActionIn(TPAction Action, TPActions Actions) {
  return (Actions & PActionBit(Action)) != 0;
}
inline constexpr TPActions AllPActions = 31;

class TProtection;

// A counted reference to a protection object that reads as empty once the object is
// gone, also when it was freed explicitly while referenced. It is the one owning handle
// of digests and ciphers: the class factories hand out new objects in one. Holding a non-empty
// reference holds one reference count on the object; the reference is given back when
// the holder lets go, unless the object is already gone.
template <class T>
class TProtectionRef {
 public:
  TProtectionRef() = default;
  explicit TProtectionRef(T* Object) { Reset(Object); }
  TProtectionRef(const TProtectionRef& Other) { Reset(Other.Get()); }
  TProtectionRef& operator=(const TProtectionRef& Other) {
    Reset(Other.Get());
    return *this;
  }
  ~TProtectionRef() { Reset(); }

  // The object, or nullptr when none is held or it no longer lives.
  T* Get() const { return live_ && live_->load(std::memory_order_relaxed) ? object_ : nullptr; }
  T* operator->() const { return Get(); }
  T& operator*() const { return *Get(); }
  explicit operator bool() const { return Get() != nullptr; }
  // True when a reference was set and its object has gone since.
  bool IsDangling() const { return object_ != nullptr && Get() == nullptr; }
  // Drops a dangling reference without touching the object it named.
  void ClearDangling() {
    if (IsDangling()) {
      object_ = nullptr;
      live_.reset();
    }
  }
  // Takes a reference on Object (which must be live or nullptr), then gives back the
  // one held before. Nothing happens when Object is the object already held.
  void Reset(T* Object = nullptr);

 private:
  T* object_ = nullptr;
  std::shared_ptr<const std::atomic<bool>> live_;
};

// The reference-counted base of digests and ciphers. A protection codes bytes under an
// action through BeginCoding, CodeChunk and EndCoding, and hands each step on to the
// chained protection (Protection()). A new object has a reference count of 0; when
// Release brings the count back to 0 the object deletes itself, so an object that is
// ever referenced (chained, or held by a TProtectionRef) must have been made with new.
// An object may also be deleted explicitly; references to it then read as empty.
class TProtection {
 public:
  // AProtection (may be nullptr) becomes the chained protection and gets one reference.
  explicit TProtection(TProtection* AProtection = nullptr);
  // Releases the chained protection.
  virtual ~TProtection();
  TProtection(const TProtection&) = delete;
  TProtection& operator=(const TProtection&) = delete;

  // The chained protection, or nullptr; a chained object that has gone reads as nullptr
  // and the link is cleared.
  TProtection* Protection();
  // Chains Value (nullptr unchains). A chain from Value that leads back to this object
  // raises EProtection and leaves the link as it was.
  void SetProtection(TProtection* Value);

  // The actions that this object performs in its own coding step (all five at creation).
  TPActions Actions() const { return FActions; }
  void SetActions(TPActions Value) { FActions = Value; }

  // Reference counting; both are null-safe and answer 0 for nullptr. Object must be
  // nullptr or live. Release deletes the object when the count drops to 0.
  static std::int32_t AddRef(TProtection* Object);
  static std::int32_t Release(TProtection* Object);
  std::int32_t RefCount() const { return FRefCount; }

  // A 16-bit check value of the class name; its checksum is not implemented, so this
  // always raises rtl::Exception "Not implemented 13".
  std::uint16_t Identity() const;

  // The class name as the library's messages name it ("THash_RipeMD256").
  virtual const char* ClassName() const { return "TProtection"; }

  // Coding steps; the base hands each on to the chained protection.
  virtual void BeginCoding(TPAction Action);
  virtual void EndCoding(TPAction Action);
  virtual void CodeChunk(void* Buffer, std::int32_t Size, TPAction Action);

  // Codes DataSize bytes of Source into Dest in chunks of 4096 bytes. Dest nullptr codes
  // Source in place; Source and Dest may be the same stream. DataSize < 0 codes the
  // whole of Source from its start. paCalc writes nothing. A short write raises
  // rtl::EWriteError; the bytes written before stay.
  virtual void CodeStream(rtl::TStream* Source, rtl::TStream* Dest, std::int64_t DataSize,
                          TPAction Action);
  // Codes the file Source into the file Dest (created or replaced). When Dest names the
  // same file, or Dest is empty and Action is not paCalc, Source is coded in place.
  virtual void CodeFile(const std::string& Source, const std::string& Dest, TPAction Action);
  // Codes the bytes of Source. paDecode reads Source as text in Format and answers the
  // plain bytes; every other action answers the coded bytes as text in Format (-1: the
  // default format, MIME Base 64).
  virtual std::string CodeString(const std::string& Source, TPAction Action, std::int32_t Format);
  // BeginCoding, CodeChunk and EndCoding over one buffer (EndCoding also when CodeChunk
  // raises). Answers BufferSize.
  virtual std::int32_t CodeBuffer(void* Buffer, std::int32_t BufferSize, TPAction Action);

  // The token that references use to tell whether this object still lives.
  std::shared_ptr<const std::atomic<bool>> LiveToken() const { return FLive; }

 private:
  std::shared_ptr<std::atomic<bool>> FLive;
  std::int32_t FRefCount = 0;
  TProtectionRef<TProtection> FProtection;
  TPActions FActions = AllPActions;
};

template <class T>
void TProtectionRef<T>::Reset(T* Object) {
  static_assert(std::is_base_of_v<TProtection, T>);
  T* const old = Get();
  if (Object != nullptr && Object == old) return;
  if (Object != nullptr) TProtection::AddRef(Object);
  object_ = Object;
  live_ = Object != nullptr ? Object->LiveToken() : nullptr;
  if (old != nullptr) TProtection::Release(old);
}

// True when Ref holds a live object of class T or a descendant; never raises.
template <class T, class U>
bool IsLiveInstance(const TProtectionRef<U>& Ref) {
  return dynamic_cast<T*>(static_cast<TProtection*>(Ref.Get())) != nullptr;
}

// --- Helpers shared by the ciphers and digests ---------------------------------------

inline constexpr std::uint32_t RotateLeft32(std::uint32_t X, std::uint32_t N) {
  N &= 31;
  return N == 0 ? X : (X << N) | (X >> (32 - N));
}
inline constexpr std::uint32_t RotateRight32(std::uint32_t X, std::uint32_t N) {
  N &= 31;
  return N == 0 ? X : (X >> N) | (X << (32 - N));
}
// The fixed rotations by one bit of the Twofish cipher.
inline constexpr std::uint32_t RotateLeft32By1(std::uint32_t X) {
  return (X << 1) | (X >> 31);
}
inline constexpr std::uint32_t RotateRight32By1(std::uint32_t X) {
  return (X >> 1) | (X << 31);
}

// The processor type by which the byte-swap routine is chosen (always 4).
std::int32_t ProcessorLevel();
// Reverses the four bytes of a 32-bit word; a hook set at start-up by ProcessorLevel.
extern std::uint32_t (*SwapInt)(std::uint32_t X);

// Dest[i] := A[i] xor B[i] for i < Count; Dest may be A or B.
void XorBytes(const void* A, const void* B, std::int32_t Count, void* Dest);
// A[i] - B[i] (bytes unsigned) at the first unequal position; 0 when Count bytes are equal.
std::int32_t CompareBytes(const void* A, const void* B, std::int32_t Count);
// Index of the first Ch in the zero-terminated Table, -1 when absent (also for Ch 0).
std::int32_t CharTableIndex(char Ch, const char* Table);

// Progress of stream coding and stream digests: (sender, bytes done, bytes in all);
// (sender, 0, 0) marks the end. Empty unless a host sets it at start-up.
using TProgressCallback =
    std::function<void(TProtection* Sender, std::int64_t Current, std::int64_t Maximum)>;
extern TProgressCallback ProgressCallback;
void ReportProgress(TProtection* Sender, std::int64_t Current, std::int64_t Maximum);

// Stubs of the library: each raises rtl::Exception with its fixed message.
// The random overwrite of the wipe action: "Not implemented 12".
[[noreturn]] void RandomOverwrite(void* Buffer, std::int32_t Size);
// The known-answer data of the self-tests: "Not implemented 14".
[[noreturn]] const void* KnownAnswerData();

// Overwrites Size bytes with zeros in a way the compiler cannot leave out.
void WipeBytes(void* Buffer, std::size_t Size);
