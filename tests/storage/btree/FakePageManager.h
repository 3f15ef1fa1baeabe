// A page manager over page images kept in a map, for storage tests: the page
// cache, B-trees and table code run on it without a file. It numbers pages from
// 0, reuses released numbers (smallest first), logs reads, writes and releases,
// and can fail a read, a write or a release on request. With LendBuffers it lends the
// stored image to the page (OwnBuffer False), as a manager may; else it reads into the
// buffers the cache gives it, as the disk engine does.
#pragma once

#include <cstring>
#include <map>
#include <set>
#include <vector>

#include "engine/foundation/ZDXExcept.h"
#include "engine/storage/btree/ZDXPage.h"

namespace fake {

class PageManager : public TZDXPageManager {
 public:
  explicit PageManager(std::uint16_t PageSize = 256,
                       std::uint16_t HeaderSize = ZDXDiskPageHeaderSize,
                       std::int32_t Capacity = 1000) {
    FPageSize = PageSize;
    FPageHeaderSize = HeaderSize;
    FPageDataSize = static_cast<std::uint16_t>(PageSize - HeaderSize);
    SetCacheCapacity(Capacity);
  }

  // Puts an image of page No with the given header type and data bytes into the
  // storage, as if it had been written.
  void StorePage(std::int32_t No, std::uint16_t Type, std::uint8_t Fill) {
    std::vector<std::uint8_t> image(PageSize(), Fill);
    if (PageHeaderSize() > 0) {
      std::memset(image.data(), 0, PageHeaderSize());
      TZDXDiskPageHeader::NewHeader(Type).Store(image.data());
    }
    Stored[No] = std::move(image);
    if (No >= NextPageNo) NextPageNo = No + 1;
  }
  // The first data byte of a stored page.
  std::uint8_t StoredByte(std::int32_t No) const { return Stored.at(No)[PageHeaderSize()]; }

  std::map<std::int32_t, std::vector<std::uint8_t>> Stored;
  std::set<std::int32_t> FreeNumbers;
  std::int32_t NextPageNo = 0;
  std::vector<std::int32_t> ReadLog, WriteLog, RemoveLog;
  std::set<std::int32_t> FailReads;
  // The write with this number (counted from 0) raises 99999.
  std::int32_t FailWriteAt = -1;
  // The release with this number (counted from 0) raises 99998.
  std::int32_t FailRemoveAt = -1;
  bool LendBuffers = false;
  bool StampTables = false;
  std::int32_t StampTable = 0;
  std::int32_t StampState = 0;
  // A change set reaches the storage as one step (CompleteApply), as in the disk engine.
  void UseAtomicChangeSets() { FAtomicChangeSets = true; }

 protected:
  void InternalAddPage(TZDXPage& aPage) override {
    std::int32_t no;
    if (!FreeNumbers.empty()) {
      no = *FreeNumbers.begin();
      FreeNumbers.erase(FreeNumbers.begin());
    } else {
      no = NextPageNo++;
    }
    aPage.SetPageNo(no);
    // A spare buffer the cache lent is the page's own and stays, as in every manager.
    if (aPage.PageBuffer() == nullptr) aPage.AllocPageBuffer();
    ++FPageCount;
  }
  void InternalRemovePage(std::int32_t PageNo) override {
    if (static_cast<std::int32_t>(RemoveLog.size()) == FailRemoveAt) {
      FailRemoveAt = -1;
      throw EZDXException(99998, "Injected release failure");
    }
    RemoveLog.push_back(PageNo);
    Stored.erase(PageNo);
    FreeNumbers.insert(PageNo);
    --FPageCount;
  }
  bool InternalReadPage(TZDXPage& aPage) override {
    ReadLog.push_back(aPage.PageNo());
    const auto it = Stored.find(aPage.PageNo());
    if (it == Stored.end() || FailReads.count(aPage.PageNo()) != 0) return false;
    if (LendBuffers) {
      aPage.SetPageBuffer(it->second.data());
      aPage.SetOwnBuffer(false);
    } else {
      // As the disk engine reads: into a spare or a new buffer the image fills.
      if (aPage.PageBuffer() == nullptr) {
        aPage.SetPageBuffer(TakeReadBuffer());
        aPage.SetOwnBuffer(true);
      }
      std::memcpy(aPage.PageBuffer(), it->second.data(), PageSize());
    }
    return true;
  }
  // With StampTables, a page read is stamped for its session with StampTable at
  // StampState, as a multi-user disk file stamps it with the session's table state.
  void UpdatePageTableState(std::int32_t SessionID, TZDXPage& Page) override {
    if (StampTables) Page.SetTableState(SessionID, StampTable, StampState);
  }
  void InternalWritePage(TZDXPage& aPage) override {
    if (static_cast<std::int32_t>(WriteLog.size()) == FailWriteAt) {
      FailWriteAt = -1;
      throw EZDXException(99999, "Injected write failure");
    }
    WriteLog.push_back(aPage.PageNo());
    auto& image = Stored[aPage.PageNo()];
    if (image.data() == aPage.PageBuffer()) return;
    image.assign(aPage.PageBuffer(), aPage.PageBuffer() + PageSize());
  }
};

}  // namespace fake
