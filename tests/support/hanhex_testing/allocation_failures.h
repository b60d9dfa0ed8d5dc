// Allocations made to fail on purpose, for the tests of what the program
// does when memory runs out: linked into a test program, it takes over
// malloc, calloc, realloc, operator new and mmap, counts those made on the
// thread that asked for failures, and fails the ones asked for. Everything
// else goes through to the real allocator untouched.
#pragma once

namespace hanhex::testing {

/// From now on, on this thread, allocation `nth` (1: the next one) fails,
/// and, with `every_one_after`, every one after it too, until
/// StopFailingAllocations.
void FailAllocations(long nth, bool every_one_after = false);

struct AllocationsTried {
  long count = 0;   // allocations tried on the thread since FailAllocations
  long failed = 0;  // of which made to fail
};
/// Lets every allocation through again; what was tried meanwhile.
AllocationsTried StopFailingAllocations();

/// Fails allocations as asked for the life of the object.
class FailingAllocations {
 public:
  explicit FailingAllocations(long nth, bool every_one_after = false) { FailAllocations(nth, every_one_after); }
  ~FailingAllocations() { StopFailingAllocations(); }
  FailingAllocations(const FailingAllocations&) = delete;
  FailingAllocations& operator=(const FailingAllocations&) = delete;
};

}  // namespace hanhex::testing
