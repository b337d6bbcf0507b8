#include "kabuk/urlpattern/regexp.h"

#include <algorithm>
#include <cstdint>
#include <deque>
#include <string>

#include "kabuk/base/utf8.h"

namespace kabuk::urlpattern {
namespace {

constexpr std::uint32_t kInfinite = UINT32_MAX;
// Repetition counts past this are kept as this; they can never be written
// out within kMaxRegexpProgramSize anyway.
constexpr std::uint32_t kCountCeiling = 1U << 30;

struct Range {
  char32_t first;
  char32_t last;
};

// A character class: code point ranges and nested classes, complemented
// when negated. Built-in escapes such as "\d" are classes too.
struct CharClass {
  bool negated = false;
  std::vector<Range> ranges;
  std::vector<std::size_t> nested;  // indices into the program's class list
};

enum class AssertionKind : std::uint32_t { start, end, word_boundary, not_word_boundary };

// https://tc39.es/ecma262/#sec-regexp-pattern-flags (the parse tree).
struct Node {
  enum class Kind {
    sequence,
    alternation,
    character,
    char_class,
    any,
    group,
    repeat,
    assertion,
    lookahead
  };
  Kind kind = Kind::sequence;
  char32_t code_point = 0;      // character
  std::size_t class_index = 0;  // char_class
  std::size_t capture = 0;      // group: its number, 0 for "(?:"
  std::uint32_t min = 0;        // repeat
  std::uint32_t max = 0;        // repeat, kInfinite for no maximum
  bool greedy = true;           // repeat
  AssertionKind assertion = AssertionKind::start;
  bool negated = false;  // lookahead
  std::vector<Node> children;
};

Node make_node(Node::Kind kind) {
  Node node;
  node.kind = kind;
  return node;
}

Node character_node(char32_t code_point) {
  Node node = make_node(Node::Kind::character);
  node.code_point = code_point;
  return node;
}

Node class_node(std::size_t class_index) {
  Node node = make_node(Node::Kind::char_class);
  node.class_index = class_index;
  return node;
}

Node assertion_node(AssertionKind kind) {
  Node node = make_node(Node::Kind::assertion);
  node.assertion = kind;
  return node;
}

bool is_decimal_digit(char32_t c) { return c >= U'0' && c <= U'9'; }

int hex_value(char32_t c) {
  if (c >= U'0' && c <= U'9') return static_cast<int>(c - U'0');
  if (c >= U'a' && c <= U'f') return static_cast<int>(c - U'a' + 10);
  if (c >= U'A' && c <= U'F') return static_cast<int>(c - U'A' + 10);
  return -1;
}

// https://tc39.es/ecma262/#prod-SyntaxCharacter
bool is_syntax_character(char32_t c) {
  return std::u32string_view(U"^$\\.*+?()[]{}|").find(c) != std::u32string_view::npos;
}

// https://tc39.es/ecma262/#prod-ClassSetSyntaxCharacter
bool is_class_set_syntax_character(char32_t c) {
  return std::u32string_view(U"()[]{}/-\\|").find(c) != std::u32string_view::npos;
}

// https://tc39.es/ecma262/#prod-ClassSetReservedPunctuator
bool is_class_set_reserved_punctuator(char32_t c) {
  return std::u32string_view(U"&-!#%,:;<=>@`~").find(c) != std::u32string_view::npos;
}

// The code points that make up https://tc39.es/ecma262/#prod-ClassSetReservedDoublePunctuator
// when doubled.
bool is_double_punctuator_character(char32_t c) {
  return std::u32string_view(U"&!#$%*+,.:;<=>?@^`~").find(c) != std::u32string_view::npos;
}

std::string describe(char32_t c) {
  std::string out = "\"";
  utf8::append(out, c);
  return out + "\"";
}

// Recursive descent over https://tc39.es/ecma262/#sec-patterns with the
// [UnicodeMode] and [UnicodeSetsMode] parameters set, as the "v" flag does.
class Parser {
 public:
  Parser(std::u32string_view source, std::vector<CharClass>& classes)
      : source_(source), classes_(classes) {}

  Result<Node> parse() {
    auto node = disjunction(0);
    if (!node) return node;
    if (!at_end()) return syntax_error("an unmatched \")\"");
    return node;
  }

  std::size_t capture_count() const { return captures_; }

 private:
  bool at_end() const { return index_ >= source_.size(); }
  char32_t peek(std::size_t ahead = 0) const {
    return index_ + ahead < source_.size() ? source_[index_ + ahead] : char32_t{0xFFFFFFFF};
  }
  bool starts_with(std::u32string_view text) const {
    return source_.substr(index_).starts_with(text);
  }
  Error syntax_error(const std::string& what) const {
    return make_error(what + " at position " + std::to_string(index_));
  }
  static Error unsupported(const std::string& what) { return make_error(what + " not supported"); }

