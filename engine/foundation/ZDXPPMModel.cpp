#include "engine/foundation/ZDXPPMModel.h"

#include <algorithm>
#include <bit>
#include <cassert>
#include <cstddef>
#include <cstring>
#include <iterator>
#include <utility>

namespace {

constexpr unsigned kMaxFreq = 124;
constexpr unsigned kIntervalBits = 7;
constexpr unsigned kPeriodBits = 7;
constexpr unsigned kTotalBits = 14;
constexpr unsigned kInterval = 1u << kIntervalBits;
constexpr unsigned kBinScale = 1u << kTotalBits;
// Totals of one coding step stay at or below this, so that range / total is never 0
// (the coder keeps range at 32768 or more between steps).
constexpr unsigned kMaxTotal = 1u << 15;

// Initial escape frequency of a context that grows from one symbol to two, by the
// probability its binary context had reached (in steps of 1024 of 16384).
constexpr std::uint8_t kExpEscape[16] = {25, 14, 9, 7, 5, 5, 4, 4, 4, 3, 3, 3, 2, 2, 2, 2};

// Initial escape estimates of the binary contexts, one per column (suffix size class times
// two, plus the previous-success flag).
constexpr std::uint16_t kInitBinEsc[16] = {0x3CDD, 0x1F3F, 0x59BF, 0x48F3, 0x5FFB, 0x5545,
                                           0x63D1, 0x5D9D, 0x64A1, 0x5ABC, 0x6632, 0x6051,
                                           0x68F6, 0x549B, 0x6BCA, 0x3AB0};

struct TSymbolTables {
  std::uint8_t EscapeRow[256];     // by symbol count - 1: row of the secondary escape table
  std::uint8_t BinaryColumn[256];  // by symbol count - 1 of the suffix: binary table column
};

constexpr TSymbolTables MakeSymbolTables() {
  TSymbolTables t{};
  for (unsigned i = 0; i < 256; i++) {
    unsigned row;
    if (i < 4)
      row = i;
    else if (i < 12)
      row = 4 + (i - 4) / 2;
    else if (i < 44)
      row = 8 + (i - 12) / 4;
    else
      row = 16 + (i - 44) / 8;
    t.EscapeRow[i] = static_cast<std::uint8_t>(row);
    const unsigned count = i + 1;
    t.BinaryColumn[i] = static_cast<std::uint8_t>(count <= 6    ? 2 * (count - 1)
                                                  : count <= 50 ? 12
                                                                : 14);
  }
  return t;
}

constexpr TSymbolTables kTables = MakeSymbolTables();

// The binary contexts' starting probabilities: a restart copies them instead of dividing
// 2048 times, which would be a fair share of the cost of coding a short buffer.
struct TBinTable {
  std::uint16_t values[128][16];
};
constexpr TBinTable MakeInitialBinSumm() {
  TBinTable t{};
  for (unsigned row = 0; row < 128; row++)
    for (unsigned col = 0; col < 16; col++)
      t.values[row][col] = static_cast<std::uint16_t>(kBinScale - kInitBinEsc[col] / (row + 2));
  return t;
}
constexpr TBinTable kInitialBinSumm = MakeInitialBinSumm();

// The rest of the initial model that does not depend on the input: the secondary escape
// contexts, and order 0's table (every byte with frequency 1, in byte order) with the
// places beside it. A restart copies them; building them state by state cost a short
// buffer about as much as coding a hundred of its bytes.
struct TSeeTable {
  TPPMModel::TSee values[43][8];
};
constexpr TSeeTable MakeInitialSee() {
  TSeeTable t{};
  for (unsigned row = 0; row < 43; row++)
    for (unsigned col = 0; col < 8; col++) {
      TPPMModel::TSee& see = t.values[row][col];
      see.Shift = kPeriodBits - 4;
      see.Summ = static_cast<std::uint16_t>((4 * row + 10) << see.Shift);
      see.Count = 3;
    }
  return t;
}
constexpr TSeeTable kInitialSee = MakeInitialSee();

struct TRootTable {
  TPPMModel::TState stats[256];
  std::uint8_t places[256];
};
constexpr TRootTable MakeInitialRoot() {
  TRootTable t{};
  for (unsigned i = 0; i < 256; i++) {
    t.stats[i] = {static_cast<std::uint8_t>(i), 1, 0, 0};
    t.places[i] = static_cast<std::uint8_t>(i);
  }
  return t;
}
constexpr TRootTable kInitialRoot = MakeInitialRoot();
static_assert(kTables.EscapeRow[255] == 42);

unsigned MeanOfProbability(unsigned p) {
  return (p + (1u << (kPeriodBits - 2))) >> kPeriodBits;
}

}  // namespace

