# CLI11 and nlohmann-json are header-only, but Debian installs them for the
# host only. For a cross build they are offered from the host's headers: a
# folder holding just those two header trees (never the host's whole
# /usr/include, whose C library headers would shadow MinGW's), and package
# configurations that find_package() picks up through <Package>_DIR.

set(_hh_root ${CMAKE_BINARY_DIR}/host-headers)

function(_hh_offer package header_dir version_header version_regex)
  find_path(_hh_dir_${package} NAMES ${header_dir} PATHS /usr/include NO_DEFAULT_PATH NO_CMAKE_FIND_ROOT_PATH)
  if(NOT _hh_dir_${package})
    return()
  endif()
  file(STRINGS ${_hh_dir_${package}}/${version_header} _lines REGEX "${version_regex}")
  set(_version "")
  foreach(_line ${_lines})
    string(REGEX MATCH "[ \t]([0-9]+)" _n "${_line}")
    list(APPEND _version ${CMAKE_MATCH_1})
  endforeach()
  list(JOIN _version "." _version)

  string(REGEX REPLACE "/.*" "" _top ${header_dir})
  file(MAKE_DIRECTORY ${_hh_root}/include ${_hh_root}/${package})
  if(NOT EXISTS ${_hh_root}/include/${_top})
    file(CREATE_LINK ${_hh_dir_${package}}/${_top} ${_hh_root}/include/${_top} SYMBOLIC)
  endif()
  file(WRITE ${_hh_root}/${package}/${package}Config.cmake
    "if(NOT TARGET ${package}::${ARGN})\n"
    "  add_library(${package}::${ARGN} INTERFACE IMPORTED)\n"
    "  set_target_properties(${package}::${ARGN} PROPERTIES INTERFACE_INCLUDE_DIRECTORIES \"${_hh_root}/include\")\n"
    "endif()\n")
  include(CMakePackageConfigHelpers)
  write_basic_package_version_file(${_hh_root}/${package}/${package}ConfigVersion.cmake
    VERSION ${_version} COMPATIBILITY SameMajorVersion)
  set(${package}_DIR ${_hh_root}/${package} CACHE PATH "" FORCE)
endfunction()

_hh_offer(CLI11 CLI/CLI.hpp CLI/Version.hpp "#define CLI11_VERSION_(MAJOR|MINOR|PATCH) " CLI11)
_hh_offer(nlohmann_json nlohmann/json.hpp nlohmann/detail/abi_macros.hpp
  "#define NLOHMANN_JSON_VERSION_(MAJOR|MINOR|PATCH) " nlohmann_json)
