# Compiles one #include per case with the include directories of the layer's library and checks
# that it is accepted or refused as the layering says. A refusal must be the header not being
# found: any other compile error would prove nothing about the layers.
#   cmake -DCOMPILER=... -DSTANDARD=... -DWORK_DIR=... -D<library>_INCLUDES=a|b|... -P CheckLayers.cmake

# library | header | expected
set(cases
    "larkboard_models|models/WeekNumber.h|accepted"
    "larkboard_models|platform/firebase/FirestoreValue.h|refused"
    "larkboard_models|platform/Clock.h|refused"
    "larkboard_models|app/Settings.h|refused"
    "larkboard_models|trace/StartupTrace.h|refused"
    "larkboard_firebase|trace/StartupTrace.h|accepted"
    "larkboard_firebase|platform/firebase/FirestoreValue.h|accepted"
    "larkboard_firebase|platform/KeyValueStore.h|refused"
    "larkboard_firebase|app/Settings.h|refused"
    "larkboard_platform|platform/KeyValueStore.h|accepted"
    "larkboard_platform|platform/firebase/AuthClient.h|accepted"
    "larkboard_platform|models/SaleData.h|accepted"
    "larkboard_platform|app/Settings.h|refused"
    "larkboard_platform|app/ConsoleLog.h|refused"
    "larkboard_platform|controllers/DateTimeController.h|refused"
    "larkboard_platform|ui/DateRangeSelection.h|refused")

file(MAKE_DIRECTORY "${WORK_DIR}")
set(failures "")
foreach(case IN LISTS cases)
    string(REPLACE "|" ";" fields "${case}")
    list(GET fields 0 library)
    list(GET fields 1 header)
    list(GET fields 2 expected)

    string(MAKE_C_IDENTIFIER "${library}_${header}" probe_name)
    set(probe "${WORK_DIR}/${probe_name}.cpp")
    file(WRITE "${probe}" "#include \"${header}\"\n")
    string(REPLACE "|" ";" include_dirs "${${library}_INCLUDES}")
    if(NOT include_dirs)
        message(FATAL_ERROR "no include directories given for ${library}")
    endif()
    # The compiler searches its own system directory anyway; named with -I it would come too early.
    list(REMOVE_DUPLICATES include_dirs)
    list(REMOVE_ITEM include_dirs "/usr/include")
    list(TRANSFORM include_dirs PREPEND "-I")
    execute_process(
        COMMAND "${COMPILER}" "-std=c++${STANDARD}" -fPIC -fsyntax-only ${include_dirs} "${probe}"
        RESULT_VARIABLE status
        OUTPUT_VARIABLE output
        ERROR_VARIABLE output)

    string(REGEX REPLACE "([.+])" "\\\\\\1" header_pattern "${header}")
    if(expected STREQUAL "accepted" AND NOT status EQUAL 0)
        list(APPEND failures "${library} cannot include ${header}:\n${output}")
    elseif(expected STREQUAL "refused" AND status EQUAL 0)
        list(APPEND failures "${library} can include ${header}, a header of a layer above it")
    elseif(expected STREQUAL "refused" AND NOT output MATCHES "${header_pattern}(: No such file or directory|' file not found)")
        list(APPEND failures "${library} including ${header} failed for another reason than the layering:\n${output}")
    else()
        message(STATUS "${library} | ${header} | ${expected}")
    endif()
endforeach()

if(failures)
    list(JOIN failures "\n" report)
    message(FATAL_ERROR "${report}")
endif()
