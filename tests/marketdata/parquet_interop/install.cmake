# Installs the npm packages of the Parquet interoperability test into PREFIX, once:
# nothing is fetched when every package is already there in its pinned version.
#   cmake -DNPM=npm -DPREFIX=dir -DPACKAGES="a@1.0|b@2.0" -P install.cmake
string(REPLACE "|" ";" PACKAGES "${PACKAGES}")
set(missing "")
foreach(package IN LISTS PACKAGES)
  if(NOT package MATCHES "^(@?[^@]+)@(.+)$")
    message(FATAL_ERROR "not a package@version: ${package}")
  endif()
  set(name "${CMAKE_MATCH_1}")
  set(version "${CMAKE_MATCH_2}")
  set(manifest "${PREFIX}/node_modules/${name}/package.json")
  set(have "")
  if(EXISTS "${manifest}")
    file(READ "${manifest}" text)
    string(JSON have ERROR_VARIABLE json_error GET "${text}" version)
  endif()
  if(NOT have STREQUAL version)
    list(APPEND missing "${package}")
  endif()
endforeach()

if(NOT missing)
  message(STATUS "npm packages present in ${PREFIX}")
  return()
endif()
if(NOT NPM)
  message(FATAL_ERROR "npm was not found; install Debian's nodejs and npm (scripts/install-deps).")
endif()
message(STATUS "npm install ${PACKAGES} into ${PREFIX}")
execute_process(
  COMMAND "${NPM}" install --prefix "${PREFIX}" --no-audit --no-fund --loglevel=error ${PACKAGES}
  RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR
    "npm could not install ${missing} into ${PREFIX} (exit ${result}). "
    "The Parquet interoperability test needs the npm registry to be reachable.")
endif()
