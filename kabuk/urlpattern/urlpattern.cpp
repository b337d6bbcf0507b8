#include "kabuk/urlpattern/urlpattern.h"

#include <array>

#include "kabuk/url/url.h"
#include "kabuk/urlpattern/canonicalize.h"
#include "kabuk/urlpattern/component.h"
#include "kabuk/urlpattern/parser.h"

namespace kabuk::urlpattern {

struct Pattern::Components {
  Component protocol, username, password, hostname, port, pathname, search, hash;
};

namespace {

// The "type" argument of process a URLPatternInit.
enum class InitType { pattern, url };

// https://urlpattern.spec.whatwg.org/#process-a-base-url-string
std::string process_base_url_string(std::string_view input, InitType type) {
  // 1. Assert: input is not null.
  // 2. If type is not "pattern" return input.
  if (type != InitType::pattern) return std::string(input);
  // 3. Return the result of escaping a pattern string given input.
  return escape_pattern_string(input);
}

// https://urlpattern.spec.whatwg.org/#is-an-absolute-pathname
bool is_absolute_pathname(std::string_view input, InitType type) {
  // 1. If input is the empty string, then return false.
  if (input.empty()) return false;
  // 2. If input[0] is U+002F (/), then return true.
  if (input[0] == '/') return true;
  // 3. If type is "url", then return false.
  if (type == InitType::url) return false;
  // 4. If input's code point length is less than 2, then return false.
  if (input.size() < 2) return false;
  // 5. If input[0] is U+005C (\) and input[1] is U+002F (/), then return
  //    true.
  // 6. If input[0] is U+007B ({) and input[1] is U+002F (/), then return
  //    true.
  // 7. Return false.
  return (input[0] == '\\' || input[0] == '{') && input[1] == '/';
}

// https://urlpattern.spec.whatwg.org/#process-protocol-for-init
Result<std::string> process_protocol_for_init(std::string_view value, InitType type) {
  // 1. Let strippedValue be the given value with a single trailing U+003A
  //    (:) removed, if any.
  if (value.ends_with(':')) value.remove_suffix(1);
  // 2. If type is "pattern" then return strippedValue.
  if (type == InitType::pattern) return std::string(value);
  // 3. Return the result of running canonicalize a protocol given
  //    strippedValue.
  return canonicalize_protocol(value);
}

// https://urlpattern.spec.whatwg.org/#process-username-for-init and the
// password, hostname and hash versions: "pattern" keeps the value,
// "url" canonicalises it.
Result<std::string> process_for_init(std::string_view value, InitType type,
                                     EncodingCallback canonicalize) {
  if (type == InitType::pattern) return std::string(value);
  return canonicalize(value);
}

// https://urlpattern.spec.whatwg.org/#process-port-for-init
Result<std::string> process_port_for_init(std::string_view port_value,
                                          std::string_view protocol_value, InitType type) {
  // 1. If type is "pattern" then return portValue.
  if (type == InitType::pattern) return std::string(port_value);
  // 2. Return the result of running canonicalize a port given portValue and
  //    protocolValue.
  return canonicalize_port(port_value, protocol_value);
}

// https://urlpattern.spec.whatwg.org/#process-pathname-for-init
Result<std::string> process_pathname_for_init(std::string_view pathname_value,
                                              std::string_view protocol_value, InitType type) {
  // 1. If type is "pattern" then return pathnameValue.
  if (type == InitType::pattern) return std::string(pathname_value);
  // 2. If protocolValue is a special scheme or the empty string, then return
  //    the result of running canonicalize a pathname given pathnameValue.
  //    NOTE: An empty protocol means none was given; the common pathname
  //    canonicalisation is the better default then.
  if (protocol_value.empty() || url::is_special_scheme(protocol_value)) {
    return canonicalize_pathname(pathname_value);
  }
  // 3. Return the result of running canonicalize an opaque pathname given
  //    pathnameValue.
  return canonicalize_opaque_pathname(pathname_value);
}

// https://urlpattern.spec.whatwg.org/#process-search-for-init
Result<std::string> process_search_for_init(std::string_view value, InitType type) {
  // 1. Let strippedValue be the given value with a single leading U+003F (?)
  //    removed, if any.
  if (value.starts_with('?')) value.remove_prefix(1);
  // 2. If type is "pattern" then return strippedValue.
  // 3. Return the result of running canonicalize a search given
  //    strippedValue.
  return process_for_init(value, type, canonicalize_search);
}

// https://urlpattern.spec.whatwg.org/#process-hash-for-init
Result<std::string> process_hash_for_init(std::string_view value, InitType type) {
  // 1. Let strippedValue be the given value with a single leading U+0023 (#)
  //    removed, if any.
  if (value.starts_with('#')) value.remove_prefix(1);
  // 2. If type is "pattern" then return strippedValue.
  // 3. Return the result of running canonicalize a hash given strippedValue.
  return process_for_init(value, type, canonicalize_hash);
}

// Stores a processed value, or hands on the error.
bool assign(std::optional<std::string>& slot, Result<std::string> value, Error& error) {
  if (!value) {
    error = value.error();
    return false;
  }
  slot = std::move(*value);
  return true;
}

// https://urlpattern.spec.whatwg.org/#process-a-urlpatterninit
// For "pattern" every component starts out null; for "url" every one
// starts out as the empty string, as match() passes them.
Result<Init> process_init(const Init& init, InitType type) {
  // 1. Let result be the result of creating a new URLPatternInit.
  // 2.-9. If protocol (username, ..., hash) is not null, set result[...] to
  //    it.
  Init result;
  if (type == InitType::url) {
    result = Init{"", "", "", "", "", "", "", "", std::nullopt};
  }
  Error error;
  // 10. Let baseURL be null.
  std::optional<url::Url> base_url;
  // 11. If init["baseURL"] exists:
  if (init.base_url) {
    // 1. Set baseURL to the result of running the basic URL parser on
    //    init["baseURL"].
    auto parsed = url::parse_url(*init.base_url);
    // 2. If baseURL is failure, then throw a TypeError.
    if (!parsed) return make_error("The base URL \"" + *init.base_url + "\" is not a valid URL.");
    base_url = std::move(*parsed);
    const url::Url& base = *base_url;
    // 3. If init["protocol"] does not exist, then set result["protocol"] to
    //    the result of processing a base URL string given baseURL's scheme
    //    and type.
    if (!init.protocol) result.protocol = process_base_url_string(base.scheme(), type);
    // 4. If type is not "pattern" and init contains none of "protocol",
    //    "hostname", "port" and "username", then set result["username"] to
    //    the result of processing a base URL string given baseURL's
    //    username and type.
    if (type != InitType::pattern && !init.protocol && !init.hostname && !init.port &&
        !init.username) {
      result.username = process_base_url_string(base.username(), type);
    }
    // 5. If type is not "pattern" and init contains none of "protocol",
    //    "hostname", "port", "username" and "password", then set
    //    result["password"] to the result of processing a base URL string
    //    given baseURL's password and type.
    if (type != InitType::pattern && !init.protocol && !init.hostname && !init.port &&
        !init.username && !init.password) {
      result.password = process_base_url_string(base.password(), type);
    }
    // 6. If init contains neither "protocol" nor "hostname", then: let
    //    baseHost be baseURL's host (the empty string when null); set
    //    result["hostname"] to the result of processing a base URL string
    //    given baseHost and type.
    if (!init.protocol && !init.hostname) {
      result.hostname = process_base_url_string(base.host().value_or(""), type);
    }
    // 7. If init contains none of "protocol", "hostname", and "port", then:
    //    if baseURL's port is null, set result["port"] to the empty string;
    //    otherwise set it to baseURL's port, serialized.
    if (!init.protocol && !init.hostname && !init.port) {
      result.port = base.port() ? std::to_string(*base.port()) : std::string();
    }
    // 8. If init contains none of "protocol", "hostname", "port", and
    //    "pathname", then set result["pathname"] to the result of processing
    //    a base URL string given the result of URL path serializing baseURL
    //    and type.
    if (!init.protocol && !init.hostname && !init.port && !init.pathname) {
      result.pathname = process_base_url_string(base.path(), type);
    }
    // 9. If init contains none of "protocol", "hostname", "port",
    //    "pathname", and "search", then: let baseQuery be baseURL's query
    //    (the empty string when null); set result["search"] to the result of
    //    processing a base URL string given baseQuery and type.
    if (!init.protocol && !init.hostname && !init.port && !init.pathname && !init.search) {
      result.search = process_base_url_string(base.query().value_or(""), type);
    }
    // 10. If init contains none of "protocol", "hostname", "port",
    //     "pathname", "search", and "hash", then: let baseFragment be
    //     baseURL's fragment (the empty string when null); set
    //     result["hash"] to the result of processing a base URL string given
    //     baseFragment and type.
    if (!init.protocol && !init.hostname && !init.port && !init.pathname && !init.search &&
        !init.hash) {
      result.hash = process_base_url_string(base.fragment().value_or(""), type);
    }
  }
  // 12. If init["protocol"] exists, then set result["protocol"] to the
  //     result of process protocol for init given init["protocol"] and type.
  if (init.protocol &&
      !assign(result.protocol, process_protocol_for_init(*init.protocol, type), error)) {
    return error;
  }
  // 13. If init["username"] exists, then set result["username"] to the
  //     result of process username for init given init["username"] and
  //     type.
  if (init.username &&
      !assign(result.username, process_for_init(*init.username, type, canonicalize_username),
              error)) {
    return error;
  }
  // 14. If init["password"] exists, then set result["password"] to the
  //     result of process password for init given init["password"] and
  //     type.
  if (init.password &&
      !assign(result.password, process_for_init(*init.password, type, canonicalize_password),
              error)) {
    return error;
  }
  // 15. If init["hostname"] exists, then set result["hostname"] to the
  //     result of process hostname for init given init["hostname"] and
  //     type.
  if (init.hostname &&
      !assign(result.hostname, process_for_init(*init.hostname, type, canonicalize_hostname),
              error)) {
    return error;
  }
  // 16. Let resultProtocolString be result["protocol"] if it exists; the
  //     empty string otherwise.
  std::string result_protocol_string = result.protocol.value_or("");
  // 17. If init["port"] exists, then set result["port"] to the result of
  //     process port for init given init["port"], resultProtocolString, and
  //     type.
  if (init.port &&
      !assign(result.port, process_port_for_init(*init.port, result_protocol_string, type),
              error)) {
    return error;
  }
  // 18. If init["pathname"] exists:
  if (init.pathname) {
    // 1. Set result["pathname"] to init["pathname"].
    std::string pathname = *init.pathname;
    // 2. If the following are all true: baseURL is not null; baseURL does
    //    not have an opaque path; the result of running is an absolute
    //    pathname given result["pathname"] and type is false; then:
    if (base_url && !base_url->has_opaque_path() && !is_absolute_pathname(pathname, type)) {
      // 1. Let baseURLPath be the result of running process a base URL
      //    string given the result of URL path serializing baseURL and type.
      std::string base_url_path = process_base_url_string(base_url->path(), type);
      // 2. Let slash index be the index of the last U+002F (/) code point
      //    found within baseURLPath, or null if there are no matches.
      // 3. If slash index is not null: let new pathname be the code point
      //    substring from 0 to slash index + 1 within baseURLPath; append
      //    result["pathname"] to the end of new pathname; set
      //    result["pathname"] to new pathname.
      if (auto slash_index = base_url_path.rfind('/'); slash_index != std::string::npos) {
        pathname = base_url_path.substr(0, slash_index + 1) + pathname;
      }
    }
    // 3. Set result["pathname"] to the result of process pathname for init
    //    given result["pathname"], resultProtocolString, and type.
    if (!assign(result.pathname, process_pathname_for_init(pathname, result_protocol_string, type),
                error)) {
      return error;
    }
  }
  // 19. If init["search"] exists then set result["search"] to the result of
  //     process search for init given init["search"] and type.
  if (init.search && !assign(result.search, process_search_for_init(*init.search, type), error)) {
    return error;
  }
  // 20. If init["hash"] exists then set result["hash"] to the result of
  //     process hash for init given init["hash"] and type.
  if (init.hash && !assign(result.hash, process_hash_for_init(*init.hash, type), error)) {
    return error;
  }
  // 21. Return result.
  return result;
}

// https://urlpattern.spec.whatwg.org/#hostname-pattern-is-an-ipv6-address
bool hostname_pattern_is_ipv6_address(std::string_view input) {
  // 1. If input's code point length is less than 2, then return false.
  if (input.size() < 2) return false;
  // 2. Let input code points be input interpreted as a list of code points.
  // 3. If input code points[0] is U+005B ([), then return true.
  if (input[0] == '[') return true;
  // 4. If input code points[0] is U+007B ({) and input code points[1] is
  //    U+005B ([), then return true.
  // 5. If input code points[0] is U+005C (\) and input code points[1] is
  //    U+005B ([), then return true.
  // 6. Return false.
  return (input[0] == '{' || input[0] == '\\') && input[1] == '[';
}

Result<Component> compile_named(std::string_view name, const std::string& input,
                                EncodingCallback callback, const ParseOptions& options) {
  auto component = Component::compile(input, callback, options);
  if (!component) {
    std::string reason = component.error().description;
    if (!reason.empty() && reason[0] >= 'A' && reason[0] <= 'Z') reason[0] += 'a' - 'A';
    return make_error("The " + std::string(name) + " pattern \"" + input +
                      "\" is invalid: " + reason);
  }
  return component;
}

ComponentResult component_match_result(const Component& component, std::string input,
                                       Component::Groups groups) {
  // https://urlpattern.spec.whatwg.org/#create-a-component-match-result
  // 1. Let result be a new URLPatternComponentResult.
  // 2. Set result["input"] to input.
  ComponentResult result{std::move(input), {}};
  // 3.-5. For each group index: groups[name list[index - 1]] = the exec
  //    result's value at index.
  const auto& names = component.group_name_list();
  for (std::size_t i = 0; i < names.size(); ++i) {
    result.groups.emplace_back(names[i], std::move(groups[i]));
  }
  // 6. Set result["groups"] to groups.
  // 7. Return result.
  return result;
}

}  // namespace

Pattern::Pattern(std::shared_ptr<const Components> components)
    : components_(std::move(components)) {}

// https://urlpattern.spec.whatwg.org/#url-pattern-create
Result<Pattern> Pattern::create(std::string_view input, std::optional<std::string_view> base_url,
                                Options options) {
  // 2. If input is a scalar value string then:
  // 1. Set init to the result of running parse a constructor string given
  //    input.
  auto init = parse_constructor_string(input);
  if (!init) return init.error();
  // 2. If baseURL is null and init["protocol"] does not exist, then throw a
  //    TypeError.
  if (!base_url && !init->protocol) {
    return make_error("The pattern \"" + std::string(input) +
                      "\" names no protocol and there is no base URL.");
  }
  // 3. If baseURL is not null, set init["baseURL"] to baseURL.
  if (base_url) init->base_url = std::string(*base_url);
  return create(*init, options);
}

Result<Pattern> Pattern::create(const Init& init, Options options) {
  // 4. Let processedInit be the result of process a URLPatternInit given
  //    init, "pattern", null, null, null, null, null, null, null, and null.
  auto processed = process_init(init, InitType::pattern);
  if (!processed) return processed.error();
  Init& processed_init = *processed;
  // 5. For each componentName of « "protocol", "username", "password",
  //    "hostname", "port", "pathname", "search", "hash" »: if
  //    processedInit[componentName] does not exist, then set
  //    processedInit[componentName] to "*".
  for (auto* slot : {&processed_init.protocol, &processed_init.username, &processed_init.password,
                     &processed_init.hostname, &processed_init.port, &processed_init.pathname,
                     &processed_init.search, &processed_init.hash}) {
    if (!*slot) *slot = "*";
  }
  // 6. If processedInit["protocol"] is a special scheme and
  //    processedInit["port"] is a string which represents its corresponding
  //    default port in radix-10 using ASCII digits then set
  //    processedInit["port"] to the empty string.
  if (url::is_special_scheme(*processed_init.protocol)) {
    auto port = url::default_port(*processed_init.protocol);
    if (port && *processed_init.port == std::to_string(*port)) processed_init.port = "";
  }
  // 7. Let urlPattern be a new URL pattern.
  auto components = std::make_shared<Components>();
  auto compile = [](Component& out, std::string_view name, const std::string& input,
                    EncodingCallback callback, const ParseOptions& options) -> Result<void> {
    auto component = compile_named(name, input, callback, options);
    if (!component) return component.error();
    out = std::move(*component);
    return {};
  };
  // 8. Set urlPattern's protocol component to the result of compiling a
  //    component given processedInit["protocol"], canonicalize a protocol,
  //    and default options.
  if (auto r = compile(components->protocol, "protocol", *processed_init.protocol,
                       canonicalize_protocol, kDefaultOptions);
      !r) {
    return r.error();
  }
  // 9. Set urlPattern's username component to the result of compiling a
  //    component given processedInit["username"], canonicalize a username,
  //    and default options.
  if (auto r = compile(components->username, "username", *processed_init.username,
                       canonicalize_username, kDefaultOptions);
      !r) {
    return r.error();
  }
  // 10. Set urlPattern's password component to the result of compiling a
  //     component given processedInit["password"], canonicalize a password,
  //     and default options.
  if (auto r = compile(components->password, "password", *processed_init.password,
                       canonicalize_password, kDefaultOptions);
      !r) {
    return r.error();
  }
  // 11. If the result running hostname pattern is an IPv6 address given
  //     processedInit["hostname"] is true, then set urlPattern's hostname
  //     component to the result of compiling a component given
  //     processedInit["hostname"], canonicalize an IPv6 hostname, and
  //     hostname options.
  // 12. Otherwise, set urlPattern's hostname component to the result of
  //     compiling a component given processedInit["hostname"], canonicalize
  //     a hostname, and hostname options.
  EncodingCallback hostname_callback = hostname_pattern_is_ipv6_address(*processed_init.hostname)
                                           ? canonicalize_ipv6_hostname
                                           : canonicalize_hostname;
  if (auto r = compile(components->hostname, "hostname", *processed_init.hostname,
                       hostname_callback, kHostnameOptions);
      !r) {
    return r.error();
  }
  // 13. Set urlPattern's port component to the result of compiling a
  //     component given processedInit["port"], canonicalize a port, and
  //     default options.
  if (auto r = compile(components->port, "port", *processed_init.port, canonicalize_port_callback,
                       kDefaultOptions);
      !r) {
    return r.error();
  }
  // 14. Let compileOptions be a copy of the default options with the ignore
  //     case property set to options["ignoreCase"].
  ParseOptions compile_options = kDefaultOptions;
  compile_options.ignore_case = options.ignore_case;
  // 15. If the result of running protocol component matches a special
  //     scheme given urlPattern's protocol component is true, then: let
  //     pathCompileOptions be a copy of the pathname options with the ignore
  //     case property set to options["ignoreCase"]; set urlPattern's
  //     pathname component to the result of compiling a component given
  //     processedInit["pathname"], canonicalize a pathname, and
  //     pathCompileOptions.
  // 16. Otherwise set urlPattern's pathname component to the result of
  //     compiling a component given processedInit["pathname"], canonicalize
  //     an opaque pathname, and compileOptions.
  if (protocol_component_matches_special_scheme(components->protocol)) {
    ParseOptions path_compile_options = kPathnameOptions;
    path_compile_options.ignore_case = options.ignore_case;
    if (auto r = compile(components->pathname, "pathname", *processed_init.pathname,
                         canonicalize_pathname, path_compile_options);
        !r) {
      return r.error();
    }
  } else if (auto r = compile(components->pathname, "pathname", *processed_init.pathname,
                              canonicalize_opaque_pathname, compile_options);
             !r) {
    return r.error();
  }
  // 17. Set urlPattern's search component to the result of compiling a
  //     component given processedInit["search"], canonicalize a search, and
  //     compileOptions.
  if (auto r = compile(components->search, "search", *processed_init.search, canonicalize_search,
                       compile_options);
      !r) {
    return r.error();
  }
  // 18. Set urlPattern's hash component to the result of compiling a
  //     component given processedInit["hash"], canonicalize a hash, and
  //     compileOptions.
  if (auto r = compile(components->hash, "hash", *processed_init.hash, canonicalize_hash,
                       compile_options);
      !r) {
    return r.error();
  }
  // 19. Return urlPattern.
  return Pattern(std::move(components));
}

const std::string& Pattern::protocol() const { return components_->protocol.pattern_string(); }
const std::string& Pattern::username() const { return components_->username.pattern_string(); }
const std::string& Pattern::password() const { return components_->password.pattern_string(); }
const std::string& Pattern::hostname() const { return components_->hostname.pattern_string(); }
const std::string& Pattern::port() const { return components_->port.pattern_string(); }
const std::string& Pattern::pathname() const { return components_->pathname.pattern_string(); }
const std::string& Pattern::search() const { return components_->search.pattern_string(); }
const std::string& Pattern::hash() const { return components_->hash.pattern_string(); }

bool Pattern::has_regexp_groups() const {
  // https://urlpattern.spec.whatwg.org/#url-pattern-has-regexp-groups
  const Components& c = *components_;
  return c.protocol.has_regexp_groups() || c.username.has_regexp_groups() ||
         c.password.has_regexp_groups() || c.hostname.has_regexp_groups() ||
         c.port.has_regexp_groups() || c.pathname.has_regexp_groups() ||
         c.search.has_regexp_groups() || c.hash.has_regexp_groups();
}

// https://urlpattern.spec.whatwg.org/#url-pattern-match, steps 12 and 13
Result<std::optional<MatchResult>> Pattern::exec(const Init& input) const {
  // 12. If input is a URLPatternInit then:
  // 2. Let applyResult be the result of process a URLPatternInit given
  //    input, "url", protocol, username, password, hostname, port,
  //    pathname, search, and hash. If this throws an exception, catch it,
  //    and return null.
  auto apply_result = process_init(input, InitType::url);
  if (!apply_result) return std::optional<MatchResult>();
  // 3. Set protocol to applyResult["protocol"] (and so on for every
  //    component).
  return match(*apply_result);
}

Result<std::optional<MatchResult>> Pattern::exec(std::string_view input,
                                                 std::optional<std::string_view> base_url) const {
  // 13. Otherwise:
  // 1. Let url be input.
  // 2. If input is a USVString:
  // 1. Let baseURL be null.
  std::optional<url::Url> base;
  // 2. If baseURLString was given, then: set baseURL to the result of
  //    running the basic URL parser on baseURLString; if baseURL is failure,
  //    return null.
  if (base_url) {
    auto parsed = url::parse_url(*base_url);
    if (!parsed) return std::optional<MatchResult>();
    base = std::move(*parsed);
  }
  // 3. Set url to the result of running the basic URL parser on input with
  //    baseURL.
  auto url = url::parse_url(input, base ? &*base : nullptr);
  // 4. If url is failure, return null.
  if (!url) return std::optional<MatchResult>();
  // 4.-11. Take protocol, username, password, hostname (serialized, or the
  //    empty string when null), port (serialized, or the empty string when
  //    null), pathname (URL path serializing), search and hash (the empty
  //    string when null) from url.
  Init values;
  values.protocol = url->scheme();
  values.username = url->username();
  values.password = url->password();
  values.hostname = url->host().value_or("");
  values.port = url->port() ? std::to_string(*url->port()) : std::string();
  values.pathname = url->path();
  values.search = url->query().value_or("");
  values.hash = url->fragment().value_or("");
  return match(values);
}

// https://urlpattern.spec.whatwg.org/#url-pattern-match, steps 14 to 33
Result<std::optional<MatchResult>> Pattern::match(const Init& values) const {
  const Components& c = *components_;
  struct Slot {
    const Component& component;
    const std::optional<std::string>& value;
    ComponentResult MatchResult::*result;
  };
  const std::array<Slot, 8> slots{{
      {c.protocol, values.protocol, &MatchResult::protocol},
      {c.username, values.username, &MatchResult::username},
      {c.password, values.password, &MatchResult::password},
      {c.hostname, values.hostname, &MatchResult::hostname},
      {c.port, values.port, &MatchResult::port},
      {c.pathname, values.pathname, &MatchResult::pathname},
      {c.search, values.search, &MatchResult::search},
      {c.hash, values.hash, &MatchResult::hash},
  }};
  static const std::string kEmpty;
  MatchResult result;
  for (const Slot& slot : slots) {
    const std::string& input = slot.value ? *slot.value : kEmpty;
    // 14.-21. Let <component>ExecResult be RegExpBuiltinExec(urlPattern's
    //    <component> component's regular expression, <component>).
    auto exec_result = slot.component.exec(input);
    if (!exec_result) return exec_result.error();
    // 22. If protocolExecResult, ..., or hashExecResult are null then return
    //     null.
    if (!exec_result->has_value()) return std::optional<MatchResult>();
    // 25.-32. Set result[<component>] to the result of creating a component
    //     match result given urlPattern's <component> component, the
    //     component's input, and its exec result.
    result.*slot.result = component_match_result(slot.component, input, std::move(**exec_result));
  }
  // 33. Return result.
  return std::optional<MatchResult>(std::move(result));
}

bool Pattern::test(const Init& input) const {
  auto result = exec(input);
  return result.ok() && result->has_value();
}

bool Pattern::test(std::string_view url, std::optional<std::string_view> base_url) const {
  auto result = exec(url, base_url);
  return result.ok() && result->has_value();
}

}  // namespace kabuk::urlpattern
