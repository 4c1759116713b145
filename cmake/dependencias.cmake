# Every dependency check of the build, in one place. Each library's CMake
# links what it needs by target; nothing else looks a package up.

find_package(PkgConfig REQUIRED)
find_package(Threads REQUIRED)
find_package(fmt REQUIRED)
find_package(OpenSSL REQUIRED)
find_package(ICU REQUIRED COMPONENTS uc i18n)
find_package(CURL REQUIRED)
find_package(nlohmann_json REQUIRED)
# The photo formats, their metadata and colour profiles: PkgConfig::IMAGEM_LIBS.
pkg_check_modules(IMAGEM_LIBS REQUIRED IMPORTED_TARGET libjpeg libpng libtiff-4 libwebp libwebpdemux exiv2 zlib
                  lcms2)

if(ORMELLE_APP)
  # Standalone Asio (header-only) for the program's thread pools: Asio::asio.
  find_path(ORMELLE_ASIO_INCLUDE asio.hpp REQUIRED)
  add_library(Asio::asio INTERFACE IMPORTED)
  target_include_directories(Asio::asio INTERFACE "${ORMELLE_ASIO_INCLUDE}")
  target_compile_definitions(Asio::asio INTERFACE ASIO_STANDALONE ASIO_NO_DEPRECATED)
  # The shell: PkgConfig::WEBKIT.
  pkg_check_modules(WEBKIT REQUIRED IMPORTED_TARGET gtk+-3.0 webkit2gtk-4.1 libsoup-3.0)
  # The web front end, built into the program.
  find_program(ORMELLE_NPM npm REQUIRED)
endif()

if(ORMELLE_TESTES)
  find_package(GTest REQUIRED)
  include(GoogleTest)
  # The tests write WebP files that carry a colour profile: PkgConfig::WEBPMUX.
  pkg_check_modules(WEBPMUX REQUIRED IMPORTED_TARGET libwebpmux)
  # The test networks are written by a Python with the onnx package.
  if(NOT EXISTS "${ORMELLE_PYTHON_ONNX}")
    message(FATAL_ERROR "ORMELLE_PYTHON_ONNX (${ORMELLE_PYTHON_ONNX}) does not exist; "
                        "the tests need it (python3-onnx), or configure with -DORMELLE_TESTES=OFF")
  endif()
  if(ORMELLE_APP)
    # The window tests drive an X server and read back the screen.
    find_package(X11 REQUIRED)
    find_package(PNG REQUIRED)
  endif()
  if(ORMELLE_BENCH AND NOT ORMELLE_SANITIZAR)
    find_package(benchmark REQUIRED)
    # libvips, the benchmarks' yardstick (never in the program): PkgConfig::VIPS.
    pkg_check_modules(VIPS REQUIRED IMPORTED_TARGET vips)
  endif()
endif()
