# CTest fixtures for the real peers the tests talk to (scripts/services.py).
#
#   larkboard_service_fixture(SERVICE)
#       Defines, once, the fixture svc_<SERVICE>: a setup test that starts the
#       service on free ports and a cleanup test that stops it.
#
#   larkboard_add_test(NAME name
#                      [PROGRAM target SOURCES file...
#                       [USES core|qml|quicktest] [LIBRARIES library...]
#                       [DEFINITIONS definition...]]
#                      [COMMAND cmd args...]
#                      [SERVICES auth firestore xvfb keyring sales]
#                      [LABELS label...] [TIMEOUT seconds]
#                      [RESOURCE_LOCK resource...] [ENVIRONMENT VAR=value...]
#                      [WORKING_DIRECTORY dir])
#       Declares a test, and with SOURCES the C++ test program it runs: `target`,
#       linked with Qt Test and the test-support library (tests/support), and by
#       USES with the program's core library and QML module (core), Qt Quick and
#       its controls as well (qml), or Qt Quick Test too (quicktest, which finds
#       its QML files beside the program's sources). COMMAND defaults to the
#       program; a program labelled unit is one of the `unit_tests` target's.
#       A test runs through `services.py exec`, so it sees the environment
#       (ports, display, bus address) of the services it names; a unit test
#       that names none runs directly.
#       A test with xvfb runs with QT_QPA_PLATFORM=xcb on that display, any
#       other with QT_QPA_PLATFORM=offscreen. A test labelled ui or e2e is
#       added twice, as <name>.software and <name>.hardware, one per Qt Quick
#       renderer. PYTHONPATH names the tests' Python helpers
#       (tests/support/python) and tools/, whose modules tests check.
#
# LARKBOARD_TEST_STATE is where the services keep their pid, env and log
# files; it defaults to ${CMAKE_BINARY_DIR}/test-state.

include_guard(GLOBAL)

find_package(Python3 REQUIRED COMPONENTS Interpreter)

set(LARKBOARD_TEST_STATE "${CMAKE_BINARY_DIR}/test-state"
    CACHE PATH "Directory holding the state of the services started for the tests")

get_filename_component(LARKBOARD_SERVICES_SCRIPT
    "${CMAKE_CURRENT_LIST_DIR}/../../scripts/services.py" ABSOLUTE)

get_filename_component(larkboard_source_dir "${CMAKE_CURRENT_LIST_DIR}/../.." ABSOLUTE)
set(LARKBOARD_TEST_PYTHONPATH "${larkboard_source_dir}/tests/support/python:${larkboard_source_dir}/tools")

set(LARKBOARD_KNOWN_SERVICES auth firestore xvfb keyring sales)

function(larkboard_service_fixture service)
    if(NOT service IN_LIST LARKBOARD_KNOWN_SERVICES)
        message(FATAL_ERROR "larkboard_service_fixture: unknown service '${service}' "
                            "(known: ${LARKBOARD_KNOWN_SERVICES})")
    endif()
    get_property(defined GLOBAL PROPERTY LARKBOARD_FIXTURE_DEFINED_${service})
    if(defined)
        return()
    endif()
    set_property(GLOBAL PROPERTY LARKBOARD_FIXTURE_DEFINED_${service} TRUE)

    # --replace: services left behind by an interrupted run must not block this one.
    set(start_options "")
    if(service STREQUAL "sales")
        # Tests that check the exact request a client sent read this record.
        set(start_options --record)
    endif()
    add_test(NAME svc_${service}_start
             COMMAND "${Python3_EXECUTABLE}" "${LARKBOARD_SERVICES_SCRIPT}"
                     start ${service} --state "${LARKBOARD_TEST_STATE}" --replace ${start_options})
    add_test(NAME svc_${service}_stop
             COMMAND "${Python3_EXECUTABLE}" "${LARKBOARD_SERVICES_SCRIPT}"
                     stop ${service} --state "${LARKBOARD_TEST_STATE}")
    set_tests_properties(svc_${service}_start PROPERTIES
        FIXTURES_SETUP svc_${service}
        LABELS services
        TIMEOUT 150)
    set_tests_properties(svc_${service}_stop PROPERTIES
        FIXTURES_CLEANUP svc_${service}
        LABELS services
        TIMEOUT 60)
