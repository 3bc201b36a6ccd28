# The libraries of the Windows build. Cross-built here (scripts/windows-deps.sh puts
# static libcurl, libarchive, libzip, RE2, GoogleTest and the nlohmann/json and cpp-httplib
# headers into one prefix,
# named by KETRIL_WINDOWS_DEPS); on a Windows machine they come from vcpkg's packages
# through CMAKE_PREFIX_PATH or its toolchain file.

set(KETRIL_WINDOWS_DEPS "" CACHE PATH "Prefix holding the cross-built Windows libraries")
if(KETRIL_WINDOWS_DEPS)
  list(PREPEND CMAKE_PREFIX_PATH ${KETRIL_WINDOWS_DEPS})
endif()

# Static zlib, so the programs need no zlib DLL beside them.
set(ZLIB_USE_STATIC_LIBS ON)
find_package(ZLIB REQUIRED)
find_package(CURL CONFIG REQUIRED)
find_path(KETRIL_JSON_INCLUDE nlohmann/json.hpp REQUIRED NO_CMAKE_SYSTEM_PATH)
find_path(KETRIL_ARCHIVE_INCLUDE archive.h REQUIRED)
find_library(KETRIL_ARCHIVE_LIBRARY NAMES archive_static archive REQUIRED)

add_library(ketril_json INTERFACE)
target_include_directories(ketril_json SYSTEM INTERFACE ${KETRIL_JSON_INCLUDE})

add_library(ketril_archive INTERFACE)
target_include_directories(ketril_archive SYSTEM INTERFACE ${KETRIL_ARCHIVE_INCLUDE})
target_link_libraries(ketril_archive INTERFACE ${KETRIL_ARCHIVE_LIBRARY} ZLIB::ZLIB)
if(KETRIL_ARCHIVE_LIBRARY MATCHES "archive_static")
  # The static library's header must not declare its functions as DLL imports.
  target_compile_definitions(ketril_archive INTERFACE LIBARCHIVE_STATIC)
endif()

add_library(ketril_curl INTERFACE)
target_link_libraries(ketril_curl INTERFACE CURL::libcurl)

find_package(re2 CONFIG REQUIRED)
add_library(ketril_re2 INTERFACE)
target_link_libraries(ketril_re2 INTERFACE re2::re2)

# libzip (the package import reads ZIP archives in their central directory's order).
find_path(KETRIL_ZIP_INCLUDE zip.h REQUIRED NO_CMAKE_SYSTEM_PATH)
find_library(KETRIL_ZIP_LIBRARY NAMES zip REQUIRED NO_CMAKE_SYSTEM_PATH)
add_library(ketril_zip INTERFACE)
target_include_directories(ketril_zip SYSTEM INTERFACE ${KETRIL_ZIP_INCLUDE})
target_link_libraries(ketril_zip INTERFACE ${KETRIL_ZIP_LIBRARY} ZLIB::ZLIB)
# The static library's header must not declare its functions as DLL imports.
target_compile_definitions(ketril_zip INTERFACE ZIP_STATIC)
