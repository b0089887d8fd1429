# The engine as an installed library for other programs: libviewer-engine,
# shared (soname libviewer-engine.so.MAJOR) and static, the header
# <viewer/engine.h>, a pkg-config file and the CMake package ViewerEngine
# (target ViewerEngine::engine, the shared library, and
# ViewerEngine::engine_static).
#
# Built from the same sources as the viewer's engine, but not for the
# building machine's processor (-march=native): for any x86-64, and on
# x86-64 also for AVX2 and AVX-512, chosen when the program runs. Only the
# ve_ functions are exported.

include(${CMAKE_CURRENT_LIST_DIR}/version.cmake)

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

# The engine's objects for the installed library, for one instruction set:
# position-independent, only the ve_ functions visible, -O3 as the viewer's
# engine has, and flags (none: any x86-64, or any processor elsewhere).
function(viewer_engine_objects target)
  add_library(${target} OBJECT ${ENGINE_PACKAGE_SOURCES})
  target_include_directories(${target} PUBLIC ${CMAKE_SOURCE_DIR})
  set_target_properties(${target} PROPERTIES POSITION_INDEPENDENT_CODE ON CXX_VISIBILITY_PRESET hidden
    VISIBILITY_INLINES_HIDDEN ON)
  target_compile_options(${target} PRIVATE $<$<CONFIG:RelWithDebInfo,Release>:-O3> ${ARGN})
  if(VIEWER_THREADS)
    target_compile_definitions(${target} PUBLIC VIEWER_THREADS_BUILD=1)
  endif()
endfunction()
viewer_engine_objects(viewer_engine_objects)
# The codecs at the optimisation their own library has (-O3 only for what
# a frame runs).
set_source_files_properties(formats/object_file.cpp formats/world_file.cpp PROPERTIES
  COMPILE_OPTIONS $<$<CONFIG:RelWithDebInfo,Release>:-O2>)

# On x86-64 the shared library chooses at run time among builds of the whole
# engine for what the processor has (engine/dispatch.cpp), each a module
# in the folder viewer-engine beside it; the static library is the build
# for any x86-64. Elsewhere both are the one build.
if(CMAKE_SYSTEM_PROCESSOR MATCHES "^(x86_64|AMD64)$")
  viewer_engine_objects(viewer_engine_objects_avx2 -mavx2)
  viewer_engine_objects(viewer_engine_objects_avx512 -mavx2 -mbmi -mbmi2 -mavx512f -mavx512bw -mavx512vl)
  set(VE_ISA_MODULES)
  foreach(isa sse2 avx2 avx512)
    set(objects viewer_engine_objects_${isa})
    if(isa STREQUAL sse2)
      set(objects viewer_engine_objects)
    endif()
    add_library(viewer_engine_${isa} MODULE $<TARGET_OBJECTS:${objects}>)
    set_target_properties(viewer_engine_${isa} PROPERTIES OUTPUT_NAME viewer-engine-${isa} PREFIX lib
      LIBRARY_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/viewer-engine)
    target_link_options(viewer_engine_${isa} PRIVATE -Wl,--no-undefined)
    if(VIEWER_THREADS)
      target_link_libraries(viewer_engine_${isa} PRIVATE Threads::Threads)
    endif()
    list(APPEND VE_ISA_MODULES viewer_engine_${isa})
  endforeach()
  add_library(viewer_engine_shared SHARED engine/dispatch.cpp)
  target_include_directories(viewer_engine_shared PRIVATE ${CMAKE_SOURCE_DIR})
  set_target_properties(viewer_engine_shared PROPERTIES CXX_VISIBILITY_PRESET hidden VISIBILITY_INLINES_HIDDEN ON)
  target_link_libraries(viewer_engine_shared PRIVATE ${CMAKE_DL_LIBS})
  add_dependencies(viewer_engine_shared ${VE_ISA_MODULES})
  install(TARGETS ${VE_ISA_MODULES} LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}/viewer-engine COMPONENT engine)
else()
  add_library(viewer_engine_shared SHARED $<TARGET_OBJECTS:viewer_engine_objects>)
endif()
set_target_properties(viewer_engine_shared PROPERTIES OUTPUT_NAME viewer-engine VERSION ${VE_VERSION}
  SOVERSION ${VE_VERSION_MAJOR} EXPORT_NAME engine)
target_link_options(viewer_engine_shared PRIVATE -Wl,--no-undefined)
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
