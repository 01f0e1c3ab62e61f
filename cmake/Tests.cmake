# One test program per subsystem folder under tests/, labelled with the folder's name.
# Files under an x11/ subfolder form a second program that runs on its own Xvfb with a
# window manager and a private D-Bus session (tests/support/run-x11).
find_package(GTest REQUIRED)
include(GoogleTest)

file(GLOB ORVANTA_TESTKIT_SOURCES CONFIGURE_DEPENDS tests/support/*.cpp tests/support/*.h)
list(FILTER ORVANTA_TESTKIT_SOURCES EXCLUDE REGEX "TestMain\\.cpp$")
add_library(orvanta_testkit STATIC ${ORVANTA_TESTKIT_SOURCES})
target_include_directories(orvanta_testkit PUBLIC tests)
target_link_libraries(orvanta_testkit PUBLIC orvanta_core Qt6::Test)
# llama.cpp's Qwen3.5 test vocabulary, which scripts/setup keeps beside the libraries.
set(ORVANTA_QWEN_VOCABULARY "${ORVANTA_LLAMA_DIR}/vocab/ggml-vocab-qwen35.gguf" CACHE FILEPATH
  "The Qwen3.5 vocabulary of llama.cpp's tokenizer tests")
target_compile_definitions(orvanta_testkit PRIVATE ORVANTA_SOURCE_DIR="${CMAKE_SOURCE_DIR}"
  ORVANTA_QWEN_VOCABULARY="${ORVANTA_QWEN_VOCABULARY}")

# The test main comes in two flavours: offscreen, and X11 (for programs run under run-x11).
add_library(orvanta_test_main OBJECT tests/support/TestMain.cpp)
target_link_libraries(orvanta_test_main PRIVATE orvanta_testkit GTest::gtest)
add_library(orvanta_test_main_x11 OBJECT tests/support/TestMain.cpp)
target_link_libraries(orvanta_test_main_x11 PRIVATE orvanta_testkit GTest::gtest)
target_compile_definitions(orvanta_test_main_x11 PRIVATE ORVANTA_TEST_X11=1)
# X11 tests type real key codes through XTest (support/FakeKeyboard.h).
pkg_check_modules(XCB_XTEST REQUIRED IMPORTED_TARGET xcb-xtest)

# Test folder -> label. Nested folders that are groups of their own are left out of their parent.
set(ORVANTA_TEST_GROUPS
  settings settings app app overlay overlay notch notch terminal terminal model model analysis analysis agent agent
  agent/tools tools agent/ui agentui music music effects effects updates updates platform platform)

function(orvanta_test_program name label x11 sources)
  add_executable(${name} ${sources})
  target_link_libraries(${name} PRIVATE orvanta_testkit GTest::gtest GTest::gmock)
  target_precompile_headers(${name} REUSE_FROM orvanta_core)
  if(NOT x11)
    target_link_libraries(${name} PRIVATE orvanta_test_main)
  else()
    target_link_libraries(${name} PRIVATE orvanta_test_main_x11 PkgConfig::XCB_XTEST)
    set_target_properties(${name} PROPERTIES CROSSCOMPILING_EMULATOR "${CMAKE_SOURCE_DIR}/tests/support/run-x11")
  endif()
  gtest_discover_tests(${name} PROPERTIES LABELS ${label} DISCOVERY_TIMEOUT 60)
endfunction()

list(LENGTH ORVANTA_TEST_GROUPS n)
math(EXPR last "${n} - 1")
set(group_dirs "")
foreach(i RANGE 0 ${last} 2)
  list(GET ORVANTA_TEST_GROUPS ${i} dir)
  list(APPEND group_dirs ${dir})
endforeach()

foreach(i RANGE 0 ${last} 2)
  list(GET ORVANTA_TEST_GROUPS ${i} dir)
  math(EXPR j "${i} + 1")
  list(GET ORVANTA_TEST_GROUPS ${j} label)
  file(GLOB_RECURSE all CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tests/${dir}/*.cpp)
  foreach(other ${group_dirs})
    if(NOT other STREQUAL dir AND other MATCHES "^${dir}/")
      list(FILTER all EXCLUDE REGEX "/tests/${other}/")
    endif()
  endforeach()
  set(plain ${all})
  set(x11 ${all})
  list(FILTER plain EXCLUDE REGEX "/x11/")
  list(FILTER x11 INCLUDE REGEX "/x11/")
  if(plain)
    orvanta_test_program(test_${label} ${label} OFF "${plain}")
  endif()
  if(x11)
    orvanta_test_program(test_${label}_x11 ${label} ON "${x11}")
  endif()
endforeach()

# Tests that lean on the system's monospaced font run again under each font set a desktop often has (files in
# tests/support/): Noto Sans Mono as "monospace", which fontconfig gives no spacing, and no Noto monospace at all.
set(ORVANTA_FONT_TESTS
  test_terminal terminal TerminalFont.FirstInstalledFamilyOfTheListWins
  test_agentui agentui Cards.ShellCardWrapsALongLineAsOneAtAnyWidth)
list(LENGTH ORVANTA_FONT_TESTS n)
math(EXPR last "${n} - 1")
foreach(fonts noto-sans-mono without-noto-mono)
  foreach(i RANGE 0 ${last} 3)
    math(EXPR j "${i} + 1")
    math(EXPR k "${i} + 2")
    list(GET ORVANTA_FONT_TESTS ${i} program)
    list(GET ORVANTA_FONT_TESTS ${j} label)
    list(GET ORVANTA_FONT_TESTS ${k} test)
    add_test(NAME ${test}/fontconfig-${fonts} COMMAND ${program} --gtest_filter=${test})
    set_tests_properties(${test}/fontconfig-${fonts} PROPERTIES LABELS ${label}
      ENVIRONMENT FONTCONFIG_FILE=${CMAKE_SOURCE_DIR}/tests/support/fontconfig-${fonts}.conf)
  endforeach()
endforeach()
