# The headers most sources include, standard library first, precompiled once per build folder when
# VELKORA_PCH is on.
set(VELKORA_PCH_HEADERS
  <algorithm> <array> <atomic> <chrono> <cmath> <condition_variable> <cstdint> <cstdlib> <cstring> <deque>
  <filesystem> <fstream> <functional> <future> <limits> <map> <memory> <mutex> <optional> <set> <span>
  <sstream> <string> <string_view> <thread> <utility> <variant> <vector> <asio.hpp> <nlohmann/json.hpp>)
set(VELKORA_TEST_PCH_HEADERS ${VELKORA_PCH_HEADERS} <gtest/gtest.h> <gmock/gmock.h>)
# The QtCore, QtGui and QtWidgets headers the sources include, precompiled besides those above for the
# targets that compile with Qt (a tenth of their compile time in the sanitizer build). None of them reads
# the QT_<module>_LIB macros, so one precompiled form serves a target of QtCore alone as well as one of
# QtWidgets. QtTest stays out: its header includes its widget and GUI parts by those macros.
set(VELKORA_QT_PCH_HEADERS
  <QAbstractNativeEventFilter> <QBuffer> <QByteArray> <QCollator> <QCoreApplication> <QDateTime> <QDir>
  <QEvent> <QFile> <QLocale> <QMetaObject> <QMimeData> <QMimeDatabase> <QObject>
  <QParallelAnimationGroup> <QPoint> <QPointF> <QPointer> <QProcess> <QPropertyAnimation> <QRect>
  <QRectF> <QSignalBlocker> <QSize> <QSizeF> <QSocketNotifier> <QString> <QStringList> <QThread> <QTimer>
  <QTimerEvent> <QUrl> <QVariantMap> <QtGlobal>
  <QAccessible> <QAction> <QBackingStore> <QClipboard> <QCloseEvent> <QColor> <QCursor>
  <QDesktopServices> <QFont> <QFontDatabase> <QFontMetricsF> <QGuiApplication> <QIcon> <QImage>
  <QImageIOHandler> <QImageReader> <QInputEvent> <QKeyEvent> <QKeySequence> <QLinearGradient>
  <QMouseEvent> <QNativeGestureEvent> <QPaintEngine> <QPaintEvent> <QPainter> <QPainterPath>
  <QPainterPathStroker> <QPalette> <QPdfWriter> <QPen> <QPixmap> <QPointingDevice> <QRasterWindow>
  <QRegion> <QResizeEvent> <QScreen> <QSessionManager> <QShortcut> <QStandardItemModel> <QStaticText>
  <QStyleHints> <QTransform> <QWheelEvent> <QWindow>
  <QAbstractButton> <QAbstractItemView> <QAbstractSlider> <QAbstractSpinBox> <QAccessibleWidget>
  <QApplication> <QBoxLayout> <QCheckBox> <QComboBox> <QDialog> <QFileDialog> <QFormLayout> <QFrame>
  <QGraphicsOpacityEffect> <QGroupBox> <QHBoxLayout> <QInputDialog> <QLabel> <QLayout> <QLineEdit>
  <QListView> <QListWidget> <QMainWindow> <QMenu> <QMenuBar> <QMessageBox> <QProgressBar> <QPushButton>
  <QScrollArea> <QScrollBar> <QSlider> <QSpinBox> <QSplitter> <QStackedWidget> <QStyle>
  <QStyledItemDelegate> <QSystemTrayIcon> <QToolBar> <QToolButton> <QTreeView> <QVBoxLayout> <QWidget>)

# The ThreadSanitizer build compiles only a few sources with Qt (the file service's and the workspace
# client's and their tests): fewer than it takes to repay making the two headers with Qt, so they take the
# plain ones.
if(VELKORA_PCH AND NOT VELKORA_TSAN)
  set(VELKORA_QT_PCH ON)
else()
  set(VELKORA_QT_PCH OFF)
endif()

