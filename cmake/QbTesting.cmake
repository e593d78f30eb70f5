# The test programs are linked with lld where it is installed (scripts/install-deps
# installs it): it links a test in a fifth of the time of the default linker, and
# linking is a good part of building the tests. The installed programs keep the
# default linker.
include(CheckLinkerFlag)
check_linker_flag(CXX -fuse-ld=lld QB_HAVE_LLD)

include(QbPch)

# _qb_share_test_pch(TARGET libs...): gives TARGET the precompiled <QtTest> of its
# folder and flavour. Only clang builds (the sanitizer builds) do this: gcc takes
# longer to precompile <QtTest> for a folder (15-20 s, and a 300 MB file with -g) than
# the folder's tests save with it, since optimising and debug information are most of
# what a test costs gcc.
function(_qb_share_test_pch target)
  _qb_compile_flavour(flavour ${ARGN})
  string(MD5 key "${CMAKE_CURRENT_SOURCE_DIR};${flavour}")
  string(SUBSTRING ${key} 0 10 key)
  set(donor qb_test_pch_${key})
  _qb_pch_donor(${donor} HEADERS <QtTest> LIBS ${flavour})
  target_precompile_headers(${target} REUSE_FROM ${donor})
  # The file automoc compiles holds nothing when the test includes its moc file itself,
  # and loading the precompiled header would cost more than compiling it.
  set_source_files_properties(
    ${CMAKE_CURRENT_BINARY_DIR}/${target}_autogen/mocs_compilation.cpp
    TARGET_DIRECTORY ${target} PROPERTIES SKIP_PRECOMPILE_HEADERS ON)
endfunction()

# qb_add_test(NAME SOURCES files... LIBS targets... [LABELS labels...]
#             [EXECUTABLE target] [WRAPPER command] [ENVIRONMENT VAR=value...])
#
# Builds one Qt Test executable and registers it with CTest. Every test runs with the
# offscreen platform, so it needs no display, unless its WRAPPER (a command that runs
# the test program given as its arguments) gives it one; ENVIRONMENT adds variables.
# With EXECUTABLE, the test runs that test program again instead of building one
# (another scale factor, say). Tests make their own temporary homes and
# never touch the user's files. The label "input" marks tests of code that reads outside
# input (tables, filters, archives, settings, HTTP); CI runs those again under the
# sanitizers. The label "threads" marks tests whose code runs on several threads; CI runs
# those again under ThreadSanitizer.
function(qb_add_test name)
  cmake_parse_arguments(ARG "" "TIMEOUT;EXECUTABLE;WRAPPER" "SOURCES;LIBS;LABELS;ENVIRONMENT"
                        ${ARGN})
  if(ARG_EXECUTABLE)
    set(program ${ARG_EXECUTABLE})
  else()
    set(program ${name})
    add_executable(${name} ${ARG_SOURCES})
    set(libs qb_options qb_test_support Qt6::Test ${ARG_LIBS})
    if(TARGET qb_test_seams)
      list(APPEND libs qb_test_seams)
    endif()
    target_link_libraries(${name} PRIVATE ${libs})
    if(QB_PCH AND CMAKE_CXX_COMPILER_ID MATCHES "Clang")
      _qb_share_test_pch(${name} ${libs})
    endif()
    if(QB_HAVE_LLD)
      target_link_options(${name} PRIVATE -fuse-ld=lld)
    endif()
  endif()
  add_test(NAME ${name} COMMAND ${ARG_WRAPPER} $<TARGET_FILE:${program}>)
  if(NOT ARG_TIMEOUT)
    set(ARG_TIMEOUT 300)
  endif()
  set_tests_properties(${name} PROPERTIES
    LABELS "${ARG_LABELS}"
    TIMEOUT ${ARG_TIMEOUT}
    ENVIRONMENT "QT_QPA_PLATFORM=offscreen;QB_SAMPLES_DIR=${QB_SAMPLES_DIR};QB_SOURCE_DIR=${CMAKE_SOURCE_DIR};QB_BINARY_DIR=${CMAKE_BINARY_DIR};ASAN_OPTIONS=detect_leaks=1:abort_on_error=1;LSAN_OPTIONS=suppressions=${CMAKE_SOURCE_DIR}/tests/sanitizers/lsan.supp:print_suppressions=0;UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1;TSAN_OPTIONS=suppressions=${CMAKE_SOURCE_DIR}/tests/sanitizers/tsan.supp:halt_on_error=1:second_deadlock_stack=1;${ARG_ENVIRONMENT}")
  if("input" IN_LIST ARG_LABELS)
    set_property(GLOBAL APPEND PROPERTY QB_INPUT_TESTS ${name})
  endif()
  if("threads" IN_LIST ARG_LABELS)
    set_property(GLOBAL APPEND PROPERTY QB_THREAD_TESTS ${name})
  endif()
endfunction()

# qb_add_fuzzer(NAME SOURCES files... LIBS targets... SEEDS folders... [ARGS options...])
#
# A libFuzzer target, registered with CTest (label "fuzz") to run for a bounded time
# from a corpus in the build folder seeded with the given folders. ARGS are further
# libFuzzer options (a dictionary, a maximum input length).
function(qb_add_fuzzer name)
  cmake_parse_arguments(ARG "" "SECONDS" "SOURCES;LIBS;SEEDS;ARGS" ${ARGN})
  if(NOT ARG_SECONDS)
    set(ARG_SECONDS 30)
  endif()
  add_executable(${name} ${ARG_SOURCES})
  target_compile_options(${name} PRIVATE -fsanitize=fuzzer)
  target_link_options(${name} PRIVATE -fsanitize=fuzzer)
  target_link_libraries(${name} PRIVATE qb_options ${ARG_LIBS})
  set(corpus ${CMAKE_CURRENT_BINARY_DIR}/${name}-corpus)
  add_test(NAME ${name}
           COMMAND ${CMAKE_COMMAND} -E env ASAN_OPTIONS=detect_leaks=1
                   $<TARGET_FILE:${name}> -max_total_time=${ARG_SECONDS} -rss_limit_mb=2048
                   -timeout=10 -print_final_stats=1 ${ARG_ARGS} ${corpus} ${ARG_SEEDS})
  # A fuzzer runs for its whole time: its cost tells CTest to start it among the first
  # (the folder for its corpus just before it), so that the short tests fill the other
  # slots instead of the fuzzers running last, side by side, with slots left idle.
  set_tests_properties(${name} PROPERTIES LABELS fuzz TIMEOUT 600
                       FIXTURES_REQUIRED ${name}-corpus COST ${ARG_SECONDS})
  add_test(NAME ${name}-corpus COMMAND ${CMAKE_COMMAND} -E make_directory ${corpus})
  math(EXPR setup_cost "${ARG_SECONDS} + 1")
  set_tests_properties(${name}-corpus PROPERTIES LABELS fuzz FIXTURES_SETUP ${name}-corpus
                       COST ${setup_cost})
  set_property(GLOBAL APPEND PROPERTY QB_FUZZERS ${name})
endfunction()
