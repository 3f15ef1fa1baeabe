// TZDXReleaseSteps: steps that all run even when one of them fails (releasing
// locks, closing files, leaving lists), so that a failed step does not leave the
// later ones undone; the first failure, or the error that ended the operation
// (handed in by Keep), is raised once all have run (Finish).
//
// Thread safety: none; one object serves one operation on one thread.
#pragma once

#include <exception>
#include <utility>

class TZDXReleaseSteps {
 public:
  // Keeps Error unless an earlier one is kept already.
  void Keep(std::exception_ptr Error) {
    if (!FFirst) FFirst = std::move(Error);
  }
  // Runs Step; a failure is kept, not raised.
  template <typename F>
  void Run(F&& Step) {
    try {
      std::forward<F>(Step)();
    } catch (...) {
      Keep(std::current_exception());
    }
  }
  bool Failed() const { return static_cast<bool>(FFirst); }
  // Raises the first failure kept, if any.
  void Finish() {
    if (FFirst) std::rethrow_exception(FFirst);
  }

 private:
  std::exception_ptr FFirst;
};
