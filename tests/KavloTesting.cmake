# Helpers shared by the test folders.
#
# kavlo_add_qtest(NAME name SOURCES ... [LIBS ...] [LABELS ...] [ENVIRONMENT ...] [NEEDS_SERVER] [TIMEOUT s])
#   A QtTest executable linked to the native core, run offscreen by ctest.
#   NEEDS_SERVER: the test may use the build's configured service port; such
#   tests never run at the same time (RESOURCE_LOCK).
#   Every test runs through tests/run-isolated, with a Secret Service of its
#   own, and gets a home and XDG folders of its own, so parallel tests never
#   share secrets, a settings file, a cache database or media files.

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

function(kavlo_add_qtest)
    cmake_parse_arguments(T "NEEDS_SERVER" "NAME;TIMEOUT" "SOURCES;LIBS;LABELS;ENVIRONMENT" ${ARGN})
    add_executable(${T_NAME} ${T_SOURCES})
    target_link_libraries(${T_NAME} PRIVATE kavlo_core Qt6::Test ${T_LIBS})
    target_compile_definitions(${T_NAME} PRIVATE
        KAVLO_TEST_SOURCE_DIR="${CMAKE_CURRENT_SOURCE_DIR}")
    add_test(NAME ${T_NAME} COMMAND ${CMAKE_SOURCE_DIR}/tests/run-isolated $<TARGET_FILE:${T_NAME}>)
    if(NOT T_TIMEOUT)
        set(T_TIMEOUT 300)
    endif()
    set(_home ${CMAKE_CURRENT_BINARY_DIR}/home-${T_NAME})
    file(MAKE_DIRECTORY ${_home})
    set(_own_env "HOME=${_home}" "XDG_CONFIG_HOME=${_home}/.config"
                 "XDG_DATA_HOME=${_home}/.local/share" "XDG_CACHE_HOME=${_home}/.cache")
    set_tests_properties(${T_NAME} PROPERTIES
        ENVIRONMENT "${KAVLO_TEST_ENV};${_own_env};${T_ENVIRONMENT}"
        TIMEOUT ${T_TIMEOUT}
        LABELS "${T_LABELS}")
    set(_locks "")
    if(T_NEEDS_SERVER)
        list(APPEND _locks kavlo_api_port)
    endif()
    if(_locks)
        set_tests_properties(${T_NAME} PROPERTIES RESOURCE_LOCK "${_locks}")
    endif()
endfunction()

function(kavlo_add_quicktest)
    cmake_parse_arguments(Q "NEEDS_SERVER" "NAME;TIMEOUT" "LIBS" ${ARGN})
    if(NOT Q_TIMEOUT)
        set(Q_TIMEOUT 120)
    endif()
    set(_server "")
    if(Q_NEEDS_SERVER)
        set(_server NEEDS_SERVER)
    endif()
    kavlo_add_qtest(NAME ${Q_NAME} SOURCES ${CMAKE_SOURCE_DIR}/tests/common/quicktestmain.cpp
                    LIBS Qt6::QuickTest Qt6::Quick ${Q_LIBS} ${_server} TIMEOUT ${Q_TIMEOUT})
    target_compile_definitions(${Q_NAME} PRIVATE
        QUICK_TEST_SOURCE_DIR="${CMAKE_CURRENT_SOURCE_DIR}"
        KAVLO_QUICK_TEST_NAME="${Q_NAME}")
endfunction()
