# The test kit: every test is added through one of the helpers below, one per
# kind of test. Each runs its program through tests/run-isolated (a Secret
# Service, a home and XDG folders of its own, so tests that run at the same
# time never share secrets, a settings file, a cache database or media files)
# and gives it the ctest label of its kind, so `ctest -L screen` runs the
# screen tests.
#
#   kavlo_native_test   a QtTest program of native code, offscreen           label native
#   kavlo_screen_test   Qt Quick tests of pages and widgets, offscreen        label screen
#   kavlo_window_test   in an X server of its own (pixels, a real renderer)   label window
#   kavlo_sound_test    with a PulseAudio server of its own (tests/media/with-pulse:
#                       a null sink and a virtual microphone)                 label sound
#   kavlo_camera_test   on the stand-in cameras of tests/media/camera, with sound
#                                                                             label camera
#   kavlo_nobus_test    with no session bus at all (the no-Secret-Service path)
#                                                                             label nobus
#   kavlo_e2e_test      real pages and session objects against the local chat
#                       service                                               label e2e
#
# Common arguments:
#   NAME name            the ctest name (and the program's, when one is built)
#   SOURCES ...          build a program from these (a Qt Quick Test program for
#                        screen and e2e tests; tests/common/quicktestmain.cpp when a
#                        screen test names none)
#   LIBS ...             further libraries to link
#   QML path             the folder (or file) the Qt Quick tests are read from
#                        (default: the current source folder)
#   PROGRAM target       run a program built by another test instead of building one
#   ARGS ...             arguments for the program (e.g. -input FILE)
#   WRAPPER ...          a command that runs the program (inside the X server and
#                        the sound server)
#   ENVIRONMENT ...      further VAR=value entries
#   TIMEOUT s            default 300 for native and end-to-end tests, 120 else
#   NEEDS_SERVER         the test uses the build's configured service port: such
#                        tests never run at the same time (RESOURCE_LOCK)
#   OWN_TMP              a temporary folder of its own (TMPDIR), so the take folder
#                        holds only its own clips
#   WINDOW, SOUND, CAMERA, NO_BUS
#                        add what another kind provides (and its label): an
#                        end-to-end test in a window with sound, say
#
# kavlo_add_qtest and kavlo_add_quicktest are the older names of
# kavlo_native_test and kavlo_screen_test.

set(KAVLO_TEST_ENV
    "QT_QPA_PLATFORM=offscreen"
    "QT_QUICK_CONTROLS_STYLE=Material"
    "KAVLO_SERVER_BIN=$<TARGET_FILE:kavlo-server>"
    "KAVLO_CLIENT_BIN=$<TARGET_FILE:kavlo>"
    "KAVLO_SOURCE_DIR=${CMAKE_SOURCE_DIR}"
    "KAVLO_BUILD_DIR=${CMAKE_BINARY_DIR}"
    "KAVLO_API_PORT=${KAVLO_API_PORT}"
    "QML_IMPORT_PATH=${CMAKE_BINARY_DIR}/qml"
    # The stand-in session reads its JSON fixtures with XMLHttpRequest.
    "QML_XHR_ALLOW_FILE_READ=1"
)
set(KAVLO_TEST_NO_BUS_ADDRESS "unix:path=/nonexistent/kavlo-no-session-bus")

find_program(KAVLO_XVFB_RUN xvfb-run)
find_program(KAVLO_PULSEAUDIO pulseaudio)
if(NOT KAVLO_XVFB_RUN)
    message(STATUS "xvfb-run not found: window tests are not run")
endif()
if(NOT KAVLO_PULSEAUDIO)
    message(STATUS "pulseaudio not found: sound tests are not run")
endif()

