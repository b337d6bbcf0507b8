// Replaces the global allocation functions so that an allocation failure
// ends the process at once with "memory allocation of <n> bytes failed"
// (and fast-fail code 7 on Windows) instead of throwing std::bad_alloc.
// Linked into programs only, through the kabuk_os_allocator object library.
#include <cstdlib>
#include <new>

#include "kabuk/os/os.h"
#include "kabuk/os/platform.h"

namespace {

// A zero-byte request asks malloc for one byte, because malloc(0) may return null and that null
// would be taken for a failure and end the process.
void* allocate(std::size_t n) {
  void* p = std::malloc(n == 0 ? 1 : n);
  // die_out_of_memory never returns, so callers never see null; the report gives the size that was
  // requested.
  if (p == nullptr) kabuk::os::die_out_of_memory(n);
  return p;
}

void* allocate_aligned(std::size_t n, std::align_val_t alignment) {
  void* p = kabuk::os::platform::aligned_allocate(n, static_cast<std::size_t>(alignment));
  if (p == nullptr) kabuk::os::die_out_of_memory(n);
  return p;
}

}  // namespace

void* operator new(std::size_t n) { return allocate(n); }
void* operator new[](std::size_t n) { return allocate(n); }
// The nothrow forms never return null either: a failure ends the process just as it does for the
// throwing forms.
void* operator new(std::size_t n, const std::nothrow_t&) noexcept { return allocate(n); }
void* operator new[](std::size_t n, const std::nothrow_t&) noexcept { return allocate(n); }
void* operator new(std::size_t n, std::align_val_t a) { return allocate_aligned(n, a); }
void* operator new[](std::size_t n, std::align_val_t a) { return allocate_aligned(n, a); }
void* operator new(std::size_t n, std::align_val_t a, const std::nothrow_t&) noexcept {
  return allocate_aligned(n, a);
}
void* operator new[](std::size_t n, std::align_val_t a, const std::nothrow_t&) noexcept {
  return allocate_aligned(n, a);
}

// The plain and sized forms free memory that allocate got from malloc; the size argument is
// ignored.
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { std::free(p); }
// Aligned blocks go back through aligned_free, because on Windows _aligned_malloc memory must not
// be passed to free.
void operator delete(void* p, std::align_val_t) noexcept { kabuk::os::platform::aligned_free(p); }
void operator delete[](void* p, std::align_val_t) noexcept { kabuk::os::platform::aligned_free(p); }
void operator delete(void* p, std::size_t, std::align_val_t) noexcept {
  kabuk::os::platform::aligned_free(p);
}
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept {
  kabuk::os::platform::aligned_free(p);
}
void operator delete(void* p, std::align_val_t, const std::nothrow_t&) noexcept {
  kabuk::os::platform::aligned_free(p);
}
void operator delete[](void* p, std::align_val_t, const std::nothrow_t&) noexcept {
  kabuk::os::platform::aligned_free(p);
}