endfunction()

# The test program of larkboard_add_test, with the arguments parsed there.
function(_larkboard_test_program)
    if(NOT arg_PROGRAM)
        message(FATAL_ERROR "larkboard_add_test(${arg_NAME}): SOURCES needs PROGRAM")
    endif()
    set(libraries larkboard_testsupport Qt6::Test)
    if(arg_USES STREQUAL "core")
        list(APPEND libraries larkboard_core larkboard_coreplugin)
    elseif(arg_USES STREQUAL "qml")
        list(APPEND libraries larkboard_core larkboard_coreplugin Qt6::Quick Qt6::QuickControls2)
    elseif(arg_USES STREQUAL "quicktest")
        find_package(Qt6 6.4 REQUIRED COMPONENTS QuickTest)
        list(APPEND libraries larkboard_core larkboard_coreplugin Qt6::QuickTest Qt6::Quick Qt6::QuickControls2)
    elseif(arg_USES)
        message(FATAL_ERROR "larkboard_add_test(${arg_NAME}): USES is core, qml or quicktest, not ${arg_USES}")
    endif()
    qt_add_executable(${arg_PROGRAM} ${arg_SOURCES})
    target_link_libraries(${arg_PROGRAM} PRIVATE ${libraries} ${arg_LIBRARIES} larkboard_warnings)
    if(arg_USES STREQUAL "quicktest")
        target_compile_definitions(${arg_PROGRAM} PRIVATE QUICK_TEST_SOURCE_DIR="${CMAKE_CURRENT_SOURCE_DIR}")
    endif()
    if(arg_DEFINITIONS)
        target_compile_definitions(${arg_PROGRAM} PRIVATE ${arg_DEFINITIONS})
    endif()
    if("unit" IN_LIST arg_LABELS)
        set_property(GLOBAL APPEND PROPERTY LARKBOARD_UNIT_TARGETS ${arg_PROGRAM})
    endif()
endfunction()

