# Compiles one #include per case with the include directories of the layer's library and checks
# that it is accepted or refused as the layering says. A refusal must be the header not being
# found: any other compile error would prove nothing about the layers.
#   cmake -DCOMPILER=... -DSTANDARD=... -DWORK_DIR=... -D<library>_INCLUDES=a|b|... -P CheckLayers.cmake
cmake_policy(VERSION 3.24)

# Every layer from the bottom up, with one header of its own and the layers it links (directly
# or through another): each layer may include the headers of those and of itself, and no other.
#   layer | header | layers below it
set(layers
    "larkboard_trace|trace/StartupTrace.h|"
    "larkboard_models|models/WeekNumber.h|"
    "larkboard_http|platform/http/RestCall.h|"
    "larkboard_firebase|platform/firebase/FirestoreValue.h|larkboard_http,larkboard_trace"
    "larkboard_platform|platform/KeyValueStore.h|larkboard_trace,larkboard_models,larkboard_http,larkboard_firebase"
    "larkboard_runtime|runtime/ControllerRegistry.h|larkboard_trace,larkboard_models,larkboard_http,larkboard_firebase,larkboard_platform"
    "larkboard_controllers|controllers/TargetList.h|larkboard_trace,larkboard_models,larkboard_http,larkboard_firebase,larkboard_platform,larkboard_runtime"
    "larkboard_core|app/Startup.h|larkboard_trace,larkboard_models,larkboard_http,larkboard_firebase,larkboard_platform,larkboard_runtime,larkboard_controllers")

# library | header | expected
set(cases "")
foreach(layer IN LISTS layers)
    string(REPLACE "|" ";" fields "${layer}")
    list(GET fields 0 library)
    list(GET fields 2 below)
    string(REPLACE "," ";" below "${below}")
    foreach(other IN LISTS layers)
        string(REPLACE "|" ";" other_fields "${other}")
        list(GET other_fields 0 other_library)
        list(GET other_fields 1 other_header)
        if(other_library STREQUAL library OR other_library IN_LIST below)
            list(APPEND cases "${library}|${other_header}|accepted")
        else()
            list(APPEND cases "${library}|${other_header}|refused")
        endif()
    endforeach()
endforeach()
# The folders of larkboard_core that are not controllers.
list(APPEND cases
    "larkboard_runtime|ui/DateRangeSelection.h|refused"
    "larkboard_controllers|ui/DateRangeSelection.h|refused"
    "larkboard_controllers|app/MainModule.h|refused")
# Every controller header compiles without the views and start-up above it.
string(REPLACE "|" ";" controller_headers "${CONTROLLER_HEADERS}")
if(NOT controller_headers)
    message(FATAL_ERROR "no controller headers given")
endif()
foreach(header IN LISTS controller_headers)
    list(APPEND cases "larkboard_controllers|${header}|accepted")
endforeach()
list(REMOVE_DUPLICATES cases)

file(MAKE_DIRECTORY "${WORK_DIR}")

# Compiles a file of the given includes with the library's directories: status and output.
function(compile_probe library headers status_variable output_variable)
    string(MD5 digest "${headers}")
    string(SUBSTRING "${digest}" 0 12 digest)
    set(probe_name "${library}_${digest}")
    set(probe "${WORK_DIR}/${probe_name}.cpp")
    set(text "")
    foreach(header IN LISTS headers)
        string(APPEND text "#include \"${header}\"\n")
    endforeach()
    file(WRITE "${probe}" "${text}")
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
    set(${status_variable} "${status}" PARENT_SCOPE)
    set(${output_variable} "${output}" PARENT_SCOPE)
endfunction()

# What a library accepts is compiled in one file per library (a compile with Qt's headers takes
# a second or more); each refusal alone, since the first missing header ends a compile.
set(failures "")
set(libraries "")
foreach(case IN LISTS cases)
    string(REPLACE "|" ";" fields "${case}")
    list(GET fields 0 library)
    list(GET fields 1 header)
    list(GET fields 2 expected)
    list(APPEND libraries "${library}")
    if(expected STREQUAL "accepted")
        list(APPEND accepted_${library} "${header}")
        continue()
    endif()

    compile_probe("${library}" "${header}" status output)
    string(REGEX REPLACE "([.+])" "\\\\\\1" header_pattern "${header}")
    if(status EQUAL 0)
        list(APPEND failures "${library} can include ${header}, a header of a layer above it")
    elseif(NOT output MATCHES "${header_pattern}(: No such file or directory|' file not found)")
        list(APPEND failures "${library} including ${header} failed for another reason than the layering:\n${output}")
    else()
        message(STATUS "${library} | ${header} | refused")
    endif()
endforeach()

list(REMOVE_DUPLICATES libraries)
foreach(library IN LISTS libraries)
    if(NOT accepted_${library})
        continue()
    endif()
    compile_probe("${library}" "${accepted_${library}}" status output)
    list(JOIN accepted_${library} ", " headers)
    if(NOT status EQUAL 0)
        list(APPEND failures "${library} cannot include all of ${headers}:\n${output}")
    else()
        message(STATUS "${library} | ${headers} | accepted")
    endif()
endforeach()

if(failures)
    list(JOIN failures "\n" report)
    message(FATAL_ERROR "${report}")
endif()
