// TPPMModel: the context model of the PPM compressor. It predicts each byte from the
// contexts of the preceding bytes (orders up to MaxOrder), escaping from order to order
// until a context holds the byte; new contexts inherit their first statistics from their
// suffix, escapes from contexts with masked symbols are estimated by adaptive secondary
// escape contexts, and contexts holding a single symbol are coded as binary events with
// adaptive probabilities. A state whose successor context is not built yet points at a
// placeholder: a one-unit context with no symbols that learns the byte which followed and
// leads to the placeholder of the byte after that, and which becomes a real context once it
// is reached at the top order. When an allocation fails the model starts again from its
// initial state, so encoder and decoder stay in step however long the input is.
//
// The end of data is a symbol that no context holds: the coder escapes from every order
// including order 0.
//
// Thread safety: none; a model and its allocator belong to one coding run. Models share no
// state, so any number of runs may go on at once on different threads.
#pragma once

#include <cstdint>
#include <cstring>
#include <utility>

#include "engine/foundation/ZDXPPMAllocator.h"
#include "engine/foundation/ZDXPPMRangeCoder.h"

class TPPMModel {
 public:
  static constexpr int kMaxOrder = 16;
  static constexpr int kEndOfData = -1;
  static constexpr int kDamaged = -2;

  // MaxOrder 1 to 16. The allocator must outlive the model; the model starts it afresh.
  TPPMModel(TPPMSubAllocator& Allocator, int MaxOrder);
  TPPMModel(const TPPMModel&) = delete;
  TPPMModel& operator=(const TPPMModel&) = delete;

  // Codes one byte (0 to 255) or kEndOfData.
  void EncodeSymbol(TPPMRangeEncoder& Coder, int Symbol);
  // Answers the next byte, kEndOfData, or kDamaged when the stream cannot be valid.
  int DecodeSymbol(TPPMRangeDecoder& Coder);

  // Contexts and symbol states live inside the allocator's block and are reached through
  // these layouts; both may be read through the other's bytes (a context with one symbol
  // keeps that symbol's state in place of its frequency total and table reference).
  struct __attribute__((may_alias)) TState {
    std::uint8_t Symbol;
    std::uint8_t Freq;
    std::uint16_t SuccessorLow;
    std::uint16_t SuccessorHigh;
    std::uint32_t Successor() const {
      return SuccessorLow | (static_cast<std::uint32_t>(SuccessorHigh) << 16);
    }
    void SetSuccessor(std::uint32_t Value) {
      SuccessorLow = static_cast<std::uint16_t>(Value);
      SuccessorHigh = static_cast<std::uint16_t>(Value >> 16);
    }
  };
  struct __attribute__((may_alias)) TContext {
    std::uint16_t NumStats;  // symbols held, 1 to 256; 0 for a placeholder
    std::uint16_t SummFreq;  // symbol frequencies plus the escape frequency
    std::uint32_t Stats;     // the symbol table (NumStats > 1)
    std::uint32_t Suffix;    // the context one order lower, 0 for order 0
  };
  // A secondary escape context: an adaptive mean of the escape frequency.
  struct TSee {
    std::uint16_t Summ;
    std::uint8_t Shift;
    std::uint8_t Count;
  };

 private:
  TContext* Ctx(std::uint32_t Ref) const { return reinterpret_cast<TContext*>(base_ + Ref); }
  std::uint32_t Ref(const void* P) const {
    return static_cast<std::uint32_t>(static_cast<const std::uint8_t*>(P) - base_);
  }
  TState* StatsOf(const TContext* C) const { return reinterpret_cast<TState*>(base_ + C->Stats); }
  static TState* OneState(TContext* C) {
    return reinterpret_cast<TState*>(reinterpret_cast<std::uint8_t*>(C) + 2);
  }
  inline TState* FindState(TContext* C, unsigned Symbol);
  // The same for a context of two or more symbols whose first is not Symbol.
  inline TState* FindLaterState(TContext* C, unsigned Symbol);
  bool IsPlaceholder(std::uint32_t R) const { return R != 0 && Ctx(R)->NumStats == 0; }
  bool IsContext(std::uint32_t R) const { return R != 0 && Ctx(R)->NumStats != 0; }
  void MakePlaceholder(std::uint32_t R) {
    Ctx(R)->NumStats = 0;
    OneState(Ctx(R))->SetSuccessor(0);
  }

