# nlohmann_json::nlohmann_json and GTest::gtest / GTest::gtest_main for both builds.
if(CMAKE_CROSSCOMPILING)
    # Debian's header-only nlohmann-json is invisible to a cross find_package. Give the cross build
    # an include folder holding only a link to those headers: the host's /usr/include must never
    # reach it (glibc headers would shadow mingw's).
    set(VARNOWLET_NLOHMANN_HEADERS /usr/include/nlohmann
        CACHE PATH "Host folder holding the nlohmann/json headers")
    if(NOT EXISTS ${VARNOWLET_NLOHMANN_HEADERS}/json.hpp)
        message(FATAL_ERROR "nlohmann/json.hpp not found in ${VARNOWLET_NLOHMANN_HEADERS}")
    endif()
    set(_nlohmann_include ${CMAKE_BINARY_DIR}/third_party/nlohmann-include)
    if(NOT EXISTS ${_nlohmann_include}/nlohmann/json.hpp)
        file(MAKE_DIRECTORY ${_nlohmann_include})
        file(CREATE_LINK ${VARNOWLET_NLOHMANN_HEADERS} ${_nlohmann_include}/nlohmann SYMBOLIC)
    endif()
    add_library(nlohmann_json INTERFACE)
    add_library(nlohmann_json::nlohmann_json ALIAS nlohmann_json)
    target_include_directories(nlohmann_json SYSTEM INTERFACE ${_nlohmann_include})

    # googletest from Debian's sources; it defines the GTest:: aliases itself.
    set(VARNOWLET_GOOGLETEST_SOURCE /usr/src/googletest
        CACHE PATH "googletest source tree for the cross build")
    set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
    set(INSTALL_GMOCK OFF CACHE BOOL "" FORCE)
    add_subdirectory(${VARNOWLET_GOOGLETEST_SOURCE} ${CMAKE_BINARY_DIR}/third_party/googletest
                     EXCLUDE_FROM_ALL SYSTEM)
else()
    find_package(nlohmann_json 3 REQUIRED)
    find_package(GTest REQUIRED)
endif()
