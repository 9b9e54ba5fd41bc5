# libzqplayer: the public C API (include/zqplayer) over the player core, as a
# shared library with a versioned SONAME and as a static archive, with the
# pkg-config file and the CMake package that `cmake --install` puts beside it.
# Included from the top-level CMakeLists.txt after the core (zqcore_objects).
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

set(ZQP_VERSION_TEXT 1.2.0)
set(ZQP_SOVERSION 1)

file(GLOB ZQ_API_SOURCES CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/api/*.cpp)
# The library opens its songs without a sound device (the player core's
# OpenSong) and hands the frames to the host. Compiled once,
# position-independent and with hidden symbols, for both kinds of library.
add_library(zqplayer_objects OBJECT ${ZQ_API_SOURCES})
target_compile_definitions(zqplayer_objects PRIVATE ZQP_BUILDING_LIBRARY)
set_target_properties(zqplayer_objects PROPERTIES POSITION_INDEPENDENT_CODE ON CXX_VISIBILITY_PRESET hidden
                                                  VISIBILITY_INLINES_HIDDEN ON)
target_include_directories(zqplayer_objects PRIVATE ${PROJECT_SOURCE_DIR}/include ${PROJECT_SOURCE_DIR})
target_compile_options(zqplayer_objects PRIVATE ${ZQ_WARNINGS})
set(ZQ_LIBRARY_SOURCES $<TARGET_OBJECTS:zqplayer_objects> $<TARGET_OBJECTS:zqcore_objects>)

foreach(ZQ_KIND shared static)
  if(ZQ_KIND STREQUAL shared)
    set(ZQ_LIB zqplayer)
    add_library(${ZQ_LIB} SHARED ${ZQ_LIBRARY_SOURCES})
    set_target_properties(${ZQ_LIB} PROPERTIES VERSION ${ZQP_VERSION_TEXT} SOVERSION ${ZQP_SOVERSION})
    # Only the API's names leave the library: everything else is hidden by
    # the compiler, and the linker script catches what templates export.
    target_link_options(${ZQ_LIB} PRIVATE -Wl,--version-script=${PROJECT_SOURCE_DIR}/api/zqplayer.map)
    # Every symbol resolved at link time, except in the fuzz build, whose
    # instrumented objects expect the fuzzer's runtime from the program.
    if(NOT ZQ_FUZZ)
      target_link_options(${ZQ_LIB} PRIVATE -Wl,--no-undefined)
    endif()
    set_property(TARGET ${ZQ_LIB} APPEND PROPERTY LINK_DEPENDS ${PROJECT_SOURCE_DIR}/api/zqplayer.map)
  else()
    set(ZQ_LIB zqplayer_static)
    add_library(${ZQ_LIB} STATIC ${ZQ_LIBRARY_SOURCES})
    set_target_properties(${ZQ_LIB} PROPERTIES OUTPUT_NAME zqplayer)
    # On Windows the header marks the names for a DLL unless told otherwise.
    target_compile_definitions(${ZQ_LIB} INTERFACE ZQP_STATIC)
  endif()
  set_target_properties(${ZQ_LIB} PROPERTIES CXX_VISIBILITY_PRESET hidden VISIBILITY_INLINES_HIDDEN ON
                                             POSITION_INDEPENDENT_CODE ON EXPORT_NAME ${ZQ_LIB})
  target_include_directories(${ZQ_LIB} PUBLIC $<BUILD_INTERFACE:${PROJECT_SOURCE_DIR}/include>
                                              $<INSTALL_INTERFACE:${CMAKE_INSTALL_INCLUDEDIR}>)
  add_library(zqplayer::${ZQ_LIB} ALIAS ${ZQ_LIB})
  # The C++ wrapper (zqplayer.hpp) uses std::span: programs that link the
  # library through its CMake package get the standard it needs.
  target_compile_features(${ZQ_LIB} INTERFACE cxx_std_20)
endforeach()

install(TARGETS zqplayer zqplayer_static EXPORT zqplayerTargets
        LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
        ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR}
        RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES ${PROJECT_SOURCE_DIR}/include/zqplayer/zqplayer.h ${PROJECT_SOURCE_DIR}/include/zqplayer/zqplayer.hpp
        DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/zqplayer)
install(EXPORT zqplayerTargets NAMESPACE zqplayer:: DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake/zqplayer)
configure_package_config_file(${PROJECT_SOURCE_DIR}/cmake/zqplayerConfig.cmake.in
                              ${PROJECT_BINARY_DIR}/zqplayerConfig.cmake
                              INSTALL_DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake/zqplayer)
write_basic_package_version_file(${PROJECT_BINARY_DIR}/zqplayerConfigVersion.cmake VERSION ${ZQP_VERSION_TEXT}
                                 COMPATIBILITY SameMajorVersion)
install(FILES ${PROJECT_BINARY_DIR}/zqplayerConfig.cmake ${PROJECT_BINARY_DIR}/zqplayerConfigVersion.cmake
        DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake/zqplayer)
# The .pc file finds the prefix from its own place, so the installed tree can move.
file(RELATIVE_PATH ZQ_PC_TO_PREFIX /prefix/${CMAKE_INSTALL_LIBDIR}/pkgconfig /prefix)
configure_file(${PROJECT_SOURCE_DIR}/cmake/zqplayer.pc.in ${PROJECT_BINARY_DIR}/zqplayer.pc @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/zqplayer.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
