// https://urlpattern.spec.whatwg.org/#constructor-string-parsing
#include <cstddef>
#include <optional>

#include "kabuk/base/utf8.h"
#include "kabuk/urlpattern/canonicalize.h"
#include "kabuk/urlpattern/component.h"
#include "kabuk/urlpattern/tokenizer.h"
#include "kabuk/urlpattern/urlpattern.h"

namespace kabuk::urlpattern {
namespace {

// https://urlpattern.spec.whatwg.org/#constructor-string-parser-state
enum class State {
  init,       // https://urlpattern.spec.whatwg.org/#constructor-string-parser-state-init
  protocol,   // https://urlpattern.spec.whatwg.org/#constructor-string-parser-state-protocol
  authority,  // https://urlpattern.spec.whatwg.org/#constructor-string-parser-state-authority
  username,   // https://urlpattern.spec.whatwg.org/#constructor-string-parser-state-username
  password,   // https://urlpattern.spec.whatwg.org/#constructor-string-parser-state-password
  hostname,   // https://urlpattern.spec.whatwg.org/#constructor-string-parser-state-hostname
  port,       // https://urlpattern.spec.whatwg.org/#constructor-string-parser-state-port
  pathname,   // https://urlpattern.spec.whatwg.org/#constructor-string-parser-state-pathname
  search,     // https://urlpattern.spec.whatwg.org/#constructor-string-parser-state-search
  hash,       // https://urlpattern.spec.whatwg.org/#constructor-string-parser-state-hash
  done,       // https://urlpattern.spec.whatwg.org/#constructor-string-parser-state-done
};

bool is_one_of(State state, std::initializer_list<State> states) {
  for (State s : states) {
    if (state == s) return true;
  }
  return false;
}

// https://urlpattern.spec.whatwg.org/#constructor-string-parser
class ConstructorStringParser {
 public:
  ConstructorStringParser(std::u32string input, std::vector<Token> tokens)
      : input_(std::move(input)), tokens_(std::move(tokens)) {}

  Result<Init> run();

 private:
  std::optional<std::string>* result_slot(State state) {
    switch (state) {
      case State::protocol:
        return &result_.protocol;
      case State::username:
        return &result_.username;
      case State::password:
        return &result_.password;
      case State::hostname:
        return &result_.hostname;
      case State::port:
        return &result_.port;
      case State::pathname:
        return &result_.pathname;
      case State::search:
        return &result_.search;
      case State::hash:
        return &result_.hash;
      case State::init:
      case State::authority:
      case State::done:
        return nullptr;
    }
    return nullptr;
  }

  // https://urlpattern.spec.whatwg.org/#change-state
  void change_state(State new_state, std::size_t skip) {
    // 1. If parser's state is not "init", not "authority", and not "done",
    //    then set parser's result[parser's state] to the result of running
    //    make a component string given parser.
    if (auto* slot = result_slot(state_)) *slot = make_component_string();
    // 2. If parser's state is not "init" and new state is not "done", then:
    if (state_ != State::init && new_state != State::done) {
      // 1. If parser's state is "protocol", "authority", "username", or
      //    "password"; new state is "port", "pathname", "search", or "hash";
      //    and parser's result["hostname"] does not exist, then set parser's
      //    result["hostname"] to the empty string.
      if (is_one_of(state_,
                    {State::protocol, State::authority, State::username, State::password}) &&
          is_one_of(new_state, {State::port, State::pathname, State::search, State::hash}) &&
          !result_.hostname) {
        result_.hostname = "";
      }
      // 2. If parser's state is "protocol", "authority", "username",
      //    "password", "hostname", or "port"; new state is "search" or
      //    "hash"; and parser's result["pathname"] does not exist, then: if
      //    parser's protocol matches a special scheme flag is true, set
      //    parser's result["pathname"] to "/"; otherwise set it to the empty
      //    string.
      if (is_one_of(state_, {State::protocol, State::authority, State::username, State::password,
                             State::hostname, State::port}) &&
          is_one_of(new_state, {State::search, State::hash}) && !result_.pathname) {
        result_.pathname = protocol_matches_special_scheme_ ? "/" : "";
      }
      // 3. If parser's state is "protocol", "authority", "username",
      //    "password", "hostname", "port", or "pathname"; new state is
      //    "hash"; and parser's result["search"] does not exist, then set
      //    parser's result["search"] to the empty string.
      if (is_one_of(state_, {State::protocol, State::authority, State::username, State::password,
                             State::hostname, State::port, State::pathname}) &&
          new_state == State::hash && !result_.search) {
        result_.search = "";
      }
    }
    // 3. Set parser's state to new state.
    state_ = new_state;
    // 4. Increment parser's token index by skip.
    token_index_ += skip;
    // 5. Set parser's component start to parser's token index.
    component_start_ = token_index_;
    // 6. Set parser's token increment to 0.
    token_increment_ = 0;
  }

