# Helpers shared by the test folders.
#
# kavlo_add_qtest(NAME name SOURCES ... [LIBS ...] [LABELS ...] [ENVIRONMENT ...] [NEEDS_SERVER] [TIMEOUT s])
#   A QtTest executable linked to the native core, run offscreen by ctest.
#   NEEDS_SERVER: the test may use the build's configured service port; such
#   tests never run at the same time (RESOURCE_LOCK).

set(KAVLO_TEST_ENV
    "QT_QPA_PLATFORM=offscreen"
    "QT_QUICK_CONTROLS_STYLE=Material"
    "KAVLO_SERVER_BIN=$<TARGET_FILE:kavlo-server>"
    "KAVLO_CLIENT_BIN=$<TARGET_FILE:kavlo>"
    "KAVLO_SOURCE_DIR=${CMAKE_SOURCE_DIR}"
    "KAVLO_BUILD_DIR=${CMAKE_BINARY_DIR}"
    "KAVLO_API_PORT=${KAVLO_API_PORT}"
    "QML_IMPORT_PATH=${CMAKE_BINARY_DIR}/qml"
)

function(kavlo_add_qtest)
    cmake_parse_arguments(T "NEEDS_SERVER" "NAME;TIMEOUT" "SOURCES;LIBS;LABELS;ENVIRONMENT" ${ARGN})
    add_executable(${T_NAME} ${T_SOURCES})
    target_link_libraries(${T_NAME} PRIVATE kavlo_core Qt6::Test ${T_LIBS})
    target_compile_definitions(${T_NAME} PRIVATE
        KAVLO_TEST_SOURCE_DIR="${CMAKE_CURRENT_SOURCE_DIR}")
    add_test(NAME ${T_NAME} COMMAND ${T_NAME})
    if(NOT T_TIMEOUT)
        set(T_TIMEOUT 300)
    endif()
    set_tests_properties(${T_NAME} PROPERTIES
        ENVIRONMENT "${KAVLO_TEST_ENV};${T_ENVIRONMENT}"
        TIMEOUT ${T_TIMEOUT}
        LABELS "${T_LABELS}")
    if(T_NEEDS_SERVER)
        set_tests_properties(${T_NAME} PROPERTIES RESOURCE_LOCK kavlo_api_port)
    endif()
endfunction()
