// A test build of app_main: the real start-up on the headless backend, with
// one failure injected through the seams, chosen by the first argument.
// The plug-in "probe" writes the run events it sees to standard error.
#include <array>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "context/app_context.h"
#include "context/internal.h"
#include "context/web_settings.h"
#include "kabuk/os/os.h"
#include "kabuk/os/tests/deep_recursion.h"
#include "src/app_main.h"
#include "tests/headless/headless_runtime.h"

namespace {

using kabuk::app::RunEvent;
using kabuk::app::RunEventKind;
using kabuk::app::ShellPluginBuilder;

// Each probe runs under an identifier of its own, so that probes running
// side by side, or the real program, never meet as instances of one
// another.
std::string probe_identifier() {
  std::array<std::uint8_t, 8> bytes{};
  kabuk::os::fill_random(bytes);
  std::string id(quensoly::kIdentifier);
  id += ".probe-";
  for (std::uint8_t b : bytes) id += "0123456789abcdef"[b >> 4], id += "0123456789abcdef"[b & 15];
  return id;
}

// Logs the run events; after the others' exit hooks it removes the folders
// that the probe's identifier named.
ShellPluginBuilder probe_plugin() {
  ShellPluginBuilder plugin("probe");
  plugin.event = [](const kabuk::app::ShellHandle& shell, const RunEvent& event) {
    if (event.kind == RunEventKind::exit) {
      std::error_code ignored;
      for (auto folder : {kabuk::os::config_dir(), kabuk::os::local_data_dir()})
        if (folder) std::filesystem::remove_all(*folder / shell.config().identifier, ignored);
    }
    const char* kind = event.kind == RunEventKind::ready            ? "ready"
                       : event.kind == RunEventKind::exit_requested ? "exit_requested"
                                                                    : "exit";
    kabuk::os::write_stderr(std::string("probe: ") + kind + " " + std::to_string(event.exit_code) +
                            "\n");
  };
  return plugin;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string mode = argc > 1 ? argv[1] : "ok";
  quensoly::StartupSeams seams;
  seams.extra_plugins.push_back(probe_plugin);
  std::string create_failure;

  if (mode == "reserved-plugin") {
    seams.extra_plugins.push_back([] { return ShellPluginBuilder("core"); });
  } else if (mode == "spawn-fails") {
    seams.spawn_thread = [](std::string, std::size_t, std::function<void()>) {
      return kabuk::Result<kabuk::os::Thread>(
          kabuk::make_error("Resource temporarily unavailable (os error 11)"));
    };
  } else if (mode == "join-fails") {
    seams.join_thread = [](kabuk::os::Thread& thread) -> kabuk::Result<void> {
      (void)kabuk::os::join_thread(thread);
      return kabuk::make_error("The handle is invalid. (os error 6)");
    };
  } else if (mode == "context-fails") {
    // The real build, with its last origin pattern one that does not parse.
    seams.build_context = [](kabuk::EmbeddedAssetTable assets) {
      return quensoly::build_app_context_with_last_origin(std::move(assets), "https://[::1",
                                                          std::source_location::current());
    };
  } else if (mode == "out-of-memory") {
    seams.build_context = [](kabuk::EmbeddedAssetTable assets) {
      volatile std::size_t huge = SIZE_MAX / 4;
      void* p = ::operator new(huge);
      ::operator delete(p);
      return quensoly::build_app_context(std::move(assets));
    };
  } else if (mode == "overflow-main") {
    // A plug-in's setup hook runs on the main thread inside build_shell.
    seams.extra_plugins.push_back([] {
      ShellPluginBuilder plugin("recurses");
      plugin.setup = [](const kabuk::app::ShellHandle&) -> kabuk::Result<void> {
        kabuk::os::stack_test::recurse_without_end(0);
        return {};
      };
      return plugin;
    });
  } else if (mode == "overflow-context") {
    seams.build_context = [](kabuk::EmbeddedAssetTable assets) {
      kabuk::os::stack_test::recurse_without_end(0);
      return quensoly::build_app_context(std::move(assets));
    };
  } else if (mode == "setup-fails") {
    seams.extra_plugins.push_back([] {
      ShellPluginBuilder plugin("refuses");
      plugin.setup = [](const kabuk::app::ShellHandle&) -> kabuk::Result<void> {
        return kabuk::make_error("the probe refuses to start");
      };
      return plugin;
    });
  } else if (mode == "window-fails") {
    create_failure = "the web view runtime is missing";
  }

  // Every context the probe builds bears its own identifier.
  seams.build_context = [identifier = probe_identifier(),
                         build = seams.build_context](kabuk::EmbeddedAssetTable assets) {
    kabuk::AppContext context =
        build ? build(std::move(assets)) : quensoly::build_app_context(std::move(assets));
    context.shell_config.identifier = identifier;
    return context;
  };

  quensoly::RuntimeFactory make_runtime = [create_failure] {
    auto runtime = std::make_unique<kabuk::headless::HeadlessRuntime>();
    if (!create_failure.empty()) runtime->fail_next_create(create_failure);
    // Once the loop is idle, the user closes the window.
    auto* raw = runtime.get();
    runtime->then([raw] {
      if (auto main = raw->find("main")) raw->system_close(*main);
    });
    return std::unique_ptr<kabuk::runtime::Runtime>(std::move(runtime));
  };
  quensoly::run_main([&] { quensoly::app_main_with(make_runtime, seams); });
}