TPPMModel::TPPMModel(TPPMSubAllocator& Allocator, int MaxOrder)
    : allocator_(Allocator),
      base_(Allocator.Base()),
      maxOrder_(std::clamp(MaxOrder, 1, kMaxOrder)) {
  RestartModel();
}

// The initial model: order 0 holds every byte with frequency 1, and from its byte 0 a chain
// of one-symbol contexts (byte 0, frequency 1) climbs to one below the model order, as if
// the data were preceded by zeros; the zero at its top leads to a placeholder that the first
// byte fills. Coding starts at the top of the chain, one order below the model order.
void TPPMModel::RestartModel() {
  allocator_.Init();
  // Never zero: a context growing from one symbol to two must keep an escape frequency.
  initEsc_ = kExpEscape[0];
  prevSuccess_ = 0;
  numMasked_ = 0;

  TContext* root = Ctx(allocator_.AllocContext());
  root->NumStats = 256;
  root->SummFreq = 256 + 1;
  root->Suffix = 0;
  root->Stats = allocator_.AllocUnits(TPPMSubAllocator::UnitsToIndex(256 / 2));
  TState* stats = StatsOf(root);
  static_assert(sizeof kInitialRoot.stats == 256 * sizeof(TState));
  std::memcpy(stats, kInitialRoot.stats, sizeof kInitialRoot.stats);
  root_ = root;
  std::memset(rootFreq_, 1, sizeof rootFreq_);
  std::memcpy(rootPos_, kInitialRoot.places, sizeof rootPos_);
  std::fill(std::begin(rootRunFreq_), std::end(rootRunFreq_), kRootRun);
  rootTotal_ = 256;
  ClearMasks();
  TContext* top = root;
  TState* link = &stats[0];
  for (int order = 1; order < maxOrder_; order++) {
    TContext* c = Ctx(allocator_.AllocContext());
    c->NumStats = 1;
    c->Suffix = Ref(top);
    TState* s = OneState(c);
    s->Symbol = 0;
    s->Freq = 1;
    s->SetSuccessor(0);
    link->SetSuccessor(Ref(c));
    top = c;
    link = s;
  }
  pending_ = allocator_.AllocContext();
  MakePlaceholder(pending_);
  link->SetSuccessor(pending_);
  minContext_ = maxContext_ = top;
  foundState_ = link;
  orderFall_ = 1;

  static_assert(sizeof binSumm_ == sizeof kInitialBinSumm.values);
  std::memcpy(binSumm_, kInitialBinSumm.values, sizeof binSumm_);
  static_assert(sizeof see_ == sizeof kInitialSee.values);
  std::memcpy(see_, kInitialSee.values, sizeof see_);
  dummySee_.Summ = 0;
  dummySee_.Shift = kPeriodBits;
  dummySee_.Count = 64;
}

TPPMModel::TState* TPPMModel::FindState(TContext* C, unsigned Symbol) {
  if (C->NumStats == 1) {
    TState* s = OneState(C);
    return s->Symbol == Symbol ? s : nullptr;
  }
  TState* s = StatsOf(C);
  return s->Symbol == Symbol ? s : FindLaterState(C, Symbol);
}

TPPMModel::TState* TPPMModel::FindLaterState(TContext* C, unsigned Symbol) {
  TState* s = StatsOf(C);
  if (C == root_) {
    TState* known = s + rootPos_[Symbol & 255];
    assert(known->Symbol == Symbol);
    if (known->Symbol == Symbol) return known;
  }
  TState* const end = s + C->NumStats;
  do s++;
  while (s != end && s->Symbol != Symbol);
  return s != end ? s : nullptr;
}

void TPPMModel::MaskAll(const TContext* C) {
  const TState* s = StatsOf(C);
  unsigned total = 0;
  for (unsigned i = C->NumStats; i != 0; i--, s++) total += MaskInRun(s->Symbol);
  maskedRootTotal_ += total;
}

void TPPMModel::CopyRootFreqs() {
  // Order 0 never loses a symbol (Rescale), so every byte's entries are written. The sums
  // are kept in locals: the entries are byte stores, after which the members were read
  // and stored again for every state.
  assert(root_->NumStats == 256);
  const TState* s = StatsOf(root_);
  unsigned total = 0;
  for (unsigned run = 0; run < 256 / kRootRun; run++) {
    unsigned inRun = 0;
    for (unsigned place = run * kRootRun; place < (run + 1) * kRootRun; place++, s++) {
      rootFreq_[s->Symbol] = s->Freq;
      rootPos_[s->Symbol] = static_cast<std::uint8_t>(place);
      inRun += s->Freq;
    }
    rootRunFreq_[run] = inRun;
    total += inRun;
  }
  rootTotal_ = total;
}