  // https://tc39.es/ecma262/#prod-Disjunction
  Result<Node> disjunction(std::size_t depth) {
    if (depth > kMaxRegexpNesting) {
      return make_error("groups nest more than " + std::to_string(kMaxRegexpNesting) + " deep");
    }
    Node alternation = make_node(Node::Kind::alternation);
    while (true) {
      auto alternative = this->alternative(depth);
      if (!alternative) return alternative;
      alternation.children.push_back(std::move(*alternative));
      if (peek() != U'|') break;
      ++index_;
    }
    if (alternation.children.size() == 1) return std::move(alternation.children.front());
    return alternation;
  }

  // https://tc39.es/ecma262/#prod-Alternative
  Result<Node> alternative(std::size_t depth) {
    Node sequence = make_node(Node::Kind::sequence);
    while (!at_end() && peek() != U'|' && peek() != U')') {
      auto term = this->term(depth);
      if (!term) return term;
      sequence.children.push_back(std::move(*term));
    }
    return sequence;
  }

  // https://tc39.es/ecma262/#prod-Term
  Result<Node> term(std::size_t depth) {
    const char32_t c = peek();
    // Assertions take no quantifier in Unicode mode.
    auto assertion = [&](Node node) -> Result<Node> {
      if (is_quantifier_start()) return syntax_error("a quantifier after an assertion");
      return node;
    };
    if (c == U'^' || c == U'$') {
      ++index_;
      return assertion(assertion_node(c == U'^' ? AssertionKind::start : AssertionKind::end));
    }
    if (c == U'\\' && (peek(1) == U'b' || peek(1) == U'B')) {
      const AssertionKind kind =
          peek(1) == U'b' ? AssertionKind::word_boundary : AssertionKind::not_word_boundary;
      index_ += 2;
      return assertion(assertion_node(kind));
    }
    if (starts_with(U"(?=") || starts_with(U"(?!")) {
      const bool negated = peek(2) == U'!';
      index_ += 3;
      auto body = group_body(depth);
      if (!body) return body;
      Node node = make_node(Node::Kind::lookahead);
      node.negated = negated;
      node.children.push_back(std::move(*body));
      return assertion(std::move(node));
    }
    auto atom = this->atom(depth);
    if (!atom) return atom;
    return quantified(std::move(*atom));
  }

  bool is_quantifier_start() const {
    const char32_t c = peek();
    return c == U'*' || c == U'+' || c == U'?' || c == U'{';
  }

  // The disjunction of a group and its closing parenthesis.
  Result<Node> group_body(std::size_t depth) {
    auto body = disjunction(depth + 1);
    if (!body) return body;
    if (peek() != U')') return syntax_error("an unterminated group");
    ++index_;
    return body;
  }

  // https://tc39.es/ecma262/#prod-Atom
  Result<Node> atom(std::size_t depth) {
    const char32_t c = peek();
    switch (c) {
      case U'.':
        ++index_;
        return make_node(Node::Kind::any);
      case U'[': {
        ++index_;
        auto index = class_contents(depth + 1);
        if (!index) return index.error();
        return class_node(*index);
      }
      case U'(': {
        if (starts_with(U"(?<=") || starts_with(U"(?<!")) return unsupported("lookbehind is");
        if (starts_with(U"(?<")) return unsupported("named groups are");
        Node group = make_node(Node::Kind::group);
        if (starts_with(U"(?:")) {
          index_ += 3;
        } else if (peek(1) == U'?') {
          if (peek(2) == U'-' || (peek(2) >= U'a' && peek(2) <= U'z')) {
            return unsupported("pattern modifiers such as \"(?i:\" are");
          }
          return syntax_error("an invalid group");
        } else {
          ++index_;
          group.capture = ++captures_;
        }
        auto body = group_body(depth);
        if (!body) return body;
        group.children.push_back(std::move(*body));
        return group;
      }
      case U'\\':
        return atom_escape();
      case U'*':
      case U'+':
      case U'?':
        return syntax_error("nothing to repeat");
      case U'{':
      case U'}':
      case U']':
        return syntax_error("a lone " + describe(c));
      default:
        ++index_;
        return character_node(c);
    }
  }

  // https://tc39.es/ecma262/#prod-AtomEscape, after the backslash.
  Result<Node> atom_escape() {
    ++index_;
    if (at_end()) return syntax_error("a backslash at the end");
    const char32_t c = peek();
    if (c >= U'1' && c <= U'9') return unsupported("back-references are");
    if (c == U'k') return unsupported("named back-references are");
    auto builtin = class_escape();
    if (!builtin) return builtin.error();
    if (*builtin) return class_node(**builtin);
    auto character = character_escape(false);
    if (!character) return character.error();
    return character_node(*character);
  }

