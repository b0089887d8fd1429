# Settings shared by the emscripten builds (the page and the node build).
# Host libraries never reach em++: CLI11 is header-only, so its headers alone
# are made reachable through a folder in the build tree.
find_path(CLI11_HOST_INCLUDE CLI/CLI.hpp PATHS /usr/include NO_DEFAULT_PATH NO_CMAKE_FIND_ROOT_PATH)
if(NOT CLI11_HOST_INCLUDE)
  message(FATAL_ERROR "CLI11 headers not found (Debian: libcli11-dev; ./setup.sh --web installs it)")
endif()
file(MAKE_DIRECTORY ${CMAKE_BINARY_DIR}/cli11)
file(CREATE_LINK ${CLI11_HOST_INCLUDE}/CLI ${CMAKE_BINARY_DIR}/cli11/CLI SYMBOLIC)
add_library(CLI11::CLI11 INTERFACE IMPORTED)
target_include_directories(CLI11::CLI11 INTERFACE ${CMAKE_BINARY_DIR}/cli11)

# The frame workers as wasm threads over shared memory (the threaded node
# build, web/CMakeLists.txt): every object is built for shared memory, so
# the threaded programs are a build of their own beside the single-threaded
# one. Off: one thread, as any page that is not cross-origin isolated must run.
option(VIEWER_WEB_THREADS "The threaded web build (wasm threads over shared memory)" OFF)
set(VIEWER_THREADS ${VIEWER_WEB_THREADS} CACHE BOOL "Worker threads for the frame's work" FORCE)
if(VIEWER_WEB_THREADS)
  add_compile_options(-pthread)
  add_link_options(-pthread)
endif()

# The command line reports its errors, --help and --version by exceptions
# (CLI11): catch them as the native build does.
add_compile_options(-fexceptions)
add_link_options(-fexceptions -sDISABLE_EXCEPTION_CATCHING=0)

# Bulk memory turns the frame's clear and copy into single wasm instructions;
# every browser and node the page targets has it.
add_compile_options(-mbulk-memory)
add_link_options(-mbulk-memory)