unsigned TPPMModel::UnmaskedRootTotal(unsigned Place, unsigned& Below) const {
  const unsigned run = Place / kRootRun;
  unsigned below = 0;
  for (unsigned r = 0; r < run; r++) below += rootRunFreq_[r] - maskedRootRun_[r];
  // Within its run the place is reached from the nearer end: past the middle, the run's
  // total less the states from the place on.
  const TState* stats = StatsOf(root_);
  const unsigned first = run * kRootRun;
  if (Place - first <= kRootRun / 2) {
    for (unsigned i = first; i < Place; i++) below += UnmaskedFreq(stats + i);
  } else {
    below += rootRunFreq_[run] - maskedRootRun_[run];
    for (unsigned i = Place; i < first + kRootRun; i++) below -= UnmaskedFreq(stats + i);
  }
  Below = below;
  const unsigned total = rootTotal_ - maskedRootTotal_;
#ifndef NDEBUG
  unsigned sum = 0;
  unsigned sumBelow = 0;
  for (unsigned i = 0; i < root_->NumStats; i++) {
    sum += UnmaskedFreq(stats + i);
    if (i < Place) sumBelow += UnmaskedFreq(stats + i);
  }
  assert(sum == total && sumBelow == Below);
#endif
  return total;
}

unsigned TPPMModel::UnmaskedRootTotal() const {
  unsigned below;
  return UnmaskedRootTotal(0, below);
}

unsigned TPPMModel::FindRootPlace(unsigned Count, unsigned& Low) const {
  unsigned low = 0;
  unsigned run = 0;
  for (; run + 1 < 256 / kRootRun; run++) {
    const unsigned inRun = rootRunFreq_[run] - maskedRootRun_[run];
    if (low + inRun > Count) break;
    low += inRun;
  }
  // The interval holding Count lies in this run: Count is below the unmasked total, so
  // either an earlier run passed it or this one, the last, does. The run is searched from
  // the end nearer by frequency. Masked symbols add nothing, so the state found, whose
  // interval holds Count, is unmasked.
  const TState* stats = StatsOf(root_);
  const unsigned inRun = rootRunFreq_[run] - maskedRootRun_[run];
  assert(low <= Count && Count - low < inRun);
  unsigned place = run * kRootRun;
  if (Count - low < inRun / 2) {
    while (low + UnmaskedFreq(stats + place) <= Count) low += UnmaskedFreq(stats + place++);
  } else {
    unsigned high = low + inRun;
    place += kRootRun - 1;
    while (high - UnmaskedFreq(stats + place) > Count) high -= UnmaskedFreq(stats + place--);
    low = high - UnmaskedFreq(stats + place);
  }
  Low = low;
  return place;
}

namespace {

// Orders a symbol table by falling frequency, keeping the order of equal frequencies: the
// order a table takes when each state in turn moves up past the states of lower frequency
// before it. A large table (order 0 holds 256 states) is sorted by counting.
void SortByFrequency(TPPMModel::TState* Stats, unsigned Count) {
  constexpr unsigned kCountingFrom = 32;
  if (Count < kCountingFrom || Count > 256) {
    for (TPPMModel::TState* s = Stats + 1; s < Stats + Count; s++) {
      if (s[0].Freq <= s[-1].Freq) continue;
      TPPMModel::TState* s1 = s;
      const TPPMModel::TState tmp = *s1;
      do s1[0] = s1[-1];
      while (--s1 != Stats && tmp.Freq > s1[-1].Freq);
      *s1 = tmp;
    }
    return;
  }
  unsigned start[257] = {};
  for (unsigned i = 0; i < Count; i++) start[Stats[i].Freq]++;
  // start[f]: the first place of frequency f, counted from the highest frequency down.
  unsigned place = 0;
  for (unsigned f = 256; f-- != 0;) {
    const unsigned n = start[f];
    start[f] = place;
    place += n;
  }
  TPPMModel::TState sorted[256];
  for (unsigned i = 0; i < Count; i++) sorted[start[Stats[i].Freq]++] = Stats[i];
  std::copy(sorted, sorted + Count, Stats);
}

}  // namespace

