// UTS #46 ToASCII through ICU (Debian's libicu, which the web engine loads
// too).
#include <unicode/uidna.h>

#include <cstddef>

#include "kabuk/url/idna.h"

namespace kabuk::url::detail {
namespace {

static_assert(uts46::kUseStd3Rules == UIDNA_USE_STD3_RULES);
static_assert(uts46::kUrlOptions ==
              (UIDNA_CHECK_BIDI | UIDNA_CHECK_CONTEXTJ | UIDNA_NONTRANSITIONAL_TO_ASCII));
static_assert(uts46::kHyphenErrors ==
              (UIDNA_ERROR_LEADING_HYPHEN | UIDNA_ERROR_TRAILING_HYPHEN | UIDNA_ERROR_HYPHEN_3_4));
static_assert(uts46::kLengthErrors == (UIDNA_ERROR_EMPTY_LABEL | UIDNA_ERROR_LABEL_TOO_LONG |
                                       UIDNA_ERROR_DOMAIN_NAME_TOO_LONG));
static_assert(sizeof(uts46::Info) == sizeof(UIDNAInfo));
static_assert(offsetof(uts46::Info, errors) == offsetof(UIDNAInfo, errors));
static_assert(sizeof(UErrorCode) == sizeof(int));

std::int32_t call_icu(const void* idna, const char* name, std::int32_t length, char* dest,
                      std::int32_t capacity, uts46::Info* info, int* error_code) {
  UErrorCode code = U_ZERO_ERROR;
  const std::int32_t result =
      uidna_nameToASCII_UTF8(static_cast<const UIDNA*>(idna), name, length, dest, capacity,
                             reinterpret_cast<UIDNAInfo*>(info), &code);
  *error_code = code;
  return result;
}

// The two UTS46 objects, opened once and kept for the life of the process;
// ICU allows concurrent use of one.
const UIDNA* open(bool be_strict) {
  UErrorCode code = U_ZERO_ERROR;
  const UIDNA* idna =
      uidna_openUTS46(uts46::kUrlOptions | (be_strict ? uts46::kUseStd3Rules : 0), &code);
  return U_SUCCESS(code) ? idna : nullptr;
}

}  // namespace

Result<std::string> platform_to_ascii(std::string_view utf8, bool be_strict) {
  static const UIDNA* const lenient = open(false);
  static const UIDNA* const strict = open(true);
  const UIDNA* idna = be_strict ? strict : lenient;
  if (!idna) return make_error("ICU's UTS 46 conversion could not be opened.");
  return uts46::name_to_ascii(&call_icu, idna, utf8, be_strict);
}

}  // namespace kabuk::url::detail
