# Provides the target `imgui`: Dear ImGui with the GLFW + OpenGL 3 backends on Linux (Debian's
# libimgui-dev) and the Win32 + OpenGL 3 backends on Windows (built from Debian's source package
# of the same version, fetched into the build folder).
if(WIN32)
    set(VARNOWLET_IMGUI_DIR ${CMAKE_BINARY_DIR}/third_party/imgui)
    if(NOT EXISTS ${VARNOWLET_IMGUI_DIR}/imgui.cpp
       OR NOT EXISTS ${VARNOWLET_IMGUI_DIR}/backends/imgui_impl_win32.cpp)
        find_program(VARNOWLET_BASH bash REQUIRED)
        execute_process(
            COMMAND ${VARNOWLET_BASH} ${PROJECT_SOURCE_DIR}/scripts/fetch-imgui-src.sh
                    ${CMAKE_BINARY_DIR}
            RESULT_VARIABLE _imgui_fetch_result)
        if(NOT _imgui_fetch_result EQUAL 0)
            message(FATAL_ERROR "could not fetch the Dear ImGui sources (see above)")
        endif()
    endif()

    add_library(imgui STATIC
        ${VARNOWLET_IMGUI_DIR}/imgui.cpp
        ${VARNOWLET_IMGUI_DIR}/imgui_draw.cpp
        ${VARNOWLET_IMGUI_DIR}/imgui_tables.cpp
        ${VARNOWLET_IMGUI_DIR}/imgui_widgets.cpp
        ${VARNOWLET_IMGUI_DIR}/backends/imgui_impl_win32.cpp
        ${VARNOWLET_IMGUI_DIR}/backends/imgui_impl_opengl3.cpp)
    target_include_directories(imgui SYSTEM PUBLIC
        ${VARNOWLET_IMGUI_DIR} ${VARNOWLET_IMGUI_DIR}/backends)
    # Third-party code: its warnings are not ours to fix.
    target_compile_options(imgui PRIVATE -w)
    # OpenGL and DWM are delay-loaded, so that the program does not import them at start: neither
    # is a known system library, and the loader would look for them beside the program first.
    include(${CMAKE_CURRENT_LIST_DIR}/delay_load.cmake)
    varnowlet_delay_load_library(opengl32 VARNOWLET_OPENGL32_DELAY)
    varnowlet_delay_load_library(dwmapi VARNOWLET_DWMAPI_DELAY)
    target_link_libraries(imgui PUBLIC ${VARNOWLET_OPENGL32_DELAY} gdi32 ${VARNOWLET_DWMAPI_DELAY})
else()
    find_package(PkgConfig REQUIRED)
    # libimgui.a holds the GLFW and OpenGL 3 backends and needs the system stb (-lstb).
    pkg_check_modules(VARNOWLET_IMGUI REQUIRED IMPORTED_TARGET imgui glfw3)
    find_package(OpenGL REQUIRED)
    add_library(imgui INTERFACE)
    target_link_libraries(imgui INTERFACE PkgConfig::VARNOWLET_IMGUI OpenGL::GL)
    pkg_get_variable(VARNOWLET_IMGUI_INCLUDEDIR imgui includedir)
    target_include_directories(imgui SYSTEM INTERFACE ${VARNOWLET_IMGUI_INCLUDEDIR}/backends)
endif()