  // https://urlpattern.spec.whatwg.org/#rewind
  void rewind() {
    // 1. Set parser's token index to parser's component start.
    token_index_ = component_start_;
    // 2. Set parser's token increment to 0.
    token_increment_ = 0;
  }

  // https://urlpattern.spec.whatwg.org/#rewind-and-set-state
  void rewind_and_set_state(State state) {
    // 1. Run rewind given parser.
    rewind();
    // 2. Set parser's state to state.
    state_ = state;
  }

  // https://urlpattern.spec.whatwg.org/#get-a-safe-token
  const Token& get_safe_token(std::size_t index) const {
    // 1. If index is less than parser's token list's size, then return
    //    parser's token list[index].
    if (index < tokens_.size()) return tokens_[index];
    // 2. Assert: parser's token list's size is greater than or equal to 1.
    // 3. Let last index be parser's token list's size - 1.
    // 4. Let token be parser's token list[last index].
    // 5. Assert: token's type is "end".
    // 6. Return token.
    return tokens_.back();
  }

  // https://urlpattern.spec.whatwg.org/#is-a-non-special-pattern-char
  bool is_non_special_pattern_char(std::size_t index, std::string_view value) const {
    // 1. Let token be the result of running get a safe token given parser
    //    and index.
    const Token& token = get_safe_token(index);
    // 2. If token's value is not value, then return false.
    if (token.value != value) return false;
    // 3. If any of the following are true: token's type is "char",
    //    "escaped-char" or "invalid-char"; then return true.
    // 4. Return false.
    return token.type == TokenType::character || token.type == TokenType::escaped_character ||
           token.type == TokenType::invalid_character;
  }

  // https://urlpattern.spec.whatwg.org/#is-a-protocol-suffix
  bool is_protocol_suffix() const { return is_non_special_pattern_char(token_index_, ":"); }

  // https://urlpattern.spec.whatwg.org/#next-is-authority-slashes
  bool next_is_authority_slashes() const {
    // 1. If the result of running is a non-special pattern char given
    //    parser, parser's token index + 1, and "/" is false, then return
    //    false.
    // 2. If the result of running is a non-special pattern char given
    //    parser, parser's token index + 2, and "/" is false, then return
    //    false.
    // 3. Return true.
    return is_non_special_pattern_char(token_index_ + 1, "/") &&
           is_non_special_pattern_char(token_index_ + 2, "/");
  }

  // https://urlpattern.spec.whatwg.org/#is-an-identity-terminator
  bool is_identity_terminator() const { return is_non_special_pattern_char(token_index_, "@"); }
  // https://urlpattern.spec.whatwg.org/#is-a-password-prefix
  bool is_password_prefix() const { return is_non_special_pattern_char(token_index_, ":"); }
  // https://urlpattern.spec.whatwg.org/#is-a-port-prefix
  bool is_port_prefix() const { return is_non_special_pattern_char(token_index_, ":"); }
  // https://urlpattern.spec.whatwg.org/#is-a-pathname-start
  bool is_pathname_start() const { return is_non_special_pattern_char(token_index_, "/"); }

