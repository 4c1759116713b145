# The installed program. `cmake --install <build> --prefix <P>` puts all of it
# under <P> and writes nothing anywhere else (the desktop's caches are left to
# the system's package triggers); CPack makes the Debian package of the same
# tree, installed under /usr.

set(dados "${CMAKE_SOURCE_DIR}/apps/app/dados")
set(gerados "${CMAKE_BINARY_DIR}/instalar")
set(ORMELLE_ID com.kavrin.Ormelle)
set(ORMELLE_MANTENEDOR "Kavrin <ormelle@kavrin.com>")
set(ORMELLE_PASTA_DOC "${CMAKE_INSTALL_DATAROOTDIR}/doc/ormelle")
# The address of the web site: the same as the page's guide pages.
set(ORMELLE_SITE "https://ormelle.example")
if(DEFINED ENV{ORMELLE_SITE} AND NOT "$ENV{ORMELLE_SITE}" STREQUAL "")
  string(REGEX REPLACE "/+$" "" ORMELLE_SITE "$ENV{ORMELLE_SITE}")
endif()
# The release date as a Debian changelog writes it.
execute_process(COMMAND date -u -R -d "${ORMELLE_DATA_VERSAO}" OUTPUT_VARIABLE ORMELLE_DATA_CHANGELOG
                OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)

configure_file("${dados}/${ORMELLE_ID}.metainfo.xml.in" "${gerados}/${ORMELLE_ID}.metainfo.xml" @ONLY)
configure_file("${dados}/ormelle.1.in" "${gerados}/ormelle.1" @ONLY)
configure_file("${dados}/changelog.in" "${gerados}/changelog" @ONLY)
# The manual page and the changelog are installed compressed, as Debian has
# them; built with the program so that an install after building it finds them.
add_custom_command(OUTPUT "${gerados}/ormelle.1.gz" "${gerados}/changelog.gz"
  COMMAND gzip -9nkf "${gerados}/ormelle.1" "${gerados}/changelog"
  DEPENDS "${gerados}/ormelle.1" "${gerados}/changelog"
  VERBATIM)
add_custom_target(ormelle_instalados DEPENDS "${gerados}/ormelle.1.gz" "${gerados}/changelog.gz")
add_dependencies(ormelle ormelle_instalados)

# The program, and ONNX Runtime in the program's own library folder (never the
# system's library path), which the program's RUNPATH names.
# The built program carries the same RUNPATH (the build tree has no such
# folder and keeps the library beside the program), so installing rewrites
# nothing.
set_target_properties(ormelle PROPERTIES INSTALL_RPATH "$ORIGIN/${ORMELLE_PRIVADA_RELATIVA}"
                                         BUILD_WITH_INSTALL_RPATH ON)
install(TARGETS ormelle RUNTIME DESTINATION "${CMAKE_INSTALL_BINDIR}")
install(FILES "${ORMELLE_ONNXRUNTIME}" DESTINATION "${ORMELLE_PASTA_PRIVADA}" RENAME libonnxruntime.so)

# The desktop: its entry (which opens the photo types), the AppStream
# metadata, the icon in the hicolor theme (the PNGs are the SVG rendered once).
install(FILES "${dados}/${ORMELLE_ID}.desktop" DESTINATION "${CMAKE_INSTALL_DATAROOTDIR}/applications")
install(FILES "${gerados}/${ORMELLE_ID}.metainfo.xml" DESTINATION "${CMAKE_INSTALL_DATAROOTDIR}/metainfo")
set(icones "${CMAKE_INSTALL_DATAROOTDIR}/icons/hicolor")
install(FILES "${dados}/icones/${ORMELLE_ID}.svg" DESTINATION "${icones}/scalable/apps")
foreach(lado 16 24 32 48 64 128 256 512)
  install(FILES "${dados}/icones/${lado}x${lado}.png" DESTINATION "${icones}/${lado}x${lado}/apps"
          RENAME "${ORMELLE_ID}.png")
endforeach()

# The manual page and the licence texts.
install(FILES "${gerados}/ormelle.1.gz" DESTINATION "${CMAKE_INSTALL_MANDIR}/man1")
install(FILES "${dados}/copyright" "${gerados}/changelog.gz" DESTINATION "${ORMELLE_PASTA_DOC}")
install(FILES "${dados}/onnxruntime-LICENSE" DESTINATION "${ORMELLE_PASTA_DOC}/onnxruntime" RENAME LICENSE)
# What lintian is told about the bundled ONNX Runtime.
install(FILES "${dados}/lintian-overrides" DESTINATION "${CMAKE_INSTALL_DATAROOTDIR}/lintian/overrides" RENAME ormelle)

# The Debian package: `cpack` in the build tree writes pacote/ormelle_<version>_<arch>.deb.
# Its dependencies are those of the libraries the program and ONNX Runtime
# link (dpkg-shlibdeps), and xdg-utils; ONNX Runtime is only loaded at run
# time from the package's own folder, so it is no dependency.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME ormelle)
set(CPACK_PACKAGE_VENDOR Kavrin)
set(CPACK_PACKAGE_CONTACT "${ORMELLE_MANTENEDOR}")
set(CPACK_PACKAGE_DIRECTORY "${CMAKE_BINARY_DIR}/pacote")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "restore old photographs on your own computer")
set(CPACK_PACKAGE_DESCRIPTION "Ormelle trims scanner borders, brings back faded contrast and colour,
removes tints, fills scratches and dust, restores faces, colorizes and
upscales old photographs, for whole batches at once, with a before/after
preview. The AI steps run locally through ONNX Runtime. Originals are only
read, never changed, and no photo is ever uploaded.")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION graphics)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "${ORMELLE_SITE}")
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS xdg-utils)
set(CPACK_DEBIAN_COMPRESSION_TYPE xz)
include(CPack)
