#include "kabuk/semver/semver.h"

#include <algorithm>
#include <optional>

namespace kabuk::semver {
namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// <identifier character> ::= <digit> | <non-digit>; <non-digit> is a letter
// or "-".
bool is_identifier_char(char c) {
  return is_digit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-';
}

bool all_digits(std::string_view s) { return std::all_of(s.begin(), s.end(), is_digit); }

Error invalid(std::string_view text, const std::string& why) {
  std::string description = "\"";
  description.append(text).append("\" is not a semantic version: ").append(why).append(".");
  return make_error(std::move(description));
}

// <numeric identifier> ::= "0" | <positive digit> [<digits>], as a 64-bit
// number.
std::optional<std::uint64_t> parse_number(std::string_view s) {
  if (s.empty() || !all_digits(s) || (s.size() > 1 && s[0] == '0')) return std::nullopt;
  std::uint64_t value = 0;
  for (char c : s) {
    auto digit = static_cast<std::uint64_t>(c - '0');
    if (value > (UINT64_MAX - digit) / 10) return std::nullopt;
    value = value * 10 + digit;
  }
  return value;
}

// Splits at "." into identifiers, checking each with ok().
template <class Check>
Result<std::vector<std::string>> identifiers(std::string_view text, std::string_view part,
                                             std::string_view what, Check ok) {
  std::vector<std::string> out;
  while (true) {
    std::size_t dot = part.find('.');
    std::string_view id = part.substr(0, dot);
    if (id.empty()) return invalid(text, "it has an empty " + std::string(what) + " identifier");
    if (!std::all_of(id.begin(), id.end(), is_identifier_char)) {
      return invalid(text, "the " + std::string(what) + " identifier \"" + std::string(id) +
                               "\" holds a character other than letters, digits and \"-\"");
    }
    if (!ok(id)) {
      return invalid(text, "the numeric " + std::string(what) + " identifier \"" + std::string(id) +
                               "\" has a leading zero");
    }
    out.emplace_back(id);
    if (dot == std::string_view::npos) return out;
    part.remove_prefix(dot + 1);
  }
}

}  // namespace

std::string SemanticVersion::to_string() const {
  std::string out =
      std::to_string(major) + "." + std::to_string(minor) + "." + std::to_string(patch);
  for (std::size_t i = 0; i < pre_release.size(); ++i) out += (i == 0 ? "-" : ".") + pre_release[i];
  for (std::size_t i = 0; i < build.size(); ++i) out += (i == 0 ? "+" : ".") + build[i];
  return out;
}

// https://semver.org/spec/v2.0.0.html#backusnaur-form-grammar-for-valid-semver-versions
Result<SemanticVersion> parse_version(std::string_view text) {
  SemanticVersion version;
  std::string_view rest = text;
  // <build> follows the first "+"; <pre-release> the first "-" before it.
  std::optional<std::string_view> build;
  if (std::size_t plus = rest.find('+'); plus != std::string_view::npos) {
    build = rest.substr(plus + 1);
    rest = rest.substr(0, plus);
  }
  std::optional<std::string_view> pre_release;
  if (std::size_t dash = rest.find('-'); dash != std::string_view::npos) {
    pre_release = rest.substr(dash + 1);
    rest = rest.substr(0, dash);
  }
  // <version core> ::= <major> "." <minor> "." <patch>
  std::uint64_t* fields[] = {&version.major, &version.minor, &version.patch};
  const char* names[] = {"major", "minor", "patch"};
  for (int i = 0; i < 3; ++i) {
    std::size_t dot = i < 2 ? rest.find('.') : rest.size();
    if (dot == std::string_view::npos) {
      return invalid(text, "it needs three numbers, major.minor.patch");
    }
    std::string_view number = rest.substr(0, dot);
    if (number.empty()) return invalid(text, std::string("the ") + names[i] + " number is missing");
    if (!all_digits(number)) {
      return invalid(text, std::string("the ") + names[i] + " number \"" + std::string(number) +
                               "\" is not made of digits");
    }
    auto value = parse_number(number);
    if (!value) {
      return invalid(
          text, std::string("the ") + names[i] + " number \"" + std::string(number) +
                    (number[0] == '0' ? "\" has a leading zero" : "\" does not fit in 64 bits"));
    }
    *fields[i] = *value;
    rest.remove_prefix(i < 2 ? dot + 1 : dot);
  }
  if (pre_release) {
    // <pre-release identifier> ::= <alphanumeric identifier> | <numeric
    // identifier>: digits only means a number without a leading zero.
    auto ids = identifiers(text, *pre_release, "pre-release", [](std::string_view id) {
      return !all_digits(id) || id.size() == 1 || id[0] != '0';
    });
    if (!ids) return ids.error();
    version.pre_release = std::move(*ids);
  }
  if (build) {
    // <build identifier> ::= <alphanumeric identifier> | <digits>: leading
    // zeros are allowed.
    auto ids = identifiers(text, *build, "build", [](std::string_view) { return true; });
    if (!ids) return ids.error();
    version.build = std::move(*ids);
  }
  return version;
}

int compare_precedence(const SemanticVersion& a, const SemanticVersion& b) {
  // 11.2: major, minor and patch compare numerically.
  for (auto [x, y] : {std::pair{a.major, b.major}, {a.minor, b.minor}, {a.patch, b.patch}}) {
    if (x != y) return x < y ? -1 : 1;
  }
  // 11.3: a pre-release version has lower precedence than the normal one.
  if (a.pre_release.empty() != b.pre_release.empty()) return a.pre_release.empty() ? 1 : -1;
  // 11.4: identifier by identifier, from left to right.
  std::size_t n = std::min(a.pre_release.size(), b.pre_release.size());
  for (std::size_t i = 0; i < n; ++i) {
    const std::string& x = a.pre_release[i];
    const std::string& y = b.pre_release[i];
    bool x_numeric = all_digits(x);
    bool y_numeric = all_digits(y);
    if (x_numeric && y_numeric) {
      // 11.4.1: numerically. Without leading zeros a longer number is the
      // larger one, so any length compares exactly.
      if (x.size() != y.size()) return x.size() < y.size() ? -1 : 1;
      if (int c = x.compare(y); c != 0) return c < 0 ? -1 : 1;
    } else if (x_numeric != y_numeric) {
      // 11.4.3: numeric identifiers come before alphanumeric ones.
      return x_numeric ? -1 : 1;
    } else if (int c = x.compare(y); c != 0) {
      // 11.4.2: lexically in ASCII order.
      return c < 0 ? -1 : 1;
    }
  }
  // 11.4.4: a larger set of pre-release fields has higher precedence.
  if (a.pre_release.size() != b.pre_release.size()) {
    return a.pre_release.size() < b.pre_release.size() ? -1 : 1;
  }
  return 0;
}

}  // namespace kabuk::semver