  // https://tc39.es/ecma262/#prod-CharacterClassEscape at the letter after
  // a backslash: the index of the class, or nothing when it is no such
  // escape.
  Result<std::optional<std::size_t>> class_escape() {
    const char32_t c = peek();
    if (c == U'p' || c == U'P') return unsupported("Unicode property escapes \"\\p{...}\" are");
    CharClass set;
    switch (c) {
      case U'd':
      case U'D':
        set.ranges = {{U'0', U'9'}};
        break;
      case U's':
      case U'S':
        // https://tc39.es/ecma262/#prod-WhiteSpace and #prod-LineTerminator
        set.ranges = {{0x09, 0x0D},     {0x20, 0x20},     {0xA0, 0xA0},     {0x1680, 0x1680},
                      {0x2000, 0x200A}, {0x2028, 0x2029}, {0x202F, 0x202F}, {0x205F, 0x205F},
                      {0x3000, 0x3000}, {0xFEFF, 0xFEFF}};
        break;
      case U'w':
      case U'W':
        // https://tc39.es/ecma262/#sec-wordcharacters: with ignore case the
        // two code points that fold into it join; matching folds the input
        // first, so the ASCII ranges stand for them.
        set.ranges = {{U'0', U'9'}, {U'A', U'Z'}, {U'_', U'_'}, {U'a', U'z'}};
        break;
      default:
        return std::optional<std::size_t>();
    }
    set.negated = c == U'D' || c == U'S' || c == U'W';
    ++index_;
    classes_.push_back(std::move(set));
    return std::optional<std::size_t>(classes_.size() - 1);
  }

  // https://tc39.es/ecma262/#prod-CharacterEscape at the code point after
  // a backslash; in a class also https://tc39.es/ecma262/#prod-ClassSetCharacter's
  // escapes.
  Result<char32_t> character_escape(bool in_class) {
    const char32_t c = peek();
    ++index_;
    switch (c) {
      case U'f':
        return char32_t{0x0C};
      case U'n':
        return char32_t{0x0A};
      case U'r':
        return char32_t{0x0D};
      case U't':
        return char32_t{0x09};
      case U'v':
        return char32_t{0x0B};
      case U'c': {
        const char32_t letter = peek();
        if (!((letter >= U'a' && letter <= U'z') || (letter >= U'A' && letter <= U'Z'))) {
          return syntax_error("an invalid \"\\c\" escape");
        }
        ++index_;
        return static_cast<char32_t>(letter % 32);
      }
      case U'0':
        if (is_decimal_digit(peek())) return syntax_error("an octal escape");
        return char32_t{0};
      case U'x': {
        const int high = hex_value(peek());
        const int low = hex_value(peek(1));
        if (high < 0 || low < 0) return syntax_error("an invalid \"\\x\" escape");
        index_ += 2;
        return static_cast<char32_t>(high * 16 + low);
      }
      case U'u': {
        if (peek() == U'{') return unsupported("\"\\u{...}\" escapes are");
        auto unit = hex4();
        if (!unit) return syntax_error("an invalid \"\\u\" escape");
        // A lead surrogate and an escaped trail surrogate are one code point.
        if (*unit >= 0xD800 && *unit <= 0xDBFF && peek() == U'\\' && peek(1) == U'u') {
          const std::size_t saved = index_;
          index_ += 2;
          auto trail = hex4();
          if (trail && *trail >= 0xDC00 && *trail <= 0xDFFF) {
            return static_cast<char32_t>(0x10000 + ((*unit - 0xD800) << 10) + (*trail - 0xDC00));
          }
          index_ = saved;
        }
        return *unit;
      }
      default:
        if (is_syntax_character(c) || c == U'/') return c;
        if (in_class && c == U'b') return char32_t{0x08};
        if (in_class && is_class_set_reserved_punctuator(c)) return c;
        --index_;
        return syntax_error("an invalid escape \"\\" + describe(c).substr(1));
    }
  }

  std::optional<char32_t> hex4() {
    char32_t value = 0;
    for (std::size_t i = 0; i < 4; ++i) {
      const int digit = hex_value(peek(i));
      if (digit < 0) return std::nullopt;
      value = value * 16 + static_cast<char32_t>(digit);
    }
    index_ += 4;
    return value;
  }

  // https://tc39.es/ecma262/#prod-ClassSetCharacter
  Result<char32_t> class_set_character() {
    const char32_t c = peek();
    if (at_end()) return syntax_error("an unterminated character class");
    if (c == U'\\') {
      ++index_;
      if (at_end()) return syntax_error("a backslash at the end");
      return character_escape(true);
    }
    if (is_class_set_syntax_character(c)) {
      return syntax_error(describe(c) + " unescaped in a character class");
    }
    if (is_double_punctuator_character(c) && peek(1) == c) {
      std::string pair;
      utf8::append(pair, c);
      utf8::append(pair, c);
      return syntax_error("the reserved double punctuator \"" + pair + "\"");
    }
    ++index_;
    return c;
  }