// Halves every frequency of the current context (the found symbol first), dropping the
// symbols that reach 0. Order 0 never loses a symbol: it must be able to code every byte.
void TPPMModel::Rescale() {
  TState* stats = StatsOf(minContext_);
  TState* s = foundState_;
  {
    const TState tmp = *s;
    for (; s != stats; s--) s[0] = s[-1];
    *s = tmp;
  }
  unsigned escFreq = minContext_->SummFreq - s->Freq;
  s->Freq += 4;
  const unsigned adder = (orderFall_ != 0 || minContext_->Suffix == 0) ? 1 : 0;
  s->Freq = static_cast<std::uint8_t>((s->Freq + adder) >> 1);
  unsigned sumFreq = s->Freq;
  const unsigned numStats = minContext_->NumStats;
  for (unsigned i = 1; i < numStats; i++) {
    escFreq -= (++s)->Freq;
    s->Freq = static_cast<std::uint8_t>((s->Freq + adder) >> 1);
    sumFreq += s->Freq;
  }
  SortByFrequency(stats, numStats);
  if (s->Freq == 0) {
    unsigned i = 0;
    do i++;
    while ((--s)->Freq == 0);
    escFreq += i;
    minContext_->NumStats = static_cast<std::uint16_t>(numStats - i);
    if (minContext_->NumStats == 1) {
      TState tmp = *stats;
      do {
        tmp.Freq = static_cast<std::uint8_t>(tmp.Freq - (tmp.Freq >> 1));
        escFreq >>= 1;
      } while (escFreq > 1);
      allocator_.FreeUnits(Ref(stats), (numStats + 1) >> 1);
      *(foundState_ = OneState(minContext_)) = tmp;
      return;
    }
    const unsigned n0 = (numStats + 1) >> 1;
    const unsigned n1 = (minContext_->NumStats + 1u) >> 1;
    if (n0 != n1) minContext_->Stats = allocator_.ShrinkUnits(minContext_->Stats, n0, n1);
  }
  minContext_->SummFreq = static_cast<std::uint16_t>(sumFreq + escFreq - (escFreq >> 1));
  foundState_ = StatsOf(minContext_);
  if (minContext_ == root_) CopyRootFreqs();
}

// Builds the missing contexts between the found symbol's context and the context its
// successor should be, a placeholder so far: each new one holds the byte the placeholder
// learnt, with a frequency inherited from the lowest context that already knows it. When
// the highest of them is at the top order (found there: Skip, or one order below it) the
// placeholder itself becomes that context, so every state that points at it leads to a real
// context from now on. Answers nullptr when the memory is used up (or the model is found
// inconsistent), which restarts the model. SuffixState is the symbol's state in the suffix
// of the current context when the caller knows it, else nullptr.
TPPMModel::TContext* TPPMModel::CreateSuccessors(bool Skip, TState* SuffixState) {
  TContext* c = minContext_;
  const std::uint32_t upBranch = foundState_->Successor();
  const unsigned symbol = foundState_->Symbol;
  TState* ps[kMaxOrder + 2];
  unsigned numPs = 0;
  if (!Skip) ps[numPs++] = foundState_;
  while (c->Suffix != 0) {
    c = Ctx(c->Suffix);
    TState* s = SuffixState != nullptr ? SuffixState : FindState(c, symbol);
    SuffixState = nullptr;
    if (s == nullptr) return nullptr;
    const std::uint32_t successor = s->Successor();
    if (successor != upBranch) {
      if (!IsContext(successor)) return nullptr;
      c = Ctx(successor);
      if (numPs == 0) return c;
      break;
    }
    if (numPs == kMaxOrder + 2) return nullptr;
    ps[numPs++] = s;
  }
  if (numPs == 0) return c;
  if (!IsPlaceholder(upBranch)) return nullptr;
  TState upState = *OneState(Ctx(upBranch));
  if (upState.Successor() == 0) return nullptr;
  if (c->NumStats == 1) {
    upState.Freq = OneState(c)->Freq;
  } else {
    const TState* s = FindState(c, upState.Symbol);
    if (s == nullptr) return nullptr;
    const std::uint32_t cf = s->Freq - 1u;
    std::uint32_t s0 = c->SummFreq - c->NumStats - cf;
    if (s0 == 0) s0 = 1;
    upState.Freq = static_cast<std::uint8_t>(
        1 + ((2 * cf <= s0) ? (5 * cf > s0 ? 1 : 0) : ((2 * cf + 3 * s0 - 1) / (2 * s0))));
  }
  // Every new context starts with the same eight bytes, its symbol count (1) and the state
  // of its one symbol, written as one number. The base and the context below are kept in
  // locals: the contexts are written through layouts that may alias anything, so the
  // members were read again after every store.
  static_assert(std::endian::native == std::endian::little && sizeof(TState) == 6 &&
                offsetof(TContext, Suffix) == 8);
  const std::uint64_t head = 1u | std::uint64_t{upState.Symbol} << 16 |
                             std::uint64_t{upState.Freq} << 24 |
                             std::uint64_t{upState.Successor()} << 32;
  std::uint8_t* const base = base_;
  std::uint32_t below = Ref(c);
  const auto link = [&](std::uint32_t At) {
    std::memcpy(base + At, &head, sizeof head);
    std::memcpy(base + At + offsetof(TContext, Suffix), &below, sizeof below);
    ps[--numPs]->SetSuccessor(At);
    below = At;
  };
  // Each new context but one at the top order takes a unit of its own, most often all
  // of them from the free gap at once.
  const bool topOrder = Skip || orderFall_ == 1;
  unsigned fresh = topOrder ? numPs - 1 : numPs;
  if (std::uint32_t above = allocator_.AllocContextsFromGap(fresh); above != 0) {
    for (; fresh != 0; fresh--) link(above -= TPPMSubAllocator::kUnitSize);
  } else {
    for (; fresh != 0; fresh--) {
      const std::uint32_t ref = allocator_.AllocContext();
      if (ref == 0) return nullptr;
      link(ref);
    }
  }
  if (numPs != 0) link(upBranch);
  return Ctx(below);
}

