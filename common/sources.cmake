# Sources of what every plug-in class of the Gas module shares (current scene,
# resource strings, noise names, density curves, preset flags, class
# identifiers, the base of the volume modifiers that the primitives apply): the
# layer below gas/, modifiers/ and editor/.
set(GAS_COMMON_SOURCES
  ${PROJECT_SOURCE_DIR}/common/GasHost.cpp
  ${PROJECT_SOURCE_DIR}/common/GasDensity.cpp
  ${PROJECT_SOURCE_DIR}/common/GasPresetFlags.cpp
  ${PROJECT_SOURCE_DIR}/common/BasicVolumeModifier.cpp
)
