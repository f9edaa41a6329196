# Shared target settings: warnings everywhere, errors where CORVALIS_WERROR is on (the test build and CI), so a
# newer compiler's new warning never stops a user's build; sanitizers in the test build.
function(corvalis_defaults target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Wpedantic)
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
