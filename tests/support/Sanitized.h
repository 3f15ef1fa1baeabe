// Whether a sanitizer that reserves terabytes of address space up front watches this
// process, so that a test that limits a process's address space cannot run under it.
// (How many rounds a test runs under the sanitizers is TestScale.h's matter.)
// The program answers, not the compiler: the test command's sanitizer pass links test
// code compiled without the sanitizers to libraries compiled with them, and a check of
// this file's own compile options would miss that. A sanitizer's runtime, once linked,
// defines its start-up function; the weak references stay null without it.
#pragma once

extern "C" {
void __asan_init() __attribute__((weak));
void __tsan_init() __attribute__((weak));
void __msan_init() __attribute__((weak));
}

namespace testsupport {

inline bool ReservesAddressSpace() {
  return __asan_init != nullptr || __tsan_init != nullptr || __msan_init != nullptr;
}

}  // namespace testsupport
