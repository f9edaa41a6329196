# The replay reader's parser takes its kernel from the compiler's target, not from the processor it runs on:
# without SSE4.2 with carry-less multiplication it reads one byte at a time. Every x86-64 processor of the last
# fifteen years has them (and current desktop systems require them). All of the project's code is compiled for
# that processor, with threads, so that every target compiles alike and one precompiled header serves them all.
if(CMAKE_SYSTEM_PROCESSOR MATCHES "x86_64|AMD64")
  set(CORVALIS_REPLAY_SIMD_FLAGS -msse4.2 -mpclmul -mpopcnt)
endif()
set(CORVALIS_TARGET_FLAGS ${CORVALIS_REPLAY_SIMD_FLAGS})
if(NOT WIN32)
  list(APPEND CORVALIS_TARGET_FLAGS -pthread)
endif()

# Shared target settings: warnings everywhere, errors where CORVALIS_WERROR is on (the test build and CI), so a
# newer compiler's new warning never stops a user's build; sanitizers in the test build.
function(corvalis_defaults target)
  corvalis_compile_flags(${target})
  set_property(GLOBAL APPEND PROPERTY CORVALIS_DEFAULTS_TARGETS ${target})
endfunction()

function(corvalis_compile_flags target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Wpedantic ${CORVALIS_TARGET_FLAGS})
  if(CORVALIS_WERROR)
    target_compile_options(${target} PRIVATE -Werror -Wno-error=deprecated-declarations)
  endif()
  if(CORVALIS_SANITIZE AND NOT CORVALIS_NO_SANITIZE_${target})
    target_compile_options(${target} PRIVATE -fsanitize=address,undefined -fno-omit-frame-pointer
      -fno-sanitize-recover=undefined)
    target_link_options(${target} PRIVATE -fsanitize=address,undefined)
  endif()
endfunction()

# corvalis_add_test(NAME name SOURCES ... LIBS ... [EMULATORS] [KEYRING] [LEAKS_UNCHECKED] [TIMEOUT s])
# One executable per module. Tests that need the cloud emulators run through the launcher that
# reads the emulator addresses written by the fixture. LEAKS_UNCHECKED turns LeakSanitizer off for a test
# that still leaks; each such test is a fault to mend, not a place to stay.
function(corvalis_add_test)
  cmake_parse_arguments(T "EMULATORS;KEYRING;LEAKS_UNCHECKED" "NAME;TIMEOUT" "SOURCES;LIBS" ${ARGN})
  add_executable(${T_NAME} ${T_SOURCES})
  set_target_properties(${T_NAME} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
  corvalis_defaults(${T_NAME})
  target_link_libraries(${T_NAME} PRIVATE Qt6::Test ${T_LIBS})
  set(cmd $<TARGET_FILE:${T_NAME}>)
  if(T_KEYRING)
    set(cmd ${CORVALIS_TEST_SUPPORT_DIR}/with-keyring ${cmd})
  endif()
  if(T_EMULATORS)
    set(cmd ${CORVALIS_TEST_SUPPORT_DIR}/with-emulators ${CORVALIS_EMULATOR_RUN_DIR} ${cmd})
  endif()
  add_test(NAME ${T_NAME} COMMAND ${cmd})
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 300)
  endif()
  set(environment ${CORVALIS_TEST_ENVIRONMENT})
  if(T_LEAKS_UNCHECKED)
    list(TRANSFORM environment REPLACE "detect_leaks=1" "detect_leaks=0")
  endif()
  set_tests_properties(${T_NAME} PROPERTIES TIMEOUT ${T_TIMEOUT} ENVIRONMENT "${environment}")
  if(T_EMULATORS)
    set_tests_properties(${T_NAME} PROPERTIES FIXTURES_REQUIRED emulators RESOURCE_LOCK emulators)
  endif()
endfunction()

# corvalis_add_library(name SOURCES ... LIBS ... [APP_MODULE] [SHARED])
# A static library of the project's own code. APP_MODULE marks a part of the app library, which links every
# such module; platform stand-ins are pulled in by the modules that use them. SHARED is for the pieces that
# hold process-wide state (the network manager, the system clock) and are used by both the executable's
# plug-ins and the app library: linked statically into each, they would exist twice.
function(corvalis_add_library)
  cmake_parse_arguments(L "APP_MODULE;SHARED" "NAME" "SOURCES;LIBS" ${ARGN})
  if(L_SHARED)
    add_library(${L_NAME} SHARED ${L_SOURCES})
    set_target_properties(${L_NAME} PROPERTIES WINDOWS_EXPORT_ALL_SYMBOLS ON)
  else()
    add_library(${L_NAME} STATIC ${L_SOURCES})
  endif()
  corvalis_defaults(${L_NAME})
  target_include_directories(${L_NAME} PUBLIC ${CMAKE_SOURCE_DIR} ${CMAKE_BINARY_DIR}/generated)
  target_link_libraries(${L_NAME} PUBLIC ${L_LIBS})
  if(L_APP_MODULE)
    set_property(GLOBAL APPEND PROPERTY CORVALIS_APP_MODULES ${L_NAME})
  endif()