function(larkboard_add_test)
    cmake_parse_arguments(PARSE_ARGV 0 arg ""
        "NAME;TIMEOUT;WORKING_DIRECTORY;PROGRAM;USES"
        "COMMAND;SERVICES;LABELS;RESOURCE_LOCK;ENVIRONMENT;SOURCES;LIBRARIES;DEFINITIONS")
    if(arg_UNPARSED_ARGUMENTS)
        message(FATAL_ERROR "larkboard_add_test: unexpected arguments: ${arg_UNPARSED_ARGUMENTS}")
    endif()
    if(arg_SOURCES)
        _larkboard_test_program()
        if(NOT arg_COMMAND)
            set(arg_COMMAND ${arg_PROGRAM})
        endif()
    elseif(arg_PROGRAM OR arg_USES OR arg_LIBRARIES OR arg_DEFINITIONS)
        message(FATAL_ERROR "larkboard_add_test(${arg_NAME}): PROGRAM, USES, LIBRARIES and DEFINITIONS go with SOURCES")
    endif()
    if(NOT arg_NAME OR NOT arg_COMMAND)
        message(FATAL_ERROR "larkboard_add_test: NAME and COMMAND (or SOURCES) are required")
    endif()

    # add_test only resolves a target name in the first word of its command,
    # which here is the Python interpreter.
    list(POP_FRONT arg_COMMAND program)
    if(TARGET "${program}")
        set(program "$<TARGET_FILE:${program}>")
    endif()

    set(fixtures "")
    foreach(service IN LISTS arg_SERVICES)
        larkboard_service_fixture(${service})
        list(APPEND fixtures svc_${service})
    endforeach()
    list(JOIN arg_SERVICES "," services)

    set(working_directory "${CMAKE_CURRENT_BINARY_DIR}")
    if(arg_WORKING_DIRECTORY)
        set(working_directory "${arg_WORKING_DIRECTORY}")
    endif()
    set(environment ${arg_ENVIRONMENT} "PYTHONPATH=${LARKBOARD_TEST_PYTHONPATH}")
    if("xvfb" IN_LIST arg_SERVICES)
        list(APPEND environment QT_QPA_PLATFORM=xcb)
    else()
        list(APPEND environment QT_QPA_PLATFORM=offscreen)
    endif()

    # The window tests seed the shared accounts with passwords of their own and sign in with them:
    # a test that seeds them meanwhile would have the sign-in refused.
    if(larkboard_e2e_window IN_LIST arg_RESOURCE_LOCK)
        list(APPEND arg_RESOURCE_LOCK larkboard_seeded_accounts)
    endif()

    # Tests read back what the sales service recorded: two at once would see each other's requests.
    if("sales" IN_LIST arg_SERVICES)
        list(APPEND arg_RESOURCE_LOCK larkboard_sales_record)
    endif()

    # Views must look right with both Qt Quick renderers, so the window tiers run once per
    # renderer: <name>.software and <name>.hardware, never at the same time (they share the
    # emulators' documents and the sales service's record). In-process views take the
    # software renderer from QT_QUICK_BACKEND; the program decides for itself ("auto", which
    # LIBGL_ALWAYS_SOFTWARE makes software on any machine) or is told "hardware" through its
    # settings (LARKBOARD_TEST_RENDERER, read by the end-to-end sandbox).
    set(variants "")
    if("ui" IN_LIST arg_LABELS OR "e2e" IN_LIST arg_LABELS)
        set(variants software hardware)
    endif()
    if(NOT variants)
        _larkboard_register_test("${arg_NAME}" "${environment}" "${arg_RESOURCE_LOCK}")
        return()
    endif()
    foreach(variant IN LISTS variants)
        # Each renderer keeps its screenshots in a folder of its own, to be compared side by side.
        set(variant_environment "")
        foreach(entry IN LISTS environment)
            if(entry MATCHES "^(LARKBOARD_SCREENSHOTS|LARKBOARD_SCREENSHOT_DIR)=(.+)$")
                set(folder "${CMAKE_MATCH_2}/${variant}")
                file(MAKE_DIRECTORY "${folder}")
                set(entry "${CMAKE_MATCH_1}=${folder}")
            endif()
            list(APPEND variant_environment "${entry}")
        endforeach()
        list(APPEND variant_environment LARKBOARD_TEST_RENDERER=${variant})
        if(variant STREQUAL "software")
            if("e2e" IN_LIST arg_LABELS)
                list(APPEND variant_environment LIBGL_ALWAYS_SOFTWARE=1)
            else()
                list(APPEND variant_environment QT_QUICK_BACKEND=software)
            endif()
        endif()
        _larkboard_register_test("${arg_NAME}.${variant}" "${variant_environment}"
                                 "${arg_RESOURCE_LOCK};larkboard_renderers_${arg_NAME}")
    endforeach()
endfunction()

# One CTest test of larkboard_add_test, with the arguments parsed there.
macro(_larkboard_register_test test_name test_environment test_locks)
    if(NOT services AND "unit" IN_LIST arg_LABELS)
        add_test(NAME ${test_name} COMMAND "${program}" ${arg_COMMAND} WORKING_DIRECTORY "${working_directory}")
    else()
        add_test(NAME ${test_name}
                 COMMAND "${Python3_EXECUTABLE}" "${LARKBOARD_SERVICES_SCRIPT}"
                         exec --state "${LARKBOARD_TEST_STATE}" "--services=${services}"
                         -- "${program}" ${arg_COMMAND}
                 WORKING_DIRECTORY "${working_directory}")
    endif()
    set_tests_properties(${test_name} PROPERTIES ENVIRONMENT "${test_environment}")
    if(fixtures)
        set_tests_properties(${test_name} PROPERTIES FIXTURES_REQUIRED "${fixtures}")
    endif()
    if(arg_LABELS)
        set_tests_properties(${test_name} PROPERTIES LABELS "${arg_LABELS}")
    endif()
    if(arg_TIMEOUT)
        set_tests_properties(${test_name} PROPERTIES TIMEOUT ${arg_TIMEOUT})
    endif()
    set(_larkboard_locks ${test_locks})
    list(FILTER _larkboard_locks EXCLUDE REGEX "^$")
    if(_larkboard_locks)
        set_tests_properties(${test_name} PROPERTIES RESOURCE_LOCK "${_larkboard_locks}")
    endif()
endmacro()
