# Sources of the volume modifiers, compiled into the Gas module.
set(GAS_MODIFIER_SOURCES
  ${PROJECT_SOURCE_DIR}/modifiers/TaperModifier.cpp
  ${PROJECT_SOURCE_DIR}/modifiers/WaveModifier.cpp
  ${PROJECT_SOURCE_DIR}/modifiers/BulgeModifier.cpp
  ${PROJECT_SOURCE_DIR}/modifiers/PunchModifier.cpp
  ${PROJECT_SOURCE_DIR}/modifiers/TwistModifier.cpp
  ${PROJECT_SOURCE_DIR}/modifiers/BendModifier.cpp
  ${PROJECT_SOURCE_DIR}/modifiers/ShiftModifier.cpp
  ${PROJECT_SOURCE_DIR}/modifiers/NoiseModifier.cpp
  ${PROJECT_SOURCE_DIR}/modifiers/StretchModifier.cpp
  ${PROJECT_SOURCE_DIR}/modifiers/ScaleModifier.cpp
)
