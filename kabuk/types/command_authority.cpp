#include "kabuk/types/command_authority.h"

#include <algorithm>
#include <utility>

namespace kabuk {
namespace {

bool same_globs(const std::vector<LabelGlob>& a, const std::vector<LabelGlob>& b) {
  return std::ranges::equal(
      a, b, [](const LabelGlob& x, const LabelGlob& y) { return x.source() == y.source(); });
}

bool same_compiled(const urlpattern::Pattern& a, const urlpattern::Pattern& b) {
  return a.protocol() == b.protocol() && a.username() == b.username() &&
         a.password() == b.password() && a.hostname() == b.hostname() && a.port() == b.port() &&
         a.pathname() == b.pathname() && a.search() == b.search() && a.hash() == b.hash();
}

}  // namespace

bool operator==(const OriginPattern& a, const OriginPattern& b) {
  if (a.source != b.source || !a.pattern != !b.pattern) return false;
  return !a.pattern || same_compiled(*a.pattern, *b.pattern);
}

bool operator==(const CommandGrant& a, const CommandGrant& b) {
  return a.scope_ref == b.scope_ref && same_globs(a.window_patterns, b.window_patterns) &&
         same_globs(a.webview_patterns, b.webview_patterns) && a.origin == b.origin;
}

bool operator==(const CommandAuthority& a, const CommandAuthority& b) {
  return a.manifests == b.manifests && a.grants_by_command == b.grants_by_command &&
         a.denials_by_command == b.denials_by_command &&
         a.command_scope_table == b.command_scope_table &&
         a.global_scope_table == b.global_scope_table &&
         std::ranges::equal(a.command_scope_states, b.command_scope_states,
                            [](const auto& x, const auto& y) { return x.first == y.first; }) &&
         !a.global_scope_states == !b.global_scope_states &&
         a.app_manifest_present == b.app_manifest_present;
}

Result<OriginPattern> parse_origin_pattern(std::string_view text) {
  // 1. The text as a URL Pattern constructor string, with no base URL
  //    (https://urlpattern.spec.whatwg.org/#parse-a-constructor-string).
  Result<urlpattern::Init> parsed = urlpattern::parse_constructor_string(text);
  if (!parsed) return parsed.error();
  urlpattern::Init init = std::move(parsed).value();
  // 2. A hostname without a port admits only the scheme's default port; the
  //    constructor-string parser does this as well.
  if (init.hostname && !init.port) init.port.emplace();
  // 3. Unnamed search, hash and pathname (or a pathname of just "/") match
  //    anything, so an origin written with or without its closing "/" means
  //    the same. (emplace, not assignment: GCC 12 at -O3 reports a false
  //    -Wrestrict for assigning a literal to an engaged optional string.)
  auto unnamed = [](const std::optional<std::string>& c) { return !c || c->empty(); };
  if (unnamed(init.search)) init.search.emplace(1, '*');
  if (unnamed(init.hash)) init.hash.emplace(1, '*');
  if (unnamed(init.pathname) || init.pathname == "/") init.pathname.emplace(1, '*');
  // 4. Compile with the default options (letter case significant); components
  //    still absent become "*".
  Result<urlpattern::Pattern> pattern = urlpattern::Pattern::create(init);
  if (!pattern) return pattern.error();
  // 5. Keep the source text.
  return OriginPattern{std::string(text),
                       std::make_shared<const urlpattern::Pattern>(std::move(pattern).value())};
}

bool match_origin_pattern(const OriginPattern& pattern, const url::Url& address) {
  if (!pattern.pattern) return false;
  urlpattern::Init input;
  input.protocol = address.scheme();
  input.username = address.username();
  input.password = address.password();
  input.hostname = address.host().value_or("");
  // The parser never stores a scheme's default port.
  input.port = address.port() ? std::to_string(*address.port()) : std::string();
  input.pathname = address.path();
  input.search = address.query().value_or("");
  input.hash = address.fragment().value_or("");
  return pattern.pattern->test(input);
}

CommandAuthority make_command_authority(OrderedMap<PermissionManifest> manifests,
                                        OrderedMap<std::vector<CommandGrant>> grants) {
  CommandAuthority authority;
  authority.manifests = std::move(manifests);
  authority.grants_by_command = std::move(grants);
  for (const auto& entry : authority.command_scope_table) {
    authority.command_scope_states.emplace(entry.first, std::make_unique<StateStore>());
  }
  authority.global_scope_states = std::make_unique<StateStore>();
  authority.app_manifest_present = false;
  return authority;
}

}  // namespace kabuk
