# qb_options: the one INTERFACE target that carries the language level, the warnings,
# Qt's safety switches and the sanitizer switch. Every target of the project links it.
add_library(qb_options INTERFACE)
target_compile_features(qb_options INTERFACE cxx_std_20)
# Includes name a header by its path from the project's root ("platform/tables/TTable.h"),
# so that each include shows the layer it reaches into.
target_include_directories(qb_options INTERFACE ${PROJECT_SOURCE_DIR})
target_compile_options(qb_options INTERFACE
  -Wall -Wextra -Wpedantic -Wold-style-cast -Wshadow
  $<$<COMPILE_LANGUAGE:CXX>:-Wnon-virtual-dtor>)
if(QB_WERROR)
  target_compile_options(qb_options INTERFACE -Werror)
endif()
target_compile_definitions(qb_options INTERFACE
  QT_NO_CAST_FROM_ASCII
  QT_NO_CAST_TO_ASCII
  QT_NO_CONTEXTLESS_CONNECT
  QT_NO_URL_CAST_FROM_STRING
  QT_NO_NARROWING_CONVERSIONS_IN_CONNECT
  QT_DISABLE_DEPRECATED_UP_TO=0x060400
  QT_DISABLE_DEPRECATED_BEFORE=0x060400)

if(QB_SANITIZE)
  target_compile_options(qb_options INTERFACE
    -fsanitize=${QB_SANITIZE} -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  target_link_options(qb_options INTERFACE -fsanitize=${QB_SANITIZE})
endif()

# A fuzzing build instruments every library for coverage, so that libFuzzer is guided by
# the code under test and not only by the fuzz target's own file.
if(QB_FUZZ)
  target_compile_options(qb_options INTERFACE -fsanitize=fuzzer-no-link)
endif()
