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
# The tests share precompiled Qt headers: <QtTest> pulls in the whole of QtCore (and
# QtGui and QtWidgets where the test links them), which is most of what compiling a
# test costs. A precompiled header is only valid for files compiled with the same
# macros, and Qt Test defines the test's own folders as macros, so the tests of one
# folder that see the same usage requirements (the same Qt modules, say) share one.
# A wrong share does not go unnoticed: gcc warns (-Winvalid-pch, an error here) and
# clang stops.
option(QB_PCH "Compile the tests against precompiled Qt headers" ON)

# The test programs are linked with lld where it is installed (scripts/install-deps
# installs it): it links a test in a fifth of the time of the default linker, and
# linking is a good part of building the tests. The installed programs keep the
# default linker.
include(CheckLinkerFlag)
check_linker_flag(CXX -fuse-ld=lld QB_HAVE_LLD)

# _qb_compile_flavour(OUT libs...): the targets among libs and what they pass on to
# their users that bring compile definitions or options, sorted. Two sets of libs with
# the same flavour give their users the same compile flags.
function(_qb_compile_flavour out)
  set(todo ${ARGN})
  set(seen "")
  set(flavour "")
  while(todo)
    list(POP_FRONT todo lib)
    if(NOT TARGET "${lib}")
      continue() # a plain library name, a link flag or a $<LINK_ONLY:...>
    endif()
    get_target_property(aliased ${lib} ALIASED_TARGET)
    if(aliased)
      set(lib ${aliased})
    endif()
    if(lib IN_LIST seen)
      continue()
    endif()
    list(APPEND seen ${lib})
    get_target_property(defs ${lib} INTERFACE_COMPILE_DEFINITIONS)
    get_target_property(opts ${lib} INTERFACE_COMPILE_OPTIONS)
    if(defs OR opts)
      list(APPEND flavour ${lib})
    endif()
    get_target_property(deps ${lib} INTERFACE_LINK_LIBRARIES)
    if(deps)
      list(APPEND todo ${deps})
    endif()
  endwhile()
  list(SORT flavour)
  set(${out} "${flavour}" PARENT_SCOPE)
endfunction()

# _qb_share_test_pch(TARGET libs...): gives TARGET the precompiled headers of its
# folder and flavour, made once by a small object library that links the same libs.
function(_qb_share_test_pch target)
  _qb_compile_flavour(flavour ${ARGN})
  string(MD5 key "${CMAKE_CURRENT_SOURCE_DIR};${flavour}")
  string(SUBSTRING ${key} 0 10 key)
  set(donor qb_test_pch_${key})
  if(NOT TARGET ${donor})
    # CMake makes a target's precompiled header only for a language the target
    # compiles, so the object library gets an empty C++ file.
    set(empty ${CMAKE_BINARY_DIR}/qb_test_pch.cpp)
    if(NOT EXISTS ${empty})
      file(WRITE ${empty} "")
    endif()
    add_library(${donor} OBJECT ${empty})
    set_target_properties(${donor} PROPERTIES AUTOMOC OFF AUTORCC OFF AUTOUIC OFF)
    target_link_libraries(${donor} PRIVATE ${ARGN})
    target_precompile_headers(${donor} PRIVATE <QtTest>)
    # Without a time stamp in it, clang's precompiled header can come from ccache.
    if(CMAKE_CXX_COMPILER_ID MATCHES "Clang")
      target_compile_options(${donor} PRIVATE "SHELL:-Xclang -fno-pch-timestamp")
    endif()
  endif()
  target_precompile_headers(${target} REUSE_FROM ${donor})
  # The file automoc compiles holds nothing when the test includes its moc file itself.
  set_source_files_properties(
    ${CMAKE_CURRENT_BINARY_DIR}/${target}_autogen/mocs_compilation.cpp
    TARGET_DIRECTORY ${target} PROPERTIES SKIP_PRECOMPILE_HEADERS ON)
endfunction()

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
    if(QB_PCH)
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
  set_tests_properties(${name} PROPERTIES LABELS fuzz TIMEOUT 600
                       FIXTURES_REQUIRED ${name}-corpus)
  add_test(NAME ${name}-corpus COMMAND ${CMAKE_COMMAND} -E make_directory ${corpus})
  set_tests_properties(${name}-corpus PROPERTIES LABELS fuzz FIXTURES_SETUP ${name}-corpus)
  set_property(GLOBAL APPEND PROPERTY QB_FUZZERS ${name})
endfunction()
