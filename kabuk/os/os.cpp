// The OS services that need nothing of a particular system.
#include <string>

#include "kabuk/os/os.h"
#include "kabuk/os/platform.h"

namespace kabuk::os {

void write_fatal_report(std::string_view thread_name, std::string_view message,
                        const std::source_location& where) {
  std::string report = "thread '";
  report += thread_name;
  report += "' panicked at ";
  report += where.file_name();
  report += ':';
  report += std::to_string(where.line());
  report += ':';
  report += std::to_string(where.column());
  report += ":\n";
  report += message;
  report += '\n';
  write_stderr(report);
}

void die_out_of_memory(std::size_t bytes) {
  // Formatted without allocating: the heap has just failed us.
  char text[64] = "memory allocation of ";
  std::size_t n = 21;
  char digits[24];
  std::size_t d = 0;
  do {
    digits[d++] = static_cast<char>('0' + bytes % 10);
    bytes /= 10;
  } while (bytes != 0);
  while (d > 0) text[n++] = digits[--d];
  for (const char* tail = " bytes failed\n"; *tail; ++tail) text[n++] = *tail;
  write_stderr(std::string_view(text, n));
  platform::end_abnormally();
}

namespace platform {

void write_overflow_line(std::string_view name) {
  // One write, from a buffer on the (reserved) stack.
  constexpr std::string_view head = "thread '";
  constexpr std::string_view tail = "' has overflowed its stack\n";
  char line[head.size() + 64 + tail.size()];
  std::size_t n = 0;
  for (char c : head) line[n++] = c;
  for (std::size_t i = 0; i < name.size() && i < 64; ++i) line[n++] = name[i];
  for (char c : tail) line[n++] = c;
  write_stderr(std::string_view(line, n));
}

}  // namespace platform
}  // namespace kabuk::os
