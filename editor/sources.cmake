# Sources of the editor parts of the gas property panel, compiled into the Gas module.
set(GAS_EDITOR_SOURCES
  ${PROJECT_SOURCE_DIR}/editor/GasCommonPart.cpp
  ${PROJECT_SOURCE_DIR}/editor/PopupParts.cpp
)