  // https://tc39.es/ecma262/#prod-ClassContents of a class whose "[" has
  // been read, up to and with its "]": the index of the class.
  Result<std::size_t> class_contents(std::size_t depth) {
    if (depth > kMaxRegexpNesting) {
      return make_error("classes nest more than " + std::to_string(kMaxRegexpNesting) + " deep");
    }
    CharClass set;
    if (peek() == U'^') {
      set.negated = true;
      ++index_;
    }
    while (true) {
      if (at_end()) return syntax_error("an unterminated character class");
      if (peek() == U']') {
        ++index_;
        break;
      }
      if (starts_with(U"--") || starts_with(U"&&")) {
        return unsupported("the set operations \"--\" and \"&&\" are");
      }
      // https://tc39.es/ecma262/#prod-NestedClass
      if (peek() == U'[') {
        ++index_;
        auto nested = class_contents(depth + 1);
        if (!nested) return nested;
        set.nested.push_back(*nested);
        continue;
      }
      if (peek() == U'\\') {
        if (peek(1) == U'q') return unsupported("string alternatives \"\\q{...}\" are");
        ++index_;
        auto builtin = class_escape();
        if (!builtin) return builtin.error();
        if (*builtin) {
          set.nested.push_back(**builtin);
          continue;
        }
        --index_;
      }
      auto first = class_set_character();
      if (!first) return first.error();
      // https://tc39.es/ecma262/#prod-ClassSetRange
      if (peek() == U'-' && peek(1) != U'-') {
        ++index_;
        if (peek() == U'[' || (peek() == U'\\' && std::u32string_view(U"dDsSwWpPq").find(peek(1)) !=
                                                      std::u32string_view::npos)) {
          return syntax_error("a class as the end of a range");
        }
        auto last = class_set_character();
        if (!last) return last.error();
        if (*last < *first) return syntax_error("a range out of order");
        set.ranges.push_back({*first, *last});
      } else {
        set.ranges.push_back({*first, *first});
      }
    }
    classes_.push_back(std::move(set));
    return classes_.size() - 1;
  }

  // https://tc39.es/ecma262/#prod-Quantifier, if one follows.
  Result<Node> quantified(Node atom) {
    std::uint32_t min = 0;
    std::uint32_t max = kInfinite;
    switch (peek()) {
      case U'*':
        ++index_;
        break;
      case U'+':
        ++index_;
        min = 1;
        break;
      case U'?':
        ++index_;
        max = 1;
        break;
      case U'{': {
        ++index_;
        auto low = decimal();
        if (!low) return syntax_error("an incomplete quantifier");
        min = *low;
        max = min;
        if (peek() == U',') {
          ++index_;
          max = kInfinite;
          if (is_decimal_digit(peek())) max = *decimal();
        }
        if (peek() != U'}') return syntax_error("an incomplete quantifier");
        ++index_;
        if (max < min) return syntax_error("numbers out of order in a quantifier");
        break;
      }
      default:
        return atom;
    }
    bool greedy = true;
    if (peek() == U'?') {
      greedy = false;
      ++index_;
    }
    Node repeat = make_node(Node::Kind::repeat);
    repeat.min = min;
    repeat.max = max;
    repeat.greedy = greedy;
    repeat.children.push_back(std::move(atom));
    return repeat;
  }

  // https://tc39.es/ecma262/#prod-DecimalDigits, its value held at
  // kCountCeiling.
  std::optional<std::uint32_t> decimal() {
    if (!is_decimal_digit(peek())) return std::nullopt;
    std::uint32_t value = 0;
    while (is_decimal_digit(peek())) {
      const auto digit = static_cast<std::uint32_t>(peek() - U'0');
      value = value >= kCountCeiling / 10 ? kCountCeiling : value * 10 + digit;
      ++index_;
    }
    return value;
  }

  std::u32string_view source_;
  std::vector<CharClass>& classes_;
  std::size_t index_ = 0;
  std::size_t captures_ = 0;
};

enum class Op : std::uint8_t {
  character,   // a: code point
  literal,     // a: index of a run of code points, matched one by one
  char_class,  // a: class index
  any,         // "." without the "s" flag
  split,       // try a, then b
  jump,        // a
  save,        // a: capture slot
  iteration_begin,
  iteration_end,  // fails unless the iteration consumed input
  assertion,      // a: AssertionKind
  lookahead,      // a: lookahead index, b: 1 when negated
  match,
};

struct Instruction {
  Op op;
  std::uint32_t a = 0;
  std::uint32_t b = 0;
};

}  // namespace

struct Regexp::Program {
  std::vector<Instruction> code;
  // For each instruction, how many iterations with the empty check enclose
  // it (the iteration state ranges over 0..depth).
  std::vector<std::uint32_t> depth;
  // For each split, the first of its depth + 1 rows in the memo table.
  std::vector<std::uint32_t> memo_row;
  std::size_t memo_rows = 0;
  std::vector<CharClass> classes;
  std::vector<std::u32string> literals;
  std::vector<std::uint32_t> lookahead_start;  // first instruction of each body
  std::size_t capture_count = 0;
  bool ignore_case = false;
};

namespace {

using Program = Regexp::Program;

// Lays the parse tree out as instructions: lookahead bodies after the main
// expression, each ending in its own match.
class Compiler {
 public:
  explicit Compiler(Program& program) : program_(program) {}