void TPPMModel::UpdateModel() {
  const TState fs = *foundState_;
  std::uint32_t fSuccessor = fs.Successor();

  // The suffix context learns the symbol too, at half the pace; also at the top order, so
  // that the contexts built from it later inherit what it has seen.
  TState* suffixState = nullptr;
  if (fs.Freq < kMaxFreq / 4 && minContext_->Suffix != 0) {
    TContext* c = Ctx(minContext_->Suffix);
    if (c->NumStats == 1) {
      TState* s = OneState(c);
      if (s->Freq < 32) s->Freq++;
      if (s->Symbol == fs.Symbol) suffixState = s;
    } else {
      TState* s = StatsOf(c);
      if (s->Symbol != fs.Symbol) {
        s = FindLaterState(c, fs.Symbol);
        if (s != nullptr && s[0].Freq >= s[-1].Freq) {
          SwapWithPrevious(c, s);
          s--;
        }
      }
      if (s != nullptr && s->Freq < 7 * kMaxFreq / 8) {
        s->Freq += 2;
        c->SummFreq += 2;
        RootFreqChanged(c, s);
      }
      suffixState = s;
    }
  }

  // At the top order the model only turns the placeholder reached into a real context.
  if (orderFall_ == 0) {
    TContext* next = CreateSuccessors(true, suffixState);
    if (next == nullptr) return RestartModel();
    minContext_ = maxContext_ = next;
    foundState_->SetSuccessor(Ref(next));
    return;
  }

  // The placeholder left by the last update (if any) learns the byte that followed it and
  // where the byte after this one leads: to a new placeholder, or, when this step climbs
  // back to the top order, to the context it climbs to. That context may be built in this
  // very placeholder (a run such as "333" reaching the top order the first time): it then
  // leads to itself.
  const std::uint32_t learnt = pending_;
  const bool reachesTop = fSuccessor != 0 && orderFall_ == 1;
  std::uint32_t successor = 0;
  if (!reachesTop) {
    successor = allocator_.AllocContext();
    if (successor == 0) return RestartModel();
    MakePlaceholder(successor);
  }
  if (learnt != 0) {
    if (!IsPlaceholder(learnt)) return RestartModel();
    TState* t = OneState(Ctx(learnt));
    t->Symbol = fs.Symbol;
    t->SetSuccessor(reachesTop && fSuccessor == learnt ? learnt : successor);
  }
  pending_ = successor;

  if (fSuccessor != 0) {
    if (IsPlaceholder(fSuccessor)) {
      TContext* cs = CreateSuccessors(false, suffixState);
      if (cs == nullptr) return RestartModel();
      fSuccessor = Ref(cs);
    }
    if (--orderFall_ == 0) {
      successor = fSuccessor;
      if (reachesTop && learnt != 0) OneState(Ctx(learnt))->SetSuccessor(fSuccessor);
    }
  } else {
    foundState_->SetSuccessor(successor);
    fSuccessor = Ref(minContext_);
  }

  // Add the symbol to every context that escaped on it.
  const unsigned ns = minContext_->NumStats;
  const std::uint32_t s0 = minContext_->SummFreq - ns - (fs.Freq - 1u);
  for (TContext* c = maxContext_; c != minContext_; c = Ctx(c->Suffix)) {
    if (c->Suffix == 0) return RestartModel();
    const unsigned ns1 = c->NumStats;
    if (ns1 != 1) {
      if ((ns1 & 1) == 0) {
        const std::uint32_t stats = allocator_.ExpandUnits(c->Stats, ns1 >> 1);
        if (stats == 0) return RestartModel();
        c->Stats = stats;
      }
      c->SummFreq = static_cast<std::uint16_t>(c->SummFreq + (2 * ns1 < ns) +
                                               2 * ((4 * ns1 <= ns) & (c->SummFreq <= 8 * ns1)));
    } else {
      const std::uint32_t stats = allocator_.AllocUnits(0);
      if (stats == 0) return RestartModel();
      TState* s = reinterpret_cast<TState*>(base_ + stats);
      *s = *OneState(c);
      c->Stats = stats;
      if (s->Freq < kMaxFreq / 4 - 1)
        s->Freq = static_cast<std::uint8_t>(s->Freq << 1);
      else
        s->Freq = kMaxFreq - 4;
      c->SummFreq = static_cast<std::uint16_t>(s->Freq + initEsc_ + (ns > 3));
    }
    std::uint32_t cf = 2 * static_cast<std::uint32_t>(fs.Freq) * (c->SummFreq + 6u);
    const std::uint32_t sf = s0 + c->SummFreq;
    if (cf < 6 * sf) {
      cf = 1 + (cf > sf) + (cf >= 4 * sf);
      c->SummFreq = static_cast<std::uint16_t>(c->SummFreq + 3);
    } else {
      cf = 4 + (cf >= 9 * sf) + (cf >= 12 * sf) + (cf >= 15 * sf);
      c->SummFreq = static_cast<std::uint16_t>(c->SummFreq + cf);
    }
    TState* s = StatsOf(c) + ns1;
    s->SetSuccessor(successor);
    s->Symbol = fs.Symbol;
    s->Freq = static_cast<std::uint8_t>(cf);
    c->NumStats = static_cast<std::uint16_t>(ns1 + 1);
  }
  maxContext_ = minContext_ = Ctx(fSuccessor);
}