# velkora_pch(NAME <target> HEADERS <headers...> [LIBS <libs...>] [QT])
# A target that only precompiles HEADERS, for other targets to reuse (REUSE_FROM). It must be made in
# a folder whose compile options are those of its users: a precompiled header is refused by a compile
# whose sanitizers or position-independence differ from its own, or that lacks a macro it was made with.
# QT: with Qt's headers on the search path and Qt's keyword macros off, as in every compile with Qt.
# Only QtCore's macro is defined: every user of Qt has it, not every one has QtGui's or QtWidgets'.
function(velkora_pch)
  cmake_parse_arguments(VP "QT" "NAME" "HEADERS;LIBS" ${ARGN})
  set(source ${CMAKE_CURRENT_BINARY_DIR}/${VP_NAME}.cpp)
  file(CONFIGURE OUTPUT ${source} CONTENT "// Only the precompiled headers.\n")
  add_library(${VP_NAME} OBJECT ${source})
  target_compile_definitions(${VP_NAME} PRIVATE ASIO_STANDALONE ASIO_NO_DEPRECATED)
  target_link_libraries(${VP_NAME} PRIVATE ${VP_LIBS})
  if(VP_QT)
    find_package(Qt6 REQUIRED COMPONENTS Core Gui Widgets)
    target_link_libraries(${VP_NAME} PRIVATE Qt6::Core)
    target_include_directories(${VP_NAME} SYSTEM PRIVATE
      $<TARGET_PROPERTY:Qt6::Gui,INTERFACE_INCLUDE_DIRECTORIES> $<TARGET_PROPERTY:Qt6::Widgets,INTERFACE_INCLUDE_DIRECTORIES>)
    target_compile_definitions(${VP_NAME} PRIVATE QT_NO_KEYWORDS)
  endif()
  target_precompile_headers(${VP_NAME} PRIVATE ${VP_HEADERS})
endfunction()

# velkora_compiles_with_qt(<target> <out>)
# Whether <target>'s compiles see Qt's headers: whether a Qt target reaches it, directly or through the
# usage requirements of what it links (a library's private links reach no further).
function(velkora_compiles_with_qt target out)
  get_target_property(pending ${target} LINK_LIBRARIES)
  set(seen "")
  set(found FALSE)
  while(pending AND NOT found)
    list(POP_FRONT pending item)
    if(item MATCHES "^Qt6::")
      set(found TRUE)
    elseif(NOT item MATCHES "^(\\$<|::@)" AND TARGET ${item} AND NOT item IN_LIST seen)
      list(APPEND seen ${item})
      get_target_property(next ${item} INTERFACE_LINK_LIBRARIES)
      if(next)
        list(APPEND pending ${next})
      endif()
    endif()
  endwhile()
  set(${out} ${found} PARENT_SCOPE)
endfunction()

# velkora_use_pch(<target> <kind>)
# <kind> is "lib" (the libraries' compile options: the libraries, the fuzzers, the program) or "test".
# Which precompiled header <target> takes is settled once every target is known (velkora_settle_pch),
# since a target's Qt may come from a library defined after it.
function(velkora_use_pch target kind)
  set_property(GLOBAL APPEND PROPERTY VELKORA_PCH_USERS ${target}:${kind})
endfunction()

# velkora_settle_pch()
# Called once at the end of the top folder. Every library, test and fuzzer that compiles with Qt, and the
# program, has Qt's keyword macros off, in every build (some sources name members "slots" or "signals";
# the few Qt classes that declare signals or slots say Q_SIGNALS, Q_SLOTS and Q_EMIT), and with
# VELKORA_PCH it takes the precompiled header that holds Qt's headers too.
function(velkora_settle_pch)
  get_property(users GLOBAL PROPERTY VELKORA_PCH_USERS)
  foreach(user ${users})
    string(REPLACE ":" ";" parts ${user})
    list(GET parts 0 target)
    list(GET parts 1 kind)
    velkora_compiles_with_qt(${target} qt)
    if(qt)
      target_compile_definitions(${target} PRIVATE QT_NO_KEYWORDS)
    endif()
    if(NOT VELKORA_PCH)
      continue()
    endif()
    # An executable is position-independent as a library is, like the ones that link Qt (Qt asks for
    # it): one precompiled header serves them all.
    get_target_property(type ${target} TYPE)
    if(type STREQUAL "EXECUTABLE")
      target_compile_options(${target} PRIVATE -fPIC)
    endif()
    if(kind STREQUAL "test")
      set(pch velkora_test)
    else()
      set(pch velkora)
    endif()
    if(qt AND VELKORA_QT_PCH)
      string(APPEND pch _qt)
    endif()
    target_precompile_headers(${target} REUSE_FROM ${pch}_pch)
  endforeach()
endfunction()

if(VELKORA_SHARED_LIBS)
  set(VELKORA_LIBRARY_TYPE SHARED)
else()
  set(VELKORA_LIBRARY_TYPE STATIC)
