# varnowlet_delay_load_library(NAME OUT_VAR): a delay-load import library for the Windows DLL
# NAME.dll, made from mingw-w64's import library of the same name (every function it has); its
# path goes to OUT_VAR. A program linked with it does not import NAME.dll at start: the
# delay-load helper loads the DLL on the first call into it, through the program's hook
# (gui/shell/delay_load_win32.cpp), which takes it from the system folder only.
function(varnowlet_delay_load_library name out_var)
    find_library(VARNOWLET_IMPORT_LIB_${name} NAMES ${name} REQUIRED)
    set(import_lib ${VARNOWLET_IMPORT_LIB_${name}})
    set(folder ${CMAKE_BINARY_DIR}/delay_load)
    set(def_file ${folder}/${name}.def)
    set(delay_lib ${folder}/lib${name}_delay.a)
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${import_lib})
    if(NOT EXISTS ${delay_lib} OR ${import_lib} IS_NEWER_THAN ${delay_lib})
        # Each function of the import library has its import slot, "I __imp_<name>".
        execute_process(COMMAND ${CMAKE_NM} -g --defined-only ${import_lib}
                        OUTPUT_VARIABLE symbols RESULT_VARIABLE nm_result)
        string(REGEX MATCHALL " I __imp_[A-Za-z0-9_@]+" slots "${symbols}")
        list(TRANSFORM slots REPLACE " I __imp_" "    ")
        list(REMOVE_DUPLICATES slots)
        list(LENGTH slots count)
        if(NOT nm_result EQUAL 0 OR count EQUAL 0)
            message(FATAL_ERROR "could not read the functions of ${import_lib}")
        endif()
        list(JOIN slots "\n" exports)
        file(WRITE ${def_file} "LIBRARY ${name}.dll\nEXPORTS\n${exports}\n")
        execute_process(COMMAND ${CMAKE_DLLTOOL} --input-def ${def_file} --dllname ${name}.dll
                                --output-delaylib ${delay_lib}
                        RESULT_VARIABLE dlltool_result)
        if(NOT dlltool_result EQUAL 0)
            message(FATAL_ERROR "could not make the delay-load library of ${name}.dll")
        endif()
    endif()
    set(${out_var} ${delay_lib} PARENT_SCOPE)
endfunction()
