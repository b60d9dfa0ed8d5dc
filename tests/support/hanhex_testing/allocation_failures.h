// Allocations made to fail on purpose, for the tests of what the program
// does when memory runs out: linked into a test program, it takes over
// malloc, calloc, realloc, operator new and mmap, counts those made on the
// thread that asked for failures, and fails the ones asked for. Everything
// else goes through to the real allocator untouched.
#pragma once

#include <cstddef>

namespace hanhex::testing {

/// Which allocations may be made to fail.
enum class Reach {
  kAnywhere,
  /// Only those whose failure comes back to the program's own code (the
  /// executable) through code built to pass it on: libstdc++, QtCore, the C
  /// library. One made by Qt's GUI or widgets, built without exceptions,
  /// or by a library under them, is let through: there a null block is
  /// written to and an exception unwinds without cleaning up, so no program
  /// survives it, and what the program does with a failure cannot be told
  /// from what Qt does.
  kOwnCode,
};

/// From now on, on this thread, allocation `nth` (1: the next one) fails,
/// and, with `every_one_after`, every one after it too, until
/// StopFailingAllocations; within `reach`.
void FailAllocations(long nth, bool every_one_after = false, Reach reach = Reach::kAnywhere);

struct AllocationsTried {
  long count = 0;   // allocations tried on the thread since FailAllocations
  long failed = 0;  // of which made to fail
  long spared = 0;  // of which let through, due to fail but out of reach
};
/// Lets every allocation through again; what was tried meanwhile.
AllocationsTried StopFailingAllocations();

/// From now on, on this thread, an allocation fails where it would take
/// more than `bytes` beyond what the thread held when this was called;
/// what it gives back meanwhile, heap blocks or mappings, may be taken
/// again. A limit on the address space for a process that cannot have
/// one: AddressSanitizer's reserves its shadow memory up front.
void LimitAllocations(std::size_t bytes);
void StopLimitingAllocations();

/// Fails allocations as asked for the life of the object.
class FailingAllocations {
 public:
  explicit FailingAllocations(long nth, bool every_one_after = false, Reach reach = Reach::kAnywhere) {
    FailAllocations(nth, every_one_after, reach);
  }
  ~FailingAllocations() { StopFailingAllocations(); }
  FailingAllocations(const FailingAllocations&) = delete;
  FailingAllocations& operator=(const FailingAllocations&) = delete;
};

}  // namespace hanhex::testing