  Result<void> run(const Node& root) {
    if (auto r = compile(root, false, false); !r) return r;
    emit(Op::match);
    for (std::size_t i = 0; i < lookaheads_.size(); ++i) {
      program_.lookahead_start[i] = here();
      depth_ = 0;
      if (auto r = compile(*lookaheads_[i], false, true); !r) return r;
      emit(Op::match);
    }
    for (std::size_t pc = 0; pc < program_.code.size(); ++pc) {
      if (program_.code[pc].op != Op::split) continue;
      program_.memo_row[pc] = static_cast<std::uint32_t>(program_.memo_rows);
      program_.memo_rows += program_.depth[pc] + 1;
    }
    if (program_.memo_rows > kMaxRegexpStatesPerPosition) {
      return make_error("it branches into more than " +
                        std::to_string(kMaxRegexpStatesPerPosition) + " states per position");
    }
    return {};
  }

 private:
  std::uint32_t here() const { return static_cast<std::uint32_t>(program_.code.size()); }

  std::uint32_t emit(Op op, std::uint32_t a = 0, std::uint32_t b = 0) {
    program_.code.push_back({op, a, b});
    program_.depth.push_back(depth_);
    program_.memo_row.push_back(0);
    return here() - 1;
  }

  Result<void> check_size() const {
    if (program_.code.size() > kMaxRegexpProgramSize) {
      return make_error("it needs more than " + std::to_string(kMaxRegexpProgramSize) +
                        " instructions");
    }
    return {};
  }

  // repeated: under a quantifier that may repeat more than once.
  Result<void> compile(const Node& node, bool repeated, bool in_lookahead) {
    if (auto r = check_size(); !r) return r;
    switch (node.kind) {
      case Node::Kind::sequence:
        for (std::size_t i = 0; i < node.children.size();) {
          // A run of characters is one instruction, whatever its length.
          std::size_t end = i;
          while (end < node.children.size() && node.children[end].kind == Node::Kind::character) {
            ++end;
          }
          if (end - i > 1) {
            std::u32string run;
            for (; i < end; ++i) run.push_back(node.children[i].code_point);
            program_.literals.push_back(std::move(run));
            emit(Op::literal, static_cast<std::uint32_t>(program_.literals.size() - 1));
            continue;
          }
          if (auto r = compile(node.children[i], repeated, in_lookahead); !r) return r;
          ++i;
        }
        return {};
      case Node::Kind::alternation: {
        std::vector<std::uint32_t> jumps;
        for (std::size_t i = 0; i < node.children.size(); ++i) {
          std::uint32_t split = 0;
          const bool last = i + 1 == node.children.size();
          if (!last) split = emit(Op::split, here() + 1);
          if (auto r = compile(node.children[i], repeated, in_lookahead); !r) return r;
          if (!last) {
            jumps.push_back(emit(Op::jump));
            program_.code[split].b = here();
          }
        }
        for (std::uint32_t jump : jumps) program_.code[jump].a = here();
        return {};
      }
      case Node::Kind::character:
        emit(Op::character, node.code_point);
        return {};
      case Node::Kind::char_class:
        emit(Op::char_class, static_cast<std::uint32_t>(node.class_index));
        return {};
      case Node::Kind::any:
        emit(Op::any);
        return {};
      case Node::Kind::group:
        if (node.capture == 0) return compile(node.children.front(), repeated, in_lookahead);
        // Each iteration of a quantifier resets the captures inside it
        // (RepeatMatcher step 4); written-out iterations would keep them.
        if (repeated)
          return make_error("a capturing group under a repeating quantifier is not supported");
        if (in_lookahead)
          return make_error("a capturing group inside a lookahead is not supported");
        emit(Op::save, static_cast<std::uint32_t>(2 * node.capture));
        if (auto r = compile(node.children.front(), repeated, in_lookahead); !r) return r;
        emit(Op::save, static_cast<std::uint32_t>(2 * node.capture + 1));
        return {};
      case Node::Kind::repeat:
        return compile_repeat(node, repeated, in_lookahead);
      case Node::Kind::assertion:
        emit(Op::assertion, static_cast<std::uint32_t>(node.assertion));
        return {};
      case Node::Kind::lookahead:
        emit(Op::lookahead, static_cast<std::uint32_t>(lookaheads_.size()), node.negated ? 1 : 0);
        lookaheads_.push_back(&node.children.front());
        program_.lookahead_start.push_back(0);
        return {};
    }
    return {};
  }

