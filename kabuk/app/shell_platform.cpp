// build_shell on this build's windowing backend.
#include "kabuk/app/shell.h"

namespace kabuk::app {

Result<ShellApp> build_shell(ShellBuilder builder, AppContext context) {
  return build_shell(std::move(builder), std::move(context), runtime::make_platform_runtime());
}

}  // namespace kabuk::app
