// The one retry loop of the disk engine's waits for locks between processes, and
// the counts and delays of every such wait. A lock of the database file never
// waits by itself (TZDXDatabaseFile): its callers retry through RetryUntilTrue
// (or, for the table locks, a loop that sleeps outside the database lock) with the
// counts below; the sleeps go through rtl::Clock, so tests can replace the time.
//
// Thread safety: RetryUntilTrue sleeps the calling thread; the constants are plain.
#pragma once

#include <cstdint>
#include <functional>

// Calls Test up to TryCount times until it answers True; sleeps DelayMS (through
// rtl::Clock) after every False, the last one included. TryCount <= 0 answers
// False without calling Test. errno is left as the last Test left it.
bool RetryUntilTrue(std::int32_t TryCount, std::int32_t DelayMS, const std::function<bool()>& Test);

// The database header lock (commits, page allocation and release): about 90 s.
inline constexpr std::int32_t ZDXHeaderLockTries = 4500;
inline constexpr std::int32_t ZDXHeaderLockDelayMS = 20;
// The lock of a system file (session list, table list, table locks): about 90 s.
inline constexpr std::int32_t ZDXSystemFileLockTries = 4500;
inline constexpr std::int32_t ZDXSystemFileLockDelayMS = 20;
// The lock of the tables list while a table is added, dropped or renamed: 4 s.
inline constexpr std::int32_t ZDXTablesLockTries = 200;
inline constexpr std::int32_t ZDXTablesLockDelayMS = 20;
// The object-id counter's lock: half a second.
inline constexpr std::int32_t ZDXObjectIDLockTries = 5;
inline constexpr std::int32_t ZDXObjectIDLockDelayMS = 100;
// A table lock taken when a table opens: 5 s.
inline constexpr std::int32_t ZDXOpenTableLockTries = 50;
inline constexpr std::int32_t ZDXOpenTableLockDelayMS = 100;
// The shared table lock a read of a multi-user table takes: 90 s.
inline constexpr std::int32_t ZDXReadTableLockTries = 2250;
inline constexpr std::int32_t ZDXReadTableLockDelayMS = 40;
// The lock of a table's locks file, taken to change the file: about 90 s.
inline constexpr std::int32_t ZDXLockReleaseTries = 4500;
inline constexpr std::int32_t ZDXLockReleaseDelayMS = 20;
// The table locks a commit or rollback takes over: 90 s.
inline constexpr std::int32_t ZDXCommitTableLockTries = 900;
inline constexpr std::int32_t ZDXCommitTableLockDelayMS = 100;