void TPPMModel::NextContext() {
  const std::uint32_t successor = foundState_->Successor();
  if (orderFall_ == 0 && IsContext(successor))
    minContext_ = maxContext_ = Ctx(successor);
  else
    UpdateModel();
}

// The found symbol was the first of an unmasked context.
void TPPMModel::Update1_0() {
  prevSuccess_ = (2u * foundState_->Freq > minContext_->SummFreq) ? 1 : 0;
  minContext_->SummFreq += 4;
  foundState_->Freq += 4;
  RootFreqChanged(minContext_, foundState_);
  if (foundState_->Freq > kMaxFreq) Rescale();
  NextContext();
}

// The found symbol was a later one of an unmasked context: it moves up past a less
// frequent neighbour.
void TPPMModel::Update1() {
  TState* s = foundState_;
  s->Freq += 4;
  minContext_->SummFreq += 4;
  RootFreqChanged(minContext_, s);
  if (s[0].Freq > s[-1].Freq) {
    SwapWithPrevious(minContext_, s);
    foundState_ = --s;
    if (s->Freq > kMaxFreq) Rescale();
  }
  NextContext();
}

// The found symbol came after escapes.
void TPPMModel::Update2() {
  minContext_->SummFreq += 4;
  foundState_->Freq += 4;
  RootFreqChanged(minContext_, foundState_);
  if (foundState_->Freq > kMaxFreq) Rescale();
  ClearMasks();
  UpdateModel();
}

void TPPMModel::UpdateBin() {
  if (foundState_->Freq < 128) foundState_->Freq++;
  prevSuccess_ = 1;
  NextContext();
}

// Keeps the total of an unmasked context within what one coding step can carry.
void TPPMModel::BoundTotal() {
  if (minContext_->NumStats != 1 && minContext_->SummFreq > kMaxTotal) {
    foundState_ = StatsOf(minContext_);
    Rescale();
  }
}

std::uint16_t& TPPMModel::BinProbability() {
  // Both indexes are in range by construction: a one-symbol context's frequency starts
  // between 1 and 128, grows only while below 128 and is never halved to 0, and the
  // context below it is a real one (order 0 always holds 256 symbols), of 1 to 256.
  const TState* s = OneState(minContext_);
  const unsigned row = s->Freq - 1u;
  const unsigned suffixStats = Ctx(minContext_->Suffix)->NumStats;
  assert(row < 128 && suffixStats - 1u < 256);
  return binSumm_[row][prevSuccess_ + kTables.BinaryColumn[suffixStats - 1]];
}

TPPMModel::TSee* TPPMModel::MakeEscFreq(std::uint32_t& EscFreq) {
  const unsigned numStats = minContext_->NumStats;
  if (numStats == 256) {
    EscFreq = 1;
    return &dummySee_;
  }
  const unsigned nonMasked = numStats - numMasked_;
  const unsigned suffixStats = Ctx(minContext_->Suffix)->NumStats;
  // Signed: a suffix that lost symbols when it was halved may hold fewer than this context.
  const int suffixSurplus = static_cast<int>(suffixStats) - static_cast<int>(numStats);
  TSee* see = &see_[kTables.EscapeRow[nonMasked - 1]]
                   [(static_cast<int>(nonMasked) < suffixSurplus ? 1 : 0) +
                    2 * (minContext_->SummFreq < 11 * numStats ? 1 : 0) +
                    4 * (numMasked_ > nonMasked ? 1 : 0)];
  const unsigned r = see->Summ >> see->Shift;
  see->Summ = static_cast<std::uint16_t>(see->Summ - r);
  EscFreq = r & 1023;
  if (EscFreq == 0) EscFreq = 1;
  return see;
}

