# Third-party libraries from Debian's packages, as targets.
include_guard(GLOBAL)

# nlohmann-json is header-only. The cross build cannot put /usr/include on its
# include path (Linux system headers), so it sees the one folder through a link.
add_library(kabuk_json INTERFACE)
add_library(kabuk::json ALIAS kabuk_json)
if(CMAKE_CROSSCOMPILING)
  set(_json_root ${CMAKE_BINARY_DIR}/_third_party/include)
  file(MAKE_DIRECTORY ${_json_root})
  file(CREATE_LINK /usr/include/nlohmann ${_json_root}/nlohmann SYMBOLIC)
  target_include_directories(kabuk_json SYSTEM INTERFACE ${_json_root})
else()
  find_package(nlohmann_json 3 REQUIRED)
  target_link_libraries(kabuk_json INTERFACE nlohmann_json::nlohmann_json)
endif()
