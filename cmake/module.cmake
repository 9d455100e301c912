# The self-extracting module sfx.exe (x86-64 Windows), its GUI test driver and
# the unit tests of its pure pieces. Included by CMakeLists.txt in the Windows
# tree when the module's sources exist.

# The module is size-bound, so it links a copy of the engine built for size
# from the same sources as zyr_core (which is built for speed for the tool).
# -fdata-sections is left out on purpose: mingw then stores zero-filled
# objects as file data instead of .bss.
set(ZYR_SIZE_OPTIONS -Os -ffunction-sections -fno-exceptions -fno-rtti
    -fno-asynchronous-unwind-tables -fno-unwind-tables)
# The files where extraction spends its time are built for speed all the
# same: the LZ decoder (its loop, match copy and window flush) and the PPMd
# model and decoder. Together they cost about 9 KB; at -Os they took 30%
# longer over LZ data and 10% over PPMd data. (The CRC gains nothing: its
# folding loop is the same either way.)
set(ZYR_MODULE_FAST_SRC unpack/decompressor.cpp unpack/ppmd_arena.cpp unpack/ppmd_decoder.cpp unpack/ppmd_model.cpp)
list(TRANSFORM ZYR_MODULE_FAST_SRC PREPEND ${CMAKE_SOURCE_DIR}/)
set(ZYR_CORE_SMALL_SRC ${ZYR_CORE_SRC})
list(REMOVE_ITEM ZYR_CORE_SMALL_SRC ${ZYR_MODULE_FAST_SRC})
add_library(zyr_core_small_fast OBJECT ${ZYR_MODULE_FAST_SRC})
target_include_directories(zyr_core_small_fast PRIVATE ${CMAKE_SOURCE_DIR})
target_compile_options(zyr_core_small_fast PRIVATE ${ZYR_SIZE_OPTIONS} -O2)
add_library(zyr_core_small STATIC ${ZYR_CORE_SMALL_SRC} $<TARGET_OBJECTS:zyr_core_small_fast>)
target_include_directories(zyr_core_small PUBLIC ${CMAKE_SOURCE_DIR})
target_compile_options(zyr_core_small PRIVATE ${ZYR_SIZE_OPTIONS})
target_compile_definitions(zyr_core_small PRIVATE ZYR_CRC_TABLES_AT_FIRST_USE)
target_compile_definitions(zyr_core_small_fast PRIVATE ZYR_CRC_TABLES_AT_FIRST_USE)
target_link_libraries(zyr_core_small PUBLIC advapi32 shell32 ole32 user32)

