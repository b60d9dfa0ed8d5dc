#include "allocation_failures.h"

#include <link.h>
#include <malloc.h>
#include <sys/mman.h>
#include <sys/syscall.h>
#include <unistd.h>
#include <unwind.h>

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <iterator>
#include <new>

// The allocator's own functions sit in a section of their own, so that a
// walk up the stack from an allocation can tell where the allocator ends
// and its caller begins.
#define HANHEX_HOOK __attribute__((section("hanhex_allocation_hook"), noinline))
extern "C" const char __start_hanhex_allocation_hook[];
extern "C" const char __stop_hanhex_allocation_hook[];

// The allocator underneath: AddressSanitizer's where it runs, which must see
// every block, and glibc's otherwise.
#if defined(__SANITIZE_ADDRESS__)
extern "C" void* __interceptor_malloc(std::size_t);
extern "C" void* __interceptor_calloc(std::size_t, std::size_t);
extern "C" void* __interceptor_realloc(void*, std::size_t);
extern "C" void* __interceptor_mmap(void*, std::size_t, int, int, int, off_t);
extern "C" void __interceptor_free(void*);
#define HANHEX_REAL(name) __interceptor_##name
#else
extern "C" void* __libc_malloc(std::size_t);
extern "C" void* __libc_calloc(std::size_t, std::size_t);
extern "C" void* __libc_realloc(void*, std::size_t);
extern "C" void __libc_free(void*);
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
thread_local long spared = 0;
thread_local Reach reach = Reach::kAnywhere;
// While the stack is walked, whose own allocations are not the program's.
thread_local bool walking = false;

// Bytes this thread may still take while a limit holds: what it gives back
// adds to them, as under a limit on the address space.
thread_local bool limited = false;
thread_local long long bytes_left = 0;

// Whether `bytes` more than `given_back` is past the limit.
bool OverLimit(std::size_t bytes, std::size_t given_back = 0) {
  return limited && bytes > given_back && (long long)(bytes - given_back) > bytes_left;
}
void Took(long long bytes) {
  if (limited) bytes_left -= bytes;
}
// What a block takes, where a limit holds.
long long Held(void* p) { return limited && p != nullptr ? (long long)malloc_usable_size(p) : 0; }

// The code of the loaded objects, sorted by what a failure does there.
enum class Code { kHook, kOwn, kPassesOn, kOther };
struct CodeRange {
  std::uintptr_t begin = 0, end = 0;
  Code code = Code::kOther;
};
// Filled in before each run that fails allocations within reach, where a
// fixed array needs no allocation; an object past its end counts as other.
CodeRange code_ranges[512];
int code_range_count = 0;

// Libraries built with exceptions, whose code hands a std::bad_alloc or a
// null pointer on to its caller.
bool PassesOn(const char* name) {
  for (const char* library :
       {"/libstdc++.so", "/libQt6Core.so", "/libc.so", "/libm.so", "/libgcc_s.so", "/libasan.so", "/libubsan.so"}) {
    if (std::strstr(name, library) != nullptr) return true;
  }
  return false;
}

int AddCodeRanges(dl_phdr_info* info, std::size_t, void*) {
  // The first object is the executable, with no name.
  const Code code = code_range_count == 0 && info->dlpi_name[0] == '\0' ? Code::kOwn
                    : PassesOn(info->dlpi_name)                         ? Code::kPassesOn
                                                                        : Code::kOther;
  for (int i = 0; i < info->dlpi_phnum; ++i) {
    const auto& header = info->dlpi_phdr[i];
    if (header.p_type != PT_LOAD || (header.p_flags & PF_X) == 0) continue;
    if (code_range_count == int(std::size(code_ranges))) return 1;
    const std::uintptr_t begin = info->dlpi_addr + header.p_vaddr;
    code_ranges[code_range_count++] = {begin, begin + header.p_memsz, code};
  }
  return 0;
}

Code CodeAt(std::uintptr_t address) {
  if (address >= reinterpret_cast<std::uintptr_t>(__start_hanhex_allocation_hook) &&
      address < reinterpret_cast<std::uintptr_t>(__stop_hanhex_allocation_hook))
    return Code::kHook;
  for (int i = 0; i < code_range_count; ++i) {
    if (address >= code_ranges[i].begin && address < code_ranges[i].end) return code_ranges[i].code;
  }
  return Code::kOther;
}

// Up from the allocation, past the allocator and the code that passes a
// failure on, to the first frame that does something with it.
HANHEX_HOOK _Unwind_Reason_Code Step(_Unwind_Context* context, void* verdict) {
  // A return address, one past its call, which may be the last byte of
  // the function.
  const Code code = CodeAt(std::uintptr_t(_Unwind_GetIP(context)) - 1);
  if (code == Code::kHook || code == Code::kPassesOn) return _URC_NO_REASON;
  *static_cast<Code*>(verdict) = code;
  return _URC_END_OF_STACK;
}

HANHEX_HOOK bool WithinReach() {
  if (reach == Reach::kAnywhere) return true;
  walking = true;
  Code verdict = Code::kOther;
  _Unwind_Backtrace(Step, &verdict);
  walking = false;
  return verdict == Code::kOwn;
}

}  // namespace
}  // namespace hanhex::testing

// Where a debugger stops to see who asked for an allocation that fails:
// break hanhex_allocation_failed.
extern "C" __attribute__((noinline)) void hanhex_allocation_failed() { asm volatile(""); }

