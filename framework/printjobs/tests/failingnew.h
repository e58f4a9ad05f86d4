// Memory failures on demand, for the tests of what a failed allocation leaves behind. A test program that links
// failingnew.cpp gets an operator new that fails, once, the Nth allocation a thread makes after it armed the
// failure (a std::bad_alloc, as a full memory gives it); every other allocation goes on as usual.
#pragma once

namespace dob::testing {

// Arms the failure of the calling thread's `nth` allocation from now (1: the next one); 0 disarms.
void failNthAllocation(int nth);
// Whether the failure armed last on the calling thread happened.
bool allocationFailed();

// Arms the failure of the next allocation for its scope.
class FailingNextAllocation {
 public:
  FailingNextAllocation() { failNthAllocation(1); }
  ~FailingNextAllocation() { failNthAllocation(0); }
  FailingNextAllocation(const FailingNextAllocation&) = delete;
  FailingNextAllocation& operator=(const FailingNextAllocation&) = delete;
};

}  // namespace dob::testing
