# The `bundle` target: the launcher and vantorel-update as a self-contained folder with their
# libraries and Qt's plugins (scripts/bundle/assemble.sh), plus its .tar.xz. Not part of
# `all`; scripts/bundle.sh builds it in a release build.
set(VANTOREL_BUNDLE_DIR "${CMAKE_BINARY_DIR}/dist/vantorel-linux-x86_64"
    CACHE PATH "Folder the bundle target makes (its .tar.xz lands beside it)")
set(VANTOREL_QT_PLUGINS_DIR "${QT6_INSTALL_PREFIX}/${QT6_INSTALL_PLUGINS}"
    CACHE PATH "Qt's plugins, copied into the bundle")
add_custom_target(bundle
  COMMAND bash "${PROJECT_SOURCE_DIR}/scripts/bundle/assemble.sh"
          --out "${VANTOREL_BUNDLE_DIR}" --qt-plugins "${VANTOREL_QT_PLUGINS_DIR}" --archive
          "$<TARGET_FILE:vantorel>" "$<TARGET_FILE:vantorel-update>"
  DEPENDS vantorel vantorel-update
  COMMENT "Bundling the launcher into ${VANTOREL_BUNDLE_DIR}"
  VERBATIM USES_TERMINAL)
