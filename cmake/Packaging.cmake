# What `cmake --install` puts where, and the Debian package that CPack makes of it
# (scripts/package.sh). The package installs under /usr; the nightly service's unit
# names the helper's path there.
include(GNUInstallDirs)

# Installing (and so packaging) takes the program as it is built, without building
# the tests and benchmarks first.
set(CMAKE_SKIP_INSTALL_ALL_DEPENDENCY ON)

set(BACKUP_DONNE_PACKAGE backup-donne)
set(BACKUP_DONNE_DOCDIR ${CMAKE_INSTALL_DATADIR}/doc/${BACKUP_DONNE_PACKAGE})

install(TARGETS backup_donne RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES resources/backup_donne.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(DIRECTORY resources/icons/hicolor DESTINATION ${CMAKE_INSTALL_DATADIR}/icons)
install(FILES resources/systemd/backup_donne-rebuild@.service resources/systemd/backup_donne-rebuild@.timer
        DESTINATION lib/systemd/system)
install(PROGRAMS resources/systemd/rebuild-as-owner DESTINATION ${CMAKE_INSTALL_LIBEXECDIR}/backup_donne)
install(FILES README.md resources/debian/copyright DESTINATION ${BACKUP_DONNE_DOCDIR})
install(DIRECTORY docs DESTINATION ${BACKUP_DONNE_DOCDIR})

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME ${BACKUP_DONNE_PACKAGE})
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGE_CONTACT "Seed 4f7554d3 maintainers <maintainers@users.noreply.c-seed-4f7554d3.example>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "reconstruction des bases de données Firebird d'un dossier")
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
    "Sauvegarde puis restaure, à travers le serveur Firebird local, les bases de
données (*.QDX) du dossier data : depuis une fenêtre, ou sans fenêtre avec
backup_donne --rebuild, par exemple chaque nuit par le service systemd fourni.")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION database)
# Computed from the libraries the program links; the Firebird client library is
# opened at run time, so it is named here.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "libfbclient2")
# Debian 12 ships Firebird 3.0, Debian 13 Firebird 4.0 (and 3.0): either serves.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "firebird4.0-server | firebird3.0-server")
# The fonts the window was drawn with, or the nearest ones.
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "fonts-crosextra-carlito, fonts-liberation, fonts-wine")
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA ${CMAKE_SOURCE_DIR}/resources/debian/postinst
                                       ${CMAKE_SOURCE_DIR}/resources/debian/postrm)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
include(CPack)