  // https://urlpattern.spec.whatwg.org/#is-a-search-prefix
  bool is_search_prefix() const {
    // 1. If result of running is a non-special pattern char given parser,
    //    parser's token index and "?" is true, then return true.
    if (is_non_special_pattern_char(token_index_, "?")) return true;
    // 2. If parser's token list[parser's token index]'s value is not "?",
    //    then return false.
    if (tokens_[token_index_].value != "?") return false;
    // 3. Let previous index be parser's token index - 1.
    // 4. If previous index is less than 0, then return true.
    if (token_index_ == 0) return true;
    // 5. Let previous token be the result of running get a safe token given
    //    parser and previous index.
    const Token& previous_token = get_safe_token(token_index_ - 1);
    // 6. If any of the following are true, then return false: previous
    //    token's type is "name", "regexp", "close" or "asterisk".
    // 7. Return true.
    return previous_token.type != TokenType::name && previous_token.type != TokenType::regexp &&
           previous_token.type != TokenType::close && previous_token.type != TokenType::asterisk;
  }

  // https://urlpattern.spec.whatwg.org/#is-a-hash-prefix
  bool is_hash_prefix() const { return is_non_special_pattern_char(token_index_, "#"); }
  // https://urlpattern.spec.whatwg.org/#is-a-group-open
  bool is_group_open() const { return tokens_[token_index_].type == TokenType::open; }
  // https://urlpattern.spec.whatwg.org/#is-a-group-close
  bool is_group_close() const { return tokens_[token_index_].type == TokenType::close; }
  // https://urlpattern.spec.whatwg.org/#is-an-ipv6-open
  bool is_ipv6_open() const { return is_non_special_pattern_char(token_index_, "["); }
  // https://urlpattern.spec.whatwg.org/#is-an-ipv6-close
  bool is_ipv6_close() const { return is_non_special_pattern_char(token_index_, "]"); }

  // https://urlpattern.spec.whatwg.org/#make-a-component-string
  std::string make_component_string() const {
    // 1. Assert: parser's token index is less than parser's token list's
    //    size.
    // 2. Let token be parser's token list[parser's token index].
    const Token& token = tokens_[token_index_];
    // 3. Let component start token be the result of running get a safe
    //    token given parser and parser's component start.
    const Token& component_start_token = get_safe_token(component_start_);
    // 4. Let component start input index be component start token's index.
    std::size_t start = component_start_token.index;
    // 5. Let end index be token's index.
    std::size_t end = token.index;
    // 6. Return the code point substring from component start input index
    //    to end index within parser's input.
    return utf8::encode(std::u32string_view(input_).substr(start, end - start));
  }

  // https://urlpattern.spec.whatwg.org/#compute-protocol-matches-a-special-scheme-flag
  Result<void> compute_protocol_matches_special_scheme_flag() {
    // 1. Let protocol string be the result of running make a component
    //    string given parser.
    std::string protocol_string = make_component_string();
    // 2. Let protocol component be the result of compiling a component
    //    given protocol string, canonicalize a protocol, and default
    //    options.
    auto protocol_component =
        Component::compile(protocol_string, canonicalize_protocol, kDefaultOptions);
    if (!protocol_component) {
      return make_error("The protocol \"" + protocol_string + "\" is not a valid pattern.");
    }
    // 3. If the result of running protocol component matches a special
    //    scheme given protocol component is true, then set parser's
    //    protocol matches a special scheme flag to true.
    if (protocol_component_matches_special_scheme(*protocol_component)) {
      protocol_matches_special_scheme_ = true;
    }
    return {};
  }

