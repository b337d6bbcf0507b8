// The record from which the shell is built: configuration, assets, icons,
// package identity, command authority and the page scripts. Built once,
// moved whole, never changed. It owns its texts, maps and the asset box;
// icon pixels and script texts are constant data of the program, referred to.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "kabuk/semver/semver.h"
#include "kabuk/types/assets.h"
#include "kabuk/types/command_authority.h"
#include "kabuk/types/shell_config.h"

namespace kabuk {

using semver::SemanticVersion;

struct PackageIdentity {
  std::string name;
  SemanticVersion version;
  std::string_view authors;         // constant data
  std::string_view description;     // constant data
  std::string_view source_package;  // constant data

  friend bool operator==(const PackageIdentity&, const PackageIdentity&) = default;
};

// RGBA pixels, row by row from the top, width * height * 4 bytes.
struct IconImage {
  std::span<const std::uint8_t> rgba;
  std::uint32_t width = 0;
  std::uint32_t height = 0;

  friend bool operator==(const IconImage& a, const IconImage& b);
};

// The scripts injected into every page after the shell's own, in order.
struct GlobalApiScripts {
  std::span<const std::string_view> scripts;

  friend bool operator==(const GlobalApiScripts& a, const GlobalApiScripts& b);
};

struct AppContext {
  ShellConfig shell_config;
  std::unique_ptr<EmbeddedAssetTable> asset_provider;  // used through the asset operations
  PackageIdentity package_identity;
  CommandAuthority command_authority;
  std::optional<std::vector<std::uint8_t>> application_icon;
  std::optional<IconImage> default_window_icon;
  std::optional<GlobalApiScripts> global_api_scripts;

  // Compares contents; the asset box by the table it holds.
  friend bool operator==(const AppContext& a, const AppContext& b);
};

}  // namespace kabuk
