# The API's version, from the header: VE_VERSION_MAJOR, _MINOR, _PATCH and
# VE_VERSION ("MAJOR.MINOR.PATCH"), for the installed library and the npm
# package alike.
file(STRINGS ${CMAKE_SOURCE_DIR}/include/viewer/engine.h VE_VERSION_LINES REGEX "^#define VE_VERSION_(MAJOR|MINOR|PATCH) ")
foreach(line IN LISTS VE_VERSION_LINES)
  string(REGEX REPLACE "^#define VE_VERSION_([A-Z]+) +([0-9]+).*" "\\1;\\2" pair "${line}")
  list(GET pair 0 part)
  list(GET pair 1 number)
  set(VE_VERSION_${part} ${number})
endforeach()
set(VE_VERSION ${VE_VERSION_MAJOR}.${VE_VERSION_MINOR}.${VE_VERSION_PATCH})