  std::u32string input_;
  std::vector<Token> tokens_;
  Init result_;
  std::size_t component_start_ = 0;
  std::size_t token_index_ = 0;
  std::size_t token_increment_ = 1;
  std::size_t group_depth_ = 0;
  int hostname_ipv6_bracket_depth_ = 0;
  bool protocol_matches_special_scheme_ = false;
  State state_ = State::init;
};

Result<Init> ConstructorStringParser::run() {
  // 2. While parser's token index is less than parser's token list size:
  while (token_index_ < tokens_.size()) {
    // 1. Set parser's token increment to 1.
    token_increment_ = 1;
    // 2. If parser's token list[parser's token index]'s type is "end" then:
    if (tokens_[token_index_].type == TokenType::end) {
      // 1. If parser's state is "init":
      //    NOTE: No protocol terminator was found, so this is a relative
      //    constructor string.
      if (state_ == State::init) {
        // 1. Run rewind given parser.
        rewind();
        if (is_hash_prefix()) {
          // 2. If the result of running is a hash prefix given parser is
          //    true, then run change state given parser, "hash" and 1.
          change_state(State::hash, 1);
        } else if (is_search_prefix()) {
          // 3. Otherwise if the result of running is a search prefix given
          //    parser is true: run change state given parser, "search" and
          //    1.
          change_state(State::search, 1);
        } else {
          // 4. Otherwise: run change state given parser, "pathname" and 0.
          change_state(State::pathname, 0);
        }
        // 5. Increment parser's token index by parser's token increment.
        token_index_ += token_increment_;
        // 6. Continue.
        continue;
      }
      // 2. If parser's state is "authority":
      //    NOTE: No "@" was found, so there is no username or password.
      if (state_ == State::authority) {
        // 1. Run rewind and set state given parser, and "hostname".
        rewind_and_set_state(State::hostname);
        // 2. Increment parser's token index by parser's token increment.
        token_index_ += token_increment_;
        // 3. Continue.
        continue;
      }
      // 3. Run change state given parser, "done" and 0.
      change_state(State::done, 0);
      // 4. Break.
      break;
    }
    // 3. If the result of running is a group open given parser is true:
    //    NOTE: Component boundaries inside "{ ... }" are ignored.
    if (is_group_open()) {
      // 1. Increment parser's group depth by 1.
      ++group_depth_;
      // 2. Increment parser's token index by parser's token increment.
      token_index_ += token_increment_;
      // 3. Continue.
      continue;
    }
    // 4. If parser's group depth is greater than 0:
    if (group_depth_ > 0) {
      if (is_group_close()) {
        // 1. If the result of running is a group close given parser is
        //    true, then decrement parser's group depth by 1.
        --group_depth_;
      } else {
        // 2. Otherwise: increment parser's token index by parser's token
        //    increment; continue.
        token_index_ += token_increment_;
        continue;
      }
    }
    // 5. Switch on parser's state and run the associated steps:
    switch (state_) {
      case State::init:
        // 1. If the result of running is a protocol suffix given parser is
        //    true: run rewind and set state given parser and "protocol".
        if (is_protocol_suffix()) rewind_and_set_state(State::protocol);
        break;
      case State::protocol:
        // 1. If the result of running is a protocol suffix given parser is
        //    true:
        if (is_protocol_suffix()) {
          // 1. Run compute protocol matches a special scheme flag given
          //    parser.
          //    NOTE: The protocol decides whether the pathname defaults to
          //    "/" and whether an authority follows without slashes.
          if (auto r = compute_protocol_matches_special_scheme_flag(); !r) return r.error();
          // 2. Let next state be "pathname".
          State next_state = State::pathname;
          // 3. Let skip be 1.
          std::size_t skip = 1;
          if (next_is_authority_slashes()) {
            // 4. If the result of running next is authority slashes given
            //    parser is true: set next state to "authority"; set skip to
            //    3.
            next_state = State::authority;
            skip = 3;
          } else if (protocol_matches_special_scheme_) {
            // 5. Otherwise if parser's protocol matches a special scheme
            //    flag is true, then set next state to "authority".
            next_state = State::authority;
          }
          // 6. Run change state given parser, next state, and skip.
          change_state(next_state, skip);
        }
        break;
      case State::authority:
        if (is_identity_terminator()) {
          // 1. If the result of running is an identity terminator given
          //    parser is true, then run rewind and set state given parser
          //    and "username".
          rewind_and_set_state(State::username);
        } else if (is_pathname_start() || is_search_prefix() || is_hash_prefix()) {
          // 2. Otherwise if any of the following are true: is a pathname
          //    start, is a search prefix, is a hash prefix; then run rewind
          //    and set state given parser and "hostname".
          rewind_and_set_state(State::hostname);
        }
        break;
      case State::username:
        if (is_password_prefix()) {
          // 1. If the result of running is a password prefix given parser is
          //    true, then run change state given parser, "password", and 1.
          change_state(State::password, 1);
        } else if (is_identity_terminator()) {
          // 2. Otherwise if the result of running is an identity terminator
          //    given parser is true, then run change state given parser,
          //    "hostname", and 1.
          change_state(State::hostname, 1);
        }
        break;
      case State::password:
        // 1. If the result of running is an identity terminator given parser
        //    is true, then run change state given parser, "hostname", and 1.
        if (is_identity_terminator()) change_state(State::hostname, 1);
        break;
      case State::hostname:
        if (is_ipv6_open()) {
          // 1. If the result of running is an IPv6 open given parser is
          //    true, then increment parser's hostname IPv6 bracket depth by
          //    1.
          ++hostname_ipv6_bracket_depth_;
        } else if (is_ipv6_close()) {
          // 2. Otherwise if the result of running is an IPv6 close given
          //    parser is true, then decrement parser's hostname IPv6 bracket
          //    depth by 1.
          --hostname_ipv6_bracket_depth_;
        } else if (is_port_prefix() && hostname_ipv6_bracket_depth_ == 0) {
          // 3. Otherwise if the result of running is a port prefix given
          //    parser is true and parser's hostname IPv6 bracket depth is
          //    zero, then run change state given parser, "port", and 1.
          change_state(State::port, 1);
        } else if (is_pathname_start()) {
          // 4. Otherwise if the result of running is a pathname start given
          //    parser is true, then run change state given parser,
          //    "pathname", and 0.
          change_state(State::pathname, 0);
        } else if (is_search_prefix()) {
          // 5. Otherwise if the result of running is a search prefix given
          //    parser is true, then run change state given parser, "search",
          //    and 1.
          change_state(State::search, 1);
        } else if (is_hash_prefix()) {
          // 6. Otherwise if the result of running is a hash prefix given
          //    parser is true, then run change state given parser, "hash",
          //    and 1.
          change_state(State::hash, 1);
        }
        break;
      case State::port:
        if (is_pathname_start()) {
          // 1. If the result of running is a pathname start given parser is
          //    true, then run change state given parser, "pathname", and 0.
          change_state(State::pathname, 0);
        } else if (is_search_prefix()) {
          // 2. Otherwise if the result of running is a search prefix given
          //    parser is true, then run change state given parser, "search",
          //    and 1.
          change_state(State::search, 1);
        } else if (is_hash_prefix()) {
          // 3. Otherwise if the result of running is a hash prefix given
          //    parser is true, then run change state given parser, "hash",
          //    and 1.
          change_state(State::hash, 1);
        }
        break;
      case State::pathname:
        if (is_search_prefix()) {
          // 1. If the result of running is a search prefix given parser is
          //    true, then run change state given parser, "search", and 1.
          change_state(State::search, 1);
        } else if (is_hash_prefix()) {
          // 2. Otherwise if the result of running is a hash prefix given
          //    parser is true, then run change state given parser, "hash",
          //    and 1.
          change_state(State::hash, 1);
        }
        break;
      case State::search:
        // 1. If the result of running is a hash prefix given parser is true,
        //    then run change state given parser, "hash", and 1.
        if (is_hash_prefix()) change_state(State::hash, 1);
        break;
      case State::hash:
        // 1. Do nothing.
        break;
      case State::done:
        // 1. Assert: This step is never reached.
        break;
    }
    // 6. Increment parser's token index by parser's token increment.
    token_index_ += token_increment_;
  }
  // 3. If parser's result contains "hostname" and not "port", then set
  //    parser's result["port"] to the empty string.
  //    NOTE: An author who names a host and no port means its default port;
  //    "https://example.com/*" does not match "https://example.com:8443/",
  //    which is another origin. Any port is written as a wildcard.
  if (result_.hostname && !result_.port) result_.port = "";
  // 4. Return parser's result.
  return std::move(result_);
}

}  // namespace

// https://urlpattern.spec.whatwg.org/#parse-a-constructor-string
Result<Init> parse_constructor_string(std::string_view input) {
  // 1. Let parser be a new constructor string parser whose input is input
  //    and token list is the result of running tokenize given input and
  //    "lenient".
  std::u32string code_points = utf8::decode(input);
  auto tokens = tokenize(code_points, TokenizePolicy::lenient);
  if (!tokens) return tokens.error();
  return ConstructorStringParser(std::move(code_points), std::move(*tokens)).run();
}

}  // namespace kabuk::urlpattern