file(GLOB ZYR_MODULE_CPP CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/app/win32/*.cpp)
# Everything but the entry point, shared with the prompt test program.
set(ZYR_MODULE_PARTS ${ZYR_MODULE_CPP})
list(FILTER ZYR_MODULE_PARTS EXCLUDE REGEX "/entry\\.cpp$")
set(ZYR_MODULE_RC ${CMAKE_SOURCE_DIR}/resources/sfx.rc)
set_source_files_properties(${ZYR_MODULE_RC} PROPERTIES OBJECT_DEPENDS
  "${CMAKE_SOURCE_DIR}/resources/sfx.ico;${CMAKE_SOURCE_DIR}/resources/sfx.bmp;${CMAKE_SOURCE_DIR}/resources/sfx.manifest")

add_executable(sfx WIN32 ${ZYR_MODULE_CPP} ${ZYR_MODULE_RC})
target_include_directories(sfx PRIVATE ${CMAKE_SOURCE_DIR} ${CMAKE_SOURCE_DIR}/resources)
target_compile_options(sfx PRIVATE $<$<COMPILE_LANGUAGE:CXX>:${ZYR_SIZE_OPTIONS}>)
target_link_options(sfx PRIVATE -static -s -Wl,--gc-sections -mwindows)
target_link_libraries(sfx PRIVATE zyr_core_small comctl32 comdlg32 shell32 ole32 oleaut32 uuid gdi32 user32 advapi32)

# A small windows-subsystem program that the GUI tests let installers start:
# it records its command line, working folder and end.
file(GLOB ZYR_RECORDER_SRC CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tests/gui/recorder/*.cpp)
if(ZYR_RECORDER_SRC)
  add_executable(sfxrecorder WIN32 ${ZYR_RECORDER_SRC})
  target_link_options(sfxrecorder PRIVATE -static -s -mwindows)
endif()

# The GUI driver: a console program that finds the module's dialogs, reads
# and sets controls and presses buttons for the Python tests in tests/gui.
file(GLOB ZYR_DRIVER_SRC CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tests/gui/*.cpp)
if(ZYR_DRIVER_SRC)
  add_executable(sfxdriver ${ZYR_DRIVER_SRC})
  target_link_options(sfxdriver PRIVATE -static -s)
  target_link_libraries(sfxdriver PRIVATE user32 gdi32 shell32 ole32 uuid)
endif()

# The module's prompts on their own (a console program with the module's
# dialog code and resources), for the prompt tests in tests/gui.
file(GLOB ZYR_PROMPTS_SRC CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tests/gui/prompts/*.cpp)
if(ZYR_PROMPTS_SRC)
  add_executable(sfxprompts ${ZYR_PROMPTS_SRC} ${ZYR_MODULE_PARTS} ${ZYR_MODULE_RC})
  target_include_directories(sfxprompts PRIVATE ${CMAKE_SOURCE_DIR} ${CMAKE_SOURCE_DIR}/resources)
  target_compile_options(sfxprompts PRIVATE $<$<COMPILE_LANGUAGE:CXX>:${ZYR_SIZE_OPTIONS}>)
  target_link_options(sfxprompts PRIVATE -static -s)
  target_link_libraries(sfxprompts PRIVATE zyr_core_small comctl32 comdlg32 shell32 ole32 oleaut32 uuid gdi32 user32 advapi32)
endif()

# Unit tests of the module's pieces (command line, percent, scale entries,
# the setup script's grammar, the browser site and the HTML view), run under Wine by ctest with the
# recording front-end of the engine's tests.
file(GLOB ZYR_MODULE_UNIT_SRC CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tests/gui/unit/*.cpp)
if(ZYR_MODULE_UNIT_SRC AND EXISTS /usr/src/googletest/CMakeLists.txt)
  add_executable(test_module ${ZYR_MODULE_UNIT_SRC} ${ZYR_MODULE_PURE_SRC}
    ${CMAKE_SOURCE_DIR}/app/win32/browser_site.cpp ${CMAKE_SOURCE_DIR}/app/win32/html_view.cpp
    ${CMAKE_SOURCE_DIR}/tests/support/test_frontend.cpp)
  target_include_directories(test_module PRIVATE ${CMAKE_SOURCE_DIR} ${CMAKE_SOURCE_DIR}/tests)
  # gtest is defined later in CMakeLists.txt; target names resolve at generation.
  target_link_libraries(test_module PRIVATE zyr_core_small gtest gtest_main comctl32 ole32 oleaut32 uuid gdi32 user32)
  add_test(NAME module COMMAND test_module)

  # The view with the browser control enabled (the test prefix disables it
  # for everything else, since without an HTML engine each view waits 10 s).
  add_executable(test_browser_control ${CMAKE_SOURCE_DIR}/tests/gui/browser/live_control_test.cpp
    ${CMAKE_SOURCE_DIR}/app/win32/browser_site.cpp ${CMAKE_SOURCE_DIR}/app/win32/html_view.cpp
    ${CMAKE_SOURCE_DIR}/tests/support/test_frontend.cpp)
  target_include_directories(test_browser_control PRIVATE ${CMAKE_SOURCE_DIR} ${CMAKE_SOURCE_DIR}/tests)
  target_link_libraries(test_browser_control PRIVATE zyr_core_small gtest gtest_main comctl32 ole32 oleaut32 uuid
    gdi32 user32)
  add_test(NAME browser_control COMMAND test_browser_control)
  set_tests_properties(browser_control PROPERTIES ENVIRONMENT "WINEDLLOVERRIDES=winemenubuilder.exe,mshtml=d")
endif()
