// A launch of a program that uses the single instance, without a shell:
// claims the instance for $SI_PROBE_ID and prints the outcome on a line of
// its own. The primary instance records every hand-over it receives in the
// file $SI_PROBE_RECORD and ends its loop on a hand-over whose first own
// argument is "--quit"; then it releases the instance and prints "released".
//
// With $SI_PROBE_SEND_TAG set it only sends one raw message with that tag
// and the bytes of $SI_PROBE_SEND_DATA (NUL added) and prints "answer <n>"
// or "no instance".
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "kabuk/plugins/single_instance/instance.h"
#include "kabuk/plugins/single_instance/tests/probe_loop.h"

namespace si = kabuk::single_instance;

namespace {

const char* env(const char* name, const char* fallback = "") {
  const char* value = std::getenv(name);
  return value ? value : fallback;
}

void say(const std::string& line) {
  std::fputs((line + "\n").c_str(), stdout);
  std::fflush(stdout);
}

// One hand-over: the count of pieces, then each piece as "<length>:<bytes>".
void record(const std::string& path, const std::vector<std::string>& args, const std::string& cwd) {
  std::ofstream out(path, std::ios::binary | std::ios::app);
  out << args.size() + 1 << '\n' << cwd.size() << ':' << cwd << '\n';
  for (const auto& arg : args) out << arg.size() << ':' << arg << '\n';
}

}  // namespace

int main() {
  const si::InstanceNames names = si::instance_names(env("SI_PROBE_ID", "test.kabuk.probe"));

  if (const char* tag = std::getenv("SI_PROBE_SEND_TAG")) {
    std::string data = env("SI_PROBE_SEND_DATA");
    data += '\0';
    const auto answer = si::send_handover(
        names, std::strtoull(tag, nullptr, 10),
        std::span(reinterpret_cast<const std::uint8_t*>(data.data()), data.size()));
    say(answer ? "answer " + std::to_string(*answer) : "no instance");
    return 0;
  }

  auto loop = si::probe::make_loop(env("SI_PROBE_LOOP", "poll"));
  if (!loop) {
    say("no loop");
    return 2;
  }
  const std::string record_path = env("SI_PROBE_RECORD");
  auto* loop_ptr = loop.get();
  auto context = std::make_unique<si::HandoverContext>(
      si::HandoverContext{kabuk::app::ShellHandle(nullptr),
                          [record_path, loop_ptr](kabuk::app::ShellHandle,
                                                  std::vector<std::string> args, std::string cwd) {
                            record(record_path, args, cwd);
                            if (args.size() > 1 && args[1] == "--quit") loop_ptr->quit();
                          }});
  si::Claim claim = si::claim_instance(names, std::move(context), loop->runtime());
  switch (claim.result) {
    case si::ClaimResult::handed_over:
      say("handed_over");
      return 0;
    case si::ClaimResult::stand_alone:
      say("stand_alone");
      return 0;
    case si::ClaimResult::primary:
      say(std::string("primary") + (claim.mutex ? "" : " without mutex") +
          (claim.window ? "" : " without window"));
      break;
  }
  const int code = loop->run();
  si::release_instance(claim.mutex, claim.window);
  say("released");
  return code;
}
