# The engine as an installed library for other programs: libviewer-engine,
# shared (soname libviewer-engine.so.MAJOR) and static, the header
# <viewer/engine.h>, a pkg-config file and the CMake package ViewerEngine
# (target ViewerEngine::engine, the shared library, and
# ViewerEngine::engine_static).
#
# Built from the same sources as the viewer's engine, for any x86-64
# processor: without -march=native, so the fast path takes its baseline
# (SSE2) code whatever the building machine has. Only the ve_ functions are
# exported.

# The API's version, from the header.
file(STRINGS ${CMAKE_SOURCE_DIR}/include/viewer/engine.h VE_VERSION_LINES REGEX "^#define VE_VERSION_(MAJOR|MINOR|PATCH) ")
foreach(line IN LISTS VE_VERSION_LINES)
  string(REGEX REPLACE "^#define VE_VERSION_([A-Z]+) +([0-9]+).*" "\\1;\\2" pair "${line}")
  list(GET pair 0 part)
  list(GET pair 1 number)
  set(VE_VERSION_${part} ${number})
endforeach()
set(VE_VERSION ${VE_VERSION_MAJOR}.${VE_VERSION_MINOR}.${VE_VERSION_PATCH})

# What the engine needs below it: the codecs of its files, the one reader,
# and the emulated PC's console, display, DAC, clock and CPU count (no
# host library, no keyboard or mouse, no signal handlers).
set(ENGINE_PACKAGE_SOURCES
  ${ENGINE_SOURCES}
  formats/object_file.cpp
  formats/text_escape.cpp
  formats/world_file.cpp
  files/input.cpp
  files/temporaries.cpp
  app/platform/console.cpp
  app/platform/display.cpp
  app/platform/font8x8.cpp
  app/platform/host.cpp
  app/platform/host_none.cpp
  app/platform/vga.cpp
  app/platform/clock.cpp
  app/platform/cpus.cpp)

add_library(viewer_engine_objects OBJECT ${ENGINE_PACKAGE_SOURCES})
target_include_directories(viewer_engine_objects PUBLIC ${CMAKE_SOURCE_DIR})
set_target_properties(viewer_engine_objects PROPERTIES POSITION_INDEPENDENT_CODE ON
  CXX_VISIBILITY_PRESET hidden VISIBILITY_INLINES_HIDDEN ON)
target_compile_definitions(viewer_engine_objects PRIVATE VE_BUILDING_LIBRARY=1)
target_compile_options(viewer_engine_objects PRIVATE $<$<CONFIG:RelWithDebInfo,Release>:-O3>)
if(VIEWER_THREADS)
  target_compile_definitions(viewer_engine_objects PUBLIC VIEWER_THREADS_BUILD=1)
endif()
# The codecs at the optimisation their own library has (-O3 only for what
# a frame runs).
set_source_files_properties(formats/object_file.cpp formats/world_file.cpp PROPERTIES
  COMPILE_OPTIONS $<$<CONFIG:RelWithDebInfo,Release>:-O2>)

add_library(viewer_engine_shared SHARED $<TARGET_OBJECTS:viewer_engine_objects>)
set_target_properties(viewer_engine_shared PROPERTIES OUTPUT_NAME viewer-engine VERSION ${VE_VERSION}
  SOVERSION ${VE_VERSION_MAJOR} EXPORT_NAME engine)
target_link_options(viewer_engine_shared PRIVATE -Wl,--no-undefined -Wl,--exclude-libs,ALL)
add_library(viewer_engine_static STATIC $<TARGET_OBJECTS:viewer_engine_objects>)
set_target_properties(viewer_engine_static PROPERTIES OUTPUT_NAME viewer-engine EXPORT_NAME engine_static)
foreach(library viewer_engine_shared viewer_engine_static)
  target_include_directories(${library} INTERFACE $<INSTALL_INTERFACE:${CMAKE_INSTALL_INCLUDEDIR}>)
  if(VIEWER_THREADS)
    target_link_libraries(${library} PRIVATE Threads::Threads)
  endif()
endforeach()
# A C program links the static library with the C++ runtime added.
target_link_libraries(viewer_engine_static INTERFACE $<INSTALL_INTERFACE:stdc++> $<INSTALL_INTERFACE:m>)

install(TARGETS viewer_engine_shared viewer_engine_static EXPORT ViewerEngineTargets
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT engine NAMELINK_COMPONENT engine
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT engine)
install(FILES include/viewer/engine.h DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/viewer COMPONENT engine)

# pkg-config: paths relative to the file itself, so that any prefix works
# (and a moved one).
file(RELATIVE_PATH VE_PC_TO_PREFIX ${CMAKE_INSTALL_FULL_LIBDIR}/pkgconfig ${CMAKE_INSTALL_PREFIX})
configure_file(engine/viewer-engine.pc.in ${CMAKE_BINARY_DIR}/viewer-engine.pc @ONLY)
install(FILES ${CMAKE_BINARY_DIR}/viewer-engine.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig COMPONENT engine)

include(CMakePackageConfigHelpers)
set(VE_CMAKE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/ViewerEngine)
install(EXPORT ViewerEngineTargets NAMESPACE ViewerEngine:: DESTINATION ${VE_CMAKE_DIR} COMPONENT engine)
configure_package_config_file(engine/ViewerEngineConfig.cmake.in ${CMAKE_BINARY_DIR}/ViewerEngineConfig.cmake
  INSTALL_DESTINATION ${VE_CMAKE_DIR})
write_basic_package_version_file(${CMAKE_BINARY_DIR}/ViewerEngineConfigVersion.cmake VERSION ${VE_VERSION}
  COMPATIBILITY SameMajorVersion)
install(FILES ${CMAKE_BINARY_DIR}/ViewerEngineConfig.cmake ${CMAKE_BINARY_DIR}/ViewerEngineConfigVersion.cmake
  DESTINATION ${VE_CMAKE_DIR} COMPONENT engine)