  void RestartModel();
  void Rescale();
  TContext* CreateSuccessors(bool Skip, TState* SuffixState);
  void UpdateModel();
  void NextContext();
  void Update1();
  void Update1_0();
  void Update2();
  void UpdateBin();
  void BoundTotal();
  inline std::uint16_t& BinProbability();
  inline TSee* MakeEscFreq(std::uint32_t& EscFreq);
  inline void MaskAll(const TContext* C);
  void BinaryEscape(std::uint16_t& Prob, const TState* S);
  inline bool NextUnmaskedContext();
  void ClearMasks() {
    std::memset(unmasked_, 0xFF, sizeof unmasked_);
    std::memset(maskedRootRun_, 0, sizeof maskedRootRun_);
    maskedRootTotal_ = 0;
  }
  void Mask(unsigned Symbol) { maskedRootTotal_ += MaskInRun(Symbol); }
  // Masks Symbol and adds its order-0 frequency to its run's masked total; answers that
  // frequency for the caller to add to maskedRootTotal_. A masking loop adds up the sum
  // itself and stores it once: the masks are byte stores, which may alias the member, so
  // the member was stored again for every symbol.
  unsigned MaskInRun(unsigned Symbol) {
    // A symbol masked again adds nothing.
    const unsigned freq = rootFreq_[Symbol] & unmasked_[Symbol];
    maskedRootRun_[rootPos_[Symbol] / kRootRun] += freq;
    unmasked_[Symbol] = 0;
    return freq;
  }
  bool NothingMasked() const {
    for (unsigned masked : maskedRootRun_)
      if (masked != 0) return false;
    return true;
  }
  // The frequency of S, or 0 when its symbol is masked.
  unsigned UnmaskedFreq(const TState* S) const { return S->Freq & unmasked_[S->Symbol]; }
  void RootFreqChanged(const TContext* C, const TState* S) {
    if (C != root_) return;
    const unsigned change = S->Freq - rootFreq_[S->Symbol];
    rootTotal_ += change;
    rootRunFreq_[rootPos_[S->Symbol] / kRootRun] += change;
    rootFreq_[S->Symbol] = S->Freq;
  }
  // Moves S one place up in C's symbol table.
  void SwapWithPrevious(const TContext* C, TState* S) {
    std::swap(S[0], S[-1]);
    if (C != root_) return;
    const auto at = S - StatsOf(C);
    rootPos_[S[0].Symbol] = static_cast<std::uint8_t>(at);
    rootPos_[S[-1].Symbol] = static_cast<std::uint8_t>(at - 1);
    if (at % kRootRun != 0) return;
    const unsigned change = S[0].Freq - S[-1].Freq;
    rootRunFreq_[at / kRootRun] += change;
    rootRunFreq_[at / kRootRun - 1] -= change;
  }
  void CopyRootFreqs();
  // The total of the unmasked symbols of order 0, and (Below) that of those before
  // place Place in its table.
  inline unsigned UnmaskedRootTotal(unsigned Place, unsigned& Below) const;
  inline unsigned UnmaskedRootTotal() const;
  // The place in order 0's table of the unmasked symbol whose interval holds Count
  // (below the unmasked total), and in Low where that interval starts.
  inline unsigned FindRootPlace(unsigned Count, unsigned& Low) const;

  TPPMSubAllocator& allocator_;
  std::uint8_t* base_;
  int maxOrder_;
  TContext* minContext_ = nullptr;
  TContext* maxContext_ = nullptr;
  TState* foundState_ = nullptr;
  // The placeholder of the byte after the last one a model update saw, 0 when that update
  // climbed back to the top order.
  std::uint32_t pending_ = 0;
  std::uint32_t orderFall_ = 0;  // orders fallen below the top since the last full-order step
  unsigned initEsc_ = 0;
  unsigned prevSuccess_ = 0;
  unsigned numMasked_ = 0;
  // The tables below have no initial values of their own: RestartModel sets every one of
  // them before anything reads it, and clearing them first cost a call of a short buffer
  // a few kilobytes of stores.
  // By symbol: 0xFF while it may be coded, 0 once a context escaped from it during the
  // current symbol (every context below holds it too, so it cannot be the one coded).
  std::uint8_t unmasked_[256];
  // Order 0 holds every byte. Its frequencies by byte, their total and the place of each
  // byte in its table are kept beside its symbol table, so that an escape to it does not
  // add up all 256 to know the total of the symbols not masked, and a byte is found there
  // without a search.
  TContext* root_ = nullptr;
  std::uint8_t rootFreq_[256];
  std::uint8_t rootPos_[256];  // place of each byte in order 0's symbol table
  unsigned rootTotal_ = 0;
  // The frequencies of order 0's table added up by runs of kRootRun places, so that
  // the total before a place takes a few runs and a part of one, not every state
  // before it.
  static constexpr unsigned kRootRun = 16;
  unsigned rootRunFreq_[256 / kRootRun];
  // Order 0's frequencies of the symbols masked so far, added up by the same runs, so
  // that the unmasked totals at order 0 need no list of the masked symbols. They stay in
  // step with rootRunFreq_: masks are set only while one symbol is coded, and order 0's
  // frequencies and places change only once it is coded, where the masks are cleared
  // before anything reads them again.
  unsigned maskedRootRun_[256 / kRootRun];
  unsigned maskedRootTotal_ = 0;  // the sum of maskedRootRun_
  std::uint16_t binSumm_[128][16];
  TSee see_[43][8];
  TSee dummySee_;
};
