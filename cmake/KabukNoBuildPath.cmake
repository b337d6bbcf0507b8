# Fails when a built file holds the name of a folder of the machine that
# built it: source positions in reports and debug information are relative
# to the repository.
#   cmake -DFILE=<built file> -DFOLDER=<absolute folder> -P KabukNoBuildPath.cmake
string(REGEX REPLACE "([][+.*?()^$|\\\\])" "\\\\\\1" _folder "${FOLDER}")
file(STRINGS "${FILE}" _hits REGEX "${_folder}(/|$)" LIMIT_COUNT 5)
if(_hits)
  list(JOIN _hits "\n  " _shown)
  message(FATAL_ERROR "${FILE} names ${FOLDER}:\n  ${_shown}")
endif()
message(STATUS "${FILE} names no folder under ${FOLDER}")
