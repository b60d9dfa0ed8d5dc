#include "allocation_failures.h"

#include <sys/mman.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdlib>
#include <new>

// The allocator underneath: AddressSanitizer's where it runs, which must see
// every block, and glibc's otherwise.
#if defined(__SANITIZE_ADDRESS__)
extern "C" void* __interceptor_malloc(std::size_t);
extern "C" void* __interceptor_calloc(std::size_t, std::size_t);
extern "C" void* __interceptor_realloc(void*, std::size_t);
extern "C" void* __interceptor_mmap(void*, std::size_t, int, int, int, off_t);
#define HANHEX_REAL(name) __interceptor_##name
#else
extern "C" void* __libc_malloc(std::size_t);
extern "C" void* __libc_calloc(std::size_t, std::size_t);
extern "C" void* __libc_realloc(void*, std::size_t);
#define HANHEX_REAL(name) __libc_##name
#endif

namespace hanhex::testing {
namespace {

// Per thread, so that Qt's other threads go their own way; plain values in
// the executable's own thread storage, which taking them never allocates.
thread_local bool counting = false;
thread_local bool every_one_after = false;
thread_local long nth = 0;
thread_local long tried = 0;
thread_local long failed = 0;

// Whether the allocation being made now is to fail.
bool Fails() {
  if (!counting) return false;
  ++tried;
  if (tried == nth || (every_one_after && tried > nth)) {
    ++failed;
    return true;
  }
  return false;
}

void* RealMmap(void* at, std::size_t bytes, int protection, int flags, int fd, off_t offset) {
#if defined(__SANITIZE_ADDRESS__)
  return __interceptor_mmap(at, bytes, protection, flags, fd, offset);
#else
  return reinterpret_cast<void*>(syscall(SYS_mmap, at, bytes, protection, flags, fd, offset));
#endif
}

void* New(std::size_t bytes) {
  void* const p = std::malloc(bytes == 0 ? 1 : bytes);
  if (p == nullptr) throw std::bad_alloc();
  return p;
}

void* AlignedNew(std::size_t bytes, std::align_val_t alignment) {
  void* p = nullptr;
  if (Fails() || posix_memalign(&p, std::size_t(alignment), bytes == 0 ? 1 : bytes) != 0) throw std::bad_alloc();
  return p;
}

}  // namespace

void FailAllocations(long n, bool every_after) {
  nth = n;
  every_one_after = every_after;
  tried = failed = 0;
  counting = true;
}

AllocationsTried StopFailingAllocations() {
  counting = false;
  return {tried, failed};
}

}  // namespace hanhex::testing

using hanhex::testing::Fails;
using hanhex::testing::RealMmap;

extern "C" {

void* malloc(std::size_t bytes) {
  if (Fails()) {
    errno = ENOMEM;
    return nullptr;
  }
  return HANHEX_REAL(malloc)(bytes);
}

void* calloc(std::size_t count, std::size_t size) {
  if (Fails()) {
    errno = ENOMEM;
    return nullptr;
  }
  return HANHEX_REAL(calloc)(count, size);
}

void* realloc(void* p, std::size_t bytes) {
  if (Fails()) {
    errno = ENOMEM;
    return nullptr;
  }
  return HANHEX_REAL(realloc)(p, bytes);
}

void* mmap(void* at, std::size_t bytes, int protection, int flags, int fd, off_t offset) {
  // Only fresh memory: a file mapped is not an allocation.
  if ((flags & MAP_ANONYMOUS) != 0 && Fails()) {
    errno = ENOMEM;
    return MAP_FAILED;
  }
  return RealMmap(at, bytes, protection, flags, fd, offset);
}

}  // extern "C"

// operator new on top of the malloc above, and delete to match: under
// AddressSanitizer its own would not come through here.
void* operator new(std::size_t bytes) { return hanhex::testing::New(bytes); }
void* operator new[](std::size_t bytes) { return hanhex::testing::New(bytes); }
void* operator new(std::size_t bytes, const std::nothrow_t&) noexcept { return std::malloc(bytes == 0 ? 1 : bytes); }
void* operator new[](std::size_t bytes, const std::nothrow_t&) noexcept { return std::malloc(bytes == 0 ? 1 : bytes); }
void* operator new(std::size_t bytes, std::align_val_t a) { return hanhex::testing::AlignedNew(bytes, a); }
void* operator new[](std::size_t bytes, std::align_val_t a) { return hanhex::testing::AlignedNew(bytes, a); }
void* operator new(std::size_t bytes, std::align_val_t a, const std::nothrow_t&) noexcept {
  try {
    return hanhex::testing::AlignedNew(bytes, a);
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}
void* operator new[](std::size_t bytes, std::align_val_t a, const std::nothrow_t& t) noexcept {
  return operator new(bytes, a, t);
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete(void* p, std::align_val_t) noexcept { std::free(p); }
void operator delete[](void* p, std::align_val_t) noexcept { std::free(p); }
void operator delete(void* p, std::size_t, std::align_val_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept { std::free(p); }
void operator delete(void* p, std::align_val_t, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, std::align_val_t, const std::nothrow_t&) noexcept { std::free(p); }