# The stand-in cameras of the camera tests: a GStreamer device provider
# (tests/media/camera), loaded through GST_PLUGIN_PATH.
pkg_check_modules(KAVLO_GST IMPORTED_TARGET gstreamer-1.0)
if(KAVLO_GST_FOUND)
    add_library(gstkavlotestcamera MODULE ${CMAKE_CURRENT_LIST_DIR}/media/camera/kavlotestcamera.c)
    target_link_libraries(gstkavlotestcamera PRIVATE PkgConfig::KAVLO_GST)
    set_target_properties(gstkavlotestcamera PROPERTIES
        LIBRARY_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests/media/gstplugins C_STANDARD 99)
else()
    message(STATUS "gstreamer-1.0 development files not found: camera tests are not run")
endif()

set(_KAVLO_TEST_OPTIONS NEEDS_SERVER OWN_TMP WINDOW SOUND CAMERA NO_BUS)
set(_KAVLO_TEST_ONE NAME TIMEOUT PROGRAM QML)
set(_KAVLO_TEST_MANY SOURCES LIBS ARGS WRAPPER ENVIRONMENT LABELS)

# The one place a test is made: KIND is its kind, the rest as above.
function(_kavlo_test kind)
    cmake_parse_arguments(T "${_KAVLO_TEST_OPTIONS}" "${_KAVLO_TEST_ONE}" "${_KAVLO_TEST_MANY}" ${ARGN})
    if(T_UNPARSED_ARGUMENTS)
        message(FATAL_ERROR "kavlo_${kind}_test(${T_NAME}): unknown arguments ${T_UNPARSED_ARGUMENTS}")
    endif()
    set(_labels ${kind} ${T_LABELS})
    if(kind STREQUAL "window")
        set(T_WINDOW TRUE)
    elseif(kind STREQUAL "sound")
        set(T_SOUND TRUE)
    elseif(kind STREQUAL "camera")
        set(T_CAMERA TRUE)
    elseif(kind STREQUAL "nobus")
        set(T_NO_BUS TRUE)
    endif()
    if(T_CAMERA)
        set(T_SOUND TRUE)
    endif()
    foreach(_extra WINDOW SOUND CAMERA NO_BUS)
        if(T_${_extra})
            string(TOLOWER ${_extra} _label)
            string(REPLACE "_" "" _label ${_label})
            list(APPEND _labels ${_label})
        endif()
    endforeach()
    list(REMOVE_DUPLICATES _labels)
    # A test whose machinery is missing here is left out, not failed.
    if((T_WINDOW AND NOT KAVLO_XVFB_RUN) OR (T_SOUND AND NOT KAVLO_PULSEAUDIO)
       OR (T_CAMERA AND NOT TARGET gstkavlotestcamera))
        return()
    endif()

    # The program.
    if(T_PROGRAM)
        set(_program ${T_PROGRAM})
    else()
        set(_program ${T_NAME})
        set(_quick FALSE)
        if(kind STREQUAL "screen" OR kind STREQUAL "e2e" OR T_QML)
            set(_quick TRUE)
        endif()
        if(_quick AND NOT T_SOURCES)
            set(T_SOURCES ${CMAKE_SOURCE_DIR}/tests/common/quicktestmain.cpp)
        endif()
        add_executable(${_program} ${T_SOURCES})
        target_link_libraries(${_program} PRIVATE kavlo_core Qt6::Test ${T_LIBS})
        target_compile_definitions(${_program} PRIVATE
            KAVLO_TEST_SOURCE_DIR="${CMAKE_CURRENT_SOURCE_DIR}")
        if(_quick)
            if(NOT T_QML)
                set(T_QML ${CMAKE_CURRENT_SOURCE_DIR})
            elseif(NOT IS_ABSOLUTE ${T_QML})
                set(T_QML ${CMAKE_CURRENT_SOURCE_DIR}/${T_QML})
            endif()
            target_link_libraries(${_program} PRIVATE Qt6::QuickTest Qt6::Quick)
            target_compile_definitions(${_program} PRIVATE
                QUICK_TEST_SOURCE_DIR="${T_QML}" KAVLO_QUICK_TEST_NAME="${T_NAME}")
        endif()
    endif()

    # The command: run-isolated [X server] [sound server] [wrapper] program args.
    set(_command ${CMAKE_SOURCE_DIR}/tests/run-isolated)
    if(T_WINDOW)
        list(APPEND _command ${KAVLO_XVFB_RUN} -a -s "-screen 0 1280x800x24")
    endif()
    if(T_SOUND)
        list(APPEND _command ${CMAKE_SOURCE_DIR}/tests/media/with-pulse)
    endif()
    list(APPEND _command ${T_WRAPPER} $<TARGET_FILE:${_program}> ${T_ARGS})
    add_test(NAME ${T_NAME} COMMAND ${_command})

    # The environment: the shared one, a home of its own, then the kind's.
    set(_home ${CMAKE_CURRENT_BINARY_DIR}/home-${T_NAME})
    file(MAKE_DIRECTORY ${_home})
    set(_env ${KAVLO_TEST_ENV})
    if(T_WINDOW)
        list(FILTER _env EXCLUDE REGEX "^QT_QPA_PLATFORM=")
        list(APPEND _env "QT_QPA_PLATFORM=xcb")
    endif()
    list(APPEND _env "HOME=${_home}" "XDG_CONFIG_HOME=${_home}/.config"
         "XDG_DATA_HOME=${_home}/.local/share" "XDG_CACHE_HOME=${_home}/.cache")
    if(T_OWN_TMP)
        set(_tmp ${CMAKE_CURRENT_BINARY_DIR}/tmp-${T_NAME})
        file(MAKE_DIRECTORY ${_tmp})
        list(APPEND _env "TMPDIR=${_tmp}")
    endif()
    if(T_CAMERA)
        get_target_property(_plugins gstkavlotestcamera LIBRARY_OUTPUT_DIRECTORY)
        list(APPEND _env "GST_PLUGIN_PATH=${_plugins}")
        add_dependencies(${_program} gstkavlotestcamera)
    endif()
    if(T_NO_BUS)
        list(APPEND _env "KAVLO_TEST_NO_KEYRING=1" "DBUS_SESSION_BUS_ADDRESS=${KAVLO_TEST_NO_BUS_ADDRESS}")
        set_tests_properties(${T_NAME} PROPERTIES ENVIRONMENT_MODIFICATION "DISPLAY=unset:")
    endif()
    list(APPEND _env ${T_ENVIRONMENT})

    if(NOT T_TIMEOUT)
        if(kind STREQUAL "native" OR kind STREQUAL "e2e")
            set(T_TIMEOUT 300)
        else()
            set(T_TIMEOUT 120)
        endif()
    endif()
    set_tests_properties(${T_NAME} PROPERTIES
        ENVIRONMENT "${_env}" TIMEOUT ${T_TIMEOUT} LABELS "${_labels}")
    if(T_NEEDS_SERVER)
        set_tests_properties(${T_NAME} PROPERTIES RESOURCE_LOCK kavlo_api_port)
    endif()
endfunction()

function(kavlo_native_test)
    _kavlo_test(native ${ARGN})
endfunction()
function(kavlo_screen_test)
    _kavlo_test(screen ${ARGN})
endfunction()
function(kavlo_window_test)
    _kavlo_test(window ${ARGN})
endfunction()
function(kavlo_sound_test)
    _kavlo_test(sound ${ARGN})
endfunction()
function(kavlo_camera_test)
    _kavlo_test(camera ${ARGN})
endfunction()
function(kavlo_nobus_test)
    _kavlo_test(nobus ${ARGN})
endfunction()
function(kavlo_e2e_test)
    _kavlo_test(e2e ${ARGN})
endfunction()

# Older names, kept for tests written against them.
function(kavlo_add_qtest)
    _kavlo_test(native ${ARGN})
endfunction()
function(kavlo_add_quicktest)
    _kavlo_test(screen ${ARGN})
endfunction()
