# Settings shared by every target of the project.
add_library(rc_common INTERFACE)
target_compile_features(rc_common INTERFACE cxx_std_20)
target_compile_definitions(rc_common INTERFACE
  QT_NO_CAST_FROM_ASCII QT_NO_CAST_TO_ASCII QT_USE_QSTRINGBUILDER QT_NO_KEYWORDS)
# Tests and benchmarks that need POSIX (signals sent with kill, flock, the user id, getrusage,
# malloc_trim) build that part only #if RC_HAVE_POSIX and otherwise skip, saying why.
if(UNIX)
  target_compile_definitions(rc_common INTERFACE RC_HAVE_POSIX=1)
else()
  target_compile_definitions(rc_common INTERFACE RC_HAVE_POSIX=0 NOMINMAX WIN32_LEAN_AND_MEAN)
endif()
target_compile_options(rc_common INTERFACE -Wall -Wextra -Wpedantic
  $<$<CONFIG:Debug>:-Werror>)
if(RC_SANITIZE)
  target_compile_options(rc_common INTERFACE -fsanitize=address,undefined -fno-omit-frame-pointer)
  target_link_options(rc_common INTERFACE -fsanitize=address,undefined)
endif()

# rc_add_test(NAME source... LIBS lib... [LABELS l...] [FIXTURES f...])
# One executable per test file, run offscreen with a UTF-8 locale.
function(rc_add_test name)
  cmake_parse_arguments(T "" "" "SOURCES;LIBS;LABELS;FIXTURES;ENV" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests/bin)
  target_link_libraries(${name} PRIVATE rc_common Qt6::Test ${T_LIBS})
  add_test(NAME ${name} COMMAND ${name})
  set(env QT_QPA_PLATFORM=offscreen LANG=C.UTF-8 LC_ALL=C.UTF-8
      RC_TEST_DATA=${PROJECT_SOURCE_DIR}/tests/data RC_BIN_DIR=${RC_BIN_DIR}
      RC_PG_INI=${CMAKE_BINARY_DIR}/pg/statistics.ini
      # The user's settings of the window (the export's folder) stay out of the real home, and
      # each test has its own: tests that run side by side never share a settings file.
      XDG_CONFIG_HOME=${CMAKE_BINARY_DIR}/tests/config/${name} ${T_ENV})
  # A cross build runs its tests under the emulator, where those that start programs skip.
  if(CMAKE_CROSSCOMPILING_EMULATOR)
    list(GET CMAKE_CROSSCOMPILING_EMULATOR 0 emulator)
    get_filename_component(emulator ${emulator} NAME)
    list(APPEND env RC_UNDER_EMULATION=${emulator})
  endif()
  set_tests_properties(${name} PROPERTIES ENVIRONMENT "${env}" TIMEOUT 600)
  if(T_LABELS)
    set_tests_properties(${name} PROPERTIES LABELS "${T_LABELS}")
  endif()
  if(T_FIXTURES)
    set_tests_properties(${name} PROPERTIES FIXTURES_REQUIRED "${T_FIXTURES}")
  endif()
endfunction()
