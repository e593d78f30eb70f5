# Precompiled headers. Most of what compiling a file of this project costs is reading
# Qt's headers again: <QtTest> alone pulls in the whole of QtCore (and QtGui and
# QtWidgets where the test links them). With QB_PCH, the libraries (and, in clang
# builds, the tests) compile against headers that are precompiled once and shared.
#
# A precompiled header is only valid for files compiled with the same flags and
# macros. The files that share one are those whose targets see the same usage
# requirements (the same Qt modules, say); Qt Test also defines the test's folders as
# macros, so tests share within their folder only. A wrong share does not go unnoticed:
# gcc warns (-Winvalid-pch, an error here) and clang stops.
option(QB_PCH "Compile the libraries and the tests against precompiled headers" ON)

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

# _qb_pch_donor(DONOR HEADERS headers... LIBS libs...): the object library DONOR, made
# once in the current folder, that precompiles headers with the usage requirements of
# libs (a flavour: no library of the project's own, so that no target waits for one);
# targets take its header with REUSE_FROM.
function(_qb_pch_donor donor)
  cmake_parse_arguments(ARG "" "" "HEADERS;LIBS" ${ARGN})
  if(TARGET ${donor})
    return()
  endif()
  # CMake makes a target's precompiled header only for a language the target compiles,
  # so the object library gets an empty C++ file.
  set(empty ${CMAKE_BINARY_DIR}/qb_pch_donor.cpp)
  if(NOT EXISTS ${empty})
    file(WRITE ${empty} "")
  endif()
  add_library(${donor} OBJECT ${empty})
  set_target_properties(${donor} PROPERTIES AUTOMOC OFF AUTORCC OFF AUTOUIC OFF)
  target_link_libraries(${donor} PRIVATE ${ARG_LIBS})
  target_precompile_headers(${donor} PRIVATE ${ARG_HEADERS})
  # Without a time stamp in it, clang's precompiled header can come from ccache.
  if(CMAKE_CXX_COMPILER_ID MATCHES "Clang")
    target_compile_options(${donor} PRIVATE "SHELL:-Xclang -fno-pch-timestamp")
  endif()
endfunction()

# qb_share_library_pch(targets...): gives each library the precompiled headers of its
# flavour: the Qt and standard headers the libraries include most, of the Qt modules
# the library sees.
function(qb_share_library_pch)
  if(NOT QB_PCH)
    return()
  endif()
  foreach(target IN LISTS ARGN)
    get_target_property(libs ${target} LINK_LIBRARIES)
    if(NOT libs)
      set(libs "")
    endif()
    _qb_compile_flavour(flavour ${libs})
    set(headers
      <algorithm> <array> <cmath> <cstring> <functional> <memory> <optional> <vector>
      <QByteArray> <QDateTime> <QDir> <QFile> <QFileInfo> <QHash> <QList> <QLocale>
      <QObject> <QPointer> <QSaveFile> <QString> <QStringList> <QTimer> <QUrl>)
    if(Qt6::Gui IN_LIST flavour)
      list(APPEND headers <QColor> <QIcon> <QKeyEvent> <QPainter> <QScreen>)
    endif()
    if(Qt6::Widgets IN_LIST flavour)
      list(APPEND headers <QApplication> <QDialog> <QLabel> <QStyle> <QToolButton> <QWidget>)
    endif()
    string(MD5 key "${flavour}")
    string(SUBSTRING ${key} 0 10 key)
    set(donor qb_lib_pch_${key})
    _qb_pch_donor(${donor} HEADERS ${headers} LIBS ${flavour})
    target_precompile_headers(${target} REUSE_FROM ${donor})
  endforeach()
endfunction()