endif()
# velkora_register_library(<target>)
# Each of the project's shared libraries is known at the top, where the program is linked from their
# objects. No <target>_EXPORTS macro: no source asks, and the compiles stay those of a static build.
function(velkora_register_library target)
  if(VELKORA_SHARED_LIBS)
    set_target_properties(${target} PROPERTIES DEFINE_SYMBOL "")
    set_property(GLOBAL APPEND PROPERTY VELKORA_SHARED_LIBRARIES ${target})
  endif()
endfunction()

# velkora_library(NAME <name> DEPS <libs...>)
# Builds every .cpp in the calling folder and in its sub-folders into one library velkora_<name> (shared
# with VELKORA_SHARED_LIBS, static otherwise);
# a sub-folder with a CMakeLists.txt of its own is a library of its own and is left to it. Headers are
# included by their path from src/ ("<area>/<sub-folder>/Header.h").
function(velkora_library)
  cmake_parse_arguments(VL "" "NAME" "DEPS;PUBLIC_DEPS" ${ARGN})
  file(GLOB_RECURSE found CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  set(sources "")
  foreach(file ${found})
    get_filename_component(dir ${file} DIRECTORY)
    set(own TRUE)
    while(NOT dir STREQUAL CMAKE_CURRENT_SOURCE_DIR)
      if(EXISTS ${dir}/CMakeLists.txt)
        set(own FALSE)
        break()
      endif()
      get_filename_component(dir ${dir} DIRECTORY)
    endwhile()
    if(own)
      list(APPEND sources ${file})
    endif()
  endforeach()
  if(NOT sources)
    # A folder whose code is all in headers so far.
    add_library(velkora_${VL_NAME} INTERFACE)
    target_include_directories(velkora_${VL_NAME} INTERFACE ${CMAKE_SOURCE_DIR}/src)
    target_link_libraries(velkora_${VL_NAME} INTERFACE ${VL_PUBLIC_DEPS} ${VL_DEPS})
    return()
  endif()
  add_library(velkora_${VL_NAME} ${VELKORA_LIBRARY_TYPE} ${sources})
  velkora_register_library(velkora_${VL_NAME})
  velkora_use_pch(velkora_${VL_NAME} lib)
  target_include_directories(velkora_${VL_NAME} PUBLIC ${CMAKE_SOURCE_DIR}/src)
  target_link_libraries(velkora_${VL_NAME} PUBLIC ${VL_PUBLIC_DEPS} PRIVATE ${VL_DEPS})
endfunction()

# velkora_test(NAME <name> LIBS <libs...> [LABELS <labels...>] [SERIAL] [EACH_TEST] [TIMEOUT <seconds>])
# One GoogleTest binary from every .cpp in the calling folder.
# The binary is one ctest entry, test_<name>, that runs all its tests in one process: a sanitizer build's
# test process takes up to half a second to start (relocations and symbol look-ups in the shared
# libraries), which short tests would otherwise pay once each. GoogleTest's summary at the end of the
# output names the tests that failed; one test alone runs as `build/test/bin/test_<name>
# --gtest_filter=<Suite>.<Test>`. TIMEOUT is for the whole run, 600 s unless given.
# EACH_TEST makes every test its own ctest entry (TIMEOUT per test, 300 s unless given), for the binaries
# that start the program itself or whose whole run is long: their tests then spread over the cores, the
# longest start first, and none of them runs on alone at the end of a two-core run.
function(velkora_test)
  cmake_parse_arguments(VT "SERIAL;EACH_TEST" "NAME;TIMEOUT" "LIBS;LABELS;SOURCES" ${ARGN})
  if(VT_SOURCES)
    set(sources ${VT_SOURCES})
  else()
    file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  endif()
  add_executable(test_${VT_NAME} ${sources})
  velkora_use_pch(test_${VT_NAME} test)
  set_property(GLOBAL APPEND PROPERTY VELKORA_TEST_TARGETS test_${VT_NAME})
  target_link_libraries(test_${VT_NAME} PRIVATE ${VT_LIBS} velkora_testsupport velkora_testmain GTest::gtest GTest::gmock)
  if(NOT VT_LABELS)
    set(VT_LABELS unit)
  endif()
  set(serial FALSE)
  if(VT_SERIAL)
    set(serial TRUE)
  endif()
  if(VT_EACH_TEST)
    if(NOT VT_TIMEOUT)
      set(VT_TIMEOUT 300)
    endif()
    gtest_discover_tests(test_${VT_NAME} DISCOVERY_TIMEOUT 60 PROPERTIES LABELS "${VT_LABELS}" TIMEOUT ${VT_TIMEOUT} RUN_SERIAL ${serial})
  else()
    if(NOT VT_TIMEOUT)
      set(VT_TIMEOUT 600)
    endif()
    add_test(NAME test_${VT_NAME} COMMAND test_${VT_NAME})
    set_tests_properties(test_${VT_NAME} PROPERTIES LABELS "${VT_LABELS}" TIMEOUT ${VT_TIMEOUT} RUN_SERIAL ${serial})
  endif()
endfunction()

# The largest control message a peer can send in one frame (kSenderControlFrameBound): the MAX_LEN of the
# targets that read control messages, so that they reach what only a large message reaches (deep nesting).
set(VELKORA_CONTROL_FRAME_BYTES 1048575)

# velkora_fuzzer(NAME <name> SOURCES <file> LIBS <libs...> [RUNS <n>] [MAX_LEN <bytes>]
#                [DEEP_PREFIX <text> [DEEP_SUFFIX <text>]])
# A libFuzzer target; the test run fuzzes it briefly (label "fuzz"): RUNS inputs (20,000 unless told) from a
# fixed seed made from its name, over its seed folder fuzz/corpus/<name> and nothing else, so the same commit
# gives the same answer on every run and every machine. The values compared during a run (-use_cmp) are left
# out of its mutations: they include addresses and times that differ from one run to the next, so two runs
# from one seed would try different inputs. New inputs are found by the long random run the README gives,
# which uses them; an input that found a fault goes into the seed folder with its fix.
# MAX_LEN: inputs up to this size from the first run on, for parsers that only reach their depth with
# large inputs (libFuzzer otherwise grows inputs slowly from a few bytes).
# DEEP_PREFIX: a second test, fuzz.<name>.deep, runs the target once on its message nested a million
# levels deep (fuzz/deep-input.sh): the prefix is the input up to the nested value, the suffix what
# follows it (printf escapes allowed in both).
function(velkora_fuzzer)
  cmake_parse_arguments(VF "" "NAME;RUNS;MAX_LEN;DEEP_PREFIX;DEEP_SUFFIX" "SOURCES;LIBS" ${ARGN})
  if(NOT VF_RUNS)
    set(VF_RUNS 20000)
  endif()
  string(MD5 name_digest "${VF_NAME}")
  string(SUBSTRING "${name_digest}" 0 7 seed_hex)
  math(EXPR seed "0x${seed_hex} + 1")
  set(length_options "")
  if(VF_MAX_LEN)
    set(length_options "-max_len=${VF_MAX_LEN} -len_control=0")
  endif()
  add_executable(fuzz_${VF_NAME} ${VF_SOURCES})
  # The fuzzers' compile options are the libraries' (coverage hooks included).
  velkora_use_pch(fuzz_${VF_NAME} lib)
  target_link_libraries(fuzz_${VF_NAME} PRIVATE ${VF_LIBS})
  target_link_options(fuzz_${VF_NAME} PRIVATE -fsanitize=fuzzer)
  set(seeds ${CMAKE_SOURCE_DIR}/fuzz/corpus/${VF_NAME})
  # What the short run finds lives only for that run; the long run's folder (fuzz-corpus/) is the README's.
  set(work ${CMAKE_BINARY_DIR}/fuzz-short/${VF_NAME})
  if(VELKORA_TESTS)
    add_test(NAME fuzz.${VF_NAME}
      COMMAND ${CMAKE_COMMAND} -E env ASAN_OPTIONS=detect_leaks=1
              sh -c "rm -rf '${work}' && mkdir -p '${work}' && exec \"$0\" -seed=${seed} -runs=${VF_RUNS} -use_cmp=0 ${length_options} -rss_limit_mb=2048 -print_final_stats=0 '${work}' $(test -d '${seeds}' && echo '${seeds}')"
              $<TARGET_FILE:fuzz_${VF_NAME}>)
    set_tests_properties(fuzz.${VF_NAME} PROPERTIES LABELS fuzz TIMEOUT 300)
    if(DEFINED VF_DEEP_PREFIX)
      add_test(NAME fuzz.${VF_NAME}.deep
        COMMAND ${CMAKE_COMMAND} -E env ASAN_OPTIONS=detect_leaks=1
                sh ${CMAKE_SOURCE_DIR}/fuzz/deep-input.sh $<TARGET_FILE:fuzz_${VF_NAME}>
                ${CMAKE_BINARY_DIR}/fuzz-deep/${VF_NAME} "${VF_DEEP_PREFIX}" "${VF_DEEP_SUFFIX}")
      set_tests_properties(fuzz.${VF_NAME}.deep PROPERTIES LABELS fuzz TIMEOUT 300)
    endif()
  endif()
endfunction()