  // https://tc39.es/ecma262/#sec-runtime-semantics-repeatmatcher-abstract-operation
  // written out: min plain copies of the atom, then either a loop or
  // max - min optional copies, each of those iterations with the empty
  // check. Captures stay out of repeating quantifiers (see compile), so the
  // reset of step 4 has nothing to do.
  Result<void> compile_repeat(const Node& node, bool repeated, bool in_lookahead) {
    const Node& atom = node.children.front();
    if (node.max == 0) return {};
    const bool repeats = repeated || node.max > 1;
    for (std::uint32_t i = 0; i < node.min; ++i) {
      if (auto r = compile(atom, repeats, in_lookahead); !r) return r;
      if (auto r = check_size(); !r) return r;
    }
    if (node.max == kInfinite) {
      const std::uint32_t loop = emit(Op::split);
      const std::uint32_t body = here();
      if (auto r = checked_iteration(atom, repeats, in_lookahead); !r) return r;
      emit(Op::jump, loop);
      set_branches(loop, body, here(), node.greedy);
      return {};
    }
    std::vector<std::uint32_t> splits;
    for (std::uint32_t i = node.min; i < node.max; ++i) {
      splits.push_back(emit(Op::split));
      if (auto r = checked_iteration(atom, repeats, in_lookahead); !r) return r;
      if (auto r = check_size(); !r) return r;
    }
    for (std::uint32_t split : splits) set_branches(split, split + 1, here(), node.greedy);
    return {};
  }

  Result<void> checked_iteration(const Node& atom, bool repeated, bool in_lookahead) {
    emit(Op::iteration_begin);
    ++depth_;
    auto r = compile(atom, repeated, in_lookahead);
    if (r) emit(Op::iteration_end);
    --depth_;
    return r;
  }

  void set_branches(std::uint32_t split, std::uint32_t body, std::uint32_t exit, bool greedy) {
    program_.code[split].a = greedy ? body : exit;
    program_.code[split].b = greedy ? exit : body;
  }

  Program& program_;
  std::vector<const Node*> lookaheads_;
  std::uint32_t depth_ = 0;
};

// https://tc39.es/ecma262/#sec-runtime-semantics-canonicalize-ch with the
// "u" or "v" flag is simple case folding. Only ASCII and the two code
// points that fold into ASCII are known here.
std::optional<char32_t> fold(char32_t c) {
  if (c >= U'A' && c <= U'Z') return c + (U'a' - U'A');
  if (c < 0x80) return c;
  if (c == 0x017F) return U's';
  if (c == 0x212A) return U'k';
  return std::nullopt;
}

// Whether some code point in [first, last] folds to the ASCII code point
// folded (which is its own folding).
bool range_holds_folding_of(char32_t first, char32_t last, char32_t folded) {
  auto in = [&](char32_t c) { return c >= first && c <= last; };
  if (in(folded)) return true;
  if (folded >= U'a' && folded <= U'z' && in(folded - (U'a' - U'A'))) return true;
  if (folded == U's' && in(0x017F)) return true;
  if (folded == U'k' && in(0x212A)) return true;
  return false;
}

// https://tc39.es/ecma262/#sec-compiletocharset and CharacterSetMatcher:
// without ignore case, whether c is in the class; with it, c is already
// folded and the question is whether the folded class holds it (the class's
// complement is taken among folded code points, which is the same).
bool class_matches(const std::vector<CharClass>& classes, std::size_t index, char32_t c,
                   bool ignore_case) {
  const CharClass& set = classes[index];
  bool found = false;
  for (const Range& range : set.ranges) {
    if (ignore_case ? range_holds_folding_of(range.first, range.last, c)
                    : (c >= range.first && c <= range.last)) {
      found = true;
      break;
    }
  }
  for (std::size_t i = 0; !found && i < set.nested.size(); ++i) {
    found = class_matches(classes, set.nested[i], c, ignore_case);
  }
  return found != set.negated;
}

// https://tc39.es/ecma262/#prod-LineTerminator
bool is_line_terminator(char32_t c) { return c == 0x0A || c == 0x0D || c == 0x2028 || c == 0x2029; }

// https://tc39.es/ecma262/#sec-iswordchar (its characters fold first with
// ignore case, which adds U+017F and U+212A).
bool is_word_character(char32_t c, bool ignore_case) {
  if (ignore_case) c = fold(c).value_or(c);
  return (c >= U'a' && c <= U'z') || (c >= U'A' && c <= U'Z') || (c >= U'0' && c <= U'9') ||
         c == U'_';
}

// One run of the search over the decoded input.
class Matcher {
 public:
  Matcher(const Program& program, std::u32string_view text)
      : program_(program),
        text_(text),
        columns_(text.size() + 1),
        memo_(program.memo_rows * columns_, kUnknown),
        lookahead_memo_(program.lookahead_start.size() * columns_, kUnknown),
        captures_(2 * (program.capture_count + 1), kUnset) {}

