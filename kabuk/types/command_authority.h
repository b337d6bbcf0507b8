// The bridge's permission tables: the permission manifests of the command
// groups, and the resolved grants that decide which commands a page may run.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

#include "kabuk/base/result.h"
#include "kabuk/glob/glob.h"
#include "kabuk/types/ordered_map.h"
#include "kabuk/url/url.h"
#include "kabuk/urlpattern/urlpattern.h"

namespace kabuk {

enum class Platform { windows, linux_desktop, macos, android, ios };

// One permission of a command group: "allow-<command>" or "deny-<command>".
struct PermissionEntry {
  std::string identifier;
  std::optional<std::string> description;
  std::vector<std::string> commands_allowed;
  std::vector<std::string> commands_denied;
  std::optional<std::vector<nlohmann::json>> scope_allowed;
  std::optional<std::vector<nlohmann::json>> scope_denied;
  std::optional<std::vector<Platform>> platforms;
  std::optional<std::uint64_t> version;  // never zero when present

  friend bool operator==(const PermissionEntry&, const PermissionEntry&) = default;
};

// A named, ordered list of permission identifiers (a default set is one).
struct PermissionBundle {
  std::string identifier;
  std::string description;
  std::vector<std::string> members;

  friend bool operator==(const PermissionBundle&, const PermissionBundle&) = default;
};

// The permission table of one command group.
struct PermissionManifest {
  std::optional<PermissionBundle> default_set;
  OrderedMap<PermissionEntry> permissions;  // identifier -> entry
  OrderedMap<PermissionBundle> named_sets;
  std::optional<nlohmann::json> scope_schema;

  friend bool operator==(const PermissionManifest&, const PermissionManifest&) = default;
};

// A compiled glob over window and web-view labels.
using LabelGlob = glob::Glob;

// A URL pattern over request origins, with the text it was made from. Copies
// share the compiled pattern.
struct OriginPattern {
  std::string source;
  std::shared_ptr<const urlpattern::Pattern> pattern;

  friend bool operator==(const OriginPattern& a, const OriginPattern& b);
};

// Compiles an origin pattern: text such as "https://example.com", parsed as a
// URL Pattern constructor string without a base. An absent or empty search or
// hash, and an absent or empty pathname or one of exactly "/", match anything.
Result<OriginPattern> parse_origin_pattern(std::string_view text);

// Whether every component of address matches its component pattern; an error
// while matching is no match.
bool match_origin_pattern(const OriginPattern& pattern, const url::Url& address);

// A request from the application's own front end.
struct LocalOrigin {
  friend bool operator==(const LocalOrigin&, const LocalOrigin&) = default;
};

struct RemoteOrigin {
  OriginPattern pattern;
  friend bool operator==(const RemoteOrigin&, const RemoteOrigin&) = default;
};

// The origins that a grant admits.
using GrantOrigin = std::variant<LocalOrigin, RemoteOrigin>;

struct RemoteAddress {
  url::Url address;  // the request's own parsed origin address
  friend bool operator==(const RemoteAddress&, const RemoteAddress&) = default;
};

// A bridge request's origin as the gate classifies it.
using RequestOrigin = std::variant<LocalOrigin, RemoteAddress>;

// One grant of one command key.
struct CommandGrant {
  std::optional<std::uint64_t> scope_ref;  // a key of command_scope_table
  std::vector<LabelGlob> window_patterns;
  std::vector<LabelGlob> webview_patterns;
  GrantOrigin origin;

  friend bool operator==(const CommandGrant& a, const CommandGrant& b);
};

// The scope values that a grant's scope id names.
struct ScopeValues {
  std::vector<nlohmann::json> allow;
  std::vector<nlohmann::json> deny;
  friend bool operator==(const ScopeValues&, const ScopeValues&) = default;
};

// Per-scope state that commands may cache while the shell runs.
struct StateStore {
  std::mutex mutex;
  std::unordered_map<std::string, nlohmann::json> values;  // guarded by mutex
};

struct CommandAuthority {
  OrderedMap<PermissionManifest> manifests;  // plug-in key -> manifest
  OrderedMap<std::vector<CommandGrant>> grants_by_command;
  OrderedMap<std::vector<CommandGrant>> denials_by_command;
  std::map<std::uint64_t, ScopeValues> command_scope_table;
  OrderedMap<ScopeValues> global_scope_table;
  // One store per entry of command_scope_table; boxed so that the authority
  // can move.
  std::map<std::uint64_t, std::unique_ptr<StateStore>> command_scope_states;
  std::unique_ptr<StateStore> global_scope_states;
  bool app_manifest_present = false;

  // Compares the tables; the state stores, run-time caches, only by their
  // scope ids.
  friend bool operator==(const CommandAuthority& a, const CommandAuthority& b);
};

// Moves the two maps in; empty denial and scope tables, one state store per
// command scope and a global one, no application manifest.
CommandAuthority make_command_authority(OrderedMap<PermissionManifest> manifests,
                                        OrderedMap<std::vector<CommandGrant>> grants);

}  // namespace kabuk
