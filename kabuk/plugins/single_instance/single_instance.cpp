#include "kabuk/plugins/single_instance/single_instance.h"

#include <memory>
#include <utility>

#include "kabuk/os/os.h"
#include "kabuk/plugins/single_instance/instance.h"

namespace kabuk::single_instance {

namespace {

// The setup hook: runs inside build_shell, before any window exists and
// before the plug-ins registered after this one.
Result<void> claim_single_instance(const app::ShellHandle& shell, SecondInstanceCallback callback) {
  const InstanceNames names = instance_names(shell.config().identifier);
  auto context = std::make_unique<HandoverContext>(HandoverContext{shell, std::move(callback)});
  const Claim claim = claim_instance(names, std::move(context), shell.runtime());
  switch (claim.result) {
    case ClaimResult::primary:
      if (claim.mutex != 0) shell.manage(InstanceMutexHandle{claim.mutex});
      if (claim.window != 0) shell.manage(HandoverWindowHandle{claim.window});
      return {};
    case ClaimResult::stand_alone:
      return {};
    case ClaimResult::handed_over:
      // Nothing of the shell runs yet (no window, no worker, no loop), so
      // the clean-up before the end is the C run time's: stdio is flushed.
      os::exit_process(0);
  }
  return {};
}

// The event hook: on the exit event releases the mutex, then ends the
// hand-over window, before the plug-ins after this one see the event.
void release_single_instance(const app::ShellHandle& shell, const app::RunEvent& event) {
  if (event.kind != app::RunEventKind::exit) return;
  std::uintptr_t none = 0;
  auto* mutex = shell.state<InstanceMutexHandle>();
  auto* window = shell.state<HandoverWindowHandle>();
  release_instance(mutex ? mutex->value : none, window ? window->value : none);
}

}  // namespace

app::ShellPluginBuilder make_single_instance_plugin(SecondInstanceCallback callback) {
  app::ShellPluginBuilder plugin{std::string(kSingleInstancePluginName)};
  plugin.setup = [callback = std::move(callback)](const app::ShellHandle& shell) mutable {
    return claim_single_instance(shell, std::move(callback));
  };
  plugin.event = release_single_instance;
  return plugin;
}

}  // namespace kabuk::single_instance
