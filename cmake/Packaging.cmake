# What `cmake --install` puts where, and the Debian package that CPack makes of it
# (scripts/package.sh). The package installs under /usr; the nightly service's unit
# names the helper's path there.
include(GNUInstallDirs)

# Installing (and so packaging) takes the program as it is built, without building
# the tests and benchmarks first.
set(CMAKE_SKIP_INSTALL_ALL_DEPENDENCY ON)

set(BACKUP_DONNE_PACKAGE backup-donne)
set(BACKUP_DONNE_DOCDIR ${CMAKE_INSTALL_DATADIR}/doc/${BACKUP_DONNE_PACKAGE})

set(BACKUP_DONNE_MAINTAINER "Seed 4f7554d3 maintainers <maintainers@users.noreply.c-seed-4f7554d3.example>")
set(generated ${CMAKE_CURRENT_BINARY_DIR}/packaging)

# The date of this version's changelog entry and manual page is the source's, so that
# two builds of one tree make the same files: SOURCE_DATE_EPOCH when given, otherwise
# the time of the last commit, otherwise now.
if(DEFINED ENV{SOURCE_DATE_EPOCH})
    set(source_epoch $ENV{SOURCE_DATE_EPOCH})
else()
    execute_process(COMMAND git -C ${CMAKE_SOURCE_DIR} log -1 --format=%ct
                    OUTPUT_VARIABLE source_epoch OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
    if(NOT source_epoch MATCHES "^[0-9]+$")
        string(TIMESTAMP source_epoch "%s" UTC)
    endif()
endif()
set(previous_epoch "$ENV{SOURCE_DATE_EPOCH}")
set(ENV{SOURCE_DATE_EPOCH} ${source_epoch})
string(TIMESTAMP BACKUP_DONNE_CHANGELOG_DATE "%a, %d %b %Y %H:%M:%S +0000" UTC)
string(TIMESTAMP BACKUP_DONNE_RELEASE_DATE "%Y-%m-%d" UTC)
set(ENV{SOURCE_DATE_EPOCH} "${previous_epoch}")

# Debian's changelog of a native package, made from the project's version and
# compressed as Debian wants it (gzip -9n: no name, no time).
configure_file(resources/debian/changelog.in ${generated}/changelog @ONLY)
add_custom_command(OUTPUT ${generated}/changelog.gz
                   COMMAND gzip -9nkf changelog
                   WORKING_DIRECTORY ${generated}
                   DEPENDS ${generated}/changelog
                   VERBATIM)

# The manual page is the program's own --help and --version, with what
# resources/backup_donne.h2m adds. Both are French, so help2man runs in a French
# locale, made here (its section names follow the locale, and it finds the French
# "Usage :" only there).
find_program(BACKUP_DONNE_HELP2MAN help2man)
find_program(BACKUP_DONNE_LOCALEDEF localedef)
set(man_locale ${generated}/locale/fr_FR.UTF-8)
set(man_include ${CMAKE_SOURCE_DIR}/resources/backup_donne.h2m)
if(BACKUP_DONNE_HELP2MAN AND BACKUP_DONNE_LOCALEDEF)
    add_custom_command(OUTPUT ${man_locale}/LC_CTYPE
                       COMMAND ${BACKUP_DONNE_LOCALEDEF} -i fr_FR -f UTF-8 ${man_locale}
                       VERBATIM)
    add_custom_command(OUTPUT ${generated}/backup_donne.1.gz
                       COMMAND ${CMAKE_COMMAND} -E env LOCPATH=${generated}/locale SOURCE_DATE_EPOCH=${source_epoch}
                               QT_QPA_PLATFORM=offscreen
                               ${BACKUP_DONNE_HELP2MAN} --locale=fr_FR.UTF-8 --no-info --section=1
                               --include=${man_include} --output=backup_donne.1 $<TARGET_FILE:backup_donne>
                       COMMAND gzip -9nf backup_donne.1
                       WORKING_DIRECTORY ${generated}
                       DEPENDS backup_donne ${man_include} ${man_locale}/LC_CTYPE
                       VERBATIM)
else()
    add_custom_command(OUTPUT ${generated}/backup_donne.1.gz
                       COMMAND ${CMAKE_COMMAND} -E echo
                               "help2man or localedef is missing: scripts/install-deps.sh installs them"
                       COMMAND false
                       VERBATIM)
endif()
# What software centres show (AppStream). The project has no public home yet: the
# default is a stand-in on the maintainers' domain, where software centres find no
# screenshot until a real home is given here.
set(BACKUP_DONNE_HOMEPAGE "https://c-seed-4f7554d3.example/backup_donne"
    CACHE STRING "The project's public home; its docs/window.png is the screenshot software centres show")
set(BACKUP_DONNE_METAINFO example.c_seed_4f7554d3.backup_donne.metainfo.xml)
configure_file(resources/${BACKUP_DONNE_METAINFO}.in ${generated}/${BACKUP_DONNE_METAINFO} @ONLY)

add_custom_target(backup_donne_package_files ALL
                  DEPENDS ${generated}/changelog.gz ${generated}/backup_donne.1.gz)

install(TARGETS backup_donne RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
# A stripped install (the package's) also drops the sections that only tell how the
# program was built, as Debian's own packages do.
install(CODE "if(CMAKE_INSTALL_DO_STRIP)
    execute_process(COMMAND \"${CMAKE_STRIP}\" --remove-section=.comment --remove-section=.note
                            \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}/backup_donne\"
                    COMMAND_ERROR_IS_FATAL ANY)
endif()")
install(FILES ${generated}/backup_donne.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES resources/backup_donne.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${generated}/${BACKUP_DONNE_METAINFO} DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
install(DIRECTORY resources/icons/hicolor DESTINATION ${CMAKE_INSTALL_DATADIR}/icons)
install(FILES resources/systemd/backup_donne-rebuild@.service resources/systemd/backup_donne-rebuild@.timer
        DESTINATION lib/systemd/system)
install(PROGRAMS resources/systemd/rebuild-as-owner DESTINATION ${CMAKE_INSTALL_LIBEXECDIR}/backup_donne)
install(FILES README.md resources/debian/copyright ${generated}/changelog.gz DESTINATION ${BACKUP_DONNE_DOCDIR})
install(DIRECTORY docs DESTINATION ${BACKUP_DONNE_DOCDIR})

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME ${BACKUP_DONNE_PACKAGE})
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGE_CONTACT ${BACKUP_DONNE_MAINTAINER})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "reconstruction des bases de données Firebird d'un dossier")
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
    "Sauvegarde puis restaure, à travers le serveur Firebird local, les bases de
données (*.QDX) du dossier data : depuis une fenêtre, ou sans fenêtre avec
backup_donne --rebuild, que le service systemd fourni peut lancer chaque nuit.")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION database)
# Computed from the libraries the program links; the Firebird client library is
# opened at run time, so it is named here, and adduser makes the nightly service's
# user (postinst).
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "libfbclient2, adduser")
# Debian 12 ships Firebird 3.0, Debian 13 Firebird 4.0 (and 3.0): either serves.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "firebird4.0-server | firebird3.0-server")
# The fonts the window was drawn with, or the nearest ones.
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "fonts-crosextra-carlito, fonts-liberation, fonts-wine")
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA ${CMAKE_SOURCE_DIR}/resources/debian/postinst
                                       ${CMAKE_SOURCE_DIR}/resources/debian/prerm
                                       ${CMAKE_SOURCE_DIR}/resources/debian/postrm)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
include(CPack)
