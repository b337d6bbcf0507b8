// The program's entry: app_main on the main thread.
#include "src/app_main.h"

namespace quensoly {

void app_main() { app_main_with(kabuk::runtime::make_platform_runtime, StartupSeams{}); }

}  // namespace quensoly

int main() {
  quensoly::run_main([] { quensoly::app_main(); });
}
