// A failed step of the context build releases everything already built and
// yields no record. Counts the program's live allocations around the build;
// the sanitizer build's leak check watches the same runs.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>
#include <optional>
#include <source_location>
#include <string>

#include "context/app_context.h"
#include "context/internal.h"
#include "kabuk/base/fatal.h"

namespace {
std::atomic<long> live_allocations{0};
}

// The replacements pair malloc with free; GCC cannot see that they are the
// program's operator new and delete.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

void* operator new(std::size_t size) {
  void* p = std::malloc(size ? size : 1);
  if (!p) throw std::bad_alloc();
  live_allocations.fetch_add(1, std::memory_order_relaxed);
  return p;
}
void operator delete(void* p) noexcept {
  if (!p) return;
  live_allocations.fetch_sub(1, std::memory_order_relaxed);
  std::free(p);
}
void operator delete(void* p, std::size_t) noexcept { operator delete(p); }

namespace quensoly {
namespace {

// The parsers keep a few function-local statics (character tables, the
// regex locale) that are made on first use and live as long as the program.
// One build before counting makes them.
class ContextFailure : public testing::Test {
 protected:
  static void SetUpTestSuite() { (void)build_app_context(kabuk::EmbeddedAssetTable{}); }
};

TEST_F(ContextFailure, AFailedLastOriginPatternReleasesEverythingAndYieldsNoRecord) {
  std::string message;
  message.reserve(1024);  // so that copying the message allocates nothing
  std::optional<std::source_location> where;
  bool yielded = false;
  const std::source_location here = std::source_location::current();

  const long before = live_allocations.load();
  try {
    kabuk::AppContext context = build_app_context_with_last_origin(
        kabuk::EmbeddedAssetTable{}, "https://pravelunde.com:99999", here);
    yielded = true;
  } catch (const kabuk::FatalFailure& failure) {
    message.assign(failure.message);
    where = failure.location;
  }
  const long after = live_allocations.load();

  EXPECT_FALSE(yielded);
  EXPECT_EQ(after, before);
  EXPECT_TRUE(message.starts_with("called `Result::unwrap()` on an `Err` value: ")) << message;
  EXPECT_GT(message.size(),
            std::string_view("called `Result::unwrap()` on an `Err` value: ").size());
  ASSERT_TRUE(where);
  EXPECT_EQ(where->line(), here.line());
  EXPECT_STREQ(where->file_name(), here.file_name());
}

TEST_F(ContextFailure, ACompleteRecordReleasesEverythingItOwns) {
  const long before = live_allocations.load();
  {
    kabuk::AppContext context = build_app_context(kabuk::EmbeddedAssetTable{});
    kabuk::AppContext moved = std::move(context);
  }
  EXPECT_EQ(live_allocations.load(), before);
}

TEST_F(ContextFailure, FailuresNameTheCallersPosition) {
  const std::source_location here = std::source_location::current();
  try {
    (void)kabuk::unwrap(kabuk::Result<int>(kabuk::make_error("The thing is broken.")), here);
    FAIL() << "no failure";
  } catch (const kabuk::FatalFailure& failure) {
    EXPECT_EQ(failure.message, "called `Result::unwrap()` on an `Err` value: The thing is broken.");
    EXPECT_EQ(failure.location.line(), here.line());
  }
  EXPECT_EQ(kabuk::unwrap(kabuk::Result<int>(7)), 7);
}

}  // namespace
}  // namespace quensoly