endfunction()

# Adds every folder below DIR that has a CMakeLists.txt, so a new module needs no edit elsewhere.
# Module CMakeLists files never add subfolders themselves.
function(corvalis_add_subdirectories_in dir)
  file(GLOB_RECURSE lists RELATIVE ${CMAKE_SOURCE_DIR}/${dir} ${CMAKE_SOURCE_DIR}/${dir}/*/CMakeLists.txt)
  list(SORT lists)
  foreach(list_file IN LISTS lists)
    get_filename_component(sub ${list_file} DIRECTORY)
    add_subdirectory(${CMAKE_SOURCE_DIR}/${dir}/${sub} ${CMAKE_BINARY_DIR}/${dir}/${sub})
  endforeach()
endfunction()

# Precompiled headers: the toolkit, library and standard headers of cmake/precompiled_headers.h are parsed once
# and reused by every target set up by corvalis_defaults, instead of once per source. The compiler refuses a
# precompiled header made with other code-generation options or macros (a warning, so an error under
# CORVALIS_WERROR): the header is made with the targets' common flags and QtCore's macro, so it serves the targets
# that link QtCore and are built with those flags. Called once, after every target is defined.
# Off by default: a compile on its own is about a quarter faster, but eight compiles at once that map the same
# 190 MB precompiled file spent two and a half times as long in the kernel and took longer than parsing the
# headers, and the file differs from build to build, so a fresh clone found none of its objects in ccache.
option(CORVALIS_PRECOMPILED_HEADERS "Precompile the widely included headers once for all targets (GCC)" OFF)

# Sets OUT to whether TARGET links QtCore, directly or through what it links.
function(_corvalis_links_qt_core target out)
  set(seen "")
  get_target_property(queue ${target} LINK_LIBRARIES)
  while(queue)
    list(POP_FRONT queue dep)
    if(dep MATCHES "^\\$<LINK_ONLY:(.*)>$")
      set(dep ${CMAKE_MATCH_1})
    endif()
    if(NOT TARGET ${dep})
      continue()
    endif()
    get_target_property(aliased ${dep} ALIASED_TARGET)
    if(aliased)
      set(dep ${aliased})
    endif()
    if(dep STREQUAL "Qt6::Core")
      set(${out} ON PARENT_SCOPE)
      return()
    endif()
    if(NOT dep IN_LIST seen)
      list(APPEND seen ${dep})
      get_target_property(next ${dep} INTERFACE_LINK_LIBRARIES)
      if(next)
        list(APPEND queue ${next})
      endif()
    endif()
  endwhile()
  set(${out} OFF PARENT_SCOPE)
endfunction()

function(corvalis_share_precompiled_headers)
  if(NOT CORVALIS_PRECOMPILED_HEADERS OR NOT CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    return()
  endif()
  # The folders of every header in the file: a compile that refuses the precompiled form reads the header
  # itself and must find them.
  set(directories "")
  foreach(dep Qt6::Gui Qt6::Widgets QCoro6::Core nlohmann_json::nlohmann_json)
    list(APPEND directories $<TARGET_PROPERTY:${dep},INTERFACE_INCLUDE_DIRECTORIES>)
  endforeach()
  set(owner corvalis_precompiled_headers)
  add_library(${owner} STATIC ${CMAKE_SOURCE_DIR}/cmake/precompiled_anchor.cpp)
  set_target_properties(${owner} PROPERTIES AUTOMOC OFF)
  corvalis_compile_flags(${owner})
  target_link_libraries(${owner} PRIVATE Qt6::Core)
  target_include_directories(${owner} SYSTEM PRIVATE ${directories})
  target_precompile_headers(${owner} PRIVATE ${CMAKE_SOURCE_DIR}/cmake/precompiled_headers.h)
  get_property(targets GLOBAL PROPERTY CORVALIS_DEFAULTS_TARGETS)
  foreach(target IN LISTS targets)
    _corvalis_links_qt_core(${target} qt)
    if(qt AND NOT (CORVALIS_SANITIZE AND CORVALIS_NO_SANITIZE_${target}))
      target_include_directories(${target} SYSTEM PRIVATE ${directories})
      target_precompile_headers(${target} REUSE_FROM ${owner})
    endif()
  endforeach()
endfunction()