namespace {
void UpdateSee(TPPMModel::TSee* see) {
  if (see->Shift < kPeriodBits && --see->Count == 0) {
    see->Summ = static_cast<std::uint16_t>(see->Summ << 1);
    see->Count = static_cast<std::uint8_t>(3 << see->Shift++);
  }
}
}  // namespace

// A binary context escaped: its probability falls, its symbol is masked, and the escape
// estimate for a context growing from one symbol to two follows the probability reached.
void TPPMModel::BinaryEscape(std::uint16_t& Prob, const TState* S) {
  Prob = static_cast<std::uint16_t>(Prob - MeanOfProbability(Prob));
  initEsc_ = kExpEscape[Prob >> 10];
  Mask(S->Symbol);
  numMasked_ = 1;
  prevSuccess_ = 0;
}

// Steps down to the next context holding a symbol beyond the masked ones (contexts with
// none are passed over without coding); false once order 0 has been left.
bool TPPMModel::NextUnmaskedContext() {
  // Walked in locals, stored once: the contexts are read through layouts that may alias
  // anything, so members stored at every step were also read back at every step.
  TContext* c = minContext_;
  const unsigned masked = numMasked_;
  unsigned fall = orderFall_;
  bool found = true;
  do {
    fall++;
    if (c->Suffix == 0) {
      found = false;
      break;
    }
    c = Ctx(c->Suffix);
  } while (c->NumStats <= masked);
  orderFall_ = fall;
  minContext_ = c;
  return found;
}

void TPPMModel::EncodeSymbol(TPPMRangeEncoder& Coder, int Symbol) {
  BoundTotal();
  if (minContext_->NumStats != 1) {
    TState* s = StatsOf(minContext_);
    const unsigned total = minContext_->SummFreq;
    if (s->Symbol == Symbol) {
      Coder.Encode(0, s->Freq, total);
      foundState_ = s;
      return Update1_0();
    }
    prevSuccess_ = 0;
    unsigned sum = s->Freq;
    if (minContext_ == root_) {
      // Nothing is masked before the first context: every byte's interval starts at the
      // total of the places before its own, and only the end of data escapes.
      assert(NothingMasked());
      if (Symbol != kEndOfData) {
        const unsigned place = rootPos_[Symbol & 255];
        UnmaskedRootTotal(place, sum);
        foundState_ = s + place;
        Coder.Encode(sum, foundState_->Freq, total);
        return Update1();
      }
      sum = rootTotal_;
    } else {
      for (unsigned i = minContext_->NumStats - 1; i != 0; i--) {
        if ((++s)->Symbol == Symbol) {
          Coder.Encode(sum, s->Freq, total);
          foundState_ = s;
          return Update1();
        }
        sum += s->Freq;
      }
    }
    Coder.Encode(sum, total - sum, total);
    // Only the end of data escapes from order 0, and nothing lies below it to mask for.
    if (minContext_ == root_) return;
    MaskAll(minContext_);
    numMasked_ = minContext_->NumStats;
  } else {
    std::uint16_t& prob = BinProbability();
    TState* s = OneState(minContext_);
    if (s->Symbol == Symbol) {
      Coder.EncodeShift(0, prob, kTotalBits);
      prob = static_cast<std::uint16_t>(prob + kInterval - MeanOfProbability(prob));
      foundState_ = s;
      return UpdateBin();
    }
    Coder.EncodeShift(prob, kBinScale - prob, kTotalBits);
    BinaryEscape(prob, s);
  }
  for (;;) {
    if (!NextUnmaskedContext()) {
      if (Symbol != kEndOfData) throw std::logic_error("PPM model: byte missing from order 0");
      return;
    }

    std::uint32_t escFreq;
    TSee* see = MakeEscFreq(escFreq);
    TState* s = StatsOf(minContext_);
    TState* found = nullptr;
    unsigned low = 0;
    unsigned sum = 0;
    if (minContext_ == root_) {
      // Order 0 holds every byte (only the end of data escapes from it), at a known place.
      const unsigned place = Symbol == kEndOfData ? 0 : rootPos_[Symbol & 255];
      sum = UnmaskedRootTotal(place, low);
      if (Symbol != kEndOfData) found = s + place;
    } else {
      TState* const end = s + minContext_->NumStats;
      // The byte coded is never masked, so the search needs no mask test.
      for (; s != end && s->Symbol != Symbol; s++) sum += UnmaskedFreq(s);
      found = s != end ? s : nullptr;
      low = sum;
      for (; s != end; s++) sum += UnmaskedFreq(s);
    }
    if (found != nullptr) {
      Coder.Encode(low, found->Freq, sum + escFreq);
      if (see != &dummySee_) UpdateSee(see);
      foundState_ = found;
      return Update2();
    }
    Coder.Encode(sum, escFreq, sum + escFreq);
    if (see != &dummySee_) see->Summ = static_cast<std::uint16_t>(see->Summ + sum + escFreq);
    if (minContext_ == root_) return;
    MaskAll(minContext_);
    numMasked_ = minContext_->NumStats;
  }
}

