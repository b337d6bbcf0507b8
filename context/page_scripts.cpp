// The page scripts injected after the shell's own: the shell's global API,
// then the window-state plug-in's API. Constant data, referred to.
#include "context/internal.h"

#include "page_scripts.h"

namespace quensoly {
namespace {

constexpr std::string_view kScripts[] = {kabuk::bridge::scripts::kGlobalApi,
                                         kabuk::bridge::scripts::kWindowStateApi};

}  // namespace

std::span<const std::string_view> global_api_script_texts() { return kScripts; }

}  // namespace quensoly