  // Runs from each start position in turn (RegExpBuiltinExec without the
  // "g" and "y" flags); on success the captures hold the match.
  bool exec() {
    for (std::size_t start = 0; start <= text_.size(); ++start) {
      std::fill(captures_.begin(), captures_.end(), kUnset);
      if (search(0, static_cast<std::uint32_t>(start), false)) return true;
    }
    return false;
  }

  const std::vector<std::uint32_t>& captures() const { return captures_; }
  static constexpr std::uint32_t kUnset = UINT32_MAX;

 private:
  // Memo entries. The main search marks a state failed on its first visit:
  // it stops at its first match, so a state seen again has failed. A
  // lookahead's search is run again from other positions and may have
  // succeeded through a state; it marks states in progress and settles them
  // when their exploration ends.
  static constexpr std::uint8_t kUnknown = 0;
  static constexpr std::uint8_t kInProgress = 1;
  static constexpr std::uint8_t kFailed = 2;
  static constexpr std::uint8_t kSucceeded = 3;

  struct Job {
    enum class Kind : std::uint8_t { run, restore, settle } kind;
    std::uint32_t pc;         // run; restore: the slot; settle: the memo entry
    std::uint32_t pos;        // run; restore: the old value
    std::uint32_t iteration;  // run: how many enclosing iterations have consumed
  };

  bool same_character(char32_t pattern, char32_t input) const {
    if (!program_.ignore_case) return input == pattern;
    return range_holds_folding_of(pattern, pattern, *fold(input));
  }

  // Whether the literal run matches at pos.
  bool literal_at(std::uint32_t pos, const std::u32string& run) const {
    if (run.size() > text_.size() - pos) return false;
    for (std::size_t i = 0; i < run.size(); ++i) {
      if (!same_character(run[i], text_[pos + i])) return false;
    }
    return true;
  }

  bool matches_at(std::uint32_t pos, const Instruction& instruction) const {
    if (pos >= text_.size()) return false;
    const char32_t input = text_[pos];
    const bool ignore_case = program_.ignore_case;
    switch (instruction.op) {
      case Op::character:
        return same_character(instruction.a, input);
      case Op::char_class:
        return class_matches(program_.classes, instruction.a, ignore_case ? *fold(input) : input,
                             ignore_case);
      case Op::any:
        return !is_line_terminator(input);
      default:
        return false;
    }
  }

  bool assertion_holds(AssertionKind kind, std::uint32_t pos) const {
    switch (kind) {
      case AssertionKind::start:
        return pos == 0;
      case AssertionKind::end:
        return pos == text_.size();
      case AssertionKind::word_boundary:
      case AssertionKind::not_word_boundary: {
        const bool before = pos > 0 && is_word_character(text_[pos - 1], program_.ignore_case);
        const bool after =
            pos < text_.size() && is_word_character(text_[pos], program_.ignore_case);
        return (before != after) == (kind == AssertionKind::word_boundary);
      }
    }
    return false;
  }

  bool lookahead_holds(std::uint32_t index, std::uint32_t pos) {
    std::uint8_t& known = lookahead_memo_[index * columns_ + pos];
    if (known == kUnknown) {
      known = search(program_.lookahead_start[index], pos, true) ? kSucceeded : kFailed;
    }
    return known == kSucceeded;
  }

  // Depth-first search from (pc, pos) in the standard's order; true when it
  // reaches a match. Only splits are memoised: between two of them the
  // program runs straight on.
  bool search(std::uint32_t start_pc, std::uint32_t start_pos, bool lookahead) {
    // One stack for each level of lookahead, kept for the next search.
    if (stacks_.size() <= level_) stacks_.emplace_back();
    std::vector<Job>& jobs = stacks_[level_];
    jobs.clear();
    ++level_;
    const bool found = run(jobs, start_pc, start_pos, lookahead);
    --level_;
    return found;
  }

