// One context built for the whole test program.
#pragma once

#include "context/app_context.h"

namespace quensoly {

inline const kabuk::AppContext& built_context() {
  static const kabuk::AppContext context = build_app_context(kabuk::EmbeddedAssetTable{});
  return context;
}

}  // namespace quensoly