namespace hanhex::testing {
namespace {

// Whether the allocation being made now is to fail.
HANHEX_HOOK bool Fails() {
  if (!counting || walking) return false;
  ++tried;
  if (tried == nth || (every_one_after && tried > nth)) {
    if (!WithinReach()) {
      ++spared;
      return false;
    }
    ++failed;
    hanhex_allocation_failed();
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

HANHEX_HOOK void* New(std::size_t bytes) {
  void* const p = std::malloc(bytes == 0 ? 1 : bytes);
  if (p == nullptr) throw std::bad_alloc();
  return p;
}

HANHEX_HOOK void* AlignedNew(std::size_t bytes, std::align_val_t alignment) {
  void* p = nullptr;
  if (Fails() || OverLimit(bytes) || posix_memalign(&p, std::size_t(alignment), bytes == 0 ? 1 : bytes) != 0)
    throw std::bad_alloc();
  Took(Held(p));
  return p;
}

}  // namespace

void FailAllocations(long n, bool every_after, Reach within) {
  nth = n;
  every_one_after = every_after;
  reach = within;
  tried = failed = spared = 0;
  if (reach == Reach::kOwnCode) {
    // Once before counting, so that the unwinder has loaded and set up
    // whatever it needs; then the objects' code as loaded now.
    walking = true;
    Code ignored = Code::kOther;
    _Unwind_Backtrace(Step, &ignored);
    walking = false;
    code_range_count = 0;
    dl_iterate_phdr(AddCodeRanges, nullptr);
  }
  counting = true;
}

AllocationsTried StopFailingAllocations() {
  counting = false;
  return {tried, failed, spared};
}

void LimitAllocations(std::size_t bytes) {
  bytes_left = (long long)bytes;
  limited = true;
}

void StopLimitingAllocations() { limited = false; }

}  // namespace hanhex::testing

using hanhex::testing::Fails;
using hanhex::testing::Held;
using hanhex::testing::OverLimit;
using hanhex::testing::RealMmap;
using hanhex::testing::Took;

extern "C" {

HANHEX_HOOK void* malloc(std::size_t bytes) {
  if (Fails() || OverLimit(bytes)) {
    errno = ENOMEM;
    return nullptr;
  }
  void* const p = HANHEX_REAL(malloc)(bytes);
  Took(Held(p));
  return p;
}

HANHEX_HOOK void* calloc(std::size_t count, std::size_t size) {
  if (Fails() || (size != 0 && count > SIZE_MAX / size) || OverLimit(count * size)) {
    errno = ENOMEM;
    return nullptr;
  }
  void* const p = HANHEX_REAL(calloc)(count, size);
  Took(Held(p));
  return p;
}

HANHEX_HOOK void* realloc(void* p, std::size_t bytes) {
  const long long had = Held(p);
  if (Fails() || OverLimit(bytes, std::size_t(had))) {
    errno = ENOMEM;
    return nullptr;
  }
  void* const moved = HANHEX_REAL(realloc)(p, bytes);
  if (moved != nullptr) Took(Held(moved) - had);
  return moved;
}

void free(void* p) {
  Took(-Held(p));
  HANHEX_REAL(free)(p);
}

HANHEX_HOOK void* mmap(void* at, std::size_t bytes, int protection, int flags, int fd, off_t offset) {
  // Only fresh memory: a file mapped is not an allocation.
  const bool fresh = (flags & MAP_ANONYMOUS) != 0;
  if (fresh && (Fails() || OverLimit(bytes))) {
    errno = ENOMEM;
    return MAP_FAILED;
  }
  void* const mapped = RealMmap(at, bytes, protection, flags, fd, offset);
  if (fresh && mapped != MAP_FAILED) Took((long long)bytes);
  return mapped;
}

// Memory given back adds to what a limit leaves. (AddressSanitizer does
// not follow munmap: glibc's is the system call alone.)
int munmap(void* at, std::size_t bytes) {
  const long result = syscall(SYS_munmap, at, bytes);
  if (result == 0) Took(-(long long)bytes);
  return int(result);
}

}  // extern "C"

// operator new on top of the malloc above, and delete to match: under
// AddressSanitizer its own would not come through here.
HANHEX_HOOK void* operator new(std::size_t bytes) { return hanhex::testing::New(bytes); }
HANHEX_HOOK void* operator new[](std::size_t bytes) { return hanhex::testing::New(bytes); }
HANHEX_HOOK void* operator new(std::size_t bytes, const std::nothrow_t&) noexcept {
  return std::malloc(bytes == 0 ? 1 : bytes);
}
HANHEX_HOOK void* operator new[](std::size_t bytes, const std::nothrow_t&) noexcept {
  return std::malloc(bytes == 0 ? 1 : bytes);
}
HANHEX_HOOK void* operator new(std::size_t bytes, std::align_val_t a) { return hanhex::testing::AlignedNew(bytes, a); }
HANHEX_HOOK void* operator new[](std::size_t bytes, std::align_val_t a) {
  return hanhex::testing::AlignedNew(bytes, a);
}
HANHEX_HOOK void* operator new(std::size_t bytes, std::align_val_t a, const std::nothrow_t&) noexcept {
  try {
    return hanhex::testing::AlignedNew(bytes, a);
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}
HANHEX_HOOK void* operator new[](std::size_t bytes, std::align_val_t a, const std::nothrow_t& t) noexcept {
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