  bool run(std::vector<Job>& jobs, std::uint32_t start_pc, std::uint32_t start_pos,
           bool lookahead) {
    jobs.push_back({Job::Kind::run, start_pc, start_pos, 0});
    while (!jobs.empty()) {
      const Job job = jobs.back();
      jobs.pop_back();
      if (job.kind == Job::Kind::restore) {
        captures_[job.pc] = job.pos;
        continue;
      }
      if (job.kind == Job::Kind::settle) {
        memo_[job.pc] = kFailed;
        continue;
      }
      std::uint32_t pc = job.pc;
      std::uint32_t pos = job.pos;
      std::uint32_t iteration = job.iteration;
      bool alive = true;
      while (alive) {
        const Instruction& instruction = program_.code[pc];
        switch (instruction.op) {
          case Op::character:
          case Op::char_class:
          case Op::any:
            alive = matches_at(pos, instruction);
            iteration = program_.depth[pc];
            ++pos;
            ++pc;
            break;
          case Op::literal: {
            const std::u32string& run = program_.literals[instruction.a];
            alive = literal_at(pos, run);
            iteration = program_.depth[pc];
            pos += static_cast<std::uint32_t>(run.size());
            ++pc;
            break;
          }
          case Op::split: {
            const std::size_t entry = (program_.memo_row[pc] + iteration) * columns_ + pos;
            const std::uint8_t known = memo_[entry];
            if (known == kSucceeded) return succeed(jobs, lookahead);
            if (known != kUnknown) {
              alive = false;
              break;
            }
            if (lookahead) {
              memo_[entry] = kInProgress;
              jobs.push_back({Job::Kind::settle, static_cast<std::uint32_t>(entry), 0, 0});
            } else {
              memo_[entry] = kFailed;
            }
            jobs.push_back({Job::Kind::run, instruction.b, pos, iteration});
            pc = instruction.a;
            break;
          }
          case Op::jump:
            pc = instruction.a;
            break;
          case Op::save:
            jobs.push_back({Job::Kind::restore, instruction.a, captures_[instruction.a], 0});
            captures_[instruction.a] = pos;
            ++pc;
            break;
          case Op::iteration_begin:
            ++pc;
            break;
          case Op::iteration_end:
            // The iteration consumed input only if the innermost flag is set.
            alive = iteration == program_.depth[pc];
            iteration = program_.depth[pc] - 1;
            ++pc;
            break;
          case Op::assertion:
            alive = assertion_holds(static_cast<AssertionKind>(instruction.a), pos);
            ++pc;
            break;
          case Op::lookahead:
            alive = lookahead_holds(instruction.a, pos) != (instruction.b != 0);
            ++pc;
            break;
          case Op::match:
            return succeed(jobs, lookahead);
        }
      }
    }
    return false;
  }

  // The states still being explored lie on the path to the match.
  bool succeed(const std::vector<Job>& jobs, bool lookahead) {
    if (lookahead) {
      for (const Job& job : jobs) {
        if (job.kind == Job::Kind::settle) memo_[job.pc] = kSucceeded;
      }
    }
    return true;
  }

  const Program& program_;
  std::u32string_view text_;
  std::size_t columns_;
  std::vector<std::uint8_t> memo_;
  std::vector<std::uint8_t> lookahead_memo_;
  std::vector<std::uint32_t> captures_;
  std::deque<std::vector<Job>> stacks_;  // grows without moving the stacks in use
  std::size_t level_ = 0;
};

}  // namespace

Result<Regexp> Regexp::compile(std::string_view pattern, bool ignore_case) {
  auto program = std::make_shared<Program>();
  program->ignore_case = ignore_case;
  const std::u32string source = utf8::decode(pattern);
  Parser parser(source, program->classes);
  auto root = parser.parse();
  if (!root) return root.error();
  program->capture_count = parser.capture_count();
  if (auto r = Compiler(*program).run(*root); !r) return r.error();
  return Regexp(std::move(program));
}

std::size_t Regexp::capture_count() const { return program_->capture_count; }

Result<std::optional<Regexp::Captures>> Regexp::exec(std::string_view input) const {
  // Code points, and where each starts in the input.
  std::u32string text;
  std::vector<std::size_t> offsets;
  text.reserve(input.size());
  offsets.reserve(input.size() + 1);
  for (std::size_t i = 0; i < input.size();) {
    const utf8::Step step = utf8::decode_step(input, i);
    if (program_->ignore_case && !fold(step.code_point)) {
      return make_error("Case-insensitive matching of non-ASCII text is not supported.");
    }
    text.push_back(step.code_point);
    offsets.push_back(i);
    i += step.length;
  }
  offsets.push_back(input.size());
  const std::size_t rows = std::max<std::size_t>(
      1, program_->memo_rows + program_->lookahead_start.size());
  if (text.size() + 1 > kMaxRegexpSearchStates / rows) {
    return make_error("The input of " + std::to_string(text.size()) +
                      " code points is too long for this regular expression.");
  }
  Matcher matcher(*program_, text);
  if (!matcher.exec()) return std::optional<Captures>();
  Captures captures;
  captures.reserve(program_->capture_count);
  const auto& slots = matcher.captures();
  for (std::size_t group = 1; group <= program_->capture_count; ++group) {
    const std::uint32_t first = slots[2 * group];
    const std::uint32_t last = slots[2 * group + 1];
    if (first == Matcher::kUnset || last == Matcher::kUnset) {
      captures.emplace_back();
    } else {
      captures.emplace_back(Span{offsets[first], offsets[last]});
    }
  }
  return std::optional<Captures>(std::move(captures));
}

}  // namespace kabuk::urlpattern
