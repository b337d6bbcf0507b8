// What each system's file (single_instance_win32.cpp,
// single_instance_posix.cpp) gives the plug-in: claiming the instance,
// sending a hand-over, and releasing the instance.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>

#include "kabuk/app/handle.h"
#include "kabuk/base/result.h"
#include "kabuk/plugins/single_instance/handover.h"
#include "kabuk/plugins/single_instance/single_instance.h"
#include "kabuk/runtime/runtime.h"

namespace kabuk::single_instance {

// Made by the primary instance, owned by its hand-over window (or endpoint)
// from creation to destruction.
struct HandoverContext {
  app::ShellHandle shell;
  SecondInstanceCallback callback;
};

// A launch that finds the name taken but no hand-over window looks again for
// this long before it runs stand-alone: the running instance may be between
// taking the name and making its window, as when many launches start at once.
inline constexpr std::chrono::milliseconds kHandoverWindowPatience{2000};
inline constexpr std::chrono::milliseconds kHandoverWindowRetry{10};

enum class ClaimResult {
  primary,      // owns the name and serves hand-overs (when its window could be made)
  handed_over,  // another instance got this launch's hand-over; end the process with 0
  stand_alone,  // the name is taken but nobody serves hand-overs: run as usual
};

struct Claim {
  ClaimResult result = ClaimResult::primary;
  std::uintptr_t mutex = 0;   // primary: the mutex (0 when it could not be made)
  std::uintptr_t window = 0;  // primary: the hand-over window (0 when it could not be made)
};

// Claims the instance for names, or, when another holds it, hands this
// launch's working directory and arguments over. The primary instance's
// window takes context. runtime's main loop serves the Linux endpoint (none
// without it); Windows delivers to the window through any message loop of
// the calling thread and ignores runtime.
Claim claim_instance(const InstanceNames& names, std::unique_ptr<HandoverContext> context,
                     runtime::Runtime* runtime);

// Sends one hand-over message with tag and data to the instance that serves
// names, and waits until it has been handled. The answer (TRUE is 1), or an
// error when no instance serves the names or, on Linux, when the exchange
// ended or timed out without an answer (nothing was handed over then).
Result<std::uint64_t> send_handover(const InstanceNames& names, std::uint64_t tag,
                                    std::span<const std::uint8_t> data);

// send_handover of this launch's working directory and arguments, trying
// again for up to kHandoverWindowPatience while no instance answers.
// Whether it was handed over.
bool hand_over_this_launch(const InstanceNames& names);

// Releases the primary instance, mutex first, then the window, whose end
// frees its context. Each value is set to 0; 0 values are skipped.
void release_instance(std::uintptr_t& mutex, std::uintptr_t& window);

}  // namespace kabuk::single_instance