int TPPMModel::DecodeSymbol(TPPMRangeDecoder& Coder) {
  BoundTotal();
  if (minContext_->NumStats != 1) {
    TState* s = StatsOf(minContext_);
    const unsigned total = minContext_->SummFreq;
    const unsigned count = Coder.GetThreshold(total);
    if (count >= total) return kDamaged;
    unsigned high = s->Freq;
    if (count < high) {
      Coder.Decode(0, s->Freq);
      foundState_ = s;
      const int symbol = s->Symbol;
      Update1_0();
      return symbol;
    }
    prevSuccess_ = 0;
    if (minContext_ == root_) {
      assert(NothingMasked());
      if (count < rootTotal_) {
        unsigned low = 0;
        s += FindRootPlace(count, low);
        if (low + s->Freq <= count || s == StatsOf(root_)) return kDamaged;
        Coder.Decode(low, s->Freq);
        foundState_ = s;
        const int symbol = s->Symbol;
        Update1();
        return symbol;
      }
      high = rootTotal_;
    } else {
      for (unsigned i = minContext_->NumStats - 1; i != 0; i--) {
        if ((high += (++s)->Freq) > count) {
          Coder.Decode(high - s->Freq, s->Freq);
          foundState_ = s;
          const int symbol = s->Symbol;
          Update1();
          return symbol;
        }
      }
    }
    if (high >= total) return kDamaged;
    Coder.Decode(high, total - high);
    if (minContext_ == root_) return kEndOfData;
    MaskAll(minContext_);
    numMasked_ = minContext_->NumStats;
  } else {
    std::uint16_t& prob = BinProbability();
    TState* s = OneState(minContext_);
    const unsigned count = Coder.GetThresholdShift(kTotalBits);
    if (count >= kBinScale) return kDamaged;
    if (count < prob) {
      Coder.Decode(0, prob);
      prob = static_cast<std::uint16_t>(prob + kInterval - MeanOfProbability(prob));
      foundState_ = s;
      const int symbol = s->Symbol;
      UpdateBin();
      return symbol;
    }
    Coder.Decode(prob, kBinScale - prob);
    BinaryEscape(prob, s);
  }
  for (;;) {
    if (!NextUnmaskedContext()) return kEndOfData;

    std::uint32_t escFreq;
    TSee* see = MakeEscFreq(escFreq);
    TState* const stats = StatsOf(minContext_);
    TState* const end = stats + minContext_->NumStats;
    const bool root = minContext_ == root_;
    unsigned sum = 0;
    if (root)
      sum = UnmaskedRootTotal();
    else
      for (TState* s = stats; s != end; s++) sum += UnmaskedFreq(s);
    const unsigned total = sum + escFreq;
    const unsigned count = Coder.GetThreshold(total);
    if (count >= total) return kDamaged;
    if (count < sum) {
      TState* s = stats;
      unsigned high = 0;
      if (root) {
        unsigned low = 0;
        s += FindRootPlace(count, low);
        high = low + UnmaskedFreq(s);
        if (high <= count) return kDamaged;
      } else {
        // Masked symbols add nothing, so the first state to pass the count is unmasked.
        while (s != end && (high += UnmaskedFreq(s)) <= count) s++;
        if (s == end) return kDamaged;
      }
      Coder.Decode(high - s->Freq, s->Freq);
      if (see != &dummySee_) UpdateSee(see);
      foundState_ = s;
      const int symbol = s->Symbol;
      Update2();
      return symbol;
    }
    Coder.Decode(sum, escFreq);
    if (see != &dummySee_) see->Summ = static_cast<std::uint16_t>(see->Summ + total);
    if (minContext_ == root_) return kEndOfData;
    MaskAll(minContext_);
    numMasked_ = minContext_->NumStats;
  }
}
